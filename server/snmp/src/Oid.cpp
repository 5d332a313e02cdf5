/*
 * Turns an OID written as text into its sub-identifiers. The first function reduces labelled or
 * spaced notation to dotted digits, and the second, which accepts nothing but that dotted form,
 * converts and range-checks it.
 */
#include "om/SnmpAgent.h"

#include <cctype>
#include <limits>

std::string OmNormaliseOid(std::string_view text)
{
    std::string dotted;
    bool tokenStart = true;
    bool skipping = false;
    // Once a token shows a non-digit, the rest of it is skipped: "iso(1) org(3)" gives "1.3".
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '.') {
            tokenStart = true;
            skipping = false;
        } else if (skipping) {
        } else if (c >= '0' && c <= '9') {
            if (tokenStart && !dotted.empty())
                dotted += '.';
            dotted += c;
            tokenStart = false;
        } else {
            skipping = true;
        }
    }
    return dotted;
}

bool OmParseOid(const std::string& dotted, std::vector<uint32_t>& subIdentifiers)
{
    subIdentifiers.clear();
    uint64_t value = 0;
    bool inNumber = false;
    // The extra turn at the end closes the last number; a leading, trailing or doubled dot fails.
    for (size_t i = 0; i <= dotted.size(); ++i) {
        if (i == dotted.size() || dotted[i] == '.') {
            if (!inNumber)
                return false;
            subIdentifiers.push_back(static_cast<uint32_t>(value));
            value = 0;
            inNumber = false;
        } else if (dotted[i] >= '0' && dotted[i] <= '9') {
            value = value * 10 + (dotted[i] - '0');
            // Checked after each digit, so the 64-bit value cannot overflow: 4294967296 is
            // refused.
            if (value > std::numeric_limits<uint32_t>::max())
                return false;
            inNumber = true;
        } else {
            return false;
        }
    }
    return subIdentifiers.size() >= 2;
}
