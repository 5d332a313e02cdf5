#include "omtest/FuzzSession.h"
#include "omtest/FuzzFail.h"

#include "omtest/SessionBringUp.h"

#include "om/AppFactory.h"
#include "om/AsynchConnection.h"
#include "om/NetworkConnection.h"
#include "om/ObjectCounter.h"
#include "om/OpenSession.h"
#include "om/SessionManager.h"
#include "om/UserManagerLoader.h"

#include <compat/ntlm.h>
#include <compat/registry.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace omtest {

namespace {

// Rounds of the client's close and the events it leads to before a session
// that has not ended counts as hung; each round runs all the queued work.
constexpr int EndRounds = 100;

// A transport whose reads the fuzz target completes and whose writes are kept.
class TMemoryTransport final : public TOmAceAsynchConnection {
public:
    TMemoryTransport()
        : TOmAceAsynchConnection(ACE_INET_Addr(50000, "127.0.0.1"), ACE_INET_Addr(8194, "127.0.0.1"))
    {
    }

    void Read(uint32_t size, const TOmDelegate& delegate) override
    {
        std::lock_guard<std::mutex> guard(FLock);
        FPending = delegate;
        FPendingSize = size;
        FHasPending = true;
    }
    void Send(const char* data, std::size_t length, const TOmDelegate& delegate) override
    {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FOutput.append(data, length);
        }
        OmInvokeDelegate<TOmWriteSignature>(delegate, 0);
    }
    // The client's close as much as the server's: a waiting read completes
    // with the end of the stream, and so does every later one once this is
    // called again.
    void Shutdown() override
    {
        TOmDelegate pending;
        {
            std::lock_guard<std::mutex> guard(FLock);
            FShut = true;
            if (!FHasPending)
                return;
            FHasPending = false;
            pending = FPending;
        }
        OmInvokeDelegate<TOmReadSignature>(pending, 0, static_cast<const char*>(nullptr), 0);
    }

    // The client sends the bytes at once: each waiting read completes with the
    // next of them (at most what it asked for) until none is left; false when
    // the stream has been shut down before.
    bool Receive(std::string_view bytes)
    {
        while (!bytes.empty()) {
            TOmDelegate pending;
            const char* data = bytes.data();
            std::size_t count = 0;
            {
                std::lock_guard<std::mutex> guard(FLock);
                if (!FHasPending || FShut)
                    return false;
                FHasPending = false;
                pending = FPending;
                count = std::min<std::size_t>(bytes.size(), FPendingSize);
                bytes.remove_prefix(count);
                FWaiting = bytes.size();
            }
            OmInvokeDelegate<TOmReadSignature>(pending, 0, data, static_cast<int32_t>(count));
        }
        return true;
    }
    bool HasMoreInput() override
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FWaiting > 0;
    }
    std::size_t OutputSize()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FOutput.size();
    }
    std::string Output()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FOutput;
    }

private:
    std::mutex FLock;
    TOmDelegate FPending;
    std::size_t FPendingSize = 0;
    bool FHasPending = false;
    bool FShut = false;
    std::size_t FWaiting = 0;  // bytes of the input being received that no read has taken yet
    std::string FOutput;
};

// Runs the queued events, the lookups of users' passwords they queue and the
// events those lead to, until none is left: all of it on this thread.
void RunQueuedWork()
{
    do
        RunQueuedEvents();
    while (OmRunWaitingUserLookups() > 0);
}

// Runs the queued work until the condition holds; meanwhile every read the
// transport gets ends the stream. False when it does not hold in the end.
bool RunUntil(bool (*condition)(), TMemoryTransport* transport)
{
    for (int round = 0; round < EndRounds; ++round) {
        RunQueuedWork();
        if (condition())
            return true;
        transport->Shutdown();
    }
    return false;
}

int32_t GBaseline = 0;

bool NoSessionLeft()
{
    return OmLiveOpenSessions() == 0;
}

bool ObjectsBackToBaseline()
{
    return TOmObjectCounter::Instance().LiveObjects() == GBaseline;
}

class TFuzzServer;
TFuzzServer& Server();

