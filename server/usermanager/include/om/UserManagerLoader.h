// The user-manager plug-in loader: loads the library named by the registry
// (Apps\<default>\UserManager), binds its OmUm functions, creates one
// user-manager instance on first use and destroys it at Stop. A plug-in that
// exports OmUmCheckSettings has its settings checked at the server's start.
#pragma once

#include "om/SharedLibrary.h"
#include "om/UserManagerContract.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

// What the client is told when the user manager cannot answer for a user.
inline constexpr char OmUserDatabaseUnavailable[] = "The user database is not available; try again later.";

// The loader's failures while the server uses it ("Cannot create user
// manager", "Password too long", "Error inside user manager (...)"): thrown by
// value, outside the EExException family. A failure that the client may be
// told of carries its text (a static one), else null; one that refuses the
// login rather than shows a fault of the server carries its cause (the
// plug-in's, see OmUmLastError), which the refused login's line tells.
class EOmUserManagerError {
public:
    explicit EOmUserManagerError(const std::string& message, const char* clientText = nullptr,
                                 const std::string& cause = "", const std::string& user = "") noexcept;
    const char* Message() const noexcept { return FMessage; }
    const char* ClientText() const noexcept { return FClientText; }
    const char* Cause() const noexcept { return FCause; }
    // The user whose lookup failed (the client's text, cut), or empty.
    const char* User() const noexcept { return FUser; }

private:
    char FMessage[500];
    char FCause[500];
    char FUser[200];
    const char* FClientText;
};

// A user's password looked up ahead of the login that needs it, on a thread
// of the lookups' own, so that the login's own thread never waits on the
// user manager: the password, or the lookup's failure.
struct TOmLookedUpPassword {
    std::string Application;
    std::string User;
    std::string Context;
    std::string Password;
    std::exception_ptr Failure;
};

// Looks the password up now (TOmUserManagerLoader::GetPassword); a failure of
// any kind, no loader included, is kept, not thrown.
TOmLookedUpPassword OmLookUpPassword(const std::string& application, const std::string& user,
                                     const std::string& context, void* attributes);

// While one lives on a thread, the loader's GetPassword there answers the
// looked-up password (or throws its failure) for the same application, user
// and context, once, without asking the user manager.
class TOmUseLookedUpPassword {
public:
    explicit TOmUseLookedUpPassword(TOmLookedUpPassword& lookedUp) noexcept;
    ~TOmUseLookedUpPassword();
    TOmUseLookedUpPassword(const TOmUseLookedUpPassword&) = delete;
    TOmUseLookedUpPassword& operator=(const TOmUseLookedUpPassword&) = delete;

private:
    TOmLookedUpPassword* const FOuter;
};

class TOmUserManagerLoader {
public:
    // Loads the library and makes the loader the instance. Throws EExResource
    // "UserManager unspecified in Registry.", EExFile when the library cannot be
    // opened, EExException when no complete set of functions is exported; then
    // there is no instance.
    static void Start();
    // Refuses new calls (EOmUserManagerError, as a user manager that is not
    // available), waits for those in flight until the stop's deadline
    // (OmWaitWithinStop), then destroys the user manager once and deletes
    // the loader; with calls still in flight, leaves both to them until the
    // process ends. The library stays loaded until the process ends. A check
    // of the settings still running is not waited for: what it reports after
    // is not logged.
    static void Stop();
    // Null before Start, after Stop and when Start failed.
    static TOmUserManagerLoader* Instance() noexcept { return FInstance.load(std::memory_order_acquire); }

    // The instance's interface kind (OmUmKind*, or what a typed plug-in reports).
    int GetInterfaceKind(const std::string& application);
    // The user's password; "" when there is none. Throws EOmUserManagerError:
    // a plug-in's failure (-1) logs nothing here, and carries the plug-in's
    // cause (or "the user manager failed") for the refused login's line.
    std::string GetPassword(const std::string& application, const std::string& user, const std::string& context,
                            void* attributes);
    // The plug-in's result; 0 when it has no OmUmAuthenticate or it throws.
    int Authenticate(const std::string& application, const std::string& user, const std::string& password,
                     const std::string& context, void* attributes);
    // The application's AuthExpr setting, "" when not set.
    static std::string GetAuthExpr(const std::string& application);
    // The user manager as the settings name it (UserManager), of the loader
    // started last. Reads no loader: a login that took the loader before a
    // stop may ask after the stop has freed it.
    static std::string Name();
    // When the plug-in exports OmUmCheckSettings, runs it on a thread of its
    // own and returns at once; each application it checked is logged, naming
    // the user manager: ERROR for settings that cannot work (with the plug-in's
    // reason), else INFO. Once per loader.
    void StartCheckingSettings();

private:
    TOmUserManagerLoader();
    ~TOmUserManagerLoader();
    TOmUserManagerLoader(const TOmUserManagerLoader&) = delete;
    TOmUserManagerLoader& operator=(const TOmUserManagerLoader&) = delete;

    // The plug-in's cause of this thread's last failure, as one line; a
    // plain text when it gives none.
    std::string LastError();
    // The instance's handle, created under the loader's creation lock.
    void* Handle(const std::string& application);
    template <class F>
    F* Bind(const char* name)
    {
        return reinterpret_cast<F*>(FLibrary->GetSymbol(name));
    }

    static std::atomic<TOmUserManagerLoader*> FInstance;

    // What the check's thread shares with the loader, which may be gone first.
    struct TCheck;
    // The plug-in's report of one application's check (TOmUmCheckReport).
    static void ReportCheck(void* context, const char* application, int failed, const char* text);

    TOmSharedLibraryRef FLibrary;
    std::string FName;
    TOmUmCreateUserManager* FCreate = nullptr;
    TOmUmCreateUserManager2* FCreate2 = nullptr;
    TOmUmDestroyUserManager* FDestroy = nullptr;
    TOmUmGetPassword* FGetPassword = nullptr;
    TOmUmGetPassword2* FGetPassword2 = nullptr;
    TOmUmCreateUserManagerAuthenticator* FCreateAuthenticator = nullptr;
    TOmUmAuthenticate* FAuthenticate = nullptr;
    TOmUmCreateUserManagerTyped* FCreateTyped = nullptr;
    TOmUmGetUserManagerType* FGetType = nullptr;
    TOmUmCheckSettings* FCheckSettings = nullptr;
    TOmUmLastError* FLastError = nullptr;
    std::shared_ptr<TCheck> FCheck;
    std::atomic<int> FKind{0};
    std::atomic<void*> FHandle{nullptr};
    std::mutex FCreateLock;
};
