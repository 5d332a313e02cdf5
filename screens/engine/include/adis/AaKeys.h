// Key names as the client and the key group send them, and their translation
// into the type and code bytes that end an accept. The name tables are fixed;
// the key table holds the overrides that the configuration file sets.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The type byte of an exit key.
enum TAaAdisReturnKeyTag : char {
    kKeyTypeNormal = '0',        // "Enter", or an unrecognised key
    kKeyTypeUserFunction = '1',  // code: the user-function key number
    kKeyTypeAdis = '2',          // code: the ADIS key number
    kKeyTypeData = '3',          // code: the name's first character
};

inline bool AaIsKeyType(char type) { return type >= kKeyTypeNormal && type <= kKeyTypeData; }

// "Unknown" outside the tables.
const char* UserFunctionKeyName(int32_t number);
const char* AdisKeyName(int32_t number);
std::string DataKeyName(int32_t code);
// The first number whose name matches exactly, else -1.
int32_t UserFunctionKeyNumber(const std::string& name);
int32_t AdisKeyNumber(const std::string& name);

class TAaKeyTable {
public:
    // A later override of the same name replaces the earlier one.
    void SetCode(const std::string& name, int32_t code) { m_codes[name] = code; }
    // -1 for a name that is no ADIS key name, else its override or its number.
    int32_t AdisKeyCode(const std::string& name) const;
    // Always writes the type and the code (the low 8 bits of the number).
    void Resolve(const std::string& name, char& type, uint8_t& code) const;

private:
    // Its override when there is one, else `number`.
    int32_t Override(const std::string& name, int32_t number) const;

    std::map<std::string, int32_t> m_codes;
};
