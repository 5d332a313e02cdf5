// The user-manager plug-in interface of user_db.so.
#include "OmDbUserManager.h"

#include <om/Exceptions.h>
#include <om/LogLimit.h>
#include <om/SystemLog.h>
#include <om/UserManagerContract.h>

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#define USER_DB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The cause of this thread's last failed lookup, for OmUmLastError.
thread_local std::string GLastError;

__attribute__((constructor)) void UserDbLoaded()
{
    OmStartLogging("user_db", true);
}

__attribute__((destructor)) void UserDbUnloaded()
{
    OmStopLogging();
}

} // namespace

namespace {

void SetLastError(const char* text) noexcept
{
    try {
        GLastError = text;
    } catch (...) {
        GLastError.clear();
    }
}

} // namespace

USER_DB_EXPORT void* OmUmCreateUserManager()
{
    try {
        return new (std::nothrow) TOmDbUserManager();
    } catch (const EExException& e) {
        OmLogError(e.Message());
    } catch (...) {
        OmLogError("unexpected error creating user manager");
    }
    return nullptr;
}

USER_DB_EXPORT void OmUmDestroyUserManager(void* handle)
{
    delete static_cast<TOmDbUserManager*>(handle);
}

// -1 failure, 0 empty password, else the password's length plus one; the
// password is copied with its terminator only when the buffer holds it.
USER_DB_EXPORT int32_t OmUmGetPassword(void* handle, const char* appName, const char* userName, char* buffer,
                                       int32_t size)
{
    GLastError.clear();
    if (!handle || !appName || !userName || size < 0 || (!buffer && size > 0))
        return -1;
    try {
        std::string password;
        try {
            static_cast<TOmDbUserManager*>(handle)->GetPassword(appName, userName, password);
        } catch (...) {
            OPENSSL_cleanse(password.data(), password.size());
            throw;
        }
        int32_t result = 0;
        if (password.empty()) {
            if (size > 0)
                buffer[0] = '\0';
        } else {
            result = static_cast<int32_t>(password.size() + 1);
            if (size >= result)
                std::memcpy(buffer, password.c_str(), password.size() + 1);
        }
        OPENSSL_cleanse(password.data(), password.size());
        return result;
    } catch (const EOmDbLookupLogged& e) {
        SetLastError(e.Cause());
    } catch (const EExException& e) {
        SetLastError(e.Message());
        // An outage fails every login alike: identical lines are limited.
        OmLogLimited("ERROR", "", e.Message());
    } catch (...) {
        SetLastError("unexpected error");
        try {
            OmLogLimitedAs("ERROR", "", std::string("GetPassword unexpected error ") + appName,
                           std::string("GetPassword(appname: \"") + appName + "\", user: \"" +
                               OmClientText(userName) + "\"): unexpected error");
        } catch (...) {
        }
    }
    return -1;
}

// Why this thread's last OmUmGetPassword answered -1: the database's text, or
// what was wrong with the settings; empty after a lookup that answered.
USER_DB_EXPORT const char* OmUmLastError()
{
    return GLastError.c_str();
}

// At the server's start: one logon for each application's settings (see
// TOmDbUserManager::CheckSettings), each told to `report`.
USER_DB_EXPORT void OmUmCheckSettings(TOmUmCheckReport* report, void* context)
{
    if (!report)
        return;
    try {
        TOmDbUserManager::CheckSettings([&](const std::string& appName, bool failed, const std::string& text) {
            report(context, appName.c_str(), failed ? 1 : 0, text.c_str());
        });
    } catch (...) {
        report(context, "<default>", 1, "unexpected error checking the settings");
    }
}
