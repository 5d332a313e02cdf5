/*
 * Hands out shared, reference-counted handles to registry keys, through which values and sub-keys
 * are read, written, listed, deleted and compared. Copies of a handle point at one node, and the
 * last one to go closes the system key unless it is a predefined root. Registry failures come back
 * as false or as an empty handle, on which further calls simply fail. A source object builds its
 * root handle once, and callers go down from it with OpenSubKey.
 */
#include "om/ConfigKey.h"

#include "om/RefCount.h"
#include "om/RegistryKey.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

// Holds one system key for the handles that share it. The count starts at 1 for the handle built
// from the new node, which therefore adds no reference of its own.
struct TOmConfigKey::TNode {
    TNode(HKEY key, bool owned) : key(key), owned(owned) {}
    ~TNode()
    {
        if (owned)
            RegCloseKey(key);
    }
    HKEY key;
    bool owned;  // false for a predefined root key
    TOmAtomicCounter refs{1};
};

namespace {

bool IsTextual(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_DWORD;
}

// Name (and, for values, type) of the value or sub-key at `index`; false at the end.
bool EnumName(HKEY key, DWORD index, bool subKey, std::string& name, DWORD& type)
{
    // Fits the longest registry value name, 16383 characters plus the NUL. The length goes in as
    // the buffer size and comes back without the NUL.
    char buffer[16384];
    DWORD length = sizeof buffer;
    const LONG error =
        subKey ? RegEnumKeyExA(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr)
               : RegEnumValueA(key, index, buffer, &length, nullptr, &type, nullptr, nullptr);
    if (error != ERROR_SUCCESS)
        return false;
    name.assign(buffer, length);
    return true;
}

// Reads a string or 32-bit integer value; other types count as missing.
bool ReadValue(HKEY key, const std::string& name, bool& isInteger, std::string& text,
               uint32_t& number)
{
    DWORD type = 0;
    std::string data;
    if (!TOmRegistryKey::ReadData(key, name, type, data) ||
        !TOmRegistryKey::DataAsText(type, data.data(), data.size(), text, &number))
        return false;
    isInteger = type == REG_DWORD;
    return true;
}

}  // namespace

TOmConfigKey::TOmConfigKey(const TOmConfigKey& other) : FNode(other.FNode)
{
    if (FNode)
        ++FNode->refs;
}

TOmConfigKey::TOmConfigKey(TOmConfigKey&& other) noexcept
    : FNode(std::exchange(other.FNode, nullptr)) {}

// With the parameter taken by value the swap is enough: the old node leaves with the parameter,
// whose destructor drops the reference. Self-assignment works the same way.
TOmConfigKey& TOmConfigKey::operator=(TOmConfigKey other) noexcept
{
    std::swap(FNode, other.FNode);
    return *this;
}

TOmConfigKey::~TOmConfigKey()
{
    if (FNode && --FNode->refs == 0)
        delete FNode;
}

TOmConfigKey TOmConfigKey::OpenSubKey(const std::string& name, bool create) const
{
    if (!FNode)
        return {};
    HKEY key{};
    LONG error = create ? RegCreateKeyExA(FNode->key, name.c_str(), 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                          &key, nullptr)
                        : RegOpenKeyExA(FNode->key, name.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (error != ERROR_SUCCESS)
        return {};
    return TOmConfigKey(new TNode(key, true));
}

bool TOmConfigKey::GetString(const std::string& name, std::string& value) const
{
    bool isInteger = false;
    std::string text;
    uint32_t number = 0;
    if (!FNode || !ReadValue(FNode->key, name, isInteger, text, number))
        return false;
    value = std::move(text);
    return true;
}

bool TOmConfigKey::GetInteger(const std::string& name, uint32_t& value) const
{
    bool isInteger = false;
    std::string text;
    uint32_t number = 0;
    if (!FNode || !ReadValue(FNode->key, name, isInteger, text, number))
        return false;
    if (!isInteger) {
        // strtoull would skip leading spaces and accept a sign, turning -1 into a huge number, so
        // the first character must be a digit. Parsing stops at the first other character: 12abc
        // gives 12, while 4294967296 exceeds 32 bits and fails.
        if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
            return false;
        errno = 0;
        const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == ERANGE || parsed > UINT32_MAX)
            return false;
        number = static_cast<uint32_t>(parsed);
    }
    value = number;
    return true;
}

