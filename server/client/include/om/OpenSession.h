// The server's end of one client connection: reads the client's lines, runs
// each as a server event through the session link, handles the session-level
// commands and the form-and-protocol handshake, attaches the application
// session and closes every answered request with "::ENDRESPONSE".
// Its parts, a file each in src/: its life and end (OpenSession.cpp), the
// connection's lines and batches (SessionLines.cpp), waits in line for a turn
// to create the application (CreationTurn.cpp), the session's own commands
// and its application (SessionCommands.cpp), its output (SessionOutput.cpp),
// what it logs (SessionLog.cpp), the handshake's steps (HandShake.cpp), the
// login (Login.cpp) and the user lookups' threads (UserLookups.cpp).
#pragma once

#include "om/SessionList.h"
#include "om/Figures.h"
#include "om/AppSession.h"
#include "om/AttributeMap.h"
#include "om/CreationGate.h"
#include "om/Delegate.h"
#include "om/HandshakePacket.h"
#include "om/Locks.h"
#include "om/NetworkConnection.h"
#include "om/NtlmAuthenticator.h"
#include "om/OutgoingMessage.h"
#include "om/ProtocolPacket.h"
#include "om/RefCount.h"
#include "om/ServerEvent.h"
#include "om/SessionContext.h"
#include "om/SessionHelper.h"
#include "om/SessionLink.h"
#include "om/SessionTicket.h"
#include "om/UsageLog.h"
#include "om/UserManagerLoader.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TOmUserManagerLoader;
struct TOmAuthenticationResult;

namespace openSession {
// Most lines the open groups of one session may hold in all.
inline constexpr std::size_t MaxGroupedLines = 10000;
// Most attribute names one client session keeps.
inline constexpr std::size_t MaxAttributes = 1024;
// The server version of the handshake reply.
inline constexpr char ServerVersionText[] = "3.00";
inline constexpr uint32_t ProductNumber = 0x10000;
inline constexpr uint32_t HighestProtocol = 0x30000;
inline constexpr uint32_t SecureRedirectProtocol = 0x1000B;
inline constexpr uint32_t EncryptedPasswordProtocol = 0x10016;
inline constexpr uint32_t AuthExprProtocol = 0x1000A;
inline constexpr uint32_t LoginContextProtocol = 0x1000F;
inline constexpr uint32_t WorkingDialogProtocol = 0x10008;

inline constexpr char Category[] = "TOmOpenSession";
inline constexpr char GroupBegin[] = "BG";
inline constexpr char GroupEnd[] = "EG";
inline constexpr char UnknownProtocolError[] = "Unknown Protocol Error";
inline constexpr char UnknownApplication[] = "MsgBox:Error:Unknown application";
inline constexpr char ServerErrorPrefix[] = "MsgBox:Error:";
// A message from the server's operator (the control command): a box of
// this title, which the client answers with the title and the text.
inline constexpr char OperatorMessageTitle[] = "Message";
inline constexpr char OperatorMessagePrefix[] = "MsgBox:Message:";
inline constexpr char NotCreated[] = "Application session could not be created.";
inline constexpr char AuthenticationRequired[] = "Authentication required";
inline constexpr char VariableRefused[] = "Client variable refused: ";
inline constexpr char TooManyVariables[] = "Client variable refused: more than 1024 names";
// After VariableRefused and the name: a handshake value is one field of one
// line, so a separator or line end in it can only be an attempt at more.
inline constexpr char SeparatorInValue[] = ": a field separator or line break in the value";
inline constexpr char TooManyGroupedLines[] = "Open groups of more than 10000 lines from ";
inline constexpr char NotDerived[] = "Not derived from EExException";
inline constexpr char HandshakeTwice[] = "Attempting to invoke form and protocol handshake more than once.";
inline constexpr char IllegalProtocol[] = "Illegal protocol";
inline constexpr char NoFormsReport[] = "Application server cannot report supported forms: ";
inline constexpr char NoProtocolsReport[] = "Application server cannot report supported protocols: ";
inline constexpr char NotConfiguredLog[] = "Server not configured for secure connections";
inline constexpr char NotConfiguredClient[] = "This OmbrelServer is not configured for secure connections.";
inline constexpr char UnsupportedApplication[] = "This Ombrel server does not support the requested application.";
inline constexpr char UnknownError[] = "Unknown Error";
// The answer to a login that waited in line for the application too long.
inline constexpr char BusyPrefix[] = "The application ";
inline constexpr char BusySuffix[] = " is busy. Please try again later.";
// Logins that may ask the user manager at once, in the whole server: each
// lookup holds a thread of the lookups' own meanwhile (the login's own thread
// goes on with other sessions), and a database that answers nothing must not
// gather threads without end; a few times a database pool's ten connections.
inline constexpr int MaxUserLookups = 64;
// Logins that may wait in line for a place among them: a database coming
// back (a restart takes 1-2 s) under a login every 20 ms, with room to
// spare, is served, and the line stays bounded.
inline constexpr int MaxWaitingLookups = 256;
// How long a login waits in line for a place; the user manager's own time
// limit counts from then on.
inline constexpr int UserLookupWaitSeconds = 10;
// Logged for a login refused beyond them (before the client's address); the
// numbers are MaxUserLookups and MaxWaitingLookups.
inline constexpr char UserLookupsFull[] =
    "Login refused: 64 logins ask the user manager and 256 wait for a turn already; the refused one is from ";
// Logged for a login that waited UserLookupWaitSeconds in line (before the
// client's address).
inline constexpr char UserLookupWaitOver[] =
    "Login refused: no turn to ask the user manager came within 10 s; the refused one is from ";
// Logged, through the limiter, for a handshake naming an application that no
// host serves (before the client's address).
inline constexpr char UnknownApplicationLog[] = "Handshake for an application that does not exist from ";
// Logged, through the limiter, when a client that was sent its ticket leaves
// without answering it: someone may be guessing the user's password offline.
inline constexpr char TicketUnansweredUser[] = "The connection of user \"";
inline constexpr char TicketUnansweredFrom[] = "\" from ";
inline constexpr char TicketUnansweredEnd[] = " ended without answering its ticket.";
// Logged, through the limiter by the client's address, for a refused login:
// the user, the address and the reason follow.
inline constexpr char RefusedLoginLog[] = "Login refused for user \"";
// How long a client sent its ticket may take to answer it before it is cut
// off (Apps\<application>\TicketAnswerSeconds, else Apps\<default>): a human
// types nothing at that step, the client answers at once.
inline constexpr char TicketAnswerSetting[] = "TicketAnswerSeconds";
inline constexpr int DefaultTicketAnswerSeconds = 60;
// What a login waits on while its user is looked up (before the user manager's name).
inline constexpr char UserManagerWaitText[] = "the user manager ";
// What an application's creation runs, as a call still running at the stop names it.
inline constexpr char CreationCallText[] = "its creation for the login from ";
}  // namespace openSession

