#include "CobcShim.h"

#include <sstream>

namespace ombrel::cobc {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t FindNoCase(const std::string& text, std::string_view what, std::size_t from = 0) {
    for (std::size_t at = from; at + what.size() <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < what.size() && Lower(text[at + k]) == what[k]) ++k;
        if (k == what.size()) return at;
    }
    return std::string::npos;
}

// Replaces every `what` (lower case, matched in any case) that `fits` accepts.
template <typename Fits>
void ReplaceAll(std::string& line, std::string_view what, std::string_view by, Fits fits) {
    for (std::size_t at = FindNoCase(line, what); at != std::string::npos; at = FindNoCase(line, what, at)) {
        if (!fits(at + what.size())) {
            ++at;
            continue;
        }
        line.replace(at, what.size(), by);
        at += by.size();
    }
}

// "<level> <name> handle." with nothing but blanks after it.
bool IsHandleEntry(const std::string& line, std::size_t& handleAt) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line[at] < '0' || line[at] > '9') return false;
    at = line.find(' ', at);
    if (at == std::string::npos || (at = line.find_first_not_of(' ', at)) == std::string::npos) return false;
    at = line.find(' ', at);
    if (at == std::string::npos || (at = line.find_first_not_of(' ', at)) == std::string::npos) return false;
    if (FindNoCase(line, "handle.", at) != at) return false;
    if (line.find_first_not_of(' ', at + 7) != std::string::npos) return false;
    handleAt = at;
    return true;
}

}  // namespace

std::string ApplyDialectShim(std::string_view program) {
    static const std::string kTypedef = "       77 handle       object reference is typedef.";
    static const std::string kInitialize = "       oa-initialize section.";
    // The run time's own screen would draw into the program's log and wait
    // for a key there: with no terminal type it fails at its first use and
    // says why. Each rewrite keeps the lines where they are, so that line
    // numbers in cobc's messages stay true.
    static const std::string kNoTerminal =
        "       01 oa-no-term pic x(32) value 'a served program has no terminal'.";
    std::istringstream in{std::string(program)};
    std::string out, line;
    while (std::getline(in, line)) {
        if (line == kTypedef) line = kNoTerminal;
        else if (line == kInitialize) line += " set environment 'TERM' to oa-no-term";
        ReplaceAll(line, "usage object reference", "usage pointer", [](std::size_t) { return true; });
        if (std::size_t at; IsHandleEntry(line, at)) line.replace(at, 6, "usage pointer");
        ReplaceAll(line, "usage handle", "usage pointer", [&line](std::size_t end) {
            return end == line.size() || line[end] == ' ' || line[end] == '.';
        });
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace ombrel::cobc
