#include "om/Configuration.h"

#include "om/Exceptions.h"
#include "om/Expansion.h"
#include "om/SystemLog.h"

#include <cstring>
#include <mutex>

namespace {

const char* const DefaultApplication = "<default>";
// How long a missing section value stands while this process changes nothing
// in the registry: another process's edit is seen within it, and a value read
// at every request costs no look at the file.
constexpr std::chrono::milliseconds MissRecheck(100);

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

// Copies at most size - 1 characters and a NUL; answers the whole length plus one.
int CopyOut(const std::string& value, char* buffer, int size)
{
    if (buffer != nullptr && size > 0) {
        const size_t count = std::min(value.size(), static_cast<size_t>(size) - 1);
        std::memcpy(buffer, value.data(), count);
        buffer[count] = '\0';
    }
    return static_cast<int>(value.size()) + 1;
}

}  // namespace

TOmServerConfiguration::TOmServerConfiguration() = default;

TOmServerConfiguration::~TOmServerConfiguration() = default;

void TOmServerConfiguration::Start()
{
    try {
        OnStart();
        auto root = std::make_unique<TOmRegistryKey>(HKEY_LOCAL_MACHINE, OmConfigurationRootPath,
                                                     TOmRegistryKey::QueryOnly);
        if (!root->GetHandle())
            throw EExException(OmConfigurationNoRootText);
        std::unique_lock<std::shared_mutex> lock(FCacheLock);
        FRoot = std::move(root);
    } catch (const EExException& e) {
        OmLogWarning("INIT", e.Message());
    }
}

bool TOmServerConfiguration::CanDestroy()
{
    // The count seen through a reference of our own, given back at once.
    const int32_t others = TOmRefCounted::AddRef() - 1;
    TOmRefCounted::Release();
    return others == 1;
}

bool TOmServerConfiguration::ReadValue(const std::string& path, const std::string& key, std::string& value) const
{
    if (!FRoot)
        return false;
    const TOmRegistryKey section(FRoot->GetHandle(), path, TOmRegistryKey::QueryOnly);
    DWORD type = REG_NONE;
    std::string data;
    // Only strings and 32-bit integers count; other types are missing.
    if (!section.GetHandle() || !TOmRegistryKey::ReadData(section.GetHandle(), key, type, data) ||
        (type != REG_SZ && type != REG_DWORD))
        return false;
    return TOmRegistryKey::DataAsText(type, data.data(), data.size(), value);
}

std::string TOmServerConfiguration::GetValue(const std::string& section, const std::string& key,
                                             const std::string& defaultValue)
{
    const auto name = std::make_pair(section, key);
    const uint64_t changes = compat::registry::ChangeCount();
    const auto now = std::chrono::steady_clock::now();
    {
        std::shared_lock<std::shared_mutex> lock(FCacheLock);
        const auto found = FCache.find(name);
        if (found != FCache.end())
            return found->second;
        const auto missing = FMisses.find(name);
        if (missing != FMisses.end() && missing->second.Changes == changes && now - missing->second.At < MissRecheck)
            return defaultValue;
    }
    std::string value;
    {
        std::shared_lock<std::shared_mutex> lock(FCacheLock);  // FRoot is set by Start
        if (!ReadValue(section, key, value)) {
            lock.unlock();
            // The count from before the read: a change during it is looked at again.
            std::unique_lock<std::shared_mutex> write(FCacheLock);
            FMisses.insert_or_assign(name, TMiss{changes, now});
            return defaultValue;
        }
    }
    std::unique_lock<std::shared_mutex> lock(FCacheLock);
    FMisses.erase(name);
    // A reader that got there first wins: every caller sees the first value cached.
    return FCache.emplace(name, std::move(value)).first->second;
}

bool TOmServerConfiguration::ReadAppValue(const std::string& application, const std::string& subPath,
                                          const std::string& key, std::string& value) const
{
    std::shared_lock<std::shared_mutex> lock(FCacheLock);
    const std::string tail = subPath.empty() ? std::string() : "\\" + subPath;
    if (!application.empty() && ReadValue("Apps\\" + application + tail, key, value))
        return true;
    return ReadValue(std::string("Apps\\") + DefaultApplication + tail, key, value);
}

std::string TOmServerConfiguration::GetAppValue(const std::string& application, const std::string& key,
                                                const std::string& defaultValue)
{
    std::string value;
    return ReadAppValue(application, std::string(), key, value) ? value : defaultValue;
}

int TOmServerConfiguration::GetAppValueText(const char* application, const char* key, const char* defaultValue,
                                            uint8_t expand, char* buffer, int bufferSize)
{
    std::string value = GetAppValue(Text(application), Text(key), Text(defaultValue));
    if (expand)
        value = OmExpandVariables(value);
    return CopyOut(value, buffer, bufferSize);
}

int TOmServerConfiguration::GetAppSectionValue(const char* section, const char* application, const char* key,
                                               const char* defaultValue, uint8_t expand, char* buffer,
                                               int bufferSize)
{
    std::string value;
    if (!ReadAppValue(Text(application), Text(section), Text(key), value))
        value = Text(defaultValue);
    if (expand)
        value = OmExpandVariables(value);
    return CopyOut(value, buffer, bufferSize);
}

TOmServerConfiguration* OmCreateServerConfiguration()
{
    return new TOmServerConfiguration;
}

TOmServerConfiguration* OmGetServerConfiguration()
{
    return TOmServerConfigurationSingleton::Instance(true);
}

IOmAppConfiguration* OmGetServerAppConfiguration()
{
    return OmGetServerConfiguration();
}

std::string OmGetConfigValue(const std::string& section, const std::string& key, const std::string& defaultValue)
{
    const auto configuration = TOmServerConfigurationSingleton::Hold(true);
    return OmExpandVariables(configuration ? configuration->GetValue(section, key, defaultValue) : defaultValue);
}

std::string OmGetAppConfigValue(const std::string& application, const std::string& key,
                                const std::string& defaultValue)
{
    const auto configuration = TOmServerConfigurationSingleton::Hold(true);
    return OmExpandVariables(configuration ? configuration->GetAppValue(application, key, defaultValue)
                                           : defaultValue);
}
