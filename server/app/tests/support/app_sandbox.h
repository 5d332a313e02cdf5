// A private working directory for one test of the application factory or the
// application session: its own registry file, system log, Apps folder and
// host record, with the platform's logging and configuration started.
#pragma once

#include "om/AppFactory.h"
#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

#ifdef APP_TEST_WITH_QUEUE
#include "queue_platform.h"
#endif

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace app_test {

// One line of the hosts' record.
struct TCall {
    std::string Fixture;
    long Thread = 0;
    std::string What;
};

using om_test::ReadFile;

inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Waits for a condition that other threads make true (never for a clock).
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline long CurrentThread()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

inline void StartLogging(uint8_t)
{
    OmStartLogging("OmbrelServer", true);
}

inline void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

inline void DestroyConfiguration(uint8_t)
{
    TOmSingletonManager::Instance()->Unregister(OmServerConfigurationName);
}

inline void StopLogging(uint8_t)
{
    OmStopLogging();
}

class TAppSandbox : public om_test::TRegistrySandbox {
public:
    // `registry` holds further keys of the registry file.
    explicit TAppSandbox(const std::string& registry = "") : TRegistrySandbox("", "ombrel-app")
    {
        FOldDir = std::filesystem::current_path().string();
        std::filesystem::create_directories(Dir() + "/Apps");
        WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n"
                      "\"LogDir\"=\"" + Dir() + "/logs\"\n\n" + registry);
        ::setenv("OMBREL_HOST_RECORD", RecordFile().c_str(), 1);
        std::filesystem::current_path(Dir());
#ifdef APP_TEST_WITH_QUEUE
        // Logging, the configuration and the event queue (not yet running).
        queue_platform::Start(1);
#else
        TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateConfiguration),
                                    OmMakeDelegate(&DestroyConfiguration), OmMakeDelegate(&StopLogging), 0);
#endif
    }
    ~TAppSandbox()
    {
        TOmAppFactory::Destroy();
        TOmAppFactory::SetManagementNodeSource(nullptr);
        OmPlatformStop();
        ::unsetenv("OMBREL_HOST_RECORD");
        std::filesystem::current_path(FOldDir);
    }
    std::string RecordFile() const { return Dir() + "/record.txt"; }

    // Copies fixture hosts (file names such as "full.so") into the Apps folder.
    void AddHosts(const std::vector<std::string>& names) const
    {
        for (const std::string& name : names)
            std::filesystem::copy_file(std::string(OMBREL_FIXTURE_HOSTS_DIR) + "/" + name, Dir() + "/Apps/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
    }

    std::vector<TCall> Calls() const
    {
        std::vector<TCall> calls;
        for (const std::string& line : SplitLines(ReadFile(RecordFile()))) {
            const size_t first = line.find('\t');
            const size_t second = line.find('\t', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            calls.push_back({line.substr(0, first), std::stol(line.substr(first + 1, second - first - 1)),
                             line.substr(second + 1)});
        }
        return calls;
    }
    // The calls as "fixture:what", optionally only those whose text starts with a prefix.
    std::vector<std::string> CallTexts(const std::string& prefix = "") const
    {
        std::vector<std::string> texts;
        for (const TCall& call : Calls())
            if (call.What.compare(0, prefix.size(), prefix) == 0)
                texts.push_back(call.Fixture + ":" + call.What);
        return texts;
    }
    // A line of the test's own in the hosts' record, to order steps against calls.
    void Mark(const std::string& what) const
    {
        std::ofstream(RecordFile(), std::ios::app) << "test\t" << CurrentThread() << "\t" << what << "\n";
    }
    void ClearCalls() const { std::filesystem::remove(RecordFile()); }

    // Runs `held` on a thread of its own with the fixture host's step
    // ("<application>.<step>") held up, and `other` on another once the step
    // waits; true when `other` is done while it still does.
    bool ServedWhileHeld(const std::string& step, const std::function<void()>& held,
                         const std::function<void()>& other) const
    {
        const std::string hold = RecordFile() + ".hold-" + step;
        std::ofstream{hold};
        std::thread holding(held);
        const bool waits = WaitUntil([&] { return !CallTexts(step + "Held").empty(); });
        std::atomic<bool> done{false};
        std::thread serving([&] {
            if (waits)
                other();
            done = true;
        });
        const bool served = waits && WaitUntil([&] { return done.load(); });
        std::filesystem::remove(hold);
        serving.join();
        holding.join();
        return served;
    }

    // The system log's lines as "LEVEL|category|message".
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        for (const om_test::TLogEntry& entry : om_test::ReadLogEntries(Dir() + "/logs/system"))
            lines.push_back(entry.Level + "|" + entry.Category + "|" + entry.Message);
        return lines;
    }
    int CountLogLines(const std::string& line) const
    {
        const std::vector<std::string> lines = LogLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

private:
    std::string FOldDir;
};

}  // namespace app_test
