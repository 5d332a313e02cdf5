#include "Process.h"

#include "AppFactory.h"
#include "KeepAlive.h"
#include "ProcessHostTexts.h"
#include "Spawn.h"

#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/Exceptions.h"
#include "om/ReactorSocketServer.h"
#include "om/SystemLog.h"
#include "om/TestPause.h"
#include "om/Thread.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr int32_t Backlog = 20;
// How long the host's stop waits for the connections that are ending: 2 s.
constexpr int ConnectionEndWaits = 100;
constexpr uint32_t ConnectionEndWaitMs = 20;
// The host's own processes are the only peers: nothing else may reach it.
constexpr char LoopbackAddress[] = "127.0.0.1";

std::mutex GPendingLock;
// Identifier -> process waiting for its connection.
std::map<uint32_t, std::weak_ptr<TZtProcess>> GPending;

std::mutex GReadersLock;
// Connections that have not identified themselves yet.
std::vector<std::shared_ptr<TZtLink>> GReaders;

std::mutex GLiveLock;
// The processes that have connected, for the host's shut-down.
std::vector<std::weak_ptr<TZtProcess>> GLive;

std::mutex GServerLock;
TOmAceSocketServerReactor* GServer = nullptr;

// Under GPendingLock: a random identifier from 1 to 2^31-1 that no waiting
// process has, so that no one can guess a process's connection.
uint32_t NewIdentifier()
{
    for (;;) {
        uint32_t value = 0;
        if (getrandom(&value, sizeof value, 0) != sizeof value)
            continue;
        value &= 0x7FFFFFFFu;
        if (value != 0 && GPending.count(value) == 0)
            return value;
    }
}

// The decimal identifier after "ZELID:"; 0 when it is not one.
uint32_t ParseIdentifier(const char* text)
{
    uint64_t value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (++digits > 10)
            return 0;
    }
    return *text == '\0' && value <= INT32_MAX ? static_cast<uint32_t>(value) : 0;
}

void RemoveReader(const TZtLink* link)
{
    std::shared_ptr<TZtLink> removed;
    std::lock_guard guard(GReadersLock);
    const auto found =
        std::find_if(GReaders.begin(), GReaders.end(), [link](const auto& reader) { return reader.get() == link; });
    if (found != GReaders.end()) {
        removed = std::move(*found);
        GReaders.erase(found);
    }
}

// The host program of library applications: beside the server program, else on PATH.
std::string FindDllHost()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string beside(self, static_cast<std::size_t>(length));
        beside = beside.substr(0, beside.rfind('/') + 1) + zt::DllHost;
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + zt::DllHost;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return zt::DllHost;
}

// The stem of a program's output file: <LogDir>/process/<application>.
std::string OutputLogStem(std::string applicationName)
{
    std::string folder = OmGetConfigValue(zt::LogSection, zt::LogDirKey, zt::DefaultLogDir);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // A name from a library's list stays one file name in the folder.
    std::replace(applicationName.begin(), applicationName.end(), '/', '_');
    return folder + "/" + zt::OutputFolder + "/" + applicationName;
}

// Tests only: OMBREL_TEST_PROCESS_LINE_PAUSE_MS holds every line of a process
// back that long before it is handed on, as a loaded machine may.
void LinePause()
{
    static const TOmTestPause pause("OMBREL_TEST_PROCESS_LINE_PAUSE_MS");
    pause();
}

void OnNewProcessConnection(TOmNetworkConnection* connection)
{
    auto link = std::make_shared<TZtLink>(connection);
    {
        std::lock_guard guard(GReadersLock);
        GReaders.push_back(link);
    }
    link->Start();
}

}  // namespace

void OmZtThrow(const std::string& message)
{
    char line[EExException::MessageSize + 64];
    std::snprintf(line, sizeof line, zt::ThrowLine, message.c_str());
    OmConsoleWriteUnkept(line);
    throw EExException(message.c_str());
}

std::vector<std::string> OmZtCommandLine(const std::string& programPath, const std::string& secondArgument,
                                         const std::string& applicationName, const std::string& portText,
                                         uint32_t identifier)
{
    std::vector<std::string> arguments;
    // Every file that the list took for a command script is one, whatever
    // the case of its name.
    if (OmZtHasExtension(programPath, ".cmd"))
        arguments.push_back("/bin/sh");
    arguments.push_back(programPath == zt::DllHost ? FindDllHost() : programPath);
    arguments.push_back(secondArgument);
    arguments.push_back(applicationName);
    arguments.push_back(portText);
    arguments.push_back(std::to_string(identifier));
    return arguments;
}

