// What the SCREEN SECTION front end's parts share.
#pragma once

#include <string>
#include <string_view>

#include "OppAdisProcessor.h"

namespace opp::adis {

constexpr int kIndent = 7;

inline std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// BLANK LINE or ERASE EOL: a blank text of the entry's own blanks its line
// before the item is written.
inline bool BlanksLine(const OppScreenEntry& entry) {
    return entry.value && (entry.attributes.blankLine.value_or(false) || entry.attributes.eraseEol.value_or(false));
}

inline std::string BlankHandleName(const OppScreenEntry& entry) { return entry.value->GetHandleName() + "-blank"; }

}  // namespace opp::adis
