// In-memory registry tree and its .reg text form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace compat::registry::detail {

constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr size_t kMaxDepth = 512;
constexpr int kRootCount = 4;
extern const char* const kRootNames[kRootCount];

bool EqualNoCase(std::string_view a, std::string_view b);

struct Value {
    std::string name;  // empty: the default value
    uint32_t type = 0;
    std::string data;  // raw bytes as the ANSI API sees them
    std::vector<std::string> comments;  // the ";" lines just before it in the file, verbatim
};

struct Key {
    std::string name;  // first spelling
    std::vector<Key> subKeys;  // insertion order
    std::vector<Value> values;  // insertion order
    std::vector<std::string> unparsed;  // entries of this key's section that could not be read, verbatim
    std::vector<std::string> comments;  // the ";" lines just before its section, verbatim

    Key* FindSubKey(std::string_view n);
    Value* FindValue(std::string_view n);
    // The value named n, added at the end when missing.
    Value& ValueFor(std::string_view n);
    // The sub-key named n, added at the end when missing.
    Key& SubKeyFor(std::string_view n);
    bool EraseSubKey(std::string_view n);
    bool EraseValue(std::string_view n);
};

struct Tree {
    Key roots[kRootCount];
    // Verbatim entries (one or more lines each): unreadable lines before the first section,
    // and the sections whose header could not be read.
    std::vector<std::string> preamble;
    std::vector<std::string> orphans;
    // The ";" lines after the last entry: an operator's comments survive a save.
    std::vector<std::string> trailing;

    Tree();
    Key* Walk(int root, const std::vector<std::string>& path);
};

// Problems with a key name or path component; empty when it is acceptable.
std::string CheckKeyName(std::string_view name);
std::string CheckValueName(std::string_view name);

// Parses a whole file. Each problem is appended to errors as "<file>:<line>: <what>";
// lines that could not be read are kept in the tree so that a save writes them back.
Tree Parse(std::string_view text, const std::string& fileName, std::vector<std::string>& errors);

// The tree in the "Windows Registry Editor Version 5.00" form.
std::string Serialize(const Tree& tree);

// UTF-8 <-> UTF-16LE. Bytes that are not UTF-8 travel as the lone surrogates
// U+DC80..U+DCFF, so any byte string survives the round trip.
std::string Utf8ToUtf16le(std::string_view bytes);
std::string Utf16leToUtf8(std::string_view units);

}  // namespace compat::registry::detail