// --- Host server ------------------------------------------------------------

void OmStartProcessHostServer()
{
    std::lock_guard guard(GServerLock);
    if (GServer != nullptr)
        return;
    GServer = new TOmAceSocketServerReactor(TOmReactorServerOptions{LoopbackAddress, true});
    const std::string portText = OmGetAppConfigValue(zt::HostCategory, "Port", "-1");
    const int port = std::atoi(portText.c_str());
    if (port < 1 || port > 65535)
        OmLogWarning(zt::HostCategory, "Port setting " + portText +
                                           " is not a port from 1 to 65535: application processes cannot connect back");
    GServer->GetConnectionEvent().AddListener(OmMakeDelegate(&OnNewProcessConnection));
    // The keep-alive thread also closes connections that never identify themselves.
    TZtKeepAliveScheduler::Instance();
    // As the socket layer does, only the low 16 bits of the number count.
    if (!GServer->Open(port, 0, Backlog)) {
        std::string message = std::string(zt::SocketsFailed) + " The process host cannot listen for its programs on " +
                              LoopbackAddress + " port " + std::to_string(static_cast<uint16_t>(port)) +
                              " (Apps\\process_host\\Port)";
        if (const int error = GServer->GetOpenFailure().Error; error != 0)
            message += std::string(": ") + std::strerror(error);
        const TZtAppFactory& factory = TZtAppFactory::Instance();
        if (factory.Count() > 0) {
            message += ". Its applications are not loaded:";
            for (int32_t i = 0; i < factory.Count(); ++i)
                message += (i == 0 ? " " : ", ") + factory.Name(i);
        }
        OmZtThrow(message + ".");
    }
    const std::string listening = std::string("The process host listens for its programs on ") + LoopbackAddress +
                                  " port " + std::to_string(static_cast<uint16_t>(port)) +
                                  " (Apps\\process_host\\Port).";
    OmLogInfo(zt::HostCategory, listening);
    // Not the console's own writer, which keeps a descriptor that would
    // outlive the plug-in.
    OmConsoleWriteUnkept(listening + "\n");
}

void OmStopProcessHostServer()
{
    TOmAceSocketServerReactor* server;
    {
        std::lock_guard guard(GServerLock);
        server = std::exchange(GServer, nullptr);
    }
    if (server == nullptr)
        return;
    // Connections let go just now end on the server's threads: once those
    // have stopped, nothing would free them.
    for (int wait = 0; wait < ConnectionEndWaits && server->GetConnectionCount() != 0; ++wait)
        OmSleep(ConnectionEndWaitMs);
    // Stop joins the server's threads.
    server->Stop();
    delete server;
}

void OmZtSweepHandshakes()
{
    std::vector<std::shared_ptr<TZtLink>> overdue;
    {
        const auto now = TZtLink::TClock::now();
        std::lock_guard guard(GReadersLock);
        const auto late = std::stable_partition(GReaders.begin(), GReaders.end(),
                                                [now](const auto& reader) { return !reader->IsOverdue(now); });
        overdue.assign(std::make_move_iterator(late), std::make_move_iterator(GReaders.end()));
        GReaders.erase(late, GReaders.end());
    }
    for (const auto& reader : overdue)
        reader->Close();
}

void OmZtDropHandshakes()
{
    std::vector<std::shared_ptr<TZtLink>> readers;
    {
        std::lock_guard guard(GReadersLock);
        readers.swap(GReaders);
    }
    for (const auto& reader : readers)
        reader->Close();
}

void OmZtCloseProcesses()
{
    std::vector<std::weak_ptr<TZtProcess>> live;
    {
        std::lock_guard guard(GLiveLock);
        live.swap(GLive);
    }
    for (const auto& entry : live)
        if (const std::shared_ptr<TZtProcess> process = entry.lock())
            process->Close();
}

// --- Link -------------------------------------------------------------------

TZtLink::TZtLink(TOmNetworkConnection* connection) : FConnection(connection) { FConnection->AddRef(); }

TZtLink::~TZtLink() { Close(); }

void TZtLink::Start()
{
    FConnection->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TZtLink::OnLine));
    FConnection->StartReading();
}

