// The Java host plug-in's exported functions: the application host's OmApp
// functions and the user manager's OmUm functions.
#include "oj/AppFactory.h"
#include "oj/Peer.h"
#include "oj/Settings.h"
#include "oj/UserManager.h"

#include "om/IOmConfiguration.h"
#include "om/SystemLog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define OJ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The two texts below reach the user through the error buffer of OmAppCreateApp2, while exceptions
// without a text for the client are only logged.
const char kNotEnoughMemory[] = "There is not enough memory on the host to start the application.";
const char kNoFreeHandles[] = "The Java host has no free handles for a new session; try again later.";
constexpr int kCreateErrorSize = 500;

// Set only once the factory has been made, and cleared by OmAppFinalize. It makes a repeated
// OmAppInitialize2 stop early, and after a failed attempt or a finalize it lets the next call try
// again.
std::atomic<bool> gInitialized{false};

// Runs an export's body; any exception is logged under the export's name as
// "Unknown exception" and the export answers `failure`.
template <class TResult, class TBody>
TResult Guarded(const char* category, TResult failure, TBody body)
{
    try {
        // TResult is deduced from `failure`, so the body's result is converted to that type; a
        // body with nothing to return still has to return something, such as 0.
        return body();
    } catch (...) {
        OmLogError(category, "Unknown exception");
        return failure;
    }
}

// The factory, the calling server thread attached to its machine when there
// is one.
TOjAppFactory* Factory()
{
    // Asked for first, because making the factory can also make the machine; Existing() then sees
    // that machine and the calling thread is attached before any use of the factory.
    TOjAppFactory* factory = TOjAppFactory::Get();
    if (TOjJvm* jvm = TOjJvm::Existing())
        jvm->AttachServerThread();
    return factory;
}

// The client's text of a failed creation. Cut to the buffer, padded with
// zeros: no terminator when it is full.
void CopyError(char* error, int errorSize, const char* text)
{
    // A null buffer means that the caller wants no text. The size is tested before the cast
    // because a negative int would become a huge size_t and strncpy would pad far past the buffer.
    if (error && errorSize > 0)
        std::strncpy(error, text, static_cast<size_t>(errorSize));
}

}  // namespace

OJ_EXPORT void OmAppPokeObjectCounter(IOmObjectCounter* counter)
{
    OjSetObjectCounter(counter);
}

OJ_EXPORT void OmAppInitialize2(IOmConfiguration* configuration)
{
    try {
        // Done before the gInitialized test, so a repeated call still replaces the configuration
        // even though the factory is left alone.
        OjSetServerConfiguration(configuration);
        OmStartLogging("java_host", true);
        if (gInitialized.load())
            return;
        // The inner try separates a machine that could not be made, which ends the process, from
        // other failures of the factory, which are logged and leave the server running with
        // gInitialized still false.
        try {
            TOjAppFactory::Get();
        } catch (const EOjMachineNotMade&) {
            // Said on the console and at ERROR already: without the machine
            // that its settings ask for, the server does not start.
            OmStopLogging();
            // Its threads run: nothing of the process is torn down under them.
            std::fflush(stdout);
            // _exit flushes no stdio buffers, so text still waiting in stdout or stderr would be
            // lost without these two flushes.
            std::fflush(stderr);
            ::_exit(1);
        } catch (const EExException& e) {
            OmLogError("TOjAppFactory::Get()->NotifyInitialize()", e.Message());
            return;
        } catch (...) {
            OmLogError("TOjAppFactory::Get()->NotifyInitialize()", "Unknown exception propagated out of OmAppInitialize");
            return;
        }
        gInitialized.store(true);
    } catch (const EExException& e) {
        OmLogError("OmAppInitialize", e.Message());
    } catch (...) {
        OmLogError("OmAppInitialize", "Unknown exception propagated out of OmAppInitialize");
    }
}

OJ_EXPORT void OmAppFinalize()
{
    try {
        // The factory goes first, while the configuration and the log still stand; the log stops
        // last, so that a failure in an earlier step can still be written to it.
        TOjAppFactory::Destroy();
        gInitialized.store(false);
        OjSetServerConfiguration(nullptr);
        OmStopLogging();
    } catch (const EExException& e) {
        OmLogError("OmAppFinalize", e.Message());
    } catch (...) {
        OmLogError("OmAppFinalize", "Unknown exception propagated out of OmAppFinalize");
    }
}

// Each event-queue worker runs Java as a named, non-daemon thread of the
// machine. Exceptions pass to the server.
OJ_EXPORT void OmAppWorkerThreadInit()
{
    TOjJvm::Get()->AttachCurrentThread();
}

