#include "om/AppSession.h"

#include "om/AppFactory.h"
#include "om/Configuration.h"
#include "om/OutputSink.h"
#include "om/StopGrace.h"
#include "om/UserAuthentication.h"
#include "om/UserManagerLoader.h"
#include "om/WallClock.h"

#include <compat/registry.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

// Posted work on the session's link: runs the runnable, then the link's
// completion step (which the forwarding event runs in its place when the
// runnable throws). Queued work does not keep the session alive (the
// session's link drops it at teardown); started work is held through the
// link handler of its forwarding event, and work that a host's thread starts
// as the session's last reference goes is dropped unrun. The event holds the
// work's count for the attached client from the post to the end of the run
// (or to the drop), so that a batch ends before the completion step starts
// the link's next event; and under no lock, since the count's end may end a
// batch.
// Work posted by the client's own work runs as its own work again.
class TOmAppSession::TPostedEvent final : public TOmServerEvent {
public:
    TPostedEvent(TOmAppSession* session, IOmRunnable* runnable, TOmServerEventHandlerRef count, bool own)
        : TOmServerEvent(NoCount()), FSession(session), FRunnable(runnable), FCount(std::move(count)), FOwn(own)
    {
    }
    ~TPostedEvent() override
    {
        // Dropped unfired: the runnable's reference goes back.
        if (FRunnable != nullptr) {
            try {
                FRunnable->Release();
            } catch (...) {
            }
        }
    }

    void Fire() override
    {
        Run();
        FSession->FLink.OnEventDone();
    }

private:
    static TOmServerEventHandlerRef NoCount()
    {
        TOmServerEventHandlerRef none;
        OmDefaultEventHandler()->GetHandler(none);
        return none;
    }

    void Run()
    {
        // The count goes back as the run ends.
        const TOmServerEventHandlerRef count = std::move(FCount);
        const TOmSessionHelperRef helper = FOwn ? FSession->FContext->SessionHelper() : TOmSessionHelperRef();
        const TOmSessionHelper::TActing acting(helper.Get());
        // Work posted while no client was attached counted for none: what it
        // writes is sent, at its end, to the client attached now.
        TOmServerEventHandlerRef running;
        if (!FOwn)
            FSession->FContext->GetOutsideHandler(running);
        FSession->RunNow(std::exchange(FRunnable, nullptr));
    }

    TOmAppSession* const FSession;
    IOmRunnable* FRunnable;
    TOmServerEventHandlerRef FCount;
    const bool FOwn;
};

// The handler of the forwarding events that the session's link starts: keeps
// the session alive while such an event lives, through a reference that it
// takes over. It counts for none: the posted work they forward counts already.
class TOmAppSession::TLinkHandler final : public IOmServerEventHandler {
public:
    explicit TLinkHandler(TOmAppSession* session) : FSession(session) {}

    int32_t AddRef() override { return ++FRefs; }
    int32_t Release() override
    {
        const int32_t count = --FRefs;
        if (count == 0)
            delete this;
        return count;
    }

private:
    ~TLinkHandler() { FSession->Release(); }

    std::atomic<int32_t> FRefs{0};
    TOmAppSession* const FSession;
};

namespace {

int64_t NowMilliseconds()
{
    const ACE_Time_Value now = OmWallClockNow();
    return static_cast<int64_t>(now.sec()) * 1000 + now.usec() / 1000;
}

// The leading decimal number of a setting; 0 when there is none.
int64_t LeadingNumber(const std::string& text)
{
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : value;
}

// The server's cap of the poll time in the client's units, 0 for none. Every
// response asks: each thread reads the setting again when this process has
// changed the registry, and otherwise every 100 ms, as the configuration
// looks again for a missing value.
int64_t PollTimeCap()
{
    thread_local int64_t cap = 0;
    thread_local uint64_t changes = 0;
    thread_local std::chrono::steady_clock::time_point readAt{};
    const auto now = std::chrono::steady_clock::now();
    const uint64_t changesNow = compat::registry::ChangeCount();
    if (readAt == std::chrono::steady_clock::time_point{} || changesNow != changes ||
        now - readAt >= std::chrono::milliseconds(100)) {
        cap = std::clamp<int64_t>(LeadingNumber(OmGetConfigValue("SessionManager", "MaxPollSeconds", "0")) * 100, 0,
                                  std::numeric_limits<int32_t>::max());
        changes = changesNow;
        readAt = now;
    }
    return cap;
}

}  // namespace

