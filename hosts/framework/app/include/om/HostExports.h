// The functions an application host exports for the server to find by name,
// declared once with the signatures the server calls them with: a host that
// includes this header and defines one of them with another signature fails
// to compile, where it would otherwise crash the server at its first call.
// OM_HOST_APPLICATIONS exports a host's applications in a few lines.
#pragma once

#include "om/AsynchConnection.h"
#include "om/IOmAttributes.h"
#include "om/IOmConfiguration.h"
#include "om/IOmHostApp.h"
#include "om/IOmHostSession.h"
#include "om/IOmMibNode.h"
#include "om/ServerEvent.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#define OM_HOST_EXPORT extern "C" __attribute__((visibility("default")))

// What a host lists: how many applications, the buffer size that holds the
// longest name with its terminator, and each name into such a buffer.
OM_HOST_EXPORT int32_t OmAppGetNumAppNames();
OM_HOST_EXPORT int32_t OmAppGetMaxAppNamesSize();
OM_HOST_EXPORT void OmAppGetAppName(int32_t index, char* buffer);

// As the server loads the host, once: OmAppInitialize2, which receives the
// server's settings, when the host exports it, else OmAppInitialize; a host
// that defines both sees only OmAppInitialize2, so start the host's log
// there. An exception out of either refuses the host: the system log names
// the export, the host is finalised and unloaded, and the server serves the
// other hosts. OmAppFinalize as the server unloads the host.
OM_HOST_EXPORT void OmAppInitialize();
OM_HOST_EXPORT void OmAppInitialize2(IOmConfiguration* configuration);
OM_HOST_EXPORT void OmAppManagementInitialize(IOmMibNode* node);
OM_HOST_EXPORT void OmAppFinalize();
OM_HOST_EXPORT void DllEnsureInit();
OM_HOST_EXPORT void DllForceTerm();

// The application's setting `key`, as OmAppInitialize2's configuration reads
// it: from the application's key under Apps, else from Apps\<default>, else
// `defaultValue`; %NAME% is replaced by the environment's NAME. Keep the
// configuration (AddRef) to read settings later; Release it in OmAppFinalize.
inline std::string OmAppSetting(IOmConfiguration* configuration, const char* application, const char* key,
                                const char* defaultValue)
{
    if (configuration == nullptr)
        return defaultValue != nullptr ? defaultValue : "";
    std::string value(256, '\0');
    int length = configuration->GetAppValueText(application, key, defaultValue, 1, value.data(),
                                                static_cast<int>(value.size()));
    // The whole value's length and its terminator: a longer one is read again.
    if (length > static_cast<int>(value.size())) {
        value.assign(static_cast<size_t>(length), '\0');
        length = configuration->GetAppValueText(application, key, defaultValue, 1, value.data(), length);
    }
    value.resize(length > 0 ? std::min(static_cast<size_t>(length) - 1, value.size()) : 0);
    return value;
}

// Per application: non-zero when a user must log in before it starts.
OM_HOST_EXPORT int32_t OmAppDoesAppRequireImmediateAuthentication(const char* application);
OM_HOST_EXPORT int32_t OmAppDoesAppRequireSecureConnection(const char* application);
// The title and message buffers hold 501 bytes each, terminator included.
OM_HOST_EXPORT int32_t OmAppDoesAppRequireWorkingDialogAtStartup(const char* application, char* title,
                                                                 char* message);
OM_HOST_EXPORT void OmAppGetSupportedProtocols(const char* application, int32_t* minimum, int32_t* preferred);
OM_HOST_EXPORT int32_t OmAppGetMaxSupportedFormsSize(const char* application);
OM_HOST_EXPORT int32_t OmAppGetNumSupportedForms(const char* application);
OM_HOST_EXPORT void OmAppGetSupportedForm(const char* application, int32_t index, char* buffer);
OM_HOST_EXPORT int32_t OmAppDoesAppHaveLoginContext(const char* application, IOmAttributes* attributes,
                                                    char* context);
OM_HOST_EXPORT int32_t OmAppGetLoginContextListSize(const char* application, IOmAttributes* attributes);
OM_HOST_EXPORT void OmAppGetLoginContextList(const char* application, IOmAttributes* attributes, char* list);
using TOmVersionSetter = int32_t (*)(void* target, const char* text);
OM_HOST_EXPORT int32_t OmAppGetVersionText(const char* application, TOmVersionSetter setter, void* target);
// A name the server was asked for that no loaded host serves.
OM_HOST_EXPORT void OmAppNoteUnservedApp(const char* application);

// One new application per client session; null for a name the host does not
// serve. The server calls the first of these the host exports, from the
// fourth down. The error buffer holds `errorSize` bytes.
OM_HOST_EXPORT IOmHostApp* OmAppCreateApp(const char* application, IOmHostSession* session,
                                          IOmServerEventHandlerProvider* context);