// The leading hexadecimal number of a text (blanks and an "0x" may come
// first); false when there is no digit or the value needs more than 32 bits.
bool OmScanHex32(const std::string& text, uint32_t& value);
// The client line as it may be logged: the token and the naming fields as
// received, every value as "***".
std::string OmMaskCommandLine(const std::string& line);

// The thread window of an application session's thread record: protocol
// written between the two calls comes from the session's own processing.
void OmEnterThreadWindow(TOmAppSession* application);
void OmLeaveThreadWindow(TOmAppSession* application);

// Compatibility verdicts of the handshake.
enum TOmCompatStatus : int32_t { OmCompatOk = 0, OmCompatAdapted = 1, OmCompatRefused = 2, OmCompatNoForm = 4 };

class TOmOpenSession final : public IOmSessionLinkOwner, public IOmAppSessionClient, public IOmListedSession {
public:
    explicit TOmOpenSession(TOmNetworkConnection* connection);
    TOmOpenSession(const TOmOpenSession&) = delete;
    TOmOpenSession& operator=(const TOmOpenSession&) = delete;

    int32_t AddRef() noexcept { return ++FRefCount; }
    int32_t Release();

    // IOmSessionLinkOwner
    bool IsReady() override { return true; }
    void GetHandler(TOmServerEventHandlerRef& handler) override;
    // IOmAppSessionClient
    IOmHostSession* GetPacket() override { return FPacket; }
    TOmSessionHelper* GetSessionHelper() override { return FHelper.Get(); }
    TOmSessionLink& GetLink() override { return FLink; }
    // Any thread (a drain): its user is told `told` and its input ends as
    // when the client leaves, on a worker; false once it is ending.
    bool EndForServer(const std::string& told) override;