TOmAppSession* TOmAppSession::Create(IOmAppSessionOwner* owner, IOmHostApp* application,
                                     TOmAppSessionContext* context, const TOmDelegate& output)
{
    auto* session = new TOmAppSession(owner, application, context);
    if (application == nullptr)
        return session;
    try {
        if (IOmHostApp* version2 = application->QueryVersion(2))
            version2->SetUserData(session);
        if (IOmHostApp* version3 = application->QueryVersion(3); version3 && version3->IsActive()) {
            if (TOmOutputSink* sink = OmCreateOutputSink(output)) {
                TOmRefHolder<IOmOutputSink> held(sink);
                sink->Release();
                version3->SetOutputSink(sink);
            }
        }
    } catch (...) {
        // The teardown gives the application back.
        session->Release();
        throw;
    }
    return session;
}

TOmAppSession::TOmAppSession(IOmAppSessionOwner* owner, IOmHostApp* application, TOmAppSessionContext* context)
    : FOwner(owner),
      FSessionId(owner ? owner->MakeSessionId() : std::string()),
      FApplication(application),
      FContext(context),
      FThreadRecord(OmCreateThreadRecord())
{
    // The application can name its session (in the lines it logs).
    FAttributes.SetText(OmAttrSessionId, FSessionId);
}

TOmAppSession::~TOmAppSession()
{
    if (IOmHostApp* application = std::exchange(FApplication, nullptr)) {
        try {
            if (IOmHostApp* version2 = application->QueryVersion(2))
                version2->SetUserData(nullptr);
        } catch (...) {
        }
        try {
            application->SetAttributes(nullptr);
        } catch (...) {
        }
        try {
            application->Release();
        } catch (...) {
        }
    }
    FContext.Reset();
    FLink.Close();
    FLink.Unlink();
    FAuthenticator.reset();
    FThreadRecord.Reset();
}

IOmHostApp* TOmAppSession::ActiveVersion3()
{
    if (FApplication == nullptr)
        return nullptr;
    IOmHostApp* version3 = FApplication->QueryVersion(3);
    return version3 && version3->IsActive() ? version3 : nullptr;
}

IOmHostSession* TOmAppSession::ApplicationSession()
{
    return FApplication ? FApplication->GetSession() : nullptr;
}

TOmCallScope TOmAppSession::Call(std::string what, std::string window, std::string component)
{
    TOmLockGuard guard(FLock);
    return TOmCallScope(FAttributes.GetText(OmAttrAppName, ""), FSessionId, FAttributes.GetText(OmAttrUserName, ""),
                        std::move(what), std::move(window), std::move(component));
}

// --- Attachment -------------------------------------------------------------

void TOmAppSession::Attach(IOmAppSessionClient& client, bool reset)
{
    TOmLockGuard guard(FLock);
    if (FApplication) {
        FApplication->SetSession(client.GetPacket());
        FContext->SetSessionHelper(client.GetSessionHelper());
        if (reset) {
            FApplication->SetAttributes(&FAttributes);
            FApplication->Reset();
        }
        const TOmCallScope running = Call("its start");
        FApplication->Start();
    } else {
        FContext->SetSessionHelper(client.GetSessionHelper());
    }
    FAttached.store(true);
    FLink.Open();
    FLink.Link(client.GetLink());
    std::lock_guard clientGuard(FClientLock);
    FClient = &client;
}

void TOmAppSession::ReplacePacket(IOmHostSession* old, IOmHostSession* packet)
{
    TOmLockGuard guard(FLock);
    if (FApplication && FApplication->GetSession() == old)
        FApplication->SetSession(packet);
}

void TOmAppSession::Detach(bool stop)
{
    std::string userName;
    std::string appName;
    IOmHostApp* version3 = nullptr;
    {
        std::lock_guard clientGuard(FClientLock);
        FClient = nullptr;
    }
    {
        TOmLockGuard guard(FLock);
        FAttached.store(false);
        if (FApplication) {
            if (stop) {
                TOmAppFactory::CatchUpWorkerThreadHooks();
                try {
                    const TOmCallScope running = Call(OmStopCallText);
                    FApplication->Stop();
                } catch (...) {
                }
            }
            FApplication->SetSession(nullptr);
            version3 = ActiveVersion3();
        }
        FLink.Unlink();
        // Work the application posts from now on is no longer the client's.
        FContext->SetSessionHelper(nullptr);
        userName = FAttributes.GetText(OmAttrUserName, "");
        appName = FAttributes.GetText(OmAttrAppName, "");
    }
    // Outside the lock: taking the sink away waits for a line the
    // application is sending, and the session that line reaches may take
    // this lock.
    if (version3)
        version3->SetOutputSink(nullptr);
    if (FOwner)
        FOwner->ReturnAppSession(userName, appName, stop, this);
}

// --- Attributes and questions -------------------------------------------------