bool TOmConfigKey::SetString(const std::string& name, const std::string& value)
{
    // The stored size counts the terminating NUL: abc is written as 4 bytes.
    return FNode && RegSetValueExA(FNode->key, name.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool TOmConfigKey::SetInteger(const std::string& name, uint32_t value)
{
    // REG_DWORD data is little-endian, so the lowest byte goes first: 258 becomes 02 01 00 00.
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                          static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return FNode &&
           RegSetValueExA(FNode->key, name.c_str(), 0, REG_DWORD, data, 4) == ERROR_SUCCESS;
}

bool TOmConfigKey::RemoveSubKey(const std::string& name, bool recursive)
{
    if (!FNode)
        return false;
    return (recursive ? RegDeleteTreeA(FNode->key, name.c_str())
                      : RegDeleteKeyA(FNode->key, name.c_str())) == ERROR_SUCCESS;
}

bool TOmConfigKey::RemoveValue(const std::string& name)
{
    return FNode && RegDeleteValueA(FNode->key, name.c_str()) == ERROR_SUCCESS;
}

bool TOmConfigKey::EnumerateValues(int index, std::string& name, bool& isInteger) const
{
    DWORD type = 0;
    std::string found;
    // A negative index would turn into a huge DWORD. False can mean a value of another type at
    // this index as well as the end; name then stays as it was.
    if (!FNode || index < 0 || !EnumName(FNode->key, index, false, found, type) ||
        !IsTextual(type))
        return false;
    name = std::move(found);
    isInteger = type == REG_DWORD;
    return true;
}

bool TOmConfigKey::EnumerateSubKeys(int index, std::string& name) const
{
    DWORD type = 0;
    return FNode && index >= 0 && EnumName(FNode->key, index, true, name, type);
}

bool TOmConfigKey::Equals(const TOmConfigKey& other) const
{
    if (!FNode || !other.FNode)
        return false;
    // Same number of string and integer values, each found with the same text.
    std::string name, mine, theirs;
    DWORD type = 0;
    int values = 0;
    for (DWORD i = 0; EnumName(FNode->key, i, false, name, type); ++i) {
        if (!IsTextual(type))
            continue;
        ++values;
        if (!GetString(name, mine) || !other.GetString(name, theirs) || mine != theirs)
            return false;
    }
    // Counts back down over the other key. Each value here was already found there, so zero means
    // that neither side has more: 3 here and 4 there leaves -1.
    for (DWORD i = 0; EnumName(other.FNode->key, i, false, name, type); ++i)
        values -= IsTextual(type);
    if (values != 0)
        return false;
    // Same number of sub-keys, each equal to the one of the same name.
    DWORD subKeys = 0;
    for (; EnumName(FNode->key, subKeys, true, name, type); ++subKeys) {
        const TOmConfigKey theirs = other.OpenSubKey(name);
        if (!theirs.IsOpen() || !OpenSubKey(name).Equals(theirs))
            return false;
    }
    // subKeys is now the number of sub-keys here, so a name at that index in the other key means
    // it has more.
    return !EnumName(other.FNode->key, subKeys, true, name, type);
}

TOmRegistryConfigSource::TOmRegistryConfigSource(HKEY root) : FRoot(root) {}

TOmConfigKey TOmRegistryConfigSource::GetRootKey()
{
    // call_once keeps threads that arrive together from building two nodes; the node does not own
    // the root and so never closes it.
    std::call_once(FOnce, [this] { FRootKey = TOmConfigKey(new TOmConfigKey::TNode(FRoot, false)); });
    return FRootKey;
}
