// The process host plug-in as the server uses it: loaded with dlopen in a
// private working folder (its ProcessAppsDebug/ folder, registry file and
// logs), with the test program and libraries as its applications, and the
// doubles of what the server hands to an application.
#pragma once

#include "om/IOmHostApp.h"
#include "om/ServerEvent.h"
#include "server_process.h"

#include <omtest/RecordingSession.h>
#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zttest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls the condition every 20 ms until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether the process has ended and been reaped by its parent.
inline bool IsGone(int pid)
{
    return kill(pid, 0) == -1 && errno == ESRCH;
}

// The process's state as the system shows it ('R', 'S', 'T', 'Z', ...); 0
// once it is gone.
inline char StateOf(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t name = text.rfind(')');
    return name == std::string::npos || name + 2 >= text.size() ? 0 : text[name + 2];
}

// Gone, or ended and not reaped yet by a parent that is not the host.
inline bool HasEnded(int pid)
{
    const char state = StateOf(pid);
    return state == 0 || state == 'Z';
}

// The output sink the server hands over: keeps every text.
class TRecordingSink final : public IOmOutputSink {
public:
    int32_t Send(const char* text) override
    {
        std::lock_guard guard(FLock);
        FTexts.emplace_back(text != nullptr ? text : "");
        FChanged.notify_all();
        return 0;
    }
    int32_t AddRef() override { return ++FRefs; }
    int32_t Release() override { return --FRefs; }

    std::vector<std::string> Texts()
    {
        std::lock_guard guard(FLock);
        return FTexts;
    }
    // Waits until the text has come.
    bool WaitText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, limit, [&] {
            for (const std::string& seen : FTexts)
                if (seen == text)
                    return true;
            return false;
        });
    }
    int32_t Refs() const { return FRefs.load(); }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::string> FTexts;
    std::atomic<int32_t> FRefs{1};
};

// The session context: counts its references, hands out itself as handler.
class TContext final : public IOmServerEventHandlerProvider, public IOmServerEventHandler {
public:
    void GetHandler(TOmServerEventHandlerRef& handler) override
    {
        handler = TOmServerEventHandlerRef(static_cast<IOmServerEventHandler*>(this));
    }
    void Reserved1() override { ++Refs; }
    void Reserved2() override { --Refs; }
    int32_t AddRef() override { return ++HandlerRefs; }
    int32_t Release() override { return --HandlerRefs; }

    std::atomic<int32_t> Refs{1};
    std::atomic<int32_t> HandlerRefs{0};
};

class TAttributes final : public IOmAttributes {
public:
    const char* GetAttribute(const char* name, const char* defaultValue) override
    {
        const auto found = Values.find(name);
        return found == Values.end() ? defaultValue : found->second.c_str();
    }
    void SetAttribute(const char* name, const char* value) override { Values[name] = value; }
    std::map<std::string, std::string> Values;
};

// The plug-in in its own folder, which is the working directory meanwhile.
// One per test: CTest runs each case in a process of its own, and a host
// stays mapped with its state when it is closed.
class TProcessHost {
public:
    using TVoid = void (*)();
    using TCount = int32_t (*)();
    using TName = void (*)(int32_t, char*);
    using TCreate3 = IOmHostApp* (*)(const char*, IOmHostSession*, IOmServerEventHandlerProvider*, char*, int32_t,
                                     const char*);
    using TQuery = int32_t (*)(const char*);
    using TForm = void (*)(const char*, int32_t, char*);
    using TNote = void (*)(const char*);