void TOmAppSession::UpdateAttributes(const TOmAttributeMap& attributes)
{
    TOmLockGuard guard(FLock);
    const std::string oldName = FAttributes.GetText(OmAttrUserName, "");
    FAttributes.CopyFrom(attributes);
    // The identifier a client asked for is not this session's.
    FAttributes.SetText(OmAttrSessionId, FSessionId);
    if (FApplication == nullptr)
        return;
    if (IOmHostApp* version3 = ActiveVersion3()) {
        for (const auto& [name, value] : attributes.Entries())
            version3->SendLine(("CV|" + name + "|" + value).c_str());
    }
    const std::string newName = attributes.GetText(OmAttrUserName, "");
    if (newName != oldName)
        FApplication->OnAuthentication(!newName.empty(), newName.c_str());
}

std::string TOmAppSession::GetAttribute(const std::string& name, const std::string& defaultValue)
{
    TOmLockGuard guard(FLock);
    return FAttributes.GetText(name, defaultValue);
}

void TOmAppSession::SetAttribute(const std::string& name, const std::string& value)
{
    TOmLockGuard guard(FLock);
    FAttributes.SetText(name, value);
}

int32_t TOmAppSession::GetPollTime()
{
    int64_t pollTime = FApplication ? FApplication->GetPollTime() : -1;
    const int64_t cap = PollTimeCap();
    if (cap > 0 && (pollTime < 0 || cap < pollTime))
        pollTime = cap;
    return static_cast<int32_t>(pollTime);
}

bool TOmAppSession::SendLine(const std::string& line)
{
    IOmHostApp* version3 = ActiveVersion3();
    return version3 != nullptr && version3->SendLine(line.c_str());
}

bool TOmAppSession::StoreState(IOmSessionDataWriter* writer)
{
    TOmLockGuard guard(FLock);
    if (!FApplication)
        return false;
    const TOmCallScope running = Call("its store");
    return FApplication->Store(writer);
}

bool TOmAppSession::RestoreState(IOmSessionDataReader* reader)
{
    TOmLockGuard guard(FLock);
    if (!FApplication)
        return false;
    const TOmCallScope running = Call("its retrieval");
    return FApplication->Retreive(reader);
}

bool TOmAppSession::EndClient(const std::string& told)
{
    std::lock_guard guard(FClientLock);
    return FClient != nullptr && FClient->EndForServer(told);
}

bool TOmAppSession::TakesClientLines()
{
    return ActiveVersion3() != nullptr;
}

void TOmAppSession::Touch()
{
    FLastActivity.store(NowMilliseconds());
}

void TOmAppSession::SetWindowsAuthenticator(std::unique_ptr<TOmNtlmAuthenticator> authenticator)
{
    TOmLockGuard guard(FLock);
    FAuthenticator = std::move(authenticator);
    FWindowsAuthDone = false;
}

std::string TOmAppSession::GetAuthUserName()
{
    TOmLockGuard guard(FLock);
    return FAuthUserName;
}

// --- Listeners --------------------------------------------------------------

// The lines are named without their values, which may be secret.
void TOmAppSession::OnValueChanged(std::string window, std::string component, std::string value)
{
    if (!FApplication)
        return;
    const TOmCallScope running = Call("the line VC|" + window + "|" + component, window, component);
    FApplication->ComponentValueChanged(window.c_str(), component.c_str(), value.c_str());
}

void TOmAppSession::OnAttributeChanged(std::string window, std::string component, std::string attribute,
                                       std::string value)
{
    if (!FApplication)
        return;
    const TOmCallScope running = Call("the line AC|" + window + "|" + component + "|" + attribute, window, component);
    FApplication->ComponentAttributeChanged(window.c_str(), component.c_str(), attribute.c_str(), value.c_str());
}

void TOmAppSession::OnAction(std::string window, std::string component, std::string action, std::string value)
{
    if (!FApplication)
        return;
    const TOmCallScope running = Call("the line A|" + window + "|" + component + "|" + action, window, component);
    FApplication->ComponentAction(window.c_str(), component.c_str(), action.c_str(), value.c_str());
}

void TOmAppSession::OnCloseWindow(std::string window)
{
    if (!FApplication)
        return;
    const TOmCallScope running = Call("the line DW|" + window, window);
    FApplication->CloseWindow(window.c_str());
}

// --- Authentication ---------------------------------------------------------

namespace {

// Whether the application's user manager checks passwords itself.
bool ChecksPasswordsItself(const std::string& application)
{
    TOmUserManagerLoader* loader = TOmUserManagerLoader::Instance();
    if (loader == nullptr)
        throw EOmUserManagerError("Cannot create user manager");
    return loader->GetInterfaceKind(application) == OmUmKindAuthenticator;
}

}  // namespace

