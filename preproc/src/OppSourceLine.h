// One fixed-format line: a record from the compiler or a line the
// preprocessor builds, and the helpers that read and make lines.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OppRecordInfo.h"

namespace opp {

using Words = std::vector<std::string>;

// Last column read for words in a compiler record; also the last column of
// every line the preprocessor builds.
inline constexpr std::size_t kLastColumn = 72;
// Deepest indent a made line may have.
inline constexpr int kMaxIndent = 33;

// Byte-wise ASCII case mapping, independent of the locale.
char LowerChar(char c);
std::string ToLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Leading decimal digits of `text` as a number (0 when there are none);
// saturates instead of overflowing.
int LeadingNumber(std::string_view text);

// Whether a word is a quoted literal (it begins with a quote).
bool StartsWithQuote(std::string_view word);
// The characters of a quoted literal as cobc counts them: between its
// quotes, a doubled quote counting one.
std::size_t LiteralLength(std::string_view literal);
// The COBOL length of an argument: a literal's characters between its
// quotes, else "length of <item>".
std::string LengthExpression(const std::string& word);

// Whether a word begins a statement outside working storage (a verb or a
// scope word), compared without regard to case.
bool IsStatementWord(std::string_view word);

// Words of `text[start, end)`; the scan also ends at the first "*>".
// Blanks and tabs delimit words, and so does a comma or a period before a
// blank or at the end; a quoted literal is part of its word (with a prefix
// such as X written against it) and a literal left open is dropped. A
// statement word written against a literal or a parenthesis is a word of
// its own.
Words SplitWords(std::string_view text, std::size_t start, std::size_t end = std::string_view::npos);
// Where each word of SplitWords lies: [first, second) in `text`.
using WordSpans = std::vector<std::pair<std::size_t, std::size_t>>;
WordSpans SplitWordSpans(std::string_view text, std::size_t start, std::size_t end = std::string_view::npos);

// Non-blank characters of every line made in this process so far.
int64_t GetCharacterCount();

class OppSourceLine {
public:
    // A record handed in by the compiler (all its bytes) with its block.
    static OppSourceLine FromRecord(std::string_view text, const OppRecordInfo& info);
    // A line the preprocessor makes: status 0, main `kind`, extra 0.
    explicit OppSourceLine(std::string text, uint8_t kind = kKindSource);

    OppSourceLine(OppSourceLine&&) noexcept = default;
    OppSourceLine& operator=(OppSourceLine&&) noexcept = default;
    OppSourceLine(const OppSourceLine&) = delete;
    OppSourceLine& operator=(const OppSourceLine&) = delete;

    const std::string& Text() const { return text_; }
    const OppRecordInfo& Info() const { return info_; }
    uint8_t Kind() const { return info_.GetMain(); }

    bool IsComment() const;
    bool IsBlank() const;
    bool IsBlankBefore(std::size_t n) const;
    const Words& GetWords() const;
    // Where the words of GetWords lie in the text.
    WordSpans GetWordSpans() const;
    // The line with only [from, to) of its text kept, the rest blanked
    // (from 0 keeps columns 1-7); same block, so it still names its source
    // line.
    OppSourceLine Piece(std::size_t from, std::size_t to) const;
    std::string WordAt(std::size_t i) const;
    bool StartsStatement(bool inWorkingStorage, bool procedureSeen) const;
    bool EndsWithPeriod() const;
    // A continuation line: "-" in column 7 of a compiler record.
    bool IsContinuation() const;
    // The literal left open at the end of the line, as the next line
    // continues it: from its opening quote to column 72, blanks included,
    // after what earlier lines carried of it.
    std::optional<std::string> OpenLiteral() const;
    // What earlier lines hold of the literal this continuation line goes on
    // with; its first word is then the whole literal.
    void CarryLiteral(std::string head) {
        carried_ = std::move(head);
        words_.reset();
    }
    // The part that is read: up to column 72 and the first "*>".
    std::string_view ReadText() const { return std::string_view(text_).substr(0, ReadEnd()); }
    void MarkReplaced() { info_.SetMain(kKindReplaced); }
    // The extra word carries the source line's position (as the compiler
    // numbers it) to the messages made for its statement.
    void SetExtraWord(uint16_t extra) { info_.SetExtraWord(extra); }

    // Writes the text into `buffer` (`length` bytes, blank padded; a NUL in
    // the text ends the copy and NULs fill the rest of its length) and the
    // block into `block`.
    void CopyOut(char* buffer, std::size_t length, uint8_t* block) const;

    // Takes this line's characters back out of the process-wide count; for
    // lines that are made and then dropped without being handed out.
    void Uncount() const;

private:
    OppSourceLine(std::string text, const OppRecordInfo& info, bool fromCompiler);
    // End of the part that is read: column 72 for a compiler record, then
    // the first "*>".
    std::size_t ReadEnd() const;
    std::size_t Limit() const;
    // Where the words begin: past the continued literal's end, if any, else
    // column 8; `literal` gets that literal (empty when there is none) and
    // `closed` whether it ends on this line.
    std::size_t WordsStart(std::string* literal, bool* closed) const;

    std::string text_;
    std::string carried_;
    OppRecordInfo info_;
    bool fromCompiler_ = false;
    mutable std::optional<Words> words_;
};

using OppLineList = std::deque<OppSourceLine>;

// `indent` blanks and the text, kind 1.
OppSourceLine MakeLine(std::string_view text, int indent);
// `indent` blanks and the text with "*" in column 7, kind 6 (or `kind`).
OppSourceLine MakeErrorLine(std::string_view text, int indent, uint8_t kind = kKindError);

// The texts of the lines that hold `text` written at `indent` so that every
// line ends by column 72: broken at blanks outside literals (continuations
// indented two more), else after a literal's closing quote, else by
// continuing the literal ("-" in column 7, its quote first in area B).
std::vector<std::string> BreakLine(std::string_view text, int indent);
// Appends `text` at `indent` to `out` as the lines of BreakLine.
void AddMadeLines(OppLineList& out, std::string_view text, int indent);

}  // namespace opp
