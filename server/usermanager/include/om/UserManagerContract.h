// The functions a user-manager plug-in exports (C linkage, looked up by these
// exact names). Texts are NUL-terminated and owned by the caller; the handle is
// made and checked by the plug-in; every function may be called from several
// server threads at once.
#pragma once

#include "om/IOmAppConfiguration.h"

// Interface kinds of a user-manager instance.
inline constexpr int OmUmKindUserManager = 1;       // password lookup
inline constexpr int OmUmKindUserManager2 = 2;      // lookup with login context and attributes
inline constexpr int OmUmKindAuthenticator = 3;     // the plug-in checks the password itself

extern "C" {
// Handles, null on failure.
using TOmUmCreateUserManager = void* ();
using TOmUmCreateUserManager2 = void* (IOmAppConfiguration* configuration);
using TOmUmCreateUserManagerAuthenticator = void* (const char* application, IOmAppConfiguration* configuration);
using TOmUmCreateUserManagerTyped = void* (IOmAppConfiguration* configuration);
// The interface kind of a handle from OmUmCreateUserManagerTyped.
using TOmUmGetUserManagerType = int (void* handle);
using TOmUmDestroyUserManager = void (void* handle);
// -1 error; 0 no password; else the password's length plus one, the password
// and its NUL copied only when they fit in the buffer.
using TOmUmGetPassword = int (void* handle, const char* application, const char* user, char* buffer, int size);
using TOmUmGetPassword2 = int (void* handle, const char* application, const char* user, const char* context,
                               void* attributes, char* buffer, int size);
// 1 authenticated; -1 unknown user; -2 wrong password; anything else a failure.
using TOmUmAuthenticate = int (void* handle, const char* application, const char* user, const char* password,
                               const char* context, void* attributes);

// Optional: why the calling thread's last OmUmGetPassword or OmUmGetPassword2
// answered -1 (a user database out of reach, say), as one line of text that
// the server puts into its line of the refused login; empty or null when the
// plug-in says nothing. Valid until the thread's next call into the plug-in.
using TOmUmLastError = const char* ();

// Optional: the server calls OmUmCheckSettings once as it starts, on a thread
// of its own and without a handle, so that settings that cannot work (a
// database's wrong password or address) are told at the start rather than at
// the first login. The plug-in calls `report` once for each application whose
// settings it checked ("<default>" for the defaults): `failed` 0 with what it
// did, else with what is wrong. It throws nothing; the server may be stopping
// before it returns, and then reports go nowhere.
using TOmUmCheckReport = void (void* context, const char* application, int failed, const char* text);
using TOmUmCheckSettings = void (TOmUmCheckReport* report, void* context);
}