OJ_EXPORT void OmAppWorkerThreadFini()
{
    // Must run on the same thread that called OmAppWorkerThreadInit, since a thread can detach
    // only itself from the machine.
    TOjJvm::Get()->DetachCurrentThread();
}

OJ_EXPORT int OmAppGetMaxAppNamesSize()
{
    return Guarded("OmAppGetMaxAppNamesSize", 0, [] { return Factory()->GetMaxAppNameSize(); });
}

OJ_EXPORT int OmAppGetNumAppNames()
{
    return Guarded("OmAppGetNumAppNames", 0, [] { return Factory()->GetNumApps(); });
}

// The buffer holds the longest name and its terminator; no name is longer.
OJ_EXPORT void OmAppGetAppName(int index, char* buffer)
{
    if (!buffer)
        return;
    // Emptied before the factory is asked, so that a failure leaves the caller an empty name and
    // not whatever the buffer held.
    buffer[0] = '\0';
    Guarded("OmAppGetAppName", 0, [&] {
        const std::string name = Factory()->GetAppName(index);
        // The extra byte is the terminator: a name of 4 characters copies 5 bytes.
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return 0;
    });
}

// Returns null for each failure; the error buffer tells them apart. It gets a text when memory is
// short, handles have run out or the application reports a start failure. It stays as the caller
// left it for an unknown name and for other exceptions, of which only the exceptions are logged.
OJ_EXPORT IOmHostApp* OmAppCreateApp2(const char* app, IOmHostSession* session,
                                      IOmServerEventHandlerProvider* context, char* error, int errorSize)
{
    try {
        TOjAppFactory* factory = Factory();
        if (!factory->HasApplication(app))
            return nullptr;
        // Tested before anything is created for the session, so a refusal here leaves nothing to
        // undo.
        if (!factory->CheckMemory()) {
            CopyError(error, errorSize, kNotEnoughMemory);
            return nullptr;
        }
        // Handlers are tried in order, so the two exception types that carry news for the client
        // stand ahead of the general EExException, whose message goes to the log only.
        return factory->CreateApplication(app, session, context);
    } catch (const EOjNoHandles& e) {
        OmLogWarning("OmAppCreateApp", std::string(app) + ": " + e.Message());
        CopyError(error, errorSize, kNoFreeHandles);
    } catch (const EOjStartFailure& e) {
        CopyError(error, errorSize, e.Message());
    } catch (const EExException& e) {
        OmLogError("OmAppCreateApp", e.Message());
    } catch (...) {
        OmLogError("OmAppCreateApp", "Unknown exception");
    }
    return nullptr;
}

// The form without an error buffer: it lends OmAppCreateApp2 one of its own and writes the
// resulting text to the log, since the caller has no way to receive it.
OJ_EXPORT IOmHostApp* OmAppCreateApp(const char* app, IOmHostSession* session,
                                     IOmServerEventHandlerProvider* context)
{
    // Zeroed, so that an empty first character afterwards means that no text was written.
    char error[kCreateErrorSize] = {};
    IOmHostApp* application = OmAppCreateApp2(app, session, context, error, kCreateErrorSize);
    // CopyError leaves no terminator when the text fills the buffer. A text of 500 characters or
    // more is therefore cut to 499 here before it is read as a C string.
    error[kCreateErrorSize - 1] = '\0';
    if (!application && error[0] != '\0')
        OmLogError("OmAppCreateApp", error);
    return application;
}

OJ_EXPORT int OmAppDoesAppRequireImmediateAuthentication(const char* app)
{
    return Guarded("OmAppDoesAppRequireImmediateAuthentication", 0,
                   [&] { return Factory()->GetRequiresImmediateAuthentication(app) ? 1 : 0; });
}

// An output keeps the caller's value until it is written.
OJ_EXPORT void OmAppGetSupportedProtocols(const char* app, int* minimum, int* preferred)
{
    Guarded("OmAppGetSupportedProtocols", 0, [&] {
        TOjAppFactory* factory = Factory();
        // Each value is fetched before its pointer is tested, so a null output skips only the
        // write. If the second query throws, the minimum has already been delivered and the
        // preferred value stays the caller's.
        const int lowest = factory->GetMinSupportedProtocol(app);
        if (minimum)
            *minimum = lowest;
        const int best = factory->GetPreferredProtocol(app);
        if (preferred)
            *preferred = best;
        return 0;
    });
}

OJ_EXPORT int OmAppGetNumSupportedForms(const char*)
{
    // One form for every application, so the index passed to OmAppGetSupportedForm is not looked
    // at.
    return 1;
}

OJ_EXPORT int OmAppGetMaxSupportedFormsSize(const char*)
{
    // The length of "UTF-8" without its terminator; keep it in step with the text copied below.
    return 5;
}

