#include "om/UsageLog.h"

#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"
#include "om/WallClock.h"

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::atomic<int64_t> gNow{0};

ACE_Time_Value TestClock()
{
    return ACE_Time_Value(static_cast<time_t>(gNow.load()));
}

// Seconds of a local time in the tests' zone (three hours east of UTC, no DST).
int64_t Local(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    return std::mktime(&tm);
}

using om_test::ReadFile;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string HeaderAt(const std::string& date)
{
    return "#Software: Microsoft Internet Information Server 4.0\n"
           "#Version: 1.0\n"
           "#Date: " +
           date +
           "\n"
           "#Fields: date time c-ip s-ip cs-method cs-uri-stem sc-status sc-bytes cs-bytes cs(User-Agent) "
           "cs-username\n";
}

void StartLogging(uint8_t)
{
    OmStartLogging("OmbrelServer", true);
}
void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}
void DestroyConfiguration(uint8_t)
{
    TOmSingletonManager::Instance()->Unregister(OmServerConfigurationName);
}
void StopLogging(uint8_t)
{
    OmStopLogging();
}

// A private folder (the working directory is its "work" sub-folder), its own
// registry, the system log and the configuration, and the test clock.
class AccessLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "XST-3", 1);
        ::tzset();
        FOldDir = fs::current_path();
        fs::create_directories(FSandbox.Dir() + "/work");
        fs::current_path(FSandbox.Dir() + "/work");
        gNow = Local(2026, 5, 13, 9, 30, 0);
        OmSetWallClock(&TestClock);
    }
    void TearDown() override
    {
        FLog.reset();
        OmPlatformStop();
        OmSetWallClock(nullptr);
        fs::current_path(FOldDir);
    }

    // Starts the platform over a registry whose Logs key holds `values`
    // ("name"="value" lines), then makes the access log.
    void Start(const std::string& values = "")
    {
        FSandbox.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n" + values + "\n");
        TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateConfiguration),
                                    OmMakeDelegate(&DestroyConfiguration), OmMakeDelegate(&StopLogging), 0);
        FLog = std::make_unique<TOmUsageLog>();
    }

    static std::string Quoted(const std::string& path)
    {
        std::string text;
        for (const char c : path)
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return "\"" + text + "\"";
    }

    // The system log's lines as "LEVEL|category|message" (default LogDir).
    std::vector<std::string> SystemLogLines() const
    {
        std::vector<std::string> lines;
        for (const om_test::TLogEntry& entry : om_test::ReadLogEntries(FSandbox.Dir() + "/logs/system"))
            lines.push_back(entry.Level + "|" + entry.Category + "|" + entry.Message);
        return lines;
    }

    std::string DefaultFile(const std::string& date = "20260513") const
    {
        return FSandbox.Dir() + "/logs/access/access" + date + ".log";
    }

    om_test::TRegistrySandbox FSandbox{"", "ombrel-access"};
    fs::path FOldDir;
    std::unique_ptr<TOmUsageLog> FLog;
};

TOmUsageEntry Bob()
{
    TOmUsageEntry entry;
    entry.UserName = "bob";
    entry.AppName = "Demo";
    entry.ClientIp = "10.0.0.5";
    entry.ServerIp = "10.0.0.1";
    entry.Browser = "IE5";
    entry.Os = "WinNT";
    return entry;
}

