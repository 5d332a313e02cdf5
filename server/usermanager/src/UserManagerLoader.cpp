#include "om/UserManagerLoader.h"

#include "om/ServerHealth.h"

#include "om/CallScope.h"
#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/Exceptions.h"
#include "om/LogLimit.h"
#include "om/StopGrace.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr char Category[] = "UM";
constexpr int PasswordBufferSize = 1024;
// A plug-in's cause of a failure, as the refused login's line carries it.
constexpr std::size_t MaxCauseLength = 300;

std::recursive_mutex& LoaderLock()
{
    static std::recursive_mutex lock;
    return lock;
}

const char* KindName(int kind)
{
    switch (kind) {
    case OmUmKindUserManager:
        return "UserManager";
    case OmUmKindUserManager2:
        return "UserManager2";
    case OmUmKindAuthenticator:
        return "UserManagerAuthenticator";
    default:
        return "UserManagerTyped";
    }
}

// The configured name as a path: "/" for "\", and a bare file name relative to
// the working directory rather than searched for.
std::string LibraryPath(const std::string& name)
{
    std::string path = name;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path.find('/') == std::string::npos ? "./" + path : path;
}

// Calls `create` inside a catch-all; a throw is logged and counts as null.
template <class F>
void* TryCreate(const char* kind, const std::string& application, F create)
{
    try {
        return create();
    } catch (...) {
        OmLogError(Category, std::string("Exception caught during ") + kind + " creation for application " +
                                 application + ".");
        return nullptr;
    }
}

// The 1024-byte buffer the plug-in writes the password into, wiped when done.
struct TPasswordBuffer {
    std::array<char, PasswordBufferSize> Bytes{};
    ~TPasswordBuffer() { ::explicit_bzero(Bytes.data(), Bytes.size()); }
};

// The calls into the user manager in flight, and whether a stop refuses new
// ones. Apart from any loader and never destroyed: a thread that took the
// loader before the stop is counted or refused before it touches it.
struct TCalls {
    std::mutex Lock;
    std::condition_variable Changed;
    int Running = 0;
    bool Refused = false;
    // The name of the user manager of the loader started last.
    std::string Name;
};

TCalls& Calls()
{
    static auto* calls = new TCalls;
    return *calls;
}

// Counts one call while it lives; throws as an unavailable user manager does
// once a stop refuses calls.
class TCountedCall {
public:
    TCountedCall()
    {
        TCalls& calls = Calls();
        std::lock_guard guard(calls.Lock);
        if (calls.Refused)
            throw EOmUserManagerError("The user manager has stopped", OmUserDatabaseUnavailable);
        ++calls.Running;
    }
    ~TCountedCall()
    {
        TCalls& calls = Calls();
        {
            std::lock_guard guard(calls.Lock);
            --calls.Running;
        }
        calls.Changed.notify_all();
    }
    TCountedCall(const TCountedCall&) = delete;
    TCountedCall& operator=(const TCountedCall&) = delete;
};

// Tests only: OMBREL_TEST_UM_HOLD_CALLS, the path of a file, holds each lookup
// as it begins until a stop has dealt with the user manager: a login in flight
// as the server stops, whatever the plug-in would wait on. Each lookup held
// adds a line "held" to the file. The stop then waits (up to 10 s) until the
// lookups it let go have returned. With OMBREL_TEST_UM_HOLD_TO_STOP set, each
// is held instead as it returns from the plug-in, until a stop begins:
// lookups that return during the stop, at its beginning.
struct THeldCalls {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Stopped = false;
    int Held = 0;
    std::string Note;
    bool ToStop = false;
};

THeldCalls* HeldCalls()
{
    static THeldCalls* held = []() -> THeldCalls* {
        const char* note = std::getenv("OMBREL_TEST_UM_HOLD_CALLS");
        if (note == nullptr)
            return nullptr;
        auto* calls = new THeldCalls;
        calls->Note = note;
        calls->ToStop = std::getenv("OMBREL_TEST_UM_HOLD_TO_STOP") != nullptr;
        return calls;
    }();
    return held;
}

