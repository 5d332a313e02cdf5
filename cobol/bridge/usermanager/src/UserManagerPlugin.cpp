// The user-manager plug-in functions of the library, and the Base function
// through which the COBOL user manager reads its settings.
#include "cobol/BaseFunctions.h"
#include "cobol/MfTokens.h"

#include <cobapi/cobapi.h>
#include <om/Exceptions.h>
#include <om/IOmAppConfiguration.h>
#include <om/SystemLog.h>

#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// "UMGR": the magic of a valid handle.
constexpr uint32_t kHandleMagic = 0x524D4755;
// The first buffer of a setting's lookup, and what a second one adds to the
// value's length.
constexpr int kFirstSettingSize = 1000;
constexpr int kSettingSlack = 16;

// The configuration cell holds the configuration's handle in the bridge's
// table; the object cell the COBOL reference.
struct TMfUserManagerHandle {
    uint32_t Configuration = 0;
    uint32_t Object = 0;
    int32_t Type = 0;
    uint32_t Magic = 0;
};

// The live handles: a destroyed or foreign pointer is never read.
std::mutex gLock;
std::unordered_set<const void*> gLive;

// A copy of a live handle's fields, taken under the lock.
bool Lookup(const void* handle, TMfUserManagerHandle& copy)
{
    std::lock_guard guard(gLock);
    if (!handle || !gLive.count(handle))
        return false;
    copy = *static_cast<const TMfUserManagerHandle*>(handle);
    return copy.Magic == kHandleMagic;
}

void Forget(TMfUserManagerHandle* handle)
{
    {
        std::lock_guard guard(gLock);
        gLive.erase(handle);
        handle->Magic = 0;
    }
    TMfTokens::Remove(handle->Configuration);
    delete handle;
}

} // namespace

extern "C" {

void* OmUmCreateUserManagerTyped(IOmAppConfiguration* configuration)
{
    auto* handle = new (std::nothrow) TMfUserManagerHandle;
    if (!handle)
        return nullptr;
    try {
        if (configuration)
            handle->Configuration = TMfTokens::Add(TMfTokenKind::Configuration, configuration);
        handle->Magic = kHandleMagic;
        CobApiCreateOmbrelsUserManager(&handle->Object, handle->Configuration);
        if (handle->Object == 0)
            throw EExLogic("Failed to create user manager");
        CobUserManagerGetType(handle->Object, &handle->Type);
        if (handle->Type != 2 && handle->Type != 3)
            throw EExLogic("Invalid user manager interface type");
        std::lock_guard guard(gLock);
        gLive.insert(handle);
        return handle;
    } catch (const cobrt::ThreadExit&) {
        Forget(handle);
        throw;
    } catch (...) {
        Forget(handle);
        return nullptr;
    }
}

int32_t OmUmGetUserManagerType(void* handle)
{
    TMfUserManagerHandle copy;
    return Lookup(handle, copy) ? copy.Type : 0;
}

int32_t OmUmGetPassword2(void* handle, const char* application, const char* user, const char* context,
                         void* variables, char* buffer, int32_t size)
{
    TMfUserManagerHandle copy;
    if (!Lookup(handle, copy)) {
        OmLogError("MfUserManager's OmUmGetPassword2 - bad magic\n");
        return -1;
    }
    if (!application || !user) {
        OmLogError("MfUserManager's OmUmGetPassword2 - no app name or user name?\n");
        return -1;
    }
    // Preset: a method that sets nothing answers "no password", never garbage.
    int32_t result = 0;
    CobUserManagerGetPassword(copy.Object, &result, buffer, size, application, user, context, variables);
    return result;
}

int32_t OmUmAuthenticate(void* handle, const char* application, const char* user, const char* password,
                         const char* context, void* variables)
{
    TMfUserManagerHandle copy;
    if (!Lookup(handle, copy)) {
        OmLogError("MfUserManager's OmUmAuthenticate - bad magic\n");
        return 0;
    }
    if (!application) {
        OmLogError("MfUserManager's OmUmAuthenticate - no user manager or app name?\n");
        return 0;
    }
    if (!user) {
        OmLogError("MfUserManager's OmUmAuthenticate - no user name?\n");
        return -1;
    }
    if (!password) {
        OmLogError("MfUserManager's OmUmAuthenticate - no password?\n");
        return -2;
    }
    // Preset: an uninitialised cell could read as authenticated.
    int32_t result = 0;
    CobUserManagerAuthenticate(copy.Object, &result, application, context, user, password, variables);
    return result;
}

void OmUmDestroyUserManager(void* handle)
{
    {
        std::lock_guard guard(gLock);
        if (!handle || !gLive.count(handle))
            return;
    }
    Forget(static_cast<TMfUserManagerHandle*>(handle));
}

void BaseGetUserManagerSetting(uint32_t configurationCell, uint32_t* setting, const char* section,
                               const char* application, const char* key, const char* defaultValue, int32_t expand)
{
    try {
        auto* configuration =
            static_cast<IOmAppConfiguration*>(TMfTokens::Find(configurationCell, TMfTokenKind::Configuration));
        if (!configuration) {
            CobStringCreateObject(setting, defaultValue);
            return;
        }
        const uint8_t expandFlag = (expand & 0xFF) == 1 ? 1 : 0;
        int size = kFirstSettingSize;
        for (;;) {
            std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
            const int needed = configuration->GetAppSectionValue(section, application, key, defaultValue,
                                                                 expandFlag, buffer.data(), size);
            if (needed > size) {
                size = needed + kSettingSlack;
                continue;
            }
            CobStringCreateObject(setting, buffer.data());
            return;
        }
    } catch (const cobrt::ThreadExit&) {
        throw;
    } catch (...) {
        // The setting keeps what it held; nothing is reported.
    }
}

} // extern "C"
