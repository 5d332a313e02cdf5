#include "OppSourceLine.h"

#include "OppTesting.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace opp {
namespace {

int64_t g_characterCount = 0;

int64_t NonBlank(std::string_view text) {
    return static_cast<int64_t>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// Words that begin a statement outside working storage.
constexpr std::string_view kStatementWords[] = {
    "move", "set", "perform", "end-perform", "go", "goback", "if", "else", "end-if",
    "stop", "exit", "end", "call", "open", "close", "display", "accept", "end-accept",
    "modify", "inquire", "evaluate", "end-evaluate", "when", "add", "subtract", "compute",
    "showdocument",
    // the other verbs and COPY, so that what follows a replaced statement
    // stays its own
    "continue", "initialize", "inspect", "string", "unstring", "multiply", "divide", "read", "write",
    "rewrite", "delete", "start", "search", "cancel", "release", "return", "sort", "merge", "unlock", "copy"};

}  // namespace

bool IsStatementWord(std::string_view word) {
    for (std::string_view known : kStatementWords)
        if (EqualsNoCase(word, known)) return true;
    return false;
}

bool StartsWithQuote(std::string_view word) { return !word.empty() && IsQuote(word[0]); }

std::size_t LiteralLength(std::string_view literal) {
    if (!StartsWithQuote(literal) || literal.size() < 2) return 0;
    const char quote = literal[0];
    std::size_t length = 0;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i, ++length)
        if (literal[i] == quote && literal[i + 1] == quote) ++i;
    return length;
}

