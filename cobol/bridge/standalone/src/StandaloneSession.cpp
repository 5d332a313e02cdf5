// The stand-alone session: host lines in, client commands to the application,
// responses out.
#include "cobol/StandaloneSession.h"

#include <om/Exceptions.h>
#include <om/OutgoingMessage.h>
#include <om/ProtocolPacket.h>
#include <om/Thread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

namespace {

// Host lines come in through OnHostLine on the reading thread, which answers keep-alives itself
// and posts the rest to FLoop. ProcessClientLine hands a line to FContext, whose listeners, the
// On... handlers, drive the application, and FinishResponse then sends what FWriter has gathered.
// Setup has to run first, because lines other than keep-alives are dropped while FLoop is null.
// Ending takes both threads: OnExit raises FExiting, FinishResponse signals that the response is
// out, and OnHostLine waits for that signal before it stops the read loop.
constexpr std::string_view kKeepAlive = "ZEL:KEEPALIVE";
constexpr std::string_view kHostExit = "ZEL:EXIT";
constexpr char kMainWindow[] = "MainWindow";

// Names the server hands over before any client line; a client never
// replaces them.
constexpr std::string_view kServerOwned[] = {OmAttrUserName,  OmAttrAuthUserName, OmAttrAuthContext,
                                             OmAttrAuthTicket, OmAttrSessionId,    OmAttrClientIP,
                                             OmAttrServerIP,   OmAttrIsSecure,     OmAttrAppName};

bool IsServerOwned(const std::string& name)
{
    for (std::string_view owned : kServerOwned)
        if (name == owned)
            return true;
    return false;
}

// Tests only: OMBREL_TEST_RESPONSE_PAUSE_MS holds every response's end back
// that long before it is written, as a loaded machine may.
void ResponsePause()
{
    // Read once, at the first response; later changes to the variable have no effect. Unset,
    // non-numeric and negative values all mean no pause.
    static const long pause = [] {
        const char* text = std::getenv("OMBREL_TEST_RESPONSE_PAUSE_MS");
        return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
    }();
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

// The main window's close on the event thread. Whoever waits for it learns
// when the runnable goes, whether it ran or the stopping loop dropped it.
class TOmCloseMainWindow final : public IOmRunnable {
public:
    // Shared by the waiter and the runnable, so a waiter that gives up at its time limit can leave
    // while the runnable still has a lock and a flag to signal on.
    struct TDone {
        std::mutex Lock;
        std::condition_variable Signal;
        bool Gone = false;
    };

    TOmCloseMainWindow(IOmHostApp* application, std::shared_ptr<TDone> done)
        : FApplication(application), FDone(std::move(done))
    {
    }
    int32_t AddRef() override { return FRefs.Increment(); }
    int32_t Release() override
    {
        // The count is kept in a local because FRefs is gone once the object has deleted itself.
        const int32_t count = FRefs.Decrement();
        if (count == 0)
            delete this;
        return count;
    }
    void Run() override { FApplication->CloseWindow(kMainWindow); }

private:
    // Private, so that Release is the one way to end the object. Gone changes under the lock;
    // otherwise a waiter that had just found it false could miss the signal and sleep out its full
    // limit.
    ~TOmCloseMainWindow() override
    {
        {
            std::lock_guard lock(FDone->Lock);
            FDone->Gone = true;
        }
        FDone->Signal.notify_all();
    }

    IOmHostApp* const FApplication;
    const std::shared_ptr<TDone> FDone;
    // Starts at 1 for the creator, which must call Release after posting.
    TOmAtomicCounter FRefs{1};
};

} // namespace

OmStandaloneSession::OmStandaloneSession(std::string applicationName, const TOmDelegate& output)
    : FApplicationName(std::move(applicationName)),
      FWriter(new TOmProtocolPacket(OmCreateThreadRecord(), output)),
      FOutput(output)
{
    FWriter->SetProtocolVersion(kInitialVersion);
}

// The application is stopped while its attributes, poster and writer are still in place. Then the
// pointers that Setup gave it are taken back, since FAttributes dies with this session. The writer
// goes last.
OmStandaloneSession::~OmStandaloneSession()
{
    if (FApplication) {
        FApplication->Stop();
        FApplication->SetAttributes(nullptr);
        if (IOmHostApp* second = FApplication->QueryVersion(2))
            second->SetUserData(nullptr);
        FApplication = nullptr;
    }
    FWriter->Release();
}

// Adds no reference for the caller; the session's own is given up in its destructor.
IOmHostSession* OmStandaloneSession::GetWriter() const { return FWriter; }

void OmStandaloneSession::Fail(std::string text) { throw EExLogic(text.c_str()); }

void OmStandaloneSession::Setup()
{
    Initialize();
    CreateApplication();
    if (!GetApplication())
        Fail("Application not created");
    // Handlers and attributes are in place before the loop thread exists, so no posted line can
    // run ahead of them.
    ConnectCommandHandlers();
    FApplication->SetAttributes(&FAttributes);
    IOmHostApp* second = FApplication->QueryVersion(2);
    // Without a poster the session could run no client line.
    if (!second)
        Fail("Application has no event poster");
    // Setting FLoop is also what lets OnHostLine begin to post lines.
    FLoop = new OhOmbrelApp(this);
    OmCreateThread(&OhOmbrelApp::ThreadMain, FLoop);
    second->SetUserData(FLoop);
}

void OmStandaloneSession::ConnectCommandHandlers()
{
    FContext.StartEvent()->AddListener(OmMakeDelegate(this, &OmStandaloneSession::OnStart));
    FContext.ValueChangedEvent()->AddListener(OmMakeDelegate(this, &OmStandaloneSession::OnValueChange));
    FContext.AttributeChangedEvent()->AddListener(OmMakeDelegate(this, &OmStandaloneSession::OnAttributeChange));
    FContext.ActionEvent()->AddListener(OmMakeDelegate(this, &OmStandaloneSession::OnAction));
    FContext.CloseWindowEvent()->AddListener(OmMakeDelegate(this, &OmStandaloneSession::OnDestroyWindow));
    FContext.ClientVariableEvent()->AddListener(OmMakeDelegate(this, &OmStandaloneSession::OnClientVariable));
    FContext.SessionControlEvent()->AddListener(OmMakeDelegate(this, &OmStandaloneSession::OnExit));
    for (auto* tunnel : {FContext.BeginTunnelEvent().Get(), FContext.EndTunnelEvent().Get(),
                         FContext.HandshakeEvent().Get()})
        tunnel->AddListener(OmMakeDelegate(this, &OmStandaloneSession::OnIgnored));
}

// Goes straight to the output delegate and not through FWriter, so the text does not wait for the
// next response.
void OmStandaloneSession::Send(std::string text)
{
    OmInvokeDelegate<void(TOmOutgoingMessage*)>(FOutput, new TOmOutgoingMessage(std::move(text)));
}

void OmStandaloneSession::OnHostLine(std::string line, bool* stop)
{
    // Taken before the line is handled: a line read before the exit ran is
    // no answer to it, however late its handling ends.
    const bool afterExit = FExiting.load();
    // A prefix match, so text after the keyword is accepted. substr clamps to the line's length,
    // so a line shorter than the 13 characters compares unequal and does not throw.
    if (std::string_view(line).substr(0, kKeepAlive.size()) == kKeepAlive) {
        // From this thread at once, whatever the event thread is doing.
        Send("ZEL:ALIVE\n");
    } else if (std::string_view(line).substr(0, kHostExit.size()) != kHostExit && FLoop) {
        FLoop->PostLine(std::move(line));
    }
    // The first line after the exit (normally the host's answer to it) ends
    // the read loop, once the exit line's response has gone out.
    if (afterExit) {
        std::unique_lock lock(FExitLock);
        // The flag is checked under the lock, so a response finished before this wait is not
        // missed. If none comes within kExitWaitMs, the loop stops all the same. Even a keep-alive
        // counts as the first line after the exit.
        FExitDone.wait_for(lock, std::chrono::milliseconds(kExitWaitMs), [this] { return FExitResponded; });
        *stop = true;
    }
}

void OmStandaloneSession::ProcessClientLine(std::string line) { FContext.DispatchCommand(std::move(line)); }

void OmStandaloneSession::FinishResponse()
{
    // -1 leaves the writer and FPollTime at their earlier values. A new time is set before
    // SendResponse, so the writer has it when this response goes out.
    const int32_t pollTime = FApplication->GetPollTime();
    if (pollTime != -1) {
        FWriter->SetPollTime(pollTime);
        FPollTime.store(pollTime);
    }
    ResponsePause();
    FWriter->SendResponse();
    FWriter->SendPacket();
    // Signalled only after SendPacket; any earlier and the reader could end the connection with
    // the exit's response unsent.
    if (FExiting.load()) {
        std::lock_guard lock(FExitLock);
        FExitResponded = true;
        FExitDone.notify_all();
    }
}

void OmStandaloneSession::OnStart()
{
    FApplication->Reset();
    FApplication->Start();
}

// The c_str() pointers passed here and in the handlers below are valid only until the handler
// returns.
void OmStandaloneSession::OnValueChange(std::string window, std::string component, std::string value)
{
    FApplication->ComponentValueChanged(window.c_str(), component.c_str(), value.c_str());
}

void OmStandaloneSession::OnAttributeChange(std::string window, std::string component, std::string attribute,
                                            std::string value)
{
    FApplication->ComponentAttributeChanged(window.c_str(), component.c_str(), attribute.c_str(), value.c_str());
}

void OmStandaloneSession::OnAction(std::string window, std::string component, std::string action, std::string value)
{
    FApplication->ComponentAction(window.c_str(), component.c_str(), action.c_str(), value.c_str());
}

void OmStandaloneSession::OnDestroyWindow(std::string window) { FApplication->CloseWindow(window.c_str()); }

void OmStandaloneSession::OnClientVariable(std::string name, std::string value)
{
    if (IsServerOwned(name)) {
        // The server's hand-over comes first; later values are refused.
        if (!FAttributes.Entries().contains(name)) {
            // The first value wins: if a name arrives with "a" and later with "b", "a" stays.
            FAttributes.SetText(name, value);
            FAttributes.Protect(name);
        }
        return;
    }
    if (!FAttributes.SetClientVariable(name, value))
        return;
    unsigned int version = 0;
    // The value is read as hexadecimal, so "10013" gives 65555. Text without leading hex digits
    // changes nothing, and a refused variable never gets here. Writer and context are set together
    // so that both sides use one version.
    if (name == "Protocol" && std::sscanf(value.c_str(), "%X", &version) == 1) {
        FWriter->SetProtocolVersion(version);
        FContext.SetProtocolVersion(version);
    }
}

void OmStandaloneSession::OnExit(std::string line)
{
    FApplication->CloseWindow(kMainWindow);
    // Raised before the two sends, because the host's answer may be read on the other thread at
    // once and must already count as a line after the exit.
    FExiting.store(true);
    FLoop->Stop();
    // The line arrives without its line feed, so one is put back for the echo.
    Send(line + "\n");
    Send("ZEL:EXIT\n");
}

// Gives true at once when an exit has already closed the window or there is nothing to close it
// with. Otherwise it posts the close and waits, and false means that the runnable still existed
// after kConnectionEndWaitMs.
bool OmStandaloneSession::OnConnectionEnd()
{
    if (FExiting.load() || !FLoop || !FApplication)
        return true;
    auto done = std::make_shared<TOmCloseMainWindow::TDone>();
    auto* close = new TOmCloseMainWindow(FApplication, done);
    FLoop->PostEvent(close);
    // Gives up the creator's reference. If it were kept, the runnable would never be destroyed and
    // the wait below would run to its limit.
    close->Release();
    std::unique_lock lock(done->Lock);
    return done->Signal.wait_for(lock, std::chrono::milliseconds(kConnectionEndWaitMs), [&] { return done->Gone; });
}
