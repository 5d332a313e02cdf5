/*
 * Turns .reg text into a tree of keys and values and writes such a tree back as text. Parse
 * decodes the text, splits it into lines and walks them once with a section state that decides
 * where a line goes: into the current key, into a list of verbatim lines, or nowhere after a
 * deletion header. Serialize emits the preamble, the four roots depth first, the orphans and the
 * trailing comments. Text data is held as UTF-8 in memory and as UTF-16LE in the hex form on
 * output, so the two converters at the end must stay exact inverses for byte strings.
 */
#include "tree.h"

#include <algorithm>
#include <iterator>
#include <cstdio>

namespace compat::registry::detail {

const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

// Folds ASCII letters and leaves bytes from 0x80 up as they are, so names that differ in the case
// of an accented letter are different names.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithHexDigit(std::string_view s) { return !s.empty() && HexDigit(s[0]) >= 0; }

// 1 to 8 hex digits.
bool ParseHex32(std::string_view s, uint32_t& out) {
    // The limit of eight digits is what keeps the shift below from losing bits. On failure out may
    // already hold part of the number, so callers must look at the result first.
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

bool IsStringType(uint32_t type) { return type == 1 || type == 2 || type == 7; }

// Picks the shortest form by range, for example 0x20AC gives E2 82 AC. Surrogates are not refused:
// Utf16leToUtf8 relies on getting three bytes for a lone one.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Low byte first. The unit must not exceed 0xFFFF, so larger code points have to be split into a
// surrogate pair before they get here.
void AppendUnit(std::string& out, uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0 when ill-formed.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // C0 and C1 are not accepted as lead bytes because they could only start overlong forms of
        // ASCII. For the longer sequences min does that job after decoding.
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (t & 0x3F);
    }
    // E0 82 80 decodes to 0x80, below its minimum of 0x800, and is refused as overlong. Surrogates
    // must be refused too: if ED B2 80 were taken as U+DC80, it would go out as the escape for a
    // single byte 80 and come back as one byte instead of three.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// ---- reading ----

struct Parser {
    // Both members are references, so the file name and the error list must outlive the parser.
    const std::string& file;
    std::vector<std::string>& errors;
    // Tells whether hex data of the text types is UTF-16LE. Parse sets it from the header, and it
    // stays true when the header is missing.
    bool unicode = true;

    void Error(size_t line, const std::string& what, std::string_view text) {
        std::string shown(text.substr(0, 80));
        if (text.size() > 80) shown += "...";
        errors.push_back(file + ":" + std::to_string(line) + ": " + what + ": " + shown);
    }
};

// "[root\a\b]" or "[-root\a\b]" without the brackets and the dash; the root index and components.
std::string ParseKeyPath(std::string_view inner, int& root, std::vector<std::string>& path) {
    size_t slash = inner.find('\\');
    std::string_view rootName = inner.substr(0, slash);
    root = -1;
    for (int r = 0; r < kRootCount; ++r)
        if (EqualNoCase(rootName, kRootNames[r])) root = r;
    if (root < 0) return "unknown root key";
    path.clear();
    if (slash == std::string_view::npos) return {};
    std::string_view rest = inner.substr(slash + 1);
    if (rest.empty()) return {};
    // One closing backslash is forgiven. A second one leaves an empty last component, which
    // CheckKeyName refuses.
    if (rest.back() == '\\') rest.remove_suffix(1);
    while (true) {
        size_t next = rest.find('\\');
        std::string_view name = rest.substr(0, next);
        std::string problem = CheckKeyName(name);
        if (!problem.empty()) return problem;
        path.emplace_back(name);
        // Tested after the push, so 512 components pass and the 513th fails. This also bounds the
        // recursion of AppendKey for a parsed tree.
        if (path.size() > kMaxDepth) return "key path deeper than 512 levels";
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
    }
    return {};
}

// A quoted text with the escapes \\ and \"; s starts at the opening quote.
// Answers the characters consumed, 0 with a problem.
size_t ParseQuoted(std::string_view s, std::string& out, std::string& problem) {
    out.clear();
    // Starts at 1 because the caller has already seen the opening quote. The count returned
    // includes both quotes, so even an empty text answers 2 and cannot be confused with the 0 for
    // failure.
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') return i + 1;
        if (c == '\\') {
            if (i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
                out += s[++i];
                continue;
            }
            problem = "unknown escape (only \\\\ and \\\" are known)";
            return 0;
        }
        out += c;
    }
    problem = "unterminated quoted text";
    return 0;
}

bool ParseHexBytes(std::string_view s, std::string& out) {
    out.clear();
    s = Trim(s);
    if (s.empty()) return true;
    // Drops a single closing comma, so "41,00," reads as two bytes. An empty item elsewhere, as in
    // "41,,00", still fails because ParseHex32 refuses empty text.
    if (s.back() == ',') s.remove_suffix(1);
    while (true) {
        size_t comma = s.find(',');
        std::string_view tok = Trim(s.substr(0, comma));
        uint32_t b;
        // The length test keeps each item within one byte; a single digit is enough, so "a" means
        // 0x0a.
        if (tok.size() > 2 || !ParseHex32(tok, b)) return false;
        out += static_cast<char>(b);
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

struct ParsedValue {
    std::string name;
    bool remove = false;
    Value value;
};

// Reads one joined, trimmed line that must not be empty and must start with '@' or a quote; Parse
// checks this before calling. Answers the problem, or an empty string on success. After a problem
// pv may be half filled and must not be used.
std::string ParseValueLine(std::string_view line, bool unicode, ParsedValue& pv) {
    std::string problem;
    if (line[0] == '@') {
        pv.name.clear();
        line.remove_prefix(1);
    } else {
        size_t used = ParseQuoted(line, pv.name, problem);
        if (!used) return problem;
        line.remove_prefix(used);
        problem = CheckValueName(pv.name);
        if (!problem.empty()) return problem;
    }
    line = Trim(line);
    if (line.empty() || line[0] != '=') return "'=' expected after the value name";
    std::string_view data = Trim(line.substr(1));
    Value& v = pv.value;
    v.name = pv.name;
    if (data == "-") {
        pv.remove = true;
    } else if (!data.empty() && data[0] == '"') {
        size_t used = ParseQuoted(data, v.data, problem);
        if (!used) return problem;
        if (!Trim(data.substr(used)).empty()) return "text after the closing quote";
        v.type = 1;
        // The quoted form leaves out the final NUL, but the stored data includes it: "ab" is kept
        // as three bytes. FitsQuoted and AppendValue count on that NUL being there.
        v.data += '\0';
    } else if (StartsWithNoCase(data, "dword:")) {
        uint32_t n;
        if (!ParseHex32(data.substr(6), n)) return "dword: wants 1 to 8 hexadecimal digits";
        v.type = 4;
        v.data.clear();
        // Stored low byte first, so dword:00000102 becomes 02 01 00 00. AppendValue reverses this.
        for (int i = 0; i < 4; ++i) v.data += static_cast<char>(n >> (8 * i) & 0xFF);
    } else if (StartsWithNoCase(data, "hex")) {
        std::string_view rest = data.substr(3);
        v.type = 3;
        if (!rest.empty() && rest[0] == '(') {
            // The type in parentheses is hexadecimal, so hex(b) is type 11. For "(2):" the closing
            // parenthesis is at 2 and the digits have length 2 - 1 = 1.
            size_t close = rest.find(')');
            if (close == std::string_view::npos || !ParseHex32(rest.substr(1, close - 1), v.type))
                return "hex(<type>) wants a hexadecimal type";
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest[0] != ':') return "':' expected after hex";
        if (!ParseHexBytes(rest.substr(1), v.data)) return "hex data wants comma-separated bytes";
        // REGEDIT4 data skips this step and is stored byte for byte. An odd length must be caught
        // before converting, since Utf16leToUtf8 ignores a final half unit.
        if (unicode && IsStringType(v.type)) {
            if (v.data.size() % 2) return "text data of odd length";
            v.data = Utf16leToUtf8(v.data);
        }
    } else {
        return "unknown value type";
    }
    return {};
}

// The lines are views into text, so its buffer must stay alive as long as they are used. A final
// newline adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Every CR before the LF belongs to the line end: a kept line must not
        // end in one, or its save would read back without it.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// ---- writing ----

void AppendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// Bytes as "xx,xx,..." wrapped below 80 columns with "\" continuations.
void AppendHex(std::string& out, std::string_view bytes, size_t column) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        column += 2;
        // A break comes only after a comma with more bytes to follow, so the next line starts with
        // a hex digit, which Parse needs in order to join it. A continuation line holds 25 bytes:
        // 2 + 25 * 3 = 77 is the first count above 76.
        if (i + 1 < bytes.size()) {
            out += ',';
            ++column;
            if (column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}

// A string that the quoted form holds exactly: one final NUL, no line breaks.
bool FitsQuoted(std::string_view data) {
    if (data.empty() || data.back() != '\0') return false;
    data.remove_suffix(1);
    // The explicit length 3 is needed because the set starts with a NUL, which would otherwise end
    // the literal at once. Text with one of these characters goes out in the hex form instead,
    // where it cannot break the line.
    return data.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

void AppendValue(std::string& out, const Value& v) {
    // Remembers where this line begins, so that AppendHex can count the name and the type prefix
    // towards the line width.
    size_t start = out.size();
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    if (v.type == 1 && FitsQuoted(v.data)) {
        // Leaves off the final NUL, which ParseValueLine adds again on reading.
        AppendQuoted(out, std::string_view(v.data).substr(0, v.data.size() - 1));
    } else if (v.type == 4 && v.data.size() == 4) {
        // Builds the number from the highest byte down, as the data is stored low byte first. Data
        // of type 4 with another length cannot be shown as a dword and falls through to hex(4).
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(v.data[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        out += buf;
    } else {
        if (v.type == 3) {
            out += "hex:";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
            out += buf;
        }
        // Serialize writes the Version 5.00 header, under which Parse expects UTF-16LE for these
        // types, so the conversion applies even to values that came from a REGEDIT4 file.
        AppendHex(out, IsStringType(v.type) ? Utf8ToUtf16le(v.data) : v.data, out.size() - start);
    }
    out += '\n';
}

// Lines kept from a load. An entry ending in "\\" (blanks after it count for nothing, as
// when reading) is followed by a blank line, so that it cannot join whatever comes next
// in the saved file.
void AppendVerbatim(std::string& out, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        const std::string_view end = Trim(entry);
        out += entry;
        out += !end.empty() && end.back() == '\\' ? "\n\n" : "\n";
    }
}

void AppendKey(std::string& out, const Key& key, const std::string& path, bool isRoot) {
    AppendVerbatim(out, key.comments);
    // A root gets a section only when it has something to put in it. Other keys get their header
    // even when empty, as otherwise an empty key would vanish on the next load.
    if (!isRoot || !key.values.empty() || !key.unparsed.empty()) {
        out += '[' + path + "]\n";
        for (const Value& v : key.values) {
            AppendVerbatim(out, v.comments);
            AppendValue(out, v);
        }
        AppendVerbatim(out, key.unparsed);
        out += '\n';
    }
    for (const Key& sub : key.subKeys) AppendKey(out, sub, path + '\\' + sub.name, false);
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Comparing byte lengths first is enough, because folding maps one byte to one byte.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

template <class T>
auto FindNamed(std::vector<T>& items, std::string_view n) {
    return std::find_if(items.begin(), items.end(), [&](const T& t) { return EqualNoCase(t.name, n); });
}

template <class T>
bool EraseNamed(std::vector<T>& items, std::string_view n) {
    auto it = FindNamed(items, n);
    if (it == items.end()) return false;
    // Erasing moves the later elements down, so pointers and references to them no longer refer to
    // the same items.
    items.erase(it);
    return true;
}

}  // namespace

Key* Key::FindSubKey(std::string_view n) {
    // The pointer leads into the vector and goes stale once sub-keys are added to or removed from
    // this key.
    auto it = FindNamed(subKeys, n);
    return it == subKeys.end() ? nullptr : &*it;
}

Value* Key::FindValue(std::string_view n) {
    auto it = FindNamed(values, n);
    return it == values.end() ? nullptr : &*it;
}

Value& Key::ValueFor(std::string_view n) {
    if (Value* v = FindValue(n)) return *v;
    // A new value starts with type 0 and no data; the caller fills in both. The push may move the
    // other values, so references obtained earlier must not be kept across it.
    values.push_back(Value{std::string(n), 0, {}, {}});
    return values.back();
}

Key& Key::SubKeyFor(std::string_view n) {
    // An existing key keeps the spelling it was first given, even when n differs in case.
    if (Key* k = FindSubKey(n)) return *k;
    subKeys.push_back(Key{std::string(n), {}, {}, {}, {}});
    return subKeys.back();
}

bool Key::EraseSubKey(std::string_view n) { return EraseNamed(subKeys, n); }

bool Key::EraseValue(std::string_view n) { return EraseNamed(values, n); }

Tree::Tree() {
    for (int r = 0; r < kRootCount; ++r) roots[r].name = kRootNames[r];
}

Key* Tree::Walk(int root, const std::vector<std::string>& path) {
    // The index must lie in 0..kRootCount - 1 and is not checked here. An empty path answers the
    // root itself, and a missing component ends the walk with null without creating anything.
    Key* k = &roots[root];
    for (const std::string& name : path)
        if (!(k = k->FindSubKey(name))) return nullptr;
    return k;
}

std::string CheckKeyName(std::string_view name) {
    if (name.empty()) return "empty key name";
    if (name == "." || name == "..") return "key name \".\" or \"..\"";
    if (name.size() > kMaxKeyName) return "key name longer than 255 characters";
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return "control character in a key name";
    return {};
}

std::string CheckValueName(std::string_view name) {
    // Unlike a key name, an empty name is accepted: it stands for the default value, written as
    // '@'.
    if (name.size() > kMaxValueName) return "value name longer than 16383 characters";
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return "control character in a value name";
    return {};
}

Tree Parse(std::string_view text, const std::string& fileName, std::vector<std::string>& errors) {
    // Owns the converted text that the line views point into, so it has to live until parsing
    // ends.
    std::string decoded;
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
        // The mask drops an odd last byte: 5 bytes after the mark are cut to 4.
        decoded = Utf16leToUtf8(text.substr(2, (text.size() - 2) & ~size_t(1)));
        text = decoded;
    } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    Parser p{fileName, errors};
    Tree tree;
    std::vector<std::string_view> lines = SplitLines(text);

    // Preamble lasts until the first key header, Deleted follows a "[-...]" header and Orphan
    // follows a header that could not be read. The pointer current may be used only in InKey.
    enum class Where { Preamble, InKey, Deleted, Orphan } where = Where::Preamble;
    Key* current = nullptr;
    // Comment lines wait for the entry they stand before, which keeps them.
    std::vector<std::string> comments;
    auto attach = [&](std::vector<std::string>& to) {
        to.insert(to.end(), std::make_move_iterator(comments.begin()), std::make_move_iterator(comments.end()));
        comments.clear();
    };
    // Keeps lines first..last as one entry, to be written back as they stand.
    auto keep = [&](size_t first, size_t last) {
        // Waiting comments go in first, so they stay ahead of the entry they belong to. In Deleted
        // no branch applies: the lines are dropped, while the comments keep waiting for a later
        // entry or the end of the file.
        if (where == Where::InKey)
            attach(current->unparsed);
        else if (where == Where::Preamble)
            attach(tree.preamble);
        else if (where == Where::Orphan)
            attach(tree.orphans);
        std::string s(lines[first]);
        for (size_t k = first + 1; k <= last; ++k) (s += '\n') += lines[k];
        if (where == Where::InKey)
            current->unparsed.push_back(std::move(s));
        else if (where == Where::Preamble)
            tree.preamble.push_back(std::move(s));
        else if (where == Where::Orphan)
            tree.orphans.push_back(std::move(s));
    };

    size_t i = 0;
    while (i < lines.size() && Trim(lines[i]).empty()) ++i;
    if (i < lines.size()) {
        std::string_view first = Trim(lines[i]);
        if (first == kHeader5 || first == kHeader4) {
            p.unicode = first == kHeader5;
            ++i;
        } else {
            // Reported but not fatal: i is not advanced, so the same line is read again below as
            // an ordinary one.
            p.Error(i + 1, "missing header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"",
                    first);
        }
    }
    for (; i < lines.size(); ++i) {
        size_t lineNo = i + 1;
        std::string_view line = Trim(lines[i]);
        if (line.empty()) continue;
        if (line[0] == ';') {
            comments.emplace_back(lines[i]);
            continue;
        }
        if (line[0] == '[') {
            std::string problem;
            bool remove = line.size() > 1 && line[1] == '-';
            int root = -1;
            std::vector<std::string> path;
            if (line.back() != ']' || line.size() < 3)
                problem = "key line without a closing ']'";
            else
                problem = ParseKeyPath(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2)),
                                       root, path);
            // An empty path means the header named just a root, for which there is no parent to
            // erase from.
            if (problem.empty() && remove && path.empty()) problem = "a root key cannot be deleted";
            if (!problem.empty()) {
                p.Error(lineNo, problem, line);
                where = Where::Orphan;
                // From here on the lines up to the next key header go to the orphans with this
                // one, readable or not, and without further errors.
                keep(i, i);
            } else if (remove) {
                std::string last = path.back();
                path.pop_back();
                // Removes the key with all its sub-keys as loaded so far; a key that does not
                // exist is no error. It may be the very key current points to, which is why the
                // state changes to Deleted right after.
                if (Key* parent = tree.Walk(root, path)) parent->EraseSubKey(last);
                where = Where::Deleted;
            } else {
                current = &tree.roots[root];
                // Walks from the root for each section, because earlier insertions and removals
                // may have moved keys in memory. A section that appears twice is merged into the
                // same key.
                for (const std::string& name : path) current = &current->SubKeyFor(name);
                attach(current->comments);
                where = Where::InKey;
            }
            continue;
        }
        if (line[0] == '"' || line[0] == '@') {
            // Hex data may continue over lines ending in "\".
            size_t last = i;
            std::string joined(line);
            // Asking for a hex digit on the next line keeps a stray backslash from swallowing a
            // blank line, a header or another value. For example, "01,\" followed by "  02" joins
            // to "01,02".
            while (!joined.empty() && joined.back() == '\\' && last + 1 < lines.size() &&
                   StartsWithHexDigit(Trim(lines[last + 1]))) {
                joined.pop_back();
                joined += Trim(lines[++last]);
            }
            ParsedValue pv;
            std::string problem = ParseValueLine(joined, p.unicode, pv);
            if (problem.empty() && where == Where::Preamble)
                problem = "value before the first key";
            if (!problem.empty()) {
                // In an orphan section the unreadable header has already been reported, so its
                // lines add no errors of their own.
                if (where != Where::Orphan) p.Error(lineNo, problem, line);
                keep(i, last);
            } else if (where == Where::Orphan) {
                keep(i, last);
            } else if (where == Where::InKey) {
                if (pv.remove)
                    current->EraseValue(pv.name);
                else {
                    // A repeated name overwrites type and data in place, so the last one wins
                    // while the position and spelling of the first remain.
                    Value& v = current->ValueFor(pv.name);
                    attach(v.comments);
                    v.type = pv.value.type;
                    v.data = std::move(pv.value.data);
                }
            }
            // Skips the continuation lines already joined, or they would be read again as
            // unrecognised lines.
            i = last;
            continue;
        }
        if (where != Where::Orphan) p.Error(lineNo, "unrecognised line", line);
        keep(i, i);
    }
    // Comments still waiting have no entry after them and are kept for the end of the file.
    attach(tree.trailing);
    return tree;
}

std::string Serialize(const Tree& tree) {
    std::string out(kHeader5);
    out += "\n\n";
    AppendVerbatim(out, tree.preamble);
    if (!tree.preamble.empty()) out += '\n';
    for (int r = 0; r < kRootCount; ++r) AppendKey(out, tree.roots[r], kRootNames[r], true);
    // An orphan section begins with its unreadable header, so on the next load its lines are set
    // apart again rather than added to the last key written above.
    AppendVerbatim(out, tree.orphans);
    AppendVerbatim(out, tree.trailing);
    return out;
}

std::string Utf8ToUtf16le(std::string_view s) {
    std::string out;
    // Enough for the whole result: one input byte yields at most one unit of two bytes, and a
    // four-byte sequence yields two units.
    out.reserve(s.size() * 2);
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t len = DecodeUtf8(s, i, cp);
        if (!len) {
            // ASCII bytes always decode, so a byte that gets here is at least 0x80 and lands in
            // U+DC80..U+DCFF; 0xFF becomes U+DCFF. Only one byte is consumed, and decoding resumes
            // at the next.
            AppendUnit(out, 0xDC00 | static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Twenty bits are left to share between the two units: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            cp -= 0x10000;
            AppendUnit(out, 0xD800 | cp >> 10);
            AppendUnit(out, 0xDC00 | (cp & 0x3FF));
        } else {
            AppendUnit(out, cp);
        }
        i += len;
    }
    return out;
}

std::string Utf16leToUtf8(std::string_view s) {
    std::string out;
    size_t n = s.size() / 2;
    auto unit = [&](size_t k) {
        return static_cast<uint32_t>(static_cast<unsigned char>(s[2 * k]) |
                                     static_cast<unsigned char>(s[2 * k + 1]) << 8);
    };
    for (size_t k = 0; k < n; ++k) {
        uint32_t u = unit(k);
        // Pairs must be tested before the byte escapes, since the second half of a pair may itself
        // lie in DC80..DCFF: D83D DC80 is U+1F480, not an escaped byte 80.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(++k) - 0xDC00));
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u & 0xFF);  // a byte that was not UTF-8
        } else {
            AppendUtf8(out, u);  // lone surrogates pass through as their three bytes
        }
    }
    return out;
}

}  // namespace compat::registry::detail