std::string LengthExpression(const std::string& word) {
    if (StartsWithQuote(word)) return std::to_string(LiteralLength(word));
    return "length of " + word;
}

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerChar(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

int LeadingNumber(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        if (value > (INT_MAX - digit) / 10) return INT_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// Where a "*>" outside literals ends the read part of `text`, else `end`.
static std::size_t CommentStart(std::string_view text, std::size_t start, std::size_t end) {
    end = std::min(end, text.size());
    char quote = 0;
    for (std::size_t i = start; i < end; ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (IsQuote(c)) {
            quote = c;
        } else if (c == '*' && i + 1 < end && text[i + 1] == '>') {
            return i;
        }
    }
    return end;
}

WordSpans SplitWordSpans(std::string_view text, std::size_t start, std::size_t end) {
    end = CommentStart(text, start, end);
    WordSpans words;
    std::size_t wordStart = 0;
    bool previousDelimiter = true;
    char quote = 0;
    for (std::size_t i = start; i < end; ++i) {
        const char c = text[i];
        if (quote != 0) {
            // A doubled quote is one quote of the literal's text.
            if (c == quote && i + 1 < end && text[i + 1] == quote) {
                ++i;
            } else if (c == quote) {
                words.emplace_back(wordStart, i + 1);
                quote = 0;
                previousDelimiter = true;
            }
            continue;
        }
        // A verb written against a literal or a parenthesis ends there.
        if ((IsQuote(c) || c == '(') && !previousDelimiter &&
            IsStatementWord(text.substr(wordStart, i - wordStart))) {
            words.emplace_back(wordStart, i);
            previousDelimiter = true;
        }
        if (IsQuote(c)) {
            quote = c;
            if (previousDelimiter) wordStart = i;
            previousDelimiter = false;
            continue;
        }
        // A period or comma ends a word only before a blank or the end, so
        // that pictures such as ZZ,ZZ9.99 stay whole.
        const bool delimiter =
            IsBlankChar(c) || ((c == ',' || c == '.') && (i + 1 == end || IsBlankChar(text[i + 1])));
        if (!delimiter && previousDelimiter) wordStart = i;
        if (delimiter && !previousDelimiter) words.emplace_back(wordStart, i);
        previousDelimiter = delimiter;
    }
    if (quote == 0 && !previousDelimiter) words.emplace_back(wordStart, end);
    return words;
}

Words SplitWords(std::string_view text, std::size_t start, std::size_t end) {
    Words words;
    for (const auto& [first, last] : SplitWordSpans(text, start, end)) words.emplace_back(text.substr(first, last - first));
    return words;
}

int64_t GetCharacterCount() { return g_characterCount; }

void ResetCharacterCountForTesting() { g_characterCount = 0; }

OppSourceLine::OppSourceLine(std::string text, const OppRecordInfo& info, bool fromCompiler)
    : text_(std::move(text)), info_(info), fromCompiler_(fromCompiler) {
    g_characterCount += NonBlank(text_);
}

OppSourceLine OppSourceLine::FromRecord(std::string_view text, const OppRecordInfo& info) {
    return OppSourceLine(std::string(text), info, true);
}

OppSourceLine::OppSourceLine(std::string text, uint8_t kind)
    : OppSourceLine(std::move(text), OppRecordInfo::Made(kind), false) {}

void OppSourceLine::Uncount() const { g_characterCount -= NonBlank(text_); }

std::size_t OppSourceLine::Limit() const {
    return fromCompiler_ ? std::min(text_.size(), kLastColumn) : text_.size();
}

std::size_t OppSourceLine::ReadEnd() const {
    std::string literal;
    bool closed = true;
    const std::size_t start = WordsStart(&literal, &closed);
    return closed ? CommentStart(text_, std::min(start, Limit()), Limit()) : Limit();
}

bool OppSourceLine::IsContinuation() const { return fromCompiler_ && text_.size() > 6 && text_[6] == '-'; }

std::size_t OppSourceLine::WordsStart(std::string* literal, bool* closed) const {
    constexpr std::size_t kAreaA = 7;
    literal->clear();
    *closed = true;
    if (carried_.empty() || !IsContinuation()) return kAreaA;
    const std::size_t limit = Limit();
    const std::size_t quote = text_.find_first_not_of(' ', kAreaA);
    if (quote >= limit || !IsQuote(text_[quote])) return kAreaA;
    *literal = carried_;
    for (std::size_t i = quote + 1; i < limit; ++i) {
        if (text_[i] != carried_[0]) continue;
        // A doubled quote stays inside the literal.
        if (i + 1 < limit && text_[i + 1] == carried_[0]) {
            ++i;
            continue;
        }
        *literal += text_.substr(quote + 1, i - quote);
        return i + 1;
    }
    *literal += text_.substr(quote + 1, limit - quote - 1);
    literal->resize(std::max(literal->size(), carried_.size() + (kLastColumn - quote - 1)), ' ');
    *closed = false;
    return limit;
}

std::optional<std::string> OppSourceLine::OpenLiteral() const {
    if (IsComment() || IsBlank()) return std::nullopt;
    std::string literal;
    bool closed = true;
    const std::size_t start = WordsStart(&literal, &closed);
    if (!closed) return literal;
    const std::size_t limit = Limit();
    char quote = 0;
    std::size_t open = 0;
    for (std::size_t i = start; i < limit; ++i) {
        const char c = text_[i];
        if (quote != 0) {
            if (c == quote && i + 1 < limit && text_[i + 1] == quote) ++i;
            else if (c == quote) quote = 0;
        } else if (IsQuote(c)) {
            quote = c;
            open = i;
        } else if (c == '*' && i + 1 < limit && text_[i + 1] == '>') {
            return std::nullopt;
        }
    }
    if (quote == 0) return std::nullopt;
    std::string text = text_.substr(open, limit - open);
    // The literal runs to column 72, blanks the record lacks included.
    if (fromCompiler_ && text.size() < kLastColumn - open) text.resize(kLastColumn - open, ' ');
    return text;
}

bool OppSourceLine::IsComment() const {
    if (text_.size() > 6 && (text_[6] == '*' || text_[6] == '/')) return true;
    const std::size_t end = ReadEnd();
    if (end == Limit()) return false;
    return IsBlankBefore(end);
}

// Columns 73-80 of a compiler record (a sequence number) do not count.
bool OppSourceLine::IsBlank() const { return IsBlankBefore(Limit()); }

bool OppSourceLine::IsBlankBefore(std::size_t n) const {
    n = std::min(n, text_.size());
    return std::all_of(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(n), [](char c) { return c == ' '; });
}

const Words& OppSourceLine::GetWords() const {
    if (!words_) {
        Words words;
        if (!IsComment() && !IsBlank()) {
            std::string literal;
            bool closed = true;
            const std::size_t start = WordsStart(&literal, &closed);
            if (closed && !literal.empty()) words.push_back(std::move(literal));
            for (std::string& word : SplitWords(text_, start, Limit())) words.push_back(std::move(word));
        }
        words_ = std::move(words);
    }
    return *words_;
}

WordSpans OppSourceLine::GetWordSpans() const {
    if (IsComment() || IsBlank()) return {};
    std::string literal;
    bool closed = true;
    const std::size_t start = WordsStart(&literal, &closed);
    WordSpans spans;
    if (closed && !literal.empty()) spans.emplace_back(text_.find_first_not_of(' ', 7), start);
    for (const auto& span : SplitWordSpans(text_, start, Limit())) spans.push_back(span);
    return spans;
}

OppSourceLine OppSourceLine::Piece(std::size_t from, std::size_t to) const {
    std::string text = text_;
    to = std::min(to, text.size());
    from = std::min(from, to);
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(to), text.end(), ' ');
    std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), ' ');
    OppSourceLine piece(std::move(text), info_, fromCompiler_);
    if (from == 0) piece.carried_ = carried_;
    return piece;
}

