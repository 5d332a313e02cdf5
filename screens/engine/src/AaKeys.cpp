// The key-name tables and the key table's translation of a name.
#include "adis/AaKeys.h"

#include "adis/AaLog.h"

#include <array>
#include <iterator>

namespace {

// Looks keys up in two fixed tables, where a key's number is its position, and resolves a key name
// to a type and a code. Resolve tries Enter first, then the user function keys, then the ADIS
// keys, and takes whatever is left as a data key by its first byte. Numbers found in the tables
// pass through Override, so an entry in m_codes can replace them. A result of -1 means that there
// is no number.
const char kUnknown[] = "Unknown";

// The position is the number, so entries must keep their places. The eight unknown fillers take 57
// to 64 and put Alt+A at 65, the ASCII code of A, and Alt+Z at 90.
constexpr std::array<const char*, 99> kUserFunctionKeys = {
    "Escape",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    "Shift+F1", "Shift+F2", "Shift+F3", "Shift+F4", "Shift+F5",
    "Shift+F6", "Shift+F7", "Shift+F8", "Shift+F9", "Shift+F10",
    "Ctrl+F1", "Ctrl+F2", "Ctrl+F3", "Ctrl+F4", "Ctrl+F5",
    "Ctrl+F6", "Ctrl+F7", "Ctrl+F8", "Ctrl+F9", "Ctrl+F10",
    "Alt+F1", "Alt+F2", "Alt+F3", "Alt+F4", "Alt+F5",
    "Alt+F6", "Alt+F7", "Alt+F8", "Alt+F9", "Alt+F10",
    "Alt+1", "Alt+2", "Alt+3", "Alt+4", "Alt+5", "Alt+6", "Alt+7", "Alt+8", "Alt+9", "Alt+0",
    "Alt+-", "Alt+=",
    "PGUP", "PGDN", "Ctrl+PGUP", "Ctrl+PGDN",
    kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
    "Alt+A", "Alt+B", "Alt+C", "Alt+D", "Alt+E", "Alt+F", "Alt+G", "Alt+H", "Alt+I",
    "Alt+J", "Alt+K", "Alt+L", "Alt+M", "Alt+N", "Alt+O", "Alt+P", "Alt+Q", "Alt+R",
    "Alt+S", "Alt+T", "Alt+U", "Alt+V", "Alt+W", "Alt+X", "Alt+Y", "Alt+Z",
    "F11", "F12", "Shift+F11", "Shift+F12", "Ctrl+F11", "Ctrl+F12", "Alt+F11", "Alt+F12",
};

constexpr std::array<const char*, 28> kAdisKeys = {
    "TerminateAccept", "TerminateProgram", "Enter", "CursorLeft", "CursorRight", "CursorUp", "CursorDown",
    "Home", "Tab", "Shift+Tab", "End", "NextField", "PrevField", "ChangeCase", "Erase", "Retype", "Insert",
    "Delete", "Restore", "ClearEOF", "ClearField", "ClearEOS", "ClearScreen", "InsertMode", "ReplaceMode",
    "ResetField", "StartOfField", "MoveMouse",
};

template <std::size_t N>
const char* NameAt(const std::array<const char*, N>& table, int32_t number)
{
    // A number outside the table, negative ones included, gives "Unknown", so the result is never
    // null.
    return number >= 0 && static_cast<std::size_t>(number) < N ? table[static_cast<std::size_t>(number)] : kUnknown;
}

template <std::size_t N>
int32_t NumberOf(const std::array<const char*, N>& table, const std::string& name)
{
    // The match is exact and case-sensitive: "F1" gives 1, "f1" gives -1.
    for (std::size_t i = 0; i < N; ++i)
        if (name == table[i])
            return static_cast<int32_t>(i);
    return -1;
}

// A key that the client reports as unrecognised starts with this byte.
constexpr unsigned char kUnrecognisedMark = 0xFF;

} // namespace

const char* UserFunctionKeyName(int32_t number) { return NameAt(kUserFunctionKeys, number); }
const char* AdisKeyName(int32_t number) { return NameAt(kAdisKeys, number); }
int32_t UserFunctionKeyNumber(const std::string& name) { return NumberOf(kUserFunctionKeys, name); }
int32_t AdisKeyNumber(const std::string& name) { return NumberOf(kAdisKeys, name); }

std::string DataKeyName(int32_t code)
{
    return code >= 32 && code <= 255 ? std::string(1, static_cast<char>(code)) : std::string(kUnknown);
}

int32_t TAaKeyTable::Override(const std::string& name, int32_t number) const
{
    const auto it = m_codes.find(name);
    return it == m_codes.end() ? number : it->second;
}

int32_t TAaKeyTable::AdisKeyCode(const std::string& name) const
{
    const int32_t number = AdisKeyNumber(name);
    // A name missing from the table is not looked up in m_codes, so an override can change an ADIS
    // key but not add one.
    return number == -1 ? -1 : Override(name, number);
}

void TAaKeyTable::Resolve(const std::string& name, char& type, uint8_t& code) const
{
    // Enter is also number 2 in the ADIS table. Tested first, it becomes a normal key with code 0
    // and no override applies to it.
    if (name == "Enter") {
        type = kKeyTypeNormal;
        code = 0;
        return;
    }
    // An override of -1 lets the name fall through to the next rule.
    if (const int32_t number = UserFunctionKeyNumber(name); number != -1) {
        if (const int32_t result = Override(name, number); result != -1) {
            type = kKeyTypeUserFunction;
            // Only the low eight bits are kept: an override of 300 gives code 44.
            code = static_cast<uint8_t>(result);
            return;
        }
    }
    if (const int32_t result = AdisKeyCode(name); result != -1) {
        type = kKeyTypeAdis;
        code = static_cast<uint8_t>(result);
        return;
    }
    // Only the first byte counts: "abc" gives 97, and an empty name gives 0, the terminating zero.
    const auto first = static_cast<unsigned char>(name.c_str()[0]);
    if (first == kUnrecognisedMark) {
        AaLog("Unrecognized key: '%s'\n", name.c_str());
        type = kKeyTypeNormal;
        code = 0;
        return;
    }
    type = kKeyTypeData;
    code = first;
}