    // Choices of the handshake; false (with the status) when refused.
    static bool ChooseProtocol(uint32_t client, uint32_t minimum, uint32_t preferred, int32_t& status,
                               uint32_t& chosen);
    static bool ChooseForm(const std::vector<std::string>& clientForms, const std::vector<std::string>& appForms,
                           int32_t& status, std::string& form);

    // Asks the application's punch page whether the ticket identifier is valid for the user.
    bool PunchTicket(const std::string& user, const std::string& id);

    // As the control command lists the session (once its login is done).
    TOmListedSession Describe() const override;
    // Ends the session as its client's leaving would.
    void End() override;
    // Any thread (the control command): a message box with `text`, written
    // on a worker, never inside a line that runs; false once it is ending.
    bool Tell(const std::string& text) override;

    void SendText(const std::string& text);
    TOmAppSession* GetAppSession() const noexcept { return FAppSession.load(); }
    TOmSessionContext& GetContext() noexcept { return FContext; }
    TOmAttributeMap& GetAttributes() noexcept { return FAttributes; }
    TOmNetworkConnection* GetConnection() const noexcept { return FConnection; }
    const std::string& GetForm() const noexcept { return FForm; }
    uint32_t GetProtocol() const noexcept { return FProtocol; }

private:
    struct TAppCapabilities {
        std::string Name;
        std::vector<std::string> Forms;
        uint32_t Minimum = 0;
        uint32_t Preferred = 0;
        bool ImmediateAuthentication = false;
        std::string LoginContext;
        std::string LoginContextList;
        bool WorkingDialog = false;
        std::string DialogTitle;
        std::string DialogMessage;
    };

    ~TOmOpenSession();

    // Network thread: one line, or null at the end of the stream.
    void OnConnectionLine(const char* line);
    // Network thread: the lines that came together have all been queued.
    void OnInputDrained();
    void StopListening();
    void QueueEvent(TOmServerEventRef event);
    void SubmitEvent(TOmServerEventRef event);
    void DropGroups();
    // The end of the connection's input: the end event is queued and the
    // connection's reference released.
    void EndConnection();
    void OnLinkEventDone();

    // Event-queue workers.
    void ProcessLine(std::string line);
    // ProcessLine under the session lock, the line's turn let go after it.
    void RunLine(const std::string& line);
    void OnConnectionClosed();
    // The session's own work has ended: the response goes now, or in the
    // link's next turn when work from outside runs or waits.
    void OnBatchDone();
    void OnOwedBatchEnd();
    // Under the session lock: sends the response.
    void EndBatch();
    // The batch just answered, in its application's click latency.
    void NoteClickLatency();
    void EndSession();

    void OnStart();
    void OnBeginTunnel();
    void OnEndTunnel();
    void OnSessionControl(std::string command);
    void OnClientVariable(std::string name, std::string value);
    void OnUnknownCommand(std::string line);
    void HandShake();

    // Start and BEGINTUNNEL: finds or creates the application session.
    void JoinApplication(bool start);
    // Before a line that may create the application: true when it may go on
    // (a turn is held, or there is no application to create); false when it
    // has been put in line and is run again when its wait ends. Raises the
    // busy EOmApplicationError at the run after the wait timed out.
    bool TakeCreationTurn();
    // Any thread: the end of the wait in line; the waiting lines run again
    // on a worker.
    void OnCreationTurn(TOmCreationTurn turn, TOmCreationSlot slot);
    void RunWaitingLines();
    // Takes the ended wait's turn (none when the client has gone, and then
    // its lines); false when no wait has ended.
    bool TakeEndedWait();
    // Runs at most `most` of the waiting lines, the rest on a worker, then
    // completes the link's event that waited.
    void RunRemainingLines(size_t most);
    void RunLinesLeft();
    void RefuseUnauthenticated();
    // The access log's entry for the application session.
    TOmUsageEntry UsageEntry(TOmAppSession* application) const;
    // A host's EOmApplicationError is raised again, without a second try, at
    // the connection's later attempts: the application failed once for it.
    void CreateAppSession();
    void ConnectApplication();
    void DisconnectApplication();
    // Lets the attached application go, as at the end of a tunnel.
    void DetachApplication(TOmAppSession* application);
    void ReplacePacket(TOmThreadRecordRef record, uint32_t version);
    void ReportError(bool leave, const char* className, const std::string& command, const std::string& message,
                     const char* clientText);
    void LogRefusedLogin(const std::string& user, const std::string& reason);
    // The time limit of the ticket just sent, and its end: the client that
    // has not answered it by then is cut off.
    void ArmTicketTimer(const std::string& application);
    void CancelTicketTimer();
    void OnTicketTimeUp();
    // The worker's half of EndForServer.
    void OnEndForServer();
    // The worker's half of Tell.
    void OnTell(std::string text);
    // Whether the line is the client's answer to a message of the operator's
    // still open, which it then closes: the server's answer, not the
    // application's, which never showed that box.
    bool TakeMessageAnswer(const std::string& line);

