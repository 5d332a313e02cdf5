/*
 * Serves server settings from a registry tree that Start opens. Section values go through
 * GetValue, which caches what it finds and remembers a missing value briefly; application values
 * are read afresh on each call and fall back to a shared default application. FCacheLock guards
 * the root key and both maps. The free functions further down fetch the configuration object,
 * expand variables in the text and can turn it into a range-checked number.
 */
#include "om/Configuration.h"

#include "om/Exceptions.h"
#include "om/Expansion.h"
#include "om/SystemLog.h"

#include <cstdio>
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
    // Building a std::string from a null pointer is undefined, and the entry points with C strings
    // pass their arguments straight here.
    return text ? std::string(text) : std::string();
}

// A value as a message quotes it: control bytes as \xNN, and at most its
// first 40 bytes (not cutting a UTF-8 sequence) with its length after.
std::string Quoted(const std::string& value)
{
    constexpr size_t Shown = 40;
    size_t length = std::min(value.size(), Shown);
    // If the first byte left out is a UTF-8 continuation byte, the cut moves back to the start of
    // that character: with a three-byte character at offsets 39 to 41, only 39 bytes are shown.
    if (length < value.size())
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80)
            --length;
    std::string text = "\"";
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += value[i];
        }
    }
    if (length < value.size())
        return text + "...\" (" + std::to_string(value.size()) + " characters)";
    return text + "\"";
}

// Copies at most size - 1 characters and a NUL; answers the whole length plus one.
int CopyOut(const std::string& value, char* buffer, int size)
{
    if (buffer != nullptr && size > 0) {
        const size_t count = std::min(value.size(), static_cast<size_t>(size) - 1);
        std::memcpy(buffer, value.data(), count);
        buffer[count] = '\0';
    }
    // The answer does not depend on the buffer, so a caller can pass none to learn the size
    // needed, or spot a cut: abcdef into 4 bytes stores abc and answers 7.
    return static_cast<int>(value.size()) + 1;
}

}  // namespace

TOmServerConfiguration::TOmServerConfiguration() = default;

TOmServerConfiguration::~TOmServerConfiguration() = default;

void TOmServerConfiguration::Start()
{
    try {
        OnStart();
        // The key is opened before the lock is taken, so readers wait only for the pointer move.
        // Without a root key ReadValue finds nothing, and callers get their defaults.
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
    // With a single holder AddRef answers 2, so others is 1 and the result is true; a second
    // holder makes it false.
    return others == 1;
}

// The caller must hold FCacheLock, shared or exclusive, because Start sets FRoot under it and this
// method takes no lock.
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
        // A remembered miss needs an unchanged count and an age under 100 ms. One noted at count 7
        // still answers 60 ms later, but the registry is read again if the count is 8 or 120 ms
        // have passed.
        const auto missing = FMisses.find(name);
        if (missing != FMisses.end() && missing->second.Changes == changes && now - missing->second.At < MissRecheck)
            return defaultValue;
    }
    std::string value;
    {
        std::shared_lock<std::shared_mutex> lock(FCacheLock);  // FRoot is set by Start
        if (!ReadValue(section, key, value)) {
            // A shared_mutex cannot be upgraded: asking for the exclusive lock while still holding
            // the shared one would deadlock.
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
    // For application shop and sub-path Mail this looks in Apps\shop\Mail, then in Mail under the
    // default application. The fallback works key by key, so an application need only store the
    // settings that differ.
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

bool OmIsConfigValueSet(const std::string& section, const std::string& key)
{
    const auto configuration = TOmServerConfigurationSingleton::Hold(true);
    if (!configuration)
        return false;
    // Looks in the registry itself, past the cache and the remembered misses, so the answer
    // reflects the present state even for a value cached earlier.
    std::shared_lock<std::shared_mutex> lock(configuration->FCacheLock);
    std::string value;
    return configuration->ReadValue(section, key, value);
}

// Accepts an optional minus and then digits alone: no plus sign, spaces or empty text. number is
// written only on success.
bool OmParseWholeNumber(std::string_view text, int64_t minimum, int64_t maximum, int64_t& number)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty())
        return false;
    // Accumulated as a magnitude; anything past the range ends the reading
    // before it could overflow.
    const uint64_t limit = negative ? (minimum < 0 ? 0 - static_cast<uint64_t>(minimum) : 0)
                                    : (maximum > 0 ? static_cast<uint64_t>(maximum) : 0);
    // limit is the largest magnitude allowed on this side of zero. Negating the minimum as
    // unsigned also works for the lowest int64_t, whose magnitude 2^63 does not fit a positive
    // int64_t.
    uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests magnitude * 10 + digit against limit without computing it. With a maximum of 255,
        // 25 then 6 fails because (255 - 6) / 10 is 24, while 25 then 5 passes. The digit test
        // comes first so that limit - digit cannot wrap.
        if (digit > limit || magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    // The limit covered only the end of the range farther from zero; this catches the nearer one,
    // such as 5 for a range of 10 to 20.
    if (value < minimum || value > maximum)
        return false;
    number = value;
    return true;
}

int64_t OmGetConfigNumber(const std::string& section, const std::string& key, const std::string& defaultValue,
                          int64_t minimum, int64_t maximum)
{
    // The default takes the same path as a stored value, so a default that is no number or is out
    // of range throws as well.
    const std::string text = OmGetConfigValue(section, key, defaultValue);
    int64_t number = 0;
    if (!OmParseWholeNumber(text, minimum, maximum, number))
        throw EExData(("The setting " + section + "\\" + key + " is " + Quoted(text) +
                       ", which is not a whole number from " + std::to_string(minimum) + " to " +
                       std::to_string(maximum) + ".")
                          .c_str());
    return number;
}

int64_t OmGetAppConfigNumber(const std::string& application, const std::string& key, int64_t minimum,
                             int64_t maximum, int64_t defaultValue)
{
    // Unlike OmGetConfigNumber, text that does not parse or is out of range does not throw:
    // defaultValue is returned, itself not checked against the range.
    int64_t number = 0;
    return OmParseWholeNumber(OmGetAppConfigValue(application, key, ""), minimum, maximum, number) ? number
                                                                                                   : defaultValue;
}
