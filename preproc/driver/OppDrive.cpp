/*
 * Feeds fixed-format COBOL source to a compiler library one record at a time and sorts what comes
 * back into output text and messages. Records and replies share the buffers record_ and info_, so
 * each reply is taken before the next call overwrites it. Source text becomes records of equal
 * length first, and the checks for free format and missing copybooks work on those same records.
 * If MapLines was called before Run, the output also carries line directives that lead each line
 * back to the source or to the output file itself.
 */
#include "OppDrive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace oppdrive {
namespace {

constexpr std::size_t kTabStop = 8;
// Bounds the calls at the end of the source, so that a library that keeps answering cannot hang
// the program.
constexpr std::size_t kMaxEndOffers = 1000000;

// Cuts blanks only, not tabs; a text of nothing but blanks becomes empty.
std::string TrimRight(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string Trim(std::string_view text) {
    const auto start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string() : TrimRight(text.substr(start));
}

// One source line as a record: CR dropped, tabs expanded, cut or padded to 80.
std::string ToRecord(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string record;
    for (char c : line) {
        // Fills up to the next multiple of eight: after "ab" the record holds 2, so 8 - 2 = 6
        // blanks follow and the next character is in column 9.
        if (c == '\t') record.append(kTabStop - record.size() % kTabStop, ' ');
        else record += c;
        if (record.size() >= kRecordLength) break;
    }
    // Cuts and pads alike, so callers may index any column without a check.
    record.resize(kRecordLength, ' ');
    return record;
}

// Columns 8 to 72 up to a floating comment, in upper case.
std::string UpperCode(std::string_view line) {
    // The line must have at least 7 characters, or substr throws and the length wraps. Index 7 is
    // column 8, and a full line gives 72 - 7 = 65 characters.
    std::string code(line.substr(7, std::min<std::size_t>(line.size(), 72) - 7));
    if (const auto comment = code.find("*>"); comment != std::string::npos) code.resize(comment);
    for (char& c : code) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return code;
}

// Finds the word only where it stands alone: after a blank or at the start, and before a blank, a
// quote or the end. So COPY"BOOK" counts and XCOPY does not. After a false match the search goes
// on one character later.
bool HasWord(const std::string& code, std::string_view word) {
    for (std::size_t at = code.find(word); at != std::string::npos; at = code.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || code[at - 1] == ' ') && (end == code.size() || code[end] == ' ' || code[end] == '"' ||
                                                 code[end] == '\''))
            return true;
    }
    return false;
}

bool EndsWithPeriod(const std::string& code) {
    const auto last = code.find_last_not_of(' ');
    return last != std::string::npos && code[last] == '.';
}

}  // namespace

// An empty line still gives a record of blanks, so record n - 1 is always line n of the text. A
// final line end adds no further record.
std::vector<std::string> SourceRecords(const std::string& text) {
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        // As cobc: a last line of blanks without its line end is no line.
        if (end == text.size() && line.find_first_not_of(" \t\r") == std::string_view::npos) break;
        records.push_back(ToRecord(line));
        start = end + 1;
    }
    return records;
}

// Returns the number, from 1, of the first line that shows free format, or 0 when there is none.
// Either column 7 holds a character that is no fixed-format indicator, or a directive asks for it.
std::size_t FreeFormatLine(const std::vector<std::string>& records) {
    constexpr std::size_t kIndicator = 6;
    constexpr std::string_view kIndicators = " *-/Dd$>";
    for (std::size_t n = 0; n < records.size(); ++n) {
        const std::string& record = records[n];
        if (record.size() <= kIndicator) continue;
        if (kIndicators.find(record[kIndicator]) == std::string_view::npos) return n + 1;
        if (record[kIndicator] == '*' || record[kIndicator] == '/') continue;
        // Blanks are left out so that spacing does not matter: ">>SOURCE FORMAT IS FREE" is
        // searched as ">>SOURCEFORMATISFREE".
        std::string words;
        for (char c : record)
            if (c != ' ') words += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        const auto directive = words.find(">>SOURCE");
        const auto set = words.find("$SET");
        if (directive != std::string::npos && words.find("FREE", directive) != std::string::npos) return n + 1;
        if (set != std::string::npos && words.find("SOURCEFORMAT", set) != std::string::npos &&
            words.find("FREE", set) != std::string::npos)
            return n + 1;
    }
    return 0;
}