OM_HOST_EXPORT IOmHostApp* OmAppCreateApp2(const char* application, IOmHostSession* session,
                                           IOmServerEventHandlerProvider* context, char* error, int32_t errorSize);
OM_HOST_EXPORT IOmHostApp* OmAppCreateApp3(const char* application, IOmHostSession* session,
                                           IOmServerEventHandlerProvider* context, char* error, int32_t errorSize,
                                           const char* userName);
OM_HOST_EXPORT void OmAppCreateApp4(IOmHostApp** made, const char* application, IOmHostSession* session,
                                    IOmServerEventHandlerProvider* context, char* error, int32_t errorSize,
                                    const char* userName);

// Event-queue worker threads, and the end of the host's child processes.
OM_HOST_EXPORT void OmAppWorkerThreadInit();
OM_HOST_EXPORT void OmAppWorkerThreadFini();
OM_HOST_EXPORT void OmAppEndChildren();

// One application of a host: its name, whether a user must log in first, and
// what makes one for a session (OmMakeHostApp<TApp> for a class whose
// constructor takes the session and the context).
struct TOmHostApplication {
    const char* Name;
    bool RequiresLogin;
    IOmHostApp* (*Create)(IOmHostSession* session, IOmServerEventHandlerProvider* context);
};

template <class TApp>
IOmHostApp* OmMakeHostApp(IOmHostSession* session, IOmServerEventHandlerProvider* context)
{
    return new TApp(session, context);
}

namespace om_host_exports {

template <std::size_t N>
const TOmHostApplication* Find(const TOmHostApplication (&table)[N], const char* name)
{
    for (const TOmHostApplication& application : table)
        if (name != nullptr && std::strcmp(application.Name, name) == 0)
            return &application;
    return nullptr;
}

template <std::size_t N>
int32_t LongestName(const TOmHostApplication (&table)[N])
{
    std::size_t size = 0;
    for (const TOmHostApplication& application : table)
        size = std::strlen(application.Name) + 1 > size ? std::strlen(application.Name) + 1 : size;
    return static_cast<int32_t>(size);
}

// What the constructor threw is logged under the application's name; the
// server then tells the client that the application could not be made.
template <std::size_t N>
IOmHostApp* Create(const TOmHostApplication (&table)[N], const char* name, IOmHostSession* session,
                   IOmServerEventHandlerProvider* context)
{
    const TOmHostApplication* application = Find(table, name);
    if (application == nullptr)
        return nullptr;
    try {
        return application->Create(session, context);
    } catch (...) {
        OmLogCurrentException(application->Name, "OmAppCreateApp");
        return nullptr;
    }
}

}  // namespace om_host_exports

// Exports the listing, the login question and the creation for the
// applications given, each a TOmHostApplication:
//   OM_HOST_APPLICATIONS({"Notes", false, &OmMakeHostApp<TNotesApp>})
// Use it once, in one source file of the host. The initialisation
// (OmAppInitialize2 or OmAppInitialize) and OmAppFinalize stay the host's
// own, declared above.
#define OM_HOST_APPLICATIONS(...)                                                                                  \
    namespace {                                                                                                    \
    const TOmHostApplication OmHostApplications[] = {__VA_ARGS__};                                                 \
    }                                                                                                              \
    OM_HOST_EXPORT int32_t OmAppGetNumAppNames()                                                                   \
    {                                                                                                              \
        return static_cast<int32_t>(sizeof OmHostApplications / sizeof OmHostApplications[0]);                     \
    }                                                                                                              \
    OM_HOST_EXPORT int32_t OmAppGetMaxAppNamesSize()                                                               \
    {                                                                                                              \
        return om_host_exports::LongestName(OmHostApplications);                                                   \
    }                                                                                                              \
    OM_HOST_EXPORT void OmAppGetAppName(int32_t index, char* buffer)                                               \
    {                                                                                                              \
        if (index >= 0 && index < OmAppGetNumAppNames())                                                           \
            std::strcpy(buffer, OmHostApplications[index].Name);                                                   \
    }                                                                                                              \
    OM_HOST_EXPORT int32_t OmAppDoesAppRequireImmediateAuthentication(const char* application)                     \
    {                                                                                                              \
        const TOmHostApplication* found = om_host_exports::Find(OmHostApplications, application);                  \
        return found != nullptr && found->RequiresLogin ? 1 : 0;                                                   \
    }                                                                                                              \
    OM_HOST_EXPORT IOmHostApp* OmAppCreateApp(const char* application, IOmHostSession* session,                    \
                                              IOmServerEventHandlerProvider* context)                              \
    {                                                                                                              \
        return om_host_exports::Create(OmHostApplications, application, session, context);                         \
    }                                                                                                              \
    static_assert(true, "")