    // An authenticated login on its way to its application, kept while it
    // waits in line for a turn to create it.
    struct TPendingLogin {
        std::string Application;
        std::string Form;
        uint32_t Protocol = 0;
        std::string UserName;
        bool WindowsAuth = false;
    };

    // The handshake's steps; true when the reply has been sent already, or is
    // owed to no one.
    bool RunHandshake();
    // The pending login's creation, with a turn (or put in line for one).
    bool CompleteLogin();
    // Whether this handshake's authentication waits on the user manager.
    bool AsksUserManager(const std::string& application, TOmUserManagerLoader* loader, bool windowsAuth) const;
    // Whether the user manager's part of this handshake is a password that
    // can be looked up ahead (a user named without a ticket, for a user
    // manager that leaves the check to the server).
    bool LooksUpAhead(const std::string& application, TOmUserManagerLoader* loader) const;
    // Puts the handshake's line in line while the user's password is looked
    // up on the lookups' own threads; throws the refusal when the line of
    // lookups is full.
    void LookUpAhead(const std::string& application);
    // The lookup's end, on its thread: the line runs again on a worker.
    void OnLookedUp(TOmLookedUpPassword lookedUp);
    void ReadClientCapabilities(std::vector<std::string>& forms, uint32_t& protocol);
    // Whether the authentication this handshake runs has to ask a user manager.
    bool NeedsUserManager(bool immediate, bool windowsAuth) const;
    // The login's authentication, into `result`; false when the line has been
    // put in line while the user's password is looked up.
    bool Authenticate(const TAppCapabilities& caps, TOmUserManagerLoader* loader, bool windowsAuth,
                      TOmAuthenticationResult& result);
    TAppCapabilities ReadApplicationCapabilities();

    // After each event: whether the application's host needs the workers.
    void NoteHost();

    // Output.
    void QueuePacket(TOmOutgoingMessage* message);
    void SendPacketNow(TOmOutgoingMessage* message);
    void SendNextPacket();
    // Sends what the queued sink holds, oldest first.
    void SendHeldPackets();
    void SendQueuedText(const char* text);
    int32_t OutputLine(const char* text);

    // A reference for a caller that holds none, unless the last one is gone
    // already (the session is being destroyed): false then.
    bool AddRefIfAlive() noexcept;

