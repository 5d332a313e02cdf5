// One open registry key for the length of a scope.
#pragma once

#include <compat/registry.h>

#include <cstdint>
#include <string>

class TOmRegistryKey {
public:
    enum TMode {
        // Opens with all access, else read access; creates the key when both fail.
        OpenOrCreate,
        // Opens with the right to query values alone; never creates the key.
        QueryOnly,
    };

    // Longest key path kept (the field holds it and a terminator).
    static constexpr size_t MaxPath = 511;

    // Never throws. The handle is null when the key can be neither opened nor
    // created, and for a path longer than MaxPath characters (refused, never cut).
    TOmRegistryKey(HKEY root, const std::string& path, TMode mode = OpenOrCreate);
    ~TOmRegistryKey();
    TOmRegistryKey(const TOmRegistryKey&) = delete;
    TOmRegistryKey& operator=(const TOmRegistryKey&) = delete;

    // Opens with all access, else read access; throws EExLogic
    // "Unable to open registry key (error:%d): %s" when both fail.
    static HKEY OpenKey(HKEY root, const std::string& path);
    // Creates the key or opens it when it exists; null on failure.
    static HKEY CreateKey(HKEY root, const std::string& path);

    // Reads the value's data into the caller's buffer; no terminator is added.
    // Optionally reports the value's type and the number of bytes copied.
    bool QueryValue(const std::string& name, void* buffer, DWORD size,
                    DWORD* type = nullptr, DWORD* length = nullptr) const;
    // Writes the text as a string value (its length counted with the terminator).
    bool SetValue(const std::string& name, const std::string& text);
    // The value's data up to its first NUL; `out` is left alone on failure.
    bool ReadString(const std::string& name, std::string& out) const;

    HKEY GetHandle() const { return FHandle; }
    const char* GetPath() const { return FPath; }

    // Reads a value of any size: a 1024-byte buffer first, then one of the
    // size the registry reports. `data` holds exactly the value's bytes.
    static bool ReadData(HKEY key, const std::string& name, DWORD& type, std::string& data);
    // Value data as text: a string up to its first NUL, a 32-bit integer as
    // decimal (then also in `number`); false for every other type.
    static bool DataAsText(DWORD type, const char* data, size_t length, std::string& text,
                           uint32_t* number = nullptr);

private:
    HKEY FHandle{};
    char FPath[MaxPath + 1] = {};
};
