// Reference-counted registry key handles and the configuration source over
// the registry.
#pragma once

#include <compat/registry.h>

#include <cstdint>
#include <mutex>
#include <string>

// A handle of one registry key; copies share the key, which is closed when
// the last handle lets go. Every operation on an empty handle, and on a key
// or value that does not exist, answers false (or an empty handle); none
// throws. Values other than strings and 32-bit integers count as missing.
class TOmConfigKey {
public:
    TOmConfigKey() = default;
    TOmConfigKey(const TOmConfigKey& other);
    TOmConfigKey(TOmConfigKey&& other) noexcept;
    TOmConfigKey& operator=(TOmConfigKey other) noexcept;
    ~TOmConfigKey();

    TOmConfigKey OpenSubKey(const std::string& name, bool create = false) const;

    // A string value, or an integer value as decimal text.
    bool GetString(const std::string& name, std::string& value) const;
    // An integer value, or a string value that begins with a decimal number
    // that fits in 32 bits.
    bool GetInteger(const std::string& name, uint32_t& value) const;
    bool SetString(const std::string& name, const std::string& value);
    bool SetInteger(const std::string& name, uint32_t value);

    bool RemoveSubKey(const std::string& name, bool recursive);
    bool RemoveValue(const std::string& name);

    // The name of the value at `index` when it is a string or integer value.
    bool EnumerateValues(int index, std::string& name, bool& isInteger) const;
    bool EnumerateSubKeys(int index, std::string& name) const;

    bool IsOpen() const { return FNode != nullptr; }
    // Same values with equal texts and, recursively, equal sub-keys of the same names.
    bool Equals(const TOmConfigKey& other) const;

private:
    struct TNode;
    explicit TOmConfigKey(TNode* node) : FNode(node) {}
    friend class TOmRegistryConfigSource;

    TNode* FNode = nullptr;
};

// The configuration source on one root key; its root handle is made on first use.
class TOmRegistryConfigSource {
public:
    explicit TOmRegistryConfigSource(HKEY root);
    TOmRegistryConfigSource(const TOmRegistryConfigSource&) = delete;
    TOmRegistryConfigSource& operator=(const TOmRegistryConfigSource&) = delete;

    TOmConfigKey GetRootKey();

private:
    HKEY FRoot;
    std::once_flag FOnce;
    TOmConfigKey FRootKey;
};
