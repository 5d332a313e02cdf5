/*
 * Replaces variable references in text by values from a variable source, of which the process
 * environment is one. Two notations are handled: %NAME%, where an unknown name stays in the text
 * as written, and $NAME or ${NAME} with backslash escapes, where an unknown name becomes nothing.
 * Inserted values are not scanned again, so a value that holds a reference is copied as it is.
 */
#include "om/Expansion.h"

#include <cctype>
#include <cstdlib>

std::string TOmVariableSource::GetValue(const std::string& name)
{
    std::string value;
    // A failed Get may have left something in value, and callers are to see an unknown name as
    // empty.
    if (!Get(value, name))
        value.clear();
    return value;
}

bool TOmEnvironmentVariables::Get(std::string& value, const std::string& name)
{
    const char* found = std::getenv(name.c_str());
    if (!found)
        return false;
    value = found;
    return true;
}

bool TOmEnvironmentVariables::Set(const std::string& name, const std::string& value)
{
    // setenv copies both texts; putenv would keep a pointer to ours.
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

TOmVariableSourceRef OmCreateEnvironmentVariables()
{
    return TOmVariableSourceRef(new TOmEnvironmentVariables);
}

int OmExpandVariablesFrom(std::string& out, const std::string& text, TOmVariableSource& source)
{
    // Clearing out would destroy the input when both are the same string, so the work is done from
    // a copy.
    if (&out == &text) {
        const std::string copy = text;
        return OmExpandVariablesFrom(out, copy, source);
    }
    out.clear();
    int count = 0;
    std::string value;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('%', pos);
        if (open == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(text, open, std::string::npos);
            break;
        }
        if (source.Get(value, text.substr(open + 1, close - open - 1))) {
            out += value;
            ++count;
            pos = close + 1;
        } else {
            // The closing sign is looked at again as a possible opening one.
            out.append(text, open, close - open);
            // With only B known, "%A%B%" first copies "%A", then reads "%B%" from the second sign
            // and replaces it; the count is 1.
            pos = close;
        }
    }
    return count;
}

std::string OmExpandVariablesFrom(const std::string& text, TOmVariableSource& source)
{
    std::string out;
    OmExpandVariablesFrom(out, text, source);
    return out;
}

std::string OmExpandVariables(const std::string& text)
{
    TOmEnvironmentVariables environment;
    return OmExpandVariablesFrom(text, environment);
}

void OmExpandVariablesInPlace(std::string& text)
{
    text = OmExpandVariables(text);
}

namespace {
bool IsNameChar(char c)
{
    // isalnum is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
}  // namespace

int OmExpandBraceVariables(std::string& out, const std::string& text, TOmVariableSource& source)
{
    if (&out == &text) {
        const std::string copy = text;
        return OmExpandBraceVariables(out, copy, source);
    }
    int count = 0;
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = text[i];
        // A backslash makes the next character literal, so "\$A" yields "$A"; one at the very end
        // is dropped.
        if (c == '\\') {
            if (i + 1 < size)
                out += text[i + 1];
            i += 2;
            continue;
        }
        if (c != '$') {
            out += c;
            ++i;
            continue;
        }
        // Only the dollar sign is consumed here, so a backslash after it still escapes its own
        // follower in the next round.
        if (i + 1 == size || text[i + 1] == '\\') {
            out += '$';
            ++i;
            continue;
        }
        std::size_t nameStart = i + 1;
        std::size_t nameEnd;
        std::size_t next;
        if (text[i + 1] == '{') {
            nameStart = i + 2;
            nameEnd = text.find('}', nameStart);
            // An unclosed brace fails the whole expansion: out is emptied and -1 returned, so
            // callers must tell that from a count.
            if (nameEnd == std::string::npos) {
                out.clear();
                return -1;
            }
            next = nameEnd + 1;
        } else if (IsNameChar(text[i + 1])) {
            nameEnd = nameStart;
            while (nameEnd < size && IsNameChar(text[nameEnd]))
                ++nameEnd;
            next = nameEnd;
        } else {
            // Any other character is a one-character name by itself: "$?x" looks up "?" and then
            // copies "x".
            nameEnd = nameStart + 1;
            next = nameEnd;
        }
        out += source.GetValue(text.substr(nameStart, nameEnd - nameStart));
        // Unknown names count too, unlike in the percent notation.
        ++count;
        i = next;
    }
    return count;
}

int OmExpandBraceVariables(std::string& out, const std::string& text)
{
    TOmEnvironmentVariables environment;
    return OmExpandBraceVariables(out, text, environment);
}