void TZtLink::Attach(const std::shared_ptr<TZtProcess>& process)
{
    std::lock_guard guard(FLock);
    FProcess = process;
    FAttached = true;
}

void TZtLink::Close()
{
    TOmNetworkConnection* connection;
    {
        std::lock_guard guard(FLock);
        connection = std::exchange(FConnection, nullptr);
        FProcess.reset();
    }
    if (connection == nullptr)
        return;
    // Waits for a line being handed on in another thread.
    connection->GetConnectionEvent().RemoveListener(OmMakeDelegate(this, &TZtLink::OnLine));
    connection->Release();
}

bool TZtLink::Send(const std::string& text)
{
    TOmNetworkConnection* connection;
    {
        std::lock_guard guard(FLock);
        connection = FConnection;
        if (connection == nullptr)
            return false;
        connection->AddRef();
    }
    const bool sent = !connection->HasFailed() && connection->Send(text) && !connection->HasFailed();
    connection->Release();
    return sent;
}

void TZtLink::OnLine(const char* line)
{
    const std::shared_ptr<TZtLink> self = shared_from_this();
    std::shared_ptr<TZtProcess> process;
    {
        std::lock_guard guard(FLock);
        if (FConnection == nullptr)
            return;
        if (FAttached)
            process = FProcess.lock();
    }
    if (process) {
        process->OnLine(line);
        return;
    }
    if (line == nullptr) {
        RemoveReader(this);
        Close();
        return;
    }
    // Lines before the identification, and wrong guesses, are ignored: the
    // time limit closes the connection.
    if (!zt::StartsWith(line, zt::IdToken))
        return;
    const uint32_t identifier = ParseIdentifier(line + sizeof zt::IdToken - 1);
    if (identifier == 0)
        return;
    bool attached = false;
    {
        std::lock_guard guard(GPendingLock);
        const auto found = GPending.find(identifier);
        if (found == GPending.end())
            return;
        const std::shared_ptr<TZtProcess> waiting = found->second.lock();
        GPending.erase(found);
        if (waiting) {
            Attach(waiting);
            attached = waiting->Attach(self);
        }
    }
    if (attached)
        RemoveReader(this);
}

// --- Process ----------------------------------------------------------------

TZtProcess::TZtProcess(std::string secondArgument, std::string applicationName, std::string argumentText,
                       IZtLineTarget* target)
    : FSecondArgument(std::move(secondArgument)),
      FApplicationName(std::move(applicationName)),
      FArgumentText(std::move(argumentText)),
      FTarget(target)
{
}

TZtProcess::~TZtProcess() { Close(); }

std::shared_ptr<TZtProcess> TZtProcess::Start(const std::string& programPath, const std::string& secondArgument,
                                              const std::string& applicationName, const std::string& argumentText,
                                              IZtLineTarget* target)
{
    auto process = std::make_shared<TZtProcess>(secondArgument, applicationName, argumentText, target);
    uint32_t identifier;
    {
        std::lock_guard guard(GPendingLock);
        identifier = NewIdentifier();
        GPending.emplace(identifier, process);
    }
    const auto forget = [identifier] {
        std::lock_guard guard(GPendingLock);
        return GPending.erase(identifier) != 0;
    };
    const std::string portText = OmGetAppConfigValue(zt::HostCategory, "Port", "-1");
    UtSpawn* spawner = UtSpawn::Instance();
    if (spawner == nullptr)
        spawner = UtSpawn::Create(programPath);
    const auto ended = [weak = std::weak_ptr<TZtProcess>(process)] {
        if (const std::shared_ptr<TZtProcess> ending = weak.lock())
            ending->OnEnded();
    };
    const TZtChild child =
        spawner->Spawn(OmZtCommandLine(programPath, secondArgument, applicationName, portText, identifier),
                       OutputLogStem(applicationName), ended);
    process->FChild = child.Id;
    process->FPid = child.Pid;
    if (child.Pid == -1) {
        forget();
        OmZtThrow(zt::NotStarted + programPath);
    }
    // Children that are let go are ended on the keep-alive thread's passes.
    TZtKeepAliveScheduler::Instance();
    bool gone;
    {
        std::unique_lock lock(process->FLock);
        process->FAttached.wait_for(lock, StartLimit, [&] { return process->FLink != nullptr || process->FEnded; });
        gone = process->FEnded;
    }
    // A handshake that took the entry meanwhile has attached the link.
    if (forget()) {
        if (!gone) {
            process->Close();
            OmZtThrow(zt::NotStarted + programPath);
        }
        // Ended before it connected back: its target is told as of any end,
        // with no connection to wait for.
        std::lock_guard guard(process->FLock);
        process->FHungUp = true;
        process->FUnconnected = programPath;
    }
    std::lock_guard guard(GLiveLock);
    std::erase_if(GLive, [](const auto& live) { return live.expired(); });
    GLive.push_back(process);
    return process;
}

