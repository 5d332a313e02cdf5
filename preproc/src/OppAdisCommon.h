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

// BLANK LINE or ERASE EOL: the entry, with or without an item, erases its
// line, or the line from its column on, before its item is written.
inline bool BlanksLine(const OppScreenEntry& entry) {
    return entry.attributes.blankLine.value_or(false) || entry.attributes.eraseEol.value_or(false);
}

// A warning at the line of the statement's word `word`.
inline OppSourceLine WarningAt(const OppStatement& st, std::size_t word, std::string_view text) {
    OppSourceLine line = MakeErrorLine(text, kIndent, kKindWarning);
    line.SetExtraWord(st.WordExtra(word));
    return line;
}

inline std::string BlankHandleName(const OppScreenEntry& entry) {
    return "oa-blank-" + std::to_string(entry.number);
}

// ERASE EOS: the entry, with or without an item, erases from its place to
// the end of the screen before its item is written.
inline bool ErasesToScreenEnd(const OppScreenEntry& entry) { return entry.attributes.eraseEos.value_or(false); }

inline std::string EraseHandleName(const OppScreenEntry& entry) { return "oa-erase-" + std::to_string(entry.number); }

}  // namespace opp::adis