    // `registry`: further keys. The Port setting is a free port, or the text
    // `portText` ("": not set).
    explicit TProcessHost(const std::string& registry = "", const std::string* portText = nullptr)
        : FSandbox("", "process-host")
    {
        Port = om_test::TestPort();
        std::string keys = FSandbox.LogSettings() + registry;
        const std::string port = portText != nullptr ? *portText : std::to_string(Port);
        if (!port.empty())
            keys += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\process_host]\n\"Port\"=\"" + port +
                    "\"\n\n";
        FSandbox.WriteRegistry(keys);
        setenv("OMBREL_REGISTRY", FSandbox.RegFile().c_str(), 1);
        fs::create_directories(ChildLogDir());
        setenv("ZEL_LOG_DIR", ChildLogDir().c_str(), 1);
        setenv("ZEL_CHILD", ZEL_CHILD_PATH, 1);
        FOldDir = fs::current_path();
        fs::current_path(Dir());
        Load();
    }
    ~TProcessHost()
    {
        Unload();
        fs::current_path(FOldDir);
        unsetenv("OMBREL_REGISTRY");
    }
    TProcessHost(const TProcessHost&) = delete;
    TProcessHost& operator=(const TProcessHost&) = delete;

    // Finalises (when initialised) and closes the library.
    void Unload()
    {
        if (FLibrary == nullptr)
            return;
        if (FInitialized)
            Finalize();
        FInitialized = false;
        dlclose(FLibrary);
        FLibrary = nullptr;
    }
    // OmAppInitialize; what it throws passes on.
    void Start()
    {
        FInitialized = true;
        Initialize();
    }

    // The list as the server reads it.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        std::vector<char> buffer(static_cast<std::size_t>(MaxNameSize()) + 1);
        for (int32_t i = 0; i < NumNames(); ++i) {
            GetName(i, buffer.data());
            names.emplace_back(buffer.data());
        }
        return names;
    }

    // A copy of the test program, the script or a library as ProcessAppsDebug/<file>.
    void AddProgram(const std::string& file) { Copy(ZEL_CHILD_PATH, file); }
    void AddScript(const std::string& file) { Copy(ZEL_SCRIPT_PATH, file); }
    void AddLibrary(const std::string& library) { Copy(std::string(ZEL_LIBS_DIR) + "/" + library, library); }
    void AddFile(const std::string& file, const std::string& text)
    {
        fs::create_directories(AppsDir());
        om_test::WriteFile(AppsDir() + "/" + file, text);
    }

    IOmHostApp* Create(const std::string& name, IOmHostSession* session = nullptr)
    {
        char error[500] = {};
        return Create3(name.c_str(), session, &Context, error, sizeof error, "user");
    }

    // The pids of the test programs started so far, from their records.
    std::set<int> ChildPids() const
    {
        std::set<int> pids;
        for (const auto& entry : fs::directory_iterator(ChildLogDir())) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".args") == 0 && name.rfind("script.", 0) != 0)
                pids.insert(std::stoi(name));
        }
        return pids;
    }
    // A record of one child: "args", "lines", "fds" or "status".
    std::vector<std::string> ChildRecord(int pid, const std::string& kind) const
    {
        return ReadLines(ChildLogDir() + "/" + std::to_string(pid) + "." + kind);
    }
    // The pid of the child running this application, -1 when none.
    int ChildOf(const std::string& application) const
    {
        for (int pid : ChildPids()) {
            const auto args = ChildRecord(pid, "args");
            if (args.size() > 2 && args[2] == application)
                return pid;
        }
        return -1;
    }
    // Whether the child has received this line.
    bool ChildGot(int pid, const std::string& line) const
    {
        for (const std::string& seen : ChildRecord(pid, "lines"))
            if (seen == line)
                return true;
        return false;
    }

    std::vector<om_test::TLogEntry> LogEntries() const { return FSandbox.LogEntries(); }
    const std::string& Dir() const { return FSandbox.Dir(); }
    std::string AppsDir() const { return Dir() + "/ProcessAppsDebug"; }
    std::string ChildLogDir() const { return Dir() + "/children"; }

    int Port = 0;
    TContext Context;
    TVoid Initialize = nullptr;
    TVoid Finalize = nullptr;
    TCount MaxNameSize = nullptr;
    TCount NumNames = nullptr;
    TName GetName = nullptr;
    TCreate3 Create3 = nullptr;
    TQuery Immediate = nullptr;
    TQuery NumForms = nullptr;
    TQuery MaxFormSize = nullptr;
    TForm GetForm = nullptr;
    TNote NoteUnserved = nullptr;

private:
    void Load()
    {
        FLibrary = dlopen(PROCESS_HOST_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(FLibrary, nullptr) << dlerror();
        Initialize = Bind<TVoid>("OmAppInitialize");
        Finalize = Bind<TVoid>("OmAppFinalize");
        MaxNameSize = Bind<TCount>("OmAppGetMaxAppNamesSize");
        NumNames = Bind<TCount>("OmAppGetNumAppNames");
        GetName = Bind<TName>("OmAppGetAppName");
        Create3 = Bind<TCreate3>("OmAppCreateApp3");
        Immediate = Bind<TQuery>("OmAppDoesAppRequireImmediateAuthentication");
        NumForms = Bind<TQuery>("OmAppGetNumSupportedForms");
        MaxFormSize = Bind<TQuery>("OmAppGetMaxSupportedFormsSize");
        GetForm = Bind<TForm>("OmAppGetSupportedForm");
        NoteUnserved = Bind<TNote>("OmAppNoteUnservedApp");
    }
    template <typename T>
    T Bind(const char* name)
    {
        return reinterpret_cast<T>(dlsym(FLibrary, name));
    }
    void Copy(const std::string& from, const std::string& file)
    {
        fs::create_directories(AppsDir());
        fs::copy_file(from, AppsDir() + "/" + file, fs::copy_options::overwrite_existing);
    }

    om_test::TRegistrySandbox FSandbox;
    fs::path FOldDir;
    void* FLibrary = nullptr;
    bool FInitialized = false;
};

// Holds an application as the server does and gives it back at the end.
struct TAppRef {
    explicit TAppRef(IOmHostApp* application = nullptr) : App(application) {}
    ~TAppRef() { Reset(); }
    TAppRef(const TAppRef&) = delete;
    TAppRef& operator=(const TAppRef&) = delete;
    void Reset()
    {
        if (App != nullptr)
            App->Release();
        App = nullptr;
    }
    IOmHostApp* operator->() const { return App; }
    IOmHostApp* App;
};

// A raw connection to the host's listening socket.
class TPeer {
public:
    explicit TPeer(int port, const char* address = "127.0.0.1")
    {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        peer.sin_addr.s_addr = inet_addr(address);
        Connected = connect(FSocket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~TPeer() { close(FSocket); }
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    void Write(const std::string& bytes) { (void)send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // True once the host has closed the connection within the time (input is dropped).
    bool IsClosed(int timeoutMs = 0)
    {
        pollfd fd{FSocket, POLLIN, 0};
        char buffer[4096];
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (poll(&fd, 1, 20) > 0 && recv(FSocket, buffer, sizeof buffer, 0) <= 0)
                return true;
        } while (Clock::now() < until);
        return false;
    }

    bool Connected = false;

private:
    int FSocket = -1;
};

}  // namespace zttest