// The private folder, its registry and the platform, once per process.
class TFuzzServer {
public:
    TFuzzServer()
    {
        char name[] = "/tmp/fuzz-session-XXXXXX";
        if (!::mkdtemp(name))
            FuzzFail("no temporary folder");
        FDir = name;
        namespace fs = std::filesystem;
        fs::create_directories(FDir + "/Apps");
        fs::copy_file(OMBREL_E2E_PLUGINS_DIR "/e2e_host.so", FDir + "/Apps/e2e_host.so");
        fs::copy_file(OMBREL_E2E_PLUGINS_DIR "/e2e_um_lookup.so", FDir + "/e2e_um_lookup.so");
        std::ofstream(FDir + "/ombrel.reg")
            << "Windows Registry Editor Version 5.00\n\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n"
            << "\"LogDir\"=\"" << FDir << "/logs\"\n\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\<default>]\n"
            << "\"UserManager\"=\"" << FDir << "/e2e_um_lookup.so\"\n\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\Wait]\n"
            << "\"WindowsAuth\"=\"1\"\n\n";
        if (::chdir(FDir.c_str()) != 0)
            FuzzFail("cannot enter the temporary folder");
        compat::registry::UseFile(FDir + "/ombrel.reg");
        // The session's events run on the fuzzing thread, in the order they
        // were posted, and so do the lookups of users' passwords: no worker,
        // no lookup thread, no waiting.
        OmDriveUserLookups();
        FBringUp.StartPlatform(false);
        TOmAppFactory::Instance()->WorkerThreadInit();
        FUserManager = TOmUserManagerLoader::Instance() != nullptr;
        if (!FUserManager)
            FuzzFail("the user manager did not start");
        // At exit the platform stops as the server's does, and the folder goes.
        std::atexit([] { Server().Stop(); });
    }
    ~TFuzzServer() = delete;

    void Stop()
    {
        TOmAppFactory::Instance()->WorkerThreadFini();
        FBringUp.Stop(0);
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }

    void UseUserManager(bool wanted)
    {
        if (wanted == FUserManager)
            return;
        if (wanted)
            TOmUserManagerLoader::Start();
        else
            TOmUserManagerLoader::Stop();
        FUserManager = wanted;
    }

private:
    std::string FDir;
    TSessionBringUp FBringUp;
    bool FUserManager = false;
};

TFuzzServer& Server()
{
    static TFuzzServer* const server = new TFuzzServer;
    return *server;
}

}  // namespace

TFuzzSessionOptions FuzzSessionOptions(unsigned char bits)
{
    TFuzzSessionOptions options;
    options.UserManager = (bits & 1) != 0;
    options.WindowsAuthentication = (bits & 2) != 0;
    options.Secure = (bits & 4) != 0;
    return options;
}

std::string RunFuzzSession(std::string_view bytes, const TFuzzSessionOptions& options)
{
    TFuzzServer& server = Server();
    server.UseUserManager(options.UserManager);
    OmInstallNtlmProvider(options.WindowsAuthentication ? std::make_shared<TOmScriptedNtlmProvider>(
                                                              TOmScriptedNtlmProvider::NegotiateScript())
                                                        : nullptr);
    GBaseline = TOmObjectCounter::Instance().LiveObjects();

    auto* transport = new TMemoryTransport;
    TOmNetworkConnection* connection = OmCreateNetworkConnection(options.Secure ? 1 : 0, transport);
    // The holder's reference keeps the session until the client has read its answers.
    TOmOpenSessionRef session(OmCreateOpenSession(connection));
    connection->Release();
    // Each packet is input that comes together; the client reads every answer
    // before it sends the next. A session that cuts the client off lets go of
    // the connection: then no read waits.
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        const std::string_view packet = bytes.substr(start, end - start);
        if (!transport->Receive(packet))
            break;
        // The answer: every event and lookup the packet led to has run.
        RunQueuedWork();
        start = end + 1;
    }
    session.Reset();
    // The client closes; a read the reader starts later ends at once too.
    transport->Shutdown();
    if (!RunUntil(&NoSessionLeft, transport))
        FuzzFail("the client session did not end");
    TOmSessionManager* manager = TOmSessionManager::Instance();
    manager->ReleaseAll();
    // An application session still in use has lost its client: nothing ever detaches it.
    const TOmSessionTables tables = manager->GetTables();
    if (!tables.InUse.empty() || !tables.ById.empty() || !tables.Parked.empty())
        FuzzFail("an application session outlived its client session");
    if (!RunUntil(&ObjectsBackToBaseline, transport))
        FuzzFail("the session left counted objects behind");
    std::string output = transport->Output();
    transport->Release();
    // For writing seeds: what the session answered.
    if (std::getenv("OMBREL_FUZZ_ECHO"))
        std::fprintf(stderr, "%s", output.c_str());
    return output;
}

}  // namespace omtest