bool TZtProcess::Attach(const std::shared_ptr<TZtLink>& link)
{
    {
        std::lock_guard guard(FLock);
        if (FLink)
            return false;
        FLink = link;
    }
    FAttached.notify_all();
    return true;
}

void TZtProcess::Send(const std::string& text)
{
    std::shared_ptr<TZtLink> link;
    {
        std::lock_guard guard(FLock);
        link = FLink;
    }
    if (!link || FClosed.load() || !link->Send(text + "\n")) {
        FClosed.store(true);
        throw EExException(zt::LostConnection);
    }
}

void TZtProcess::SetLineListener(IZtLineTarget* target)
{
    std::lock_guard guard(FLock);
    FTarget = target;
}

void TZtProcess::Close()
{
    std::shared_ptr<TZtLink> link;
    {
        std::lock_guard guard(FLock);
        link = std::move(FLink);
        FTarget = nullptr;
    }
    FClosed.store(true);
    if (link)
        link->Close();
    // A child that was reached ends when its connection does.
    if (const uint64_t child = FChild.load(); child != 0)
        TZtChildren::Instance().Terminate(child, link != nullptr);
}

void TZtProcess::WatchEnd()
{
    std::unique_lock lock(FLock);
    FWatched = true;
    TellEnd(lock);
}

void TZtProcess::OnSendFailed()
{
    std::unique_lock lock(FLock);
    FSendFailed = true;
    TellEnd(lock);
}

void TZtProcess::OnEnded()
{
    std::unique_lock lock(FLock);
    FEnded = true;
    // A start that waits for the connection waits no more.
    FAttached.notify_all();
    TellEnd(lock);
}

void TZtProcess::LogEnd()
{
    std::string unconnected;
    {
        std::lock_guard guard(FLock);
        unconnected = FUnconnected;
    }
    TZtChildren::Instance().ReportEnd(FChild.load(), FApplicationName, unconnected);
}

std::string TZtProcess::ErrorLine() const { return TZtChildren::Instance().ErrorLine(FChild.load()); }

bool TZtProcess::Terminated() const { return TZtChildren::Instance().Terminated(FChild.load()); }

void TZtProcess::TellEnd(std::unique_lock<std::mutex>& lock)
{
    // The connection's end comes after its last line: a "ZEL:EXIT" sent just
    // before the end has been handed on by then.
    IZtLineTarget* target = FTarget;
    if (!(FEnded || FSendFailed) || !FHungUp || !FWatched || FEndTold || target == nullptr)
        return;
    FEndTold = true;
    target->AddLineRef();
    lock.unlock();
    target->OnProcessDeath();
    target->ReleaseLineRef();
}

void TZtProcess::OnLine(const char* line)
{
    if (line == nullptr) {
        // A send fails from now on; with the child's end, the target is told.
        FClosed.store(true);
        std::unique_lock lock(FLock);
        FHungUp = true;
        TellEnd(lock);
        return;
    }
    LinePause();
    if (zt::StartsWith(line, zt::ExitToken)) {
        try {
            Send(zt::ExitToken);
        } catch (...) {
            // The process has gone already: its exit stands.
        }
        Deliver(zt::ExitToken);
    } else if (zt::StartsWith(line, zt::AliveToken)) {
        Deliver(zt::AliveToken);
    } else {
        Deliver((std::string(line) + "\n").c_str());
    }
}

void TZtProcess::Deliver(const char* text)
{
    IZtLineTarget* target;
    {
        std::lock_guard guard(FLock);
        target = FTarget;
        if (target == nullptr)
            return;
        target->AddLineRef();
    }
    try {
        target->OnProcessLine(text);
    } catch (...) {
        OmLogCurrentException(zt::HostCategory, "TZtProcess::OnLine");
    }
    target->ReleaseLineRef();
}