// Each line must hold at least kRecordLength characters, as SourceRecords makes them, because that
// many are copied without a check. Returns true if an error was reported; warnings alone give
// false.
bool Compiler::Run(const std::vector<std::string>& lines) {
    std::memset(record_, ' ', kRecordLength);
    Call();  // Mode 0: a new compilation
    mode_ = 1;
    for (std::size_t n = 1; n <= lines.size(); ++n) {
        offered_ = n;
        std::memcpy(record_, lines[n - 1].data(), kRecordLength);
        const uint8_t block[5] = {0, 0, 1, static_cast<uint8_t>(n >> 8 & 0xFF), static_cast<uint8_t>(n & 0xFF)};
        std::memcpy(info_, block, sizeof block);
        CallAndCollect();
    }
    // End of source until nothing is left; a library that never says so
    // is stopped.
    for (std::size_t offers = 0;; ++offers) {
        if (offers == kMaxEndOffers) throw std::runtime_error("the library never finished the source");
        // An info block of zeros, without the 1 that marks a source line, says that the source has
        // ended.
        std::memset(info_, 0, sizeof info_);
        if (!CallAndCollect()) break;
    }
    return sawError_;
}

// Offers what is in the buffer, then collects while lines wait; returns
// whether the offer answered with a line.
bool Compiler::CallAndCollect() {
    Call();
    // The answer to the offer itself is kept apart, because the loop at the end of Run stops on it
    // and not on the lines collected after it.
    const bool line = Take();
    while (ready_ >= 2) {
        Call();
        Take();
    }
    return line;
}

// Reads the reply of the last call and returns false if it held no line. Kinds 1 and 32 go to the
// output, errors and warnings to the message stream, and every kind to records_ when that is set.
bool Compiler::Take() {
    if (ready_ == 0) return false;
    if (ready_ == 1 && info_[1] == 0 && info_[2] == 0) return false;  // nothing left
    const unsigned kind = info_[2];
    const std::string text = TrimRight(std::string_view(record_, kRecordLength));
    if (records_) *records_ << kind << '|' << text << '\n';
    if (kind == 1 || kind == 32) Write(text, SourceLine());
    if (kind == kKindError || kind == kKindWarning) {
        sawError_ = sawError_ || kind == kKindError;
        const std::size_t line = SourceLine();
        // A message without a line number of its own gets the line offered last.
        errors_ << source_ << ':' << (line ? line : offered_) << ": "
                << Trim(std::string_view(record_ + 7, kRecordLength - 7)) << '\n';
    }
    return true;
}

// Turns the 16-bit number of a reply back into a full line number; 0 means that the line comes
// from no source line. Write takes that as a generated line.
std::size_t Compiler::SourceLine() const {
    const std::size_t extra = static_cast<std::size_t>(info_[3]) << 8 | info_[4];
    if (extra == 0 || offered_ == 0) return 0;
    // Just past the last line: where the end of the source is met.
    if (extra == ((offered_ + 1) & 0xFFFF)) return offered_ + 1;
    // Takes the nearest line at or before the last one offered: with 65540 offered and 2 in the
    // reply, the distance is 65538 & 0xFFFF = 2, so the line is 65538. The line just past the end
    // is handled before this, as its distance would come out as 65535.
    return offered_ - ((offered_ - extra) & 0xFFFF);
}

void Compiler::MapLines(const std::string& source, const std::string& output) {
    // The directive puts the name between quotes without any escaping, so a name with a quote in
    // it turns the mapping off.
    mapping_ = source.find('"') == std::string::npos && output.find('"') == std::string::npos;
    sourceName_ = source;
    outputName_ = output;
}

// cobc reads a line directive in free format only: it goes between two format
// directives, the second of which takes the number it gives.
void Compiler::Write(const std::string& text, std::size_t sourceLine) {
    if (mapping_) {
        // Must equal the number of lines the directive text below writes, or the numbers of
        // generated lines drift.
        constexpr std::size_t kDirectiveLines = 3;
        // A continuation line must follow the line it continues: it takes
        // the next number of that line's file.
        const bool continuation = lastFile_ && !afterCopy_ && text.size() > 6 && text[6] == '-';
        const bool generated = sourceLine == 0;
        // Points at one of the two name members, and files are told apart by that address, so they
        // count as different even if both names are equal.
        const std::string* file = continuation ? lastFile_ : generated ? &outputName_ : &sourceName_;
        // Directives are written only where plain counting would go wrong: on a change of file,
        // after a copy book, or when a source line does not follow the last one.
        const bool jump =
            !continuation && (file != lastFile_ || afterCopy_ || (!generated && sourceLine != lastLine_ + 1));
        const std::size_t line = continuation ? lastLine_ + 1
                                 : generated  ? written_ + 1 + (jump ? kDirectiveLines : 0)
                                              : sourceLine;
        if (jump) {
            // Gives line - 1 because the closing format directive uses up that number and the text
            // after it gets the right one.
            output_ << "       >>SOURCE FORMAT IS FREE\n#line " << line - 1 << " \"" << *file
                    << "\"\n       >>SOURCE FORMAT IS FIXED\n";
            written_ += kDirectiveLines;
        }
        lastFile_ = file;
        lastLine_ = line;
        afterCopy_ = false;
        // After a copy book cobc numbers the lines of the file it reads.
        if (!generated && text.size() > 7 && text[6] != '*' && text[6] != '/') {
            const std::string code = UpperCode(text);
            // A COPY statement may run over several lines, so the state is kept until a line ends
            // with a period; the line after that gets directives again.
            inCopy_ = inCopy_ || HasWord(code, "COPY");
            if (inCopy_ && EndsWithPeriod(code)) {
                inCopy_ = false;
                afterCopy_ = true;
            }
        }
    }
    output_ << text << '\n';
    // Counted without mapping too, and only after the directives were added, so it is always the
    // number of lines in the output.
    ++written_;
}

