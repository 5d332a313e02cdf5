/*
 * Owns one Windows registry key handle: construction opens or creates the key, and the destructor
 * closes it. When no handle could be had, reads and writes through the object return false instead
 * of throwing. ReadData and DataAsText work only on their arguments, so they need no open object.
 */
#include "om/RegistryKey.h"

#include "om/Exceptions.h"

#include <cstdio>
#include <cstring>
#include <vector>

TOmRegistryKey::TOmRegistryKey(HKEY root, const std::string& path, TMode mode)
{
    // MaxPath leaves out the terminator, so FPath needs MaxPath + 1 bytes for the copy below.
    if (path.size() > MaxPath)
        return;
    std::memcpy(FPath, path.c_str(), path.size() + 1);
    // This mode neither creates the key nor throws; a missing key just leaves the object without a
    // handle.
    if (mode == QueryOnly) {
        HKEY key{};
        if (RegOpenKeyExA(root, FPath, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS)
            FHandle = key;
        return;
    }
    // OpenKey throws on every failure, not just a missing key, so creation is tried after a
    // refused access too. CreateKey reports failure as a null handle, so no EExLogic leaves here.
    try {
        FHandle = OpenKey(root, FPath);
    } catch (const EExLogic&) {
        FHandle = CreateKey(root, FPath);
    }
}

TOmRegistryKey::~TOmRegistryKey()
{
    if (FHandle)
        RegCloseKey(FHandle);
}

HKEY TOmRegistryKey::OpenKey(HKEY root, const std::string& path)
{
    HKEY key{};
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS)
        return key;
    // Without full rights the key may still be readable; SetValue on such a handle then returns
    // false. The error reported is this second attempt's.
    const LONG error = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
    if (error == ERROR_SUCCESS)
        return key;
    char text[600];
    std::snprintf(text, sizeof text, "Unable to open registry key (error:%d): %s",
                  static_cast<int>(error), path.c_str());
    throw EExLogic(text);
}

HKEY TOmRegistryKey::CreateKey(HKEY root, const std::string& path)
{
    HKEY key{};
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return {};
    return key;
}

bool TOmRegistryKey::QueryValue(const std::string& name, void* buffer, DWORD size, DWORD* type,
                                DWORD* length) const
{
    if (!FHandle)
        return false;
    // In: the buffer's capacity; out: the bytes stored. If the value doesn't fit, the result is
    // false and *length stays untouched.
    DWORD copied = size;
    if (RegQueryValueExA(FHandle, name.c_str(), nullptr, type, static_cast<BYTE*>(buffer),
                         &copied) != ERROR_SUCCESS)
        return false;
    if (length)
        *length = copied;
    return true;
}

bool TOmRegistryKey::SetValue(const std::string& name, const std::string& text)
{
    if (!FHandle)
        return false;
    // The size includes the terminator: "abc" is stored as 4 bytes.
    return RegSetValueExA(FHandle, name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool TOmRegistryKey::ReadString(const std::string& name, std::string& out) const
{
    DWORD type = 0;
    std::string data;
    if (!FHandle || !ReadData(FHandle, name, type, data))
        return false;
    // Registry strings may lack a terminator, so the scan is bounded by the data's size.
    out.assign(data.c_str(), ::strnlen(data.data(), data.size()));
    return true;
}

bool TOmRegistryKey::ReadData(HKEY key, const std::string& name, DWORD& type, std::string& data)
{
    char small[1024];
    DWORD size = sizeof small;
    LONG error = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(small), &size);
    if (error == ERROR_SUCCESS) {
        data.assign(small, size);
        return true;
    }
    // ERROR_MORE_DATA has set size to the bytes needed, which sizes the second query; a value that
    // grows in between fails it.
    if (error != ERROR_MORE_DATA)
        return false;
    std::vector<char> large(size);
    error = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(large.data()), &size);
    if (error != ERROR_SUCCESS)
        return false;
    data.assign(large.data(), size);
    return true;
}

bool TOmRegistryKey::DataAsText(DWORD type, const char* data, size_t length, std::string& text,
                                uint32_t* number)
{
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        text.assign(data, ::strnlen(data, length));
        return true;
    }
    if (type != REG_DWORD || length != 4)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    // Little-endian: bytes 01 02 00 00 give 1 + 512 = 513. The cast keeps a top byte of 0x80 or
    // more out of int's sign bit.
    const uint32_t value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    text = std::to_string(value);
    if (number)
        *number = value;
    return true;
}