OJ_EXPORT void OmAppGetSupportedForm(const char*, int, char* buffer)
{
    // Copies 6 bytes, the 5 characters and the terminator, so the buffer must hold one more than
    // OmAppGetMaxSupportedFormsSize answers.
    std::memcpy(buffer, "UTF-8", 6);
}

OJ_EXPORT int OmAppDoesAppRequireWorkingDialogAtStartup(const char* app, char* title, char* message)
{
    const char* const category = "OmAppDoesAppRequireWorkingDialogAtStartup";
    bool required = false;
    try {
        // If this throws, `required` stays false and the application starts without a dialog;
        // title and message are then not touched.
        required = Factory()->GetShowStartupWorkingDialog(app);
    } catch (const EExException& e) {
        OmLogError(category, std::string("Exception calling DoesAppRequireWorkingDialogAtStartup:  ") + e.Message());
    } catch (...) {
        OmLogError(category, "Unknown Exception calling DoesAppRequireWorkingDialogAtStartup.");
    }
    if (!required)
        return 0;
    try {
        // Asked only when a dialog is wanted. A failure here also answers 0, under a log text of
        // its own, which is why the two steps have separate try blocks.
        return Factory()->GetStartupWorkingDialog(app, title, message) ? 1 : 0;
    } catch (const EExException& e) {
        OmLogError(category, std::string("Exception getting working dialog:  ") + e.Message());
    } catch (...) {
        OmLogError(category, "Unknown Exception getting working dialog.");
    }
    return 0;
}

OJ_EXPORT int OmAppDoesAppHaveLoginContext(const char* app, IOmAttributes* attributes, char* name)
{
    return Guarded("OmAppDoesAppHaveLoginContext", 0,
                   [&] { return Factory()->HasLoginContext(app, attributes, name) ? 1 : 0; });
}

OJ_EXPORT int OmAppGetLoginContextListSize(const char* app, IOmAttributes* attributes)
{
    return Guarded("OmAppGetLoginContextListSize", 0,
                   [&] { return Factory()->GetLoginContextListSize(app, attributes); });
}

OJ_EXPORT void OmAppGetLoginContextList(const char* app, IOmAttributes* attributes, char* buffer)
{
    // The export returns nothing, so both the factory's result and the 0 of a failure are dropped;
    // a failure shows only in the log.
    Guarded("OmAppGetLoginContextList", 0,
            [&] { return Factory()->GetLoginContextList(app, attributes, buffer); });
}

using TOjVersionSetter = int (*)(void* target, const char* text);

// Exceptions pass to the server.
OJ_EXPORT int OmAppGetVersionText(const char* app, TOjVersionSetter append, void* target)
{
    const std::string text = Factory()->GetVersionText(app);
    // An empty text answers -1 without calling `append`; otherwise the answer is what `append`
    // returns. The pointer it gets belongs to the local string and is valid only during that call.
    return text.empty() ? -1 : append(target, text.c_str());
}

OJ_EXPORT int OmAppDoesAppRequireSecureConnection(const char* app)
{
    try {
        return Factory()->GetRequiresSecureConnection(app) ? 1 : 0;
    } catch (...) {
        // The opposite default to the other queries: when the setting cannot be learned, the
        // application counts as requiring a secure connection.
        return 1;
    }
}

// --- The user manager (exceptions pass to the server) -------------------------

OJ_EXPORT void* OmUmCreateUserManager2(IOmAppConfiguration* configuration)
{
    // The OmUm exports keep no state and make no checks: handles, buffers and results pass through
    // unchanged, so a change of behaviour belongs in the OjUm functions they call.
    return OjUmCreateUserManager2(configuration);
}

OJ_EXPORT void* OmUmCreateUserManagerAuthenticator(const char* application, IOmAppConfiguration* configuration)
{
    return OjUmCreateUserManagerAuthenticator(application, configuration);
}

OJ_EXPORT void OmUmDestroyUserManager(void* handle)
{
    OjUmDestroyUserManager(handle);
}

OJ_EXPORT int OmUmGetPassword(void* handle, const char* application, const char* user, char* buffer, int size)
{
    return OjUmGetPassword(handle, application, user, buffer, size);
}

OJ_EXPORT int OmUmGetPassword2(void* handle, const char* application, const char* user, const char* context,
                               IOmAttributes* attributes, char* buffer, int size)
{
    return OjUmGetPassword2(handle, application, user, context, attributes, buffer, size);
}

OJ_EXPORT int OmUmAuthenticate(void* handle, const char* application, const char* user, const char* password,
                               const char* context, IOmAttributes* attributes)
{
    return OjUmAuthenticate(handle, application, user, password, context, attributes);
}