std::string OppSourceLine::WordAt(std::size_t i) const {
    const Words& words = GetWords();
    return i < words.size() ? words[i] : std::string();
}

bool OppSourceLine::StartsStatement(bool inWorkingStorage, bool procedureSeen) const {
    if (IsComment() || IsBlank()) return true;
    const std::string first = WordAt(0);
    if (first.empty()) return false;
    if (inWorkingStorage) return first[0] >= '0' && first[0] <= '9';
    if (IsStatementWord(first)) return true;
    return !procedureSeen && (EqualsNoCase(first, "crt") || EqualsNoCase(first, "cursor"));
}

bool OppSourceLine::EndsWithPeriod() const {
    if (OpenLiteral()) return false;
    std::size_t end = ReadEnd();
    while (end > 0 && text_[end - 1] == ' ') --end;
    return end > 0 && text_[end - 1] == '.';
}

void OppSourceLine::CopyOut(char* buffer, std::size_t length, uint8_t* block) const {
    std::memset(buffer, ' ', length);
    const std::size_t n = std::min(length, text_.size());
    const std::size_t stop = std::min(n, std::strlen(text_.c_str()));
    std::memcpy(buffer, text_.data(), stop);
    std::memset(buffer + stop, 0, n - stop);
    info_.CopyTo(block);
}

OppSourceLine MakeLine(std::string_view text, int indent) {
    std::string line(static_cast<std::size_t>(std::clamp(indent, 0, kMaxIndent)), ' ');
    line += text;
    return OppSourceLine(std::move(line));
}

OppSourceLine MakeErrorLine(std::string_view text, int indent, uint8_t kind) {
    std::string line(static_cast<std::size_t>(std::clamp(indent, 0, kMaxIndent)), ' ');
    line += text;
    if (line.size() < 7) line.resize(7, ' ');
    line[6] = '*';
    return OppSourceLine(std::move(line), kind);
}

std::vector<std::string> BreakLine(std::string_view text, int indent) {
    static constexpr std::string_view kContinuation = "      -    ";  // "-" in column 7
    const std::size_t base = static_cast<std::size_t>(std::clamp(indent, 0, kMaxIndent));
    std::vector<std::string> lines;
    std::string lead(base, ' ');
    char openQuote = 0;  // a literal continued from the line before
    while (true) {
        const std::size_t room = kLastColumn - lead.size();
        if (text.size() <= room) {
            lines.push_back(lead + std::string(text));
            return lines;
        }
        // Scan what fits, noting the last blank and the last closing quote
        // outside literals, and whether the literal is open at the cut.
        std::size_t blank = 0, closed = 0;
        char quote = openQuote;
        for (std::size_t i = 0; i < room; ++i) {
            const char c = text[i];
            if (quote != 0) {
                if (c == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        ++i;  // a doubled quote stays inside the literal
                        if (i >= room) break;
                        continue;
                    }
                    quote = 0;
                    closed = i + 1;
                }
            } else if (IsQuote(c)) {
                quote = c;
            } else if (c == ' ') {
                blank = i;
            }
        }
        if (quote == 0 && text[room] == ' ') blank = room;
        std::size_t cut = 0;
        if (blank > 0 && text.find_first_not_of(' ') < blank) cut = blank;
        else if (closed > 0) cut = closed;
        if (cut > 0) {
            std::string_view head = text.substr(0, cut);
            head.remove_suffix(head.size() - (head.find_last_not_of(' ') + 1));
            lines.push_back(lead + std::string(head));
            text.remove_prefix(cut);
            text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
            lead.assign(base + 2, ' ');
            openQuote = 0;
            if (text.empty()) return lines;
            continue;
        }
        if (quote != 0) {
            // Continue the literal: this line runs to column 72.
            lines.push_back(lead + std::string(text.substr(0, room)));
            text.remove_prefix(room);
            lead = std::string(kContinuation) + quote;
            openQuote = quote;
            continue;
        }
        // A word that cannot be broken stays whole.
        lines.push_back(lead + std::string(text));
        return lines;
    }
}

void AddMadeLines(OppLineList& out, std::string_view text, int indent) {
    if (static_cast<std::size_t>(std::clamp(indent, 0, kMaxIndent)) + text.size() <= kLastColumn) {
        out.push_back(MakeLine(text, indent));
        return;
    }
    for (std::string& line : BreakLine(text, indent)) out.emplace_back(std::move(line));
}

}  // namespace opp