TEST(AccessLogDirectory, AbsoluteAccessDirAloneElseBelowLogDir)
{
    struct TCase {
        std::string LogDir, AccessDir, Expected;
    };
    const TCase cases[] = {
        {"..\\logs", "access", "../logs/access"},
        {"/var/log/om", "access", "/var/log/om/access"},
        {"..\\logs", "/srv/weblogs", "/srv/weblogs"},
        {"..\\logs", "\\\\srv\\logs", "//srv/logs"},
        {"..\\logs", "D:\\weblogs", "D:/weblogs"},
        {"..\\logs", "\\weblogs", "/weblogs"},
        {"logs", "sub\\access", "logs/sub/access"},
        {"", "access", "access"},
        {"..\\logs", "", "../logs"},
        {"", "", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TOmUsageLog::MakeDirectory(c.LogDir, c.AccessDir), c.Expected)
            << "LogDir=" << c.LogDir << " AccessLogDir=" << c.AccessDir;
}

TEST_F(AccessLogTest, DefaultsWriteHeaderAndEntriesBelowTheWorkingDirectory)
{
    Start();
    EXPECT_EQ(FLog->Directory(), "../logs/access");
    gNow = Local(2026, 5, 13, 9, 30, 5);
    FLog->LogEnd(Bob());
    TOmUsageEntry start = Bob();
    start.UserName = "";
    FLog->LogStart(start);
    TOmUsageEntry unknown;
    unknown.UserName = "carol";
    unknown.AppName = "Demo";
    unknown.ClientIp = "10.0.0.6";
    unknown.ServerIp = "10.0.0.1";
    FLog->LogEnd(unknown);
    // The whole file, byte for byte: every entry is flushed when written.
    EXPECT_EQ(ReadFile(DefaultFile()), HeaderAt("2026-05-13 09:30:00") +
                                           "2026-05-13 09:30:05 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n"
                                           "2026-05-13 09:30:05 10.0.0.5 10.0.0.1 GET /Demo/Start 200 0 0 IE5+(WinNT) \n"
                                           "2026-05-13 09:30:05 10.0.0.6 10.0.0.1 GET /Demo/End 200 0 0 "
                                           "unknown+(unknown) carol\n");
}

// Each column of an entry holds what the header's "#Fields:" line names it.
TEST_F(AccessLogTest, TheHeaderNamesWhatEachColumnHolds)
{
    Start();
    gNow = Local(2026, 5, 13, 9, 30, 5);
    FLog->LogStart(Bob());
    const std::vector<std::string> lines = Lines(ReadFile(DefaultFile()));
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_EQ(lines[3].rfind("#Fields: ", 0), 0u) << lines[3];
    const std::map<std::string, std::string> columns = om_test::AccessLogColumns(lines[3], lines[4]);
    EXPECT_EQ(columns, (std::map<std::string, std::string>{{"date", "2026-05-13"},
                                                           {"time", "09:30:05"},
                                                           {"c-ip", "10.0.0.5"},
                                                           {"s-ip", "10.0.0.1"},
                                                           {"cs-method", "GET"},
                                                           {"cs-uri-stem", "/Demo/Start"},
                                                           {"sc-status", "200"},
                                                           {"sc-bytes", "0"},
                                                           {"cs-bytes", "0"},
                                                           {"cs(User-Agent)", "IE5+(WinNT)"},
                                                           {"cs-username", "bob"}}));
}

TEST_F(AccessLogTest, ClientTextsCannotAddColumnsOrLines)
{
    Start();
    struct TCase {
        std::string User, App, Browser, Os, Tail;
    };
    const TCase cases[] = {
        {"bob smith", "Demo", "Mozilla 5.0", "X11; Linux", "GET /Demo/End 200 0 0 Mozilla+5.0+(X11;+Linux) bob+smith"},
        {"eve\nx 1 2", "Demo", "IE5", "WinNT", "GET /Demo/End 200 0 0 IE5+(WinNT) eve%0Ax+1+2"},
        {"a\tb\rc\x7f", "My App", "B\x01", "O\x1f", "GET /My+App/End 200 0 0 B%01+(O%1F) a%09b%0Dc%7F"},
        {"50%+é", "Demo", "", "", "GET /Demo/End 200 0 0 +() 50%+é"},
    };
    for (const TCase& c : cases) {
        TOmUsageEntry entry = Bob();
        entry.UserName = c.User;
        entry.AppName = c.App;
        entry.Browser = c.Browser;
        entry.Os = c.Os;
        FLog->LogEnd(entry);
    }
    const std::vector<std::string> lines = Lines(ReadFile(DefaultFile()));
    ASSERT_EQ(lines.size(), 4u + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& line = lines[4 + i];
        EXPECT_EQ(line, "2026-05-13 09:30:00 10.0.0.5 10.0.0.1 " + cases[i].Tail);
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 10) << line;
    }
}

TEST_F(AccessLogTest, EntryAfterMidnightStartsTheNextDaysFile)
{
    gNow = Local(2026, 5, 13, 23, 59, 0);
    Start();
    gNow = Local(2026, 5, 13, 23, 59, 59);
    FLog->LogEnd(Bob());
    const std::string first = ReadFile(DefaultFile());
    gNow = Local(2026, 5, 14, 0, 0, 1);
    FLog->LogStart(Bob());
    FLog->LogEnd(Bob());
    EXPECT_EQ(ReadFile(DefaultFile()), first);
    EXPECT_EQ(first, HeaderAt("2026-05-13 23:59:00") +
                         "2026-05-13 23:59:59 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n");
    EXPECT_EQ(ReadFile(DefaultFile("20260514")),
              HeaderAt("2026-05-14 00:00:01") +
                  "2026-05-14 00:00:01 10.0.0.5 10.0.0.1 GET /Demo/Start 200 0 0 IE5+(WinNT) bob\n"
                  "2026-05-14 00:00:01 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n");
}