void TOmAppSession::OnAuthName(std::string text)
{
    TOmLockGuard guard(FLock);
    if (FApplication == nullptr)
        return;
    if (text.empty()) {
        FApplication->OnAuthentication(false, "");
        return;
    }
    const std::string application = FAttributes.GetText(OmAttrAppName, "");
    std::string message;
    std::string ticket;
    bool askAgain = false;
    bool sendTicket = false;
    IOmHostSession* session = ApplicationSession();
    try {
        if (ChecksPasswordsItself(application)) {
            OmCreateServerProof(ticket, sendTicket);
        } else {
            std::string userName = text;
            OmIssueSessionTicket(application, FAttributes.GetText(OmAttrAuthContext, ""), message, ticket, userName,
                                 askAgain, sendTicket, &FAttributes, FTicketRecord);
        }
    } catch (const EOmUserManagerError& e) {
        AskAgainAfter(e, "");
        throw;
    }
    if (askAgain || !sendTicket) {
        if (session)
            session->RequestAuthentication("", message.c_str());
        return;
    }
    FAuthUserName = text;
    if (session)
        session->SendAuthTicket(ticket.c_str());
}

void TOmAppSession::OnAuthTicket(std::string text)
{
    TOmLockGuard guard(FLock);
    if (FApplication == nullptr)
        return;
    IOmHostSession* session = ApplicationSession();
    if (FAuthenticator && !FWindowsAuthDone) {
        FAuthUserName.clear();
        std::string userName;
        std::string continueToken;
        if (!OmPerformWindowsAuthentication(FAuthenticator.get(), text, userName, continueToken))
            return;
        FAuthUserName = userName;
        if (userName.empty()) {
            if (session)
                session->SendAuthTicket(continueToken.c_str());
        } else {
            FWindowsAuthDone = true;
            FApplication->OnAuthentication(true, userName.c_str());
        }
        return;
    }

    const std::string application = FAttributes.GetText(OmAttrAppName, "");
    std::string userName = FAuthUserName;
    std::string message;
    bool askAgain = false;
    bool accepted = false;
    try {
        accepted = ChecksPasswordsItself(application)
                       ? PerformUserManagerAuthentication(application, userName, text,
                                                          FAttributes.GetText(OmAttrAuthContext, ""), message,
                                                          askAgain, &FAttributes)
                       : OmVerifySessionTicket(text, userName, message, askAgain, FTicketRecord);
    } catch (const EOmUserManagerError& e) {
        AskAgainAfter(e, FAuthUserName);
        throw;
    }
    if (accepted) {
        FApplication->OnAuthentication(true, userName.c_str());
        FAuthUserName.clear();
    } else if (session) {
        session->RequestAuthentication(FAuthUserName.c_str(), message.c_str());
    }
    FAttributes.SetText(OmAttrAuthTicket, text);
}

void TOmAppSession::AskAgainAfter(const EOmUserManagerError& error, const std::string& userName)
{
    // A user database that cannot answer: the user may try again, told why;
    // the client session logs the refusal.
    if (error.ClientText() == nullptr)
        return;
    if (IOmHostSession* session = ApplicationSession())
        session->RequestAuthentication(userName.c_str(), error.ClientText());
}

// --- Posted work ------------------------------------------------------------

void TOmAppSession::GetHandler(TOmServerEventHandlerRef& handler)
{
    // A host's thread may start its posted work while the last reference
    // goes and the teardown waits for that post in SetUserData: such a
    // session is not revived, and the link drops the work.
    if (!AddRefUnlessZero())
        return;
    TLinkHandler* link = nullptr;
    try {
        link = new TLinkHandler(this);
    } catch (...) {
        Release();
        throw;
    }
    handler = TOmServerEventHandlerRef(link);
}

void TOmAppSession::Post(IOmRunnable* runnable)
{
    if (runnable == nullptr)
        return;
    runnable->AddRef();
    TOmServerEventHandlerRef count;
    const bool own = FContext->TakeHandler(count);
    FLink.Post(TOmServerEventRef(new TPostedEvent(this, runnable, std::move(count), own)));
}

void TOmAppSession::RunNow(IOmRunnable* runnable)
{
    if (runnable == nullptr)
        return;
    TOmAppFactory::CatchUpWorkerThreadHooks();
    TOmLockGuard guard(FLock);
    const TOmCallScope running = Call("work it posted");
    FThreadRecord->Bind();
    try {
        runnable->Run();
    } catch (...) {
        // The reference goes back even when the work failed.
        try {
            runnable->Release();
        } catch (...) {
        }
        FThreadRecord->Unbind();
        throw;
    }
    try {
        runnable->Release();
    } catch (...) {
        FThreadRecord->Unbind();
        throw;
    }
    FThreadRecord->Unbind();
}