class THeldCall {
public:
    THeldCall()
    {
        if (THeldCalls* held = HeldCalls()) {
            std::unique_lock lock(held->Lock);
            ++held->Held;
            if (!held->ToStop)
                Hold(*held, lock, [held] { return held->Stopped; });
        }
    }
    ~THeldCall()
    {
        if (THeldCalls* held = HeldCalls()) {
            std::unique_lock lock(held->Lock);
            if (held->ToStop)
                Hold(*held, lock, [] { return OmStopBegun(); });
            --held->Held;
            held->Changed.notify_all();
        }
    }
    THeldCall(const THeldCall&) = delete;
    THeldCall& operator=(const THeldCall&) = delete;

private:
    // Notes the lookup as held, and holds it until `free`.
    template <class TFree>
    static void Hold(THeldCalls& held, std::unique_lock<std::mutex>& lock, TFree free)
    {
        if (std::FILE* note = std::fopen(held.Note.c_str(), "a")) {
            std::fputs("held\n", note);
            std::fclose(note);
        }
        while (!free())
            held.Changed.wait_for(lock, std::chrono::milliseconds(1));
    }
};

void ReleaseHeldCalls()
{
    if (THeldCalls* held = HeldCalls()) {
        std::unique_lock lock(held->Lock);
        held->Stopped = true;
        held->Changed.notify_all();
        held->Changed.wait_for(lock, std::chrono::seconds(10), [held] { return held->Held == 0; });
    }
}

}  // namespace

struct TOmUserManagerLoader::TCheck {
    std::string Name;
    std::mutex Lock;
    std::condition_variable Changed;
    // Set by Stop: reports are dropped from then on. Guarded by Lock, which a
    // report holds while it logs, so that none is logged after Stop.
    bool Abandoned = false;
    // Set as the thread leaves the plug-in's code.
    bool Done = false;
};

void TOmUserManagerLoader::ReportCheck(void* context, const char* application, int failed, const char* text)
{
    try {
        auto* check = static_cast<TCheck*>(context);
        std::lock_guard guard(check->Lock);
        if (check->Abandoned)
            return;
        const std::string line = "User manager " + check->Name + ", application " +
                                 (application ? application : "") + ": " + (text ? text : "");
        if (failed != 0) {
            OmHealthNoteUserManager(false);
            // The operator who starts the server sees it without the log.
            OmConsoleWrite(line + "\n");
            OmLogError(Category, line);
        } else {
            OmLogInfo(Category, line);
        }
    } catch (...) {
        // A report that cannot be logged is lost; the check goes on.
    }
}

std::atomic<TOmUserManagerLoader*> TOmUserManagerLoader::FInstance{nullptr};

EOmUserManagerError::EOmUserManagerError(const std::string& message, const char* clientText,
                                         const std::string& cause, const std::string& user) noexcept
    : FClientText(clientText)
{
    std::snprintf(FMessage, sizeof FMessage, "%s", message.c_str());
    std::snprintf(FCause, sizeof FCause, "%s", cause.c_str());
    std::snprintf(FUser, sizeof FUser, "%s", user.c_str());
}