TEST_F(AccessLogTest, OpeningTheDaysFileAgainAppendsAnotherHeader)
{
    Start();
    FLog->LogEnd(Bob());
    FLog.reset();
    gNow = Local(2026, 5, 13, 10, 0, 0);
    FLog = std::make_unique<TOmUsageLog>();
    FLog->LogStart(Bob());
    EXPECT_EQ(ReadFile(DefaultFile()),
              HeaderAt("2026-05-13 09:30:00") +
                  "2026-05-13 09:30:00 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n" +
                  HeaderAt("2026-05-13 10:00:00") +
                  "2026-05-13 10:00:00 10.0.0.5 10.0.0.1 GET /Demo/Start 200 0 0 IE5+(WinNT) bob\n");
}

TEST_F(AccessLogTest, AbsoluteAccessDirIgnoresLogDir)
{
    Start("\"AccessLogDir\"=" + Quoted(FSandbox.Dir() + "\\weblogs") + "\n\"LogDir\"=\"elsewhere\"\n");
    EXPECT_EQ(FLog->Directory(), FSandbox.Dir() + "/weblogs");
    FLog->LogEnd(Bob());
    EXPECT_EQ(Lines(ReadFile(FSandbox.Dir() + "/weblogs/access20260513.log")).size(), 5u);
}

TEST_F(AccessLogTest, BothSettingsEmptyWriteIntoTheWorkingDirectory)
{
    Start("\"AccessLogDir\"=\"\"\n\"LogDir\"=\"\"\n");
    EXPECT_EQ(FLog->Directory(), "");
    FLog->LogEnd(Bob());
    EXPECT_EQ(Lines(ReadFile(FSandbox.Dir() + "/work/access20260513.log")).size(), 5u);
}

TEST_F(AccessLogTest, UncreatableDirectoryIsLoggedAndEntriesWaitForTheFile)
{
    // A regular file where a folder of the path must be.
    std::ofstream(FSandbox.Dir() + "/blocker") << "x";
    Start("\"AccessLogDir\"=" + Quoted(FSandbox.Dir() + "/blocker/access") + "\n\"LogDir\"=" +
          Quoted(FSandbox.Dir() + "/logs") + "\n");
    const std::string directory = FSandbox.Dir() + "/blocker/access";
    const std::vector<std::string> lines = SystemLogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ERROR|OmUsageLog|Unable to create access log directory:  " + directory),
              1)
        << ::testing::PrintToString(lines);

    FLog->LogEnd(Bob());  // dropped, without a message
    EXPECT_EQ(SystemLogLines().size(), lines.size());

    fs::remove(FSandbox.Dir() + "/blocker");
    fs::create_directories(directory);
    gNow = Local(2026, 5, 13, 9, 31, 0);
    FLog->LogStart(Bob());
    EXPECT_EQ(ReadFile(directory + "/access20260513.log"),
              HeaderAt("2026-05-13 09:31:00") +
                  "2026-05-13 09:31:00 10.0.0.5 10.0.0.1 GET /Demo/Start 200 0 0 IE5+(WinNT) bob\n");
}

TEST_F(AccessLogTest, ConcurrentEntriesStayWholeLines)
{
    Start();
    constexpr int Threads = 8;
    constexpr int PerThread = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([this, t] {
            TOmUsageEntry entry = Bob();
            entry.UserName = "user" + std::to_string(t);
            for (int i = 0; i < PerThread; ++i) {
                entry.AppName = "App" + std::to_string(i);
                if (i % 2 == 0)
                    FLog->LogStart(entry);
                else
                    FLog->LogEnd(entry);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> lines = Lines(ReadFile(DefaultFile()));
    ASSERT_EQ(lines.size(), 4u + Threads * PerThread);
    std::set<std::string> seen;
    for (size_t i = 4; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_EQ(line.rfind("2026-05-13 09:30:00 10.0.0.5 10.0.0.1 GET /App", 0), 0u) << line;
        ASSERT_EQ(std::count(line.begin(), line.end(), ' '), 10) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(Threads * PerThread));
}

TEST_F(AccessLogTest, InstanceIsMadeOnceForAllThreads)
{
    Start();
    std::vector<TOmUsageLog*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = TOmUsageLog::Instance(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), 8);
    EXPECT_EQ(TOmUsageLog::Instance(), seen[0]);
}

}  // namespace