namespace {

// Null gives an empty list, and empty parts are dropped: "a::b" gives a and b.
std::vector<std::string> SplitPath(const char* value) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* c = value ? value : ""; *c; ++c) {
        if (*c == ':') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += *c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool CopybookExists(const std::string& name, const std::vector<std::string>& directories) {
    static constexpr const char* kExtensions[] = {"", ".CPY", ".cpy", ".CBL", ".cbl", ".COB", ".cob"};
    // With an error code the file test does not throw; a path that cannot be examined counts as
    // not found.
    std::error_code ignored;
    auto found = [&ignored](const std::filesystem::path& path) {
        for (const char* extension : kExtensions)
            if (std::filesystem::is_regular_file(path.string() + extension, ignored)) return true;
        return false;
    };
    // The name as written comes first, so a relative one is looked up from the working directory
    // before any of the given ones.
    if (found(name)) return true;
    if (std::filesystem::path(name).is_absolute()) return false;
    for (const std::string& directory : directories)
        if (found(std::filesystem::path(directory) / name)) return true;
    return false;
}

}  // namespace

// Lists each COPY whose book is found nowhere, with its line number from 1. The given directories
// are searched first, then those of COBCPY, then those of COB_COPY_DIR.
std::vector<MissingCopybook> MissingCopybooks(const std::vector<std::string>& records,
                                              const std::vector<std::string>& directories) {
    std::vector<std::string> places = directories;
    for (const char* variable : {"COBCPY", "COB_COPY_DIR"})
        for (std::string& directory : SplitPath(std::getenv(variable))) places.push_back(std::move(directory));
    // The default directory counts only while the variable is unset; set but empty, it adds no
    // directory at all.
    if (!std::getenv("COB_COPY_DIR")) places.emplace_back("/usr/share/gnucobol/copy");
    std::vector<MissingCopybook> missing;
    bool copying = false;  // the last word was COPY: the name may be on the next line
    for (std::size_t n = 0; n < records.size(); ++n) {
        const std::string& record = records[n];
        if (record[6] == '*' || record[6] == '/') continue;
        std::string code(record.substr(7, 65));
        if (const auto comment = code.find("*>"); comment != std::string::npos) code.resize(comment);
        std::size_t at = 0;
        while (at < code.size()) {
            at = code.find_first_not_of(' ', at);
            if (at == std::string::npos) break;
            std::size_t end = at;
            if (code[at] == '"' || code[at] == '\'') {
                // A quoted word runs to its closing quote and may contain blanks; without one it
                // takes the rest of the line.
                end = code.find(code[at], at + 1);
                end = end == std::string::npos ? code.size() : end + 1;
            } else {
                end = std::min(code.find(' ', at), code.size());
            }
            std::string word = code.substr(at, end - at);
            at = end;
            if (copying) {
                copying = false;
                // BOOK. loses its period here. After a quoted name the period is a word of its own
                // and never gets here.
                if (!word.empty() && word.back() == '.') word.pop_back();
                if (word.size() >= 2 && (word[0] == '"' || word[0] == '\'')) word = word.substr(1, word.size() - 2);
                if (!word.empty() && !CopybookExists(word, places)) missing.push_back({n + 1, word});
                continue;
            }
            // Only this copy is put in upper case; the name keeps its case for the file search. A
            // quoted "COPY" still has its quotes and does not match.
            std::string upper = word;
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            copying = upper == "COPY";
        }
    }
    return missing;
}

// Adds to what text already holds, and after a read error it returns false with the part read so
// far left in it. Binary mode keeps the CRs, which ToRecord drops later.
bool ReadSource(const std::string& path, std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(file);
    std::fclose(file);
    return !failed;
}

}  // namespace oppdrive