TOmUserManagerLoader::TOmUserManagerLoader()
{
    std::string name = OmGetAppConfigValue("", "UserManager", "");
    if (name == "Ombrels_java_host")
        name = "Apps/java_host.so";
    if (name.empty())
        throw EExResource("UserManager unspecified in Registry.");
    FName = name;
    std::string error;
    // A private copy, as hosts have: a build put over the file (even by `cp`
    // of the same file) leaves the loaded code alone until the next start.
    std::string placed;
    FLibrary = OmLoadSharedLibraryCopy(LibraryPath(name), &error, nullptr, nullptr, &placed);
    if (!placed.empty())
        OmLogWarning("UserManager", placed);
    if (!FLibrary)
        throw EExFile(("UserManager: DLL Load (\"" + name + "\") failed: " + error).c_str());
    FCreate = Bind<TOmUmCreateUserManager>("OmUmCreateUserManager");
    FCreate2 = Bind<TOmUmCreateUserManager2>("OmUmCreateUserManager2");
    FCreateAuthenticator = Bind<TOmUmCreateUserManagerAuthenticator>("OmUmCreateUserManagerAuthenticator");
    FCreateTyped = Bind<TOmUmCreateUserManagerTyped>("OmUmCreateUserManagerTyped");
    FGetType = Bind<TOmUmGetUserManagerType>("OmUmGetUserManagerType");
    FDestroy = Bind<TOmUmDestroyUserManager>("OmUmDestroyUserManager");
    FGetPassword = Bind<TOmUmGetPassword>("OmUmGetPassword");
    FGetPassword2 = Bind<TOmUmGetPassword2>("OmUmGetPassword2");
    FAuthenticate = Bind<TOmUmAuthenticate>("OmUmAuthenticate");
    FCheckSettings = Bind<TOmUmCheckSettings>("OmUmCheckSettings");
    FLastError = Bind<TOmUmLastError>("OmUmLastError");
    const bool complete = FDestroy && ((FCreate && FGetPassword) || (FCreate2 && (FGetPassword2 || FGetPassword)) ||
                                       (FCreateAuthenticator && FAuthenticate) ||
                                       (FCreateTyped && FAuthenticate && FGetPassword2 && FGetType));
    if (!complete)
        throw EExException(("UserManager DLL missing entrypoint (" + name + ")").c_str());
}

TOmUserManagerLoader::~TOmUserManagerLoader() = default;