    TOmAtomicCounter FRefCount{1};
    std::atomic<bool> FClosed{false};
    std::string FForm;
    uint32_t FProtocol = 0;
    std::string FClientAddress;
    std::string FServerAddress;
    bool FTunnelEnd = false;
    std::atomic<bool> FEnding{false};
    bool FStartPending = false;
    // A response is owed to the client, and its link event is queued.
    bool FBatchEndOwed = false;
    bool FBatchEndQueued = false;
    // The line being run has queued packets to send as it ends.
    bool FPacketsHeld = false;
    bool FHandshakeDone = false;
    // A host's creation failure, kept for the application it names.
    std::string FFailedApplication;
    std::string FCreateFailure;
    // The wait in line for a turn to create the application (0: none), the
    // lines that came meanwhile, kept in order, and the batch held open. The
    // completion of the link's event that put a line in line is owed until the
    // lines have run again.
    std::atomic<uint64_t> FWaitId{0};
    std::deque<std::string> FWaitingLines;
    TOmServerEventHandlerRef FWaitHold;
    bool FLinkDoneOwed = false;
    TOmCreationSlot FTurn;
    bool FTurnTimedOut = false;
    // The line's input has ended: a wait it would begin is cancelled at once.
    std::atomic<bool> FInputEnded{false};
    // How the wait ended, handed over from the gate's thread.
    std::mutex FTurnLock;
    // What EndForServer tells the user; a lock of its own, as it is set with
    // the application session's client lock held.
    std::mutex FToldLock;
    std::string FToldAtEnd;
    // The operator's messages shown and not yet answered, as the client
    // answers them (title and text); under the session's lock, the newest
    // few alone, as an older client never answers.
    std::vector<std::string> FMessagesOpen;
    bool FWaitEnded = false;
    TOmCreationTurn FEndedHow = TOmCreationTurn::Cancelled;
    TOmCreationSlot FEndedSlot;
    // The user's password looked up on the lookups' own threads while the
    // handshake's line waited in line (under FTurnLock): its next run takes it.
    std::optional<TOmLookedUpPassword> FLookedUp;
    bool FApplicationConnected = false;
    TOmRecursiveLock FSessionLock;
    std::atomic<TOmAppSession*> FAppSession{nullptr};
    // Whether the host of the application has worker-thread hooks, which a
    // thread runs before the events, and for which application that was answered.
    std::atomic<bool> FHooked{false};
    std::string FHostOf;
    bool FHostFixed = false;
    TOmSessionContext FContext;
    TOmProtocolPacket* FPacket = nullptr;
    TOmAttributeMap FAttributes;
    TOmNetworkConnection* FConnection;
    std::unique_ptr<TOmHandshakePacket> FReply;
    TOmSessionHelperRef FHelper;
    // Network thread only.
    std::deque<TOmCompositeServerEventRef> FGroups;
    std::size_t FGroupedLines = 0;
    bool FConnectionEnded = false;
    // The reading thread's: whether a line came before (a health check's comes first).
    bool FLineSeen = false;
    // The steady clock's time of the first line of the batch under way (0:
    // none), and the histogram its application's clicks go to.
    std::atomic<int64_t> FBatchBegun{0};
    // What the control command lists, set once the login is done.
    mutable std::mutex FListedLock;
    TOmListedSession FListed;
    std::atomic<bool> FIsListed{false};
    // The steady clock's time of the client's last line.
    std::atomic<int64_t> FLastLine{std::chrono::steady_clock::now().time_since_epoch().count()};
    TOmLatencyHistogram* FClickLatency = nullptr;
    // One activity of the pending-work counter from the first event made for
    // input that came together until all of it is queued: the batch, and its
    // response, cannot end in between.
    TOmServerEventHandlerRef FInputHold;
    TOmSessionLink FLink{this};
    std::deque<TOmOutgoingMessage*> FOutgoing;
    std::unique_ptr<TOmNtlmAuthenticator> FAuthenticator;
    TOmSessionTicketRecord FTicketRecord;
    std::optional<TPendingLogin> FPendingLogin;
    // The user whose ticket was sent and not yet answered, and its time limit.
    std::string FTicketOwedBy;
    TOmServerEventRef FTicketTimer;
    TOmRecursiveLock FOutgoingLock;
};

using TOmOpenSessionRef = TOmRefHolder<TOmOpenSession>;

// The session factory: one client session for the connection, which keeps
// it alive until the connection's input ends.
TOmOpenSession* OmCreateOpenSession(TOmNetworkConnection* connection);
// OmCreateOpenSession as a listener of a socket server's connection event.
TOmDelegate OmOpenSessionListener();
// Client sessions constructed and not yet destroyed.
int32_t OmLiveOpenSessions();
// At the stop, once the user manager has stopped: ends the threads that look
// users' passwords up ahead of their logins, within the stop's grace.
void OmEndUserLookups();
// For a program that runs the queued events on its own thread (a fuzz
// target), called before the first login: lookups then wait until
// OmRunWaitingUserLookups runs them, and no thread is made for them.
void OmDriveUserLookups();
// The lookups waiting now, run on the calling thread; how many ran.
int OmRunWaitingUserLookups();
// The logins refused since the process began (each one logged, limited or not).
uint64_t OmRefusedLoginCount() noexcept;