void TOmUserManagerLoader::Start()
{
    std::lock_guard guard(LoaderLock());
    if (Instance())
        return;
    auto* loader = new TOmUserManagerLoader;  // a throw leaves no instance and releases the library
    // The plug-in's code may still be referenced after Stop (handles, threads it
    // started): keep the library loaded for the rest of the process.
    if (void* handle = ::dlopen(loader->FLibrary->GetLoadedPath().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        ::dlclose(handle);
    {
        TCalls& calls = Calls();
        std::lock_guard callsGuard(calls.Lock);
        calls.Refused = false;
        calls.Name = loader->FName;
    }
    FInstance.store(loader, std::memory_order_release);
}

void TOmUserManagerLoader::Stop()
{
    std::lock_guard guard(LoaderLock());
    TOmUserManagerLoader* loader = FInstance.exchange(nullptr);
    if (!loader)
        return;
    if (TCheck* check = loader->FCheck.get()) {
        // The check has the stop's grace to leave the plug-in's code; one
        // still in it then (a database that answers nothing) could run on
        // into the exit's handlers, which take down what it uses: the
        // process then ends without running them.
        std::unique_lock checkLock(check->Lock);
        check->Abandoned = true;
        if (!OmWaitWithinStop(check->Changed, checkLock, [check] { return check->Done; })) {
            OmLogWarning(Category, "User manager " + check->Name +
                                       ": its check of the settings is still running; the process ends without "
                                       "its exit handlers.");
            if (TOmSingletonManager* manager = TOmSingletonManager::Instance())
                manager->KeepToTheEnd();
        }
    }
    // New calls are refused from now on; those in flight have until the
    // stop's deadline to return.
    TCalls& calls = Calls();
    bool idle = false;
    {
        std::unique_lock lock(calls.Lock);
        calls.Refused = true;
        idle = OmWaitWithinStop(calls.Changed, lock, [&calls] { return calls.Running == 0; });
    }
    if (!idle) {
        // A call still in the plug-in may never return (a database that
        // answers nothing): the handle and the loader stay its own to the end
        // of the process, as the network server stays with connections open.
        static auto* kept = new std::vector<TOmUserManagerLoader*>;
        kept->push_back(loader);
        // Told now: a login that returns before the stop's end was left the
        // user manager all the same.
        OmLogWaitsStillRunning("SHUTDOWN");
        ReleaseHeldCalls();
        return;
    }
    if (void* handle = loader->FHandle.exchange(nullptr); handle && loader->FDestroy) {
        try {
            loader->FDestroy(handle);
        } catch (...) {
            // A plug-in's failure never crosses the loader; shutdown goes on.
        }
    }
    delete loader;
    ReleaseHeldCalls();
}

void TOmUserManagerLoader::StartCheckingSettings()
{
    if (!FCheckSettings || FCheck)
        return;
    // The thread holds what it shares with the loader: a stop neither waits
    // for a database that answers nothing nor frees what the check still uses.
    auto check = std::make_shared<TCheck>();
    check->Name = FName;
    // The thread takes no signal: the process's own thread waits for them.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
        std::thread thread([check, run = FCheckSettings] {
            try {
                run(&ReportCheck, check.get());
            } catch (...) {
                ReportCheck(check.get(), "<default>", 1, "its check of the settings failed (an exception)");
            }
            {
                std::lock_guard guard(check->Lock);
                check->Done = true;
            }
            check->Changed.notify_all();
        });
        pthread_setname_np(thread.native_handle(), "om-um-check");
        thread.detach();
    } catch (const std::system_error& e) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        OmLogError(Category, "User manager " + FName + ": its settings are not checked at start (" + e.what() + ").");
        return;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    FCheck = std::move(check);
}

void* TOmUserManagerLoader::Handle(const std::string& application)
{
    if (void* handle = FHandle.load(std::memory_order_acquire))
        return handle;
    // One creation for the whole loader, whichever applications ask at once.
    std::lock_guard guard(FCreateLock);
    if (void* handle = FHandle.load(std::memory_order_acquire))
        return handle;
    IOmAppConfiguration* configuration = OmGetServerAppConfiguration();
    void* handle = nullptr;
    int kind = 0;
    if (FCreateTyped) {
        handle = TryCreate("UserManagerTyped", application, [&] {
            void* typed = FCreateTyped(configuration);
            if (typed) {
                try {
                    kind = FGetType(typed);
                } catch (...) {
                    FDestroy(typed);
                    throw;
                }
            }
            return typed;
        });
    }
    if (!handle && FCreateAuthenticator) {
        handle = TryCreate("UserManagerAuthenticator", application,
                           [&] { return FCreateAuthenticator(application.c_str(), configuration); });
        kind = OmUmKindAuthenticator;
    }
    if (!handle && FCreate2) {
        handle = TryCreate("UserManager2", application, [&] { return FCreate2(configuration); });
        kind = OmUmKindUserManager2;
    }
    if (!handle && FCreate) {
        handle = TryCreate("UserManager", application, [&] { return FCreate(); });
        kind = OmUmKindUserManager;
    }
    if (!handle)
        throw EOmUserManagerError("Cannot create user manager", OmUserDatabaseUnavailable);
    OmLogInfo(Category, "User manager for " + application + " implements the " + KindName(kind) + " interface.");
    FKind.store(kind);
    FHandle.store(handle, std::memory_order_release);
    return handle;
}

int TOmUserManagerLoader::GetInterfaceKind(const std::string& application)
{
    const TCountedCall counted;
    Handle(application);
    return FKind.load();
}

namespace {
// The password looked up ahead for the login this thread runs, if any.
thread_local TOmLookedUpPassword* tLookedUp = nullptr;
}  // namespace

TOmUseLookedUpPassword::TOmUseLookedUpPassword(TOmLookedUpPassword& lookedUp) noexcept
    : FOuter(std::exchange(tLookedUp, &lookedUp))
{
}

TOmUseLookedUpPassword::~TOmUseLookedUpPassword() { tLookedUp = FOuter; }

TOmLookedUpPassword OmLookUpPassword(const std::string& application, const std::string& user,
                                     const std::string& context, void* attributes)
{
    TOmLookedUpPassword lookedUp{application, user, context, {}, nullptr};
    try {
        TOmUserManagerLoader* loader = TOmUserManagerLoader::Instance();
        if (loader == nullptr)
            throw EOmUserManagerError("Cannot create user manager", OmUserDatabaseUnavailable);
        lookedUp.Password = loader->GetPassword(application, user, context, attributes);
    } catch (...) {
        lookedUp.Failure = std::current_exception();
    }
    return lookedUp;
}

std::string TOmUserManagerLoader::GetPassword(const std::string& application, const std::string& user,
                                              const std::string& context, void* attributes)
{
    if (TOmLookedUpPassword* ahead = tLookedUp;
        ahead != nullptr && ahead->Application == application && ahead->User == user && ahead->Context == context) {
        tLookedUp = nullptr;
        if (ahead->Failure)
            std::rethrow_exception(ahead->Failure);
        return ahead->Password;
    }
    const TCountedCall counted;
    const THeldCall held;
    TPasswordBuffer buffer;
    int result = -1;
    if (FGetPassword2) {
        void* handle = Handle(application);
        try {
            result = FGetPassword2(handle, application.c_str(), user.c_str(), context.c_str(), attributes,
                                   buffer.Bytes.data(), PasswordBufferSize);
        } catch (...) {
            OmLogError(Category, "Exception caught calling UserManager2.getPassword2() for " + application);
            result = -1;
        }
    }
    if (result <= 0 && FGetPassword) {
        void* handle = Handle(application);
        try {
            result = FGetPassword(handle, application.c_str(), user.c_str(), buffer.Bytes.data(), PasswordBufferSize);
        } catch (...) {
            OmLogError(Category, "Exception caught calling UserManager.getPassword() for " + application);
            result = -1;
        }
    }
    if (result == -1) {
        // The user and the context are the client's choice.
        const std::string message = "Error inside user manager (app: " + OmClientText(application) +
                                    ", user: " + OmClientText(user) + ", context: " + OmClientText(context) + " )";
        // A user database out of reach refuses every login alike: each is
        // one line, the refused login's, which tells the plug-in's cause. A
        // fault to mend in the plug-in or its settings is the plug-in's to log.
        OmHealthNoteUserManager(false);
        throw EOmUserManagerError(message, OmUserDatabaseUnavailable, LastError(), user);
    }
    OmHealthNoteUserManager(true);
    if (result == 0)
        return "";
    if (result < 0 || result > PasswordBufferSize)
        throw EOmUserManagerError("Password too long");
    // Up to the terminator, and never beyond what the result announces.
    const std::size_t length = ::strnlen(buffer.Bytes.data(), static_cast<std::size_t>(result - 1));
    return std::string(buffer.Bytes.data(), length);
}

std::string TOmUserManagerLoader::LastError()
{
    std::string cause;
    try {
        if (const char* text = FLastError ? FLastError() : nullptr)
            cause.assign(text, ::strnlen(text, MaxCauseLength + 1));
    } catch (...) {
        cause.clear();
    }
    if (cause.empty())
        return "the user manager failed";
    // A plug-in's text, not a client's: only kept to one line of the log.
    if (cause.size() > MaxCauseLength)
        cause = cause.substr(0, MaxCauseLength) + "...(cut)";
    for (char& c : cause)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return cause;
}

int TOmUserManagerLoader::Authenticate(const std::string& application, const std::string& user,
                                       const std::string& password, const std::string& context, void* attributes)
{
    const TCountedCall counted;
    const THeldCall held;
    if (!FAuthenticate)
        return 0;
    void* handle = Handle(application);
    try {
        return FAuthenticate(handle, application.c_str(), user.c_str(), password.c_str(), context.c_str(),
                             attributes);
    } catch (...) {
        OmLogError(Category, "Exception caught calling UserManagerAuthenticator.authenticate() for " + application);
        return 0;
    }
}

std::string TOmUserManagerLoader::Name()
{
    TCalls& calls = Calls();
    std::lock_guard guard(calls.Lock);
    return calls.Name;
}

std::string TOmUserManagerLoader::GetAuthExpr(const std::string& application)
{
    return OmGetAppConfigValue(application, "AuthExpr", "");
}
