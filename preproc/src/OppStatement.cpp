#include "OppStatement.h"

#include <algorithm>

namespace opp {
namespace {

constexpr std::size_t kPackedWidth = 63;
constexpr int kStatementIndent = 7;

std::string_view TrimWhiteSpace(std::string_view text) {
    constexpr std::string_view kWhite = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kWhite);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhite) + 1 - first);
}

}  // namespace

OppStatement::OppStatement(OppSourceLine first) { lines_.push_back(std::move(first)); }

void OppStatement::AddLine(OppSourceLine line) {
    lines_.push_back(std::move(line));
    words_.reset();
}

void OppStatement::AddErrorLine(OppSourceLine line) {
    replaced_ = true;
    outputLines_.push_back(std::move(line));
}

const Words& OppStatement::GetWords() const {
    if (!words_) {
        Words all;
        for (const OppSourceLine& line : lines_) {
            const Words& words = line.GetWords();
            all.insert(all.end(), words.begin(), words.end());
        }
        words_ = std::move(all);
    }
    return *words_;
}

uint16_t OppStatement::WordExtra(std::size_t word) const {
    for (const OppSourceLine& line : lines_) {
        const std::size_t count = line.GetWords().size();
        if (word < count) return line.Info().GetExtraWord();
        word -= count;
    }
    return lines_.back().Info().GetExtraWord();
}

std::string OppStatement::GetJoinedText() const {
    std::string text;
    for (const std::string& word : GetWords()) {
        text += word;
        text += ' ';
    }
    return text;
}

std::string OppStatement::WordAt(std::size_t i) const {
    const Words& words = GetWords();
    return i < words.size() ? words[i] : std::string();
}

bool OppStatement::WordIs(std::size_t i, std::string_view text) const {
    const Words& words = GetWords();
    return i < words.size() && EqualsNoCase(words[i], text);
}

std::size_t OppStatement::FindPhrase(std::string_view phrase) const {
    const Words wanted = SplitWords(phrase, 0);
    const Words& words = GetWords();
    if (wanted.empty() || wanted.size() > words.size()) return std::string::npos;
    for (std::size_t at = 0; at + wanted.size() <= words.size(); ++at) {
        bool match = true;
        for (std::size_t k = 0; k < wanted.size() && match; ++k) match = EqualsNoCase(words[at + k], wanted[k]);
        if (match) return at;
    }
    return std::string::npos;
}

bool OppStatement::IsCommentOnly() const {
    return std::all_of(lines_.begin(), lines_.end(),
                       [](const OppSourceLine& line) { return line.IsComment() || line.IsBlank(); });
}

bool OppStatement::ReplacePhrase(std::string_view from, std::string_view to) {
    const std::size_t at = FindPhrase(from);
    if (at != std::string::npos) {
        replaced_ = true;
        const Words& words = GetWords();
        const std::size_t count = SplitWords(from, 0).size();
        std::string text;
        for (std::size_t i = 0; i < words.size();) {
            if (i == at) {
                text += to;
                text += ' ';
                i += count;
                continue;
            }
            text += words[i++];
            text += ' ';
        }
        AddGeneratedText(text);
    }
    return replaced_;
}

bool OppStatement::ReplacePhrasesByLine(const std::vector<std::pair<std::string_view, std::string_view>>& phrases) {
    const Words& words = GetWords();
    // The replacement that starts at each word, and the words it stands for.
    std::vector<const std::string_view*> by(words.size(), nullptr);
    std::vector<bool> covered(words.size(), false);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (covered[i]) continue;
        for (const auto& [from, to] : phrases) {
            const Words wanted = SplitWords(from, 0);
            if (wanted.empty() || i + wanted.size() > words.size()) continue;
            bool match = true;
            for (std::size_t k = 0; k < wanted.size() && match; ++k) match = EqualsNoCase(words[i + k], wanted[k]);
            if (!match) continue;
            by[i] = &to;
            std::fill(covered.begin() + static_cast<std::ptrdiff_t>(i),
                      covered.begin() + static_cast<std::ptrdiff_t>(i + wanted.size()), true);
            break;
        }
    }
    if (std::all_of(by.begin(), by.end(), [](const std::string_view* to) { return to == nullptr; })) return false;
    replaced_ = true;
    std::size_t index = 0;
    for (const OppSourceLine& line : lines_) {
        const std::size_t end = index + line.GetWords().size();
        std::string text;
        for (; index < end; ++index) {
            if (by[index]) text += std::string(*by[index]) + ' ';
            if (!covered[index]) text += words[index] + ' ';
        }
        const std::size_t first = outputLines_.size();
        if (!text.empty()) AddGeneratedText(text);
        for (std::size_t i = first; i < outputLines_.size(); ++i) outputLines_[i].SetExtraWord(line.Info().GetExtraWord());
    }
    return true;
}

void OppStatement::MapOutputLines(std::size_t first, std::size_t word) {
    const uint16_t extra = WordExtra(word);
    for (std::size_t i = first; i < outputLines_.size(); ++i) outputLines_[i].SetExtraWord(extra);
}

void OppStatement::AddGeneratedText(std::string_view text) {
    if (text.size() > kPackedWidth) text = TrimWhiteSpace(text);
    if (text.size() <= kPackedWidth) {
        AddOutputText(text, kStatementIndent);
        return;
    }
    std::string line;
    for (const std::string& word : SplitWords(text, 0)) {
        if (line.empty()) {
            line = word;
        } else if (line.size() + 1 + word.size() < kPackedWidth) {
            line += ' ';
            line += word;
        } else {
            AddOutputText(line, kStatementIndent);
            line = word;
        }
    }
    if (!line.empty()) AddOutputText(line, kStatementIndent);
}

void OppStatement::CopyLinesOpen() {
    replaced_ = true;
    for (const OppSourceLine& line : lines_) {
        std::string text(6, ' ');
        const std::string_view read = line.ReadText();
        if (read.size() > text.size()) text.append(read.substr(text.size()));
        if (&line == &lines_.back()) {
            text.erase(text.find_last_not_of(' ') + 1);
            if (text.ends_with('.')) text.pop_back();
            text.erase(text.find_last_not_of(' ') + 1);
        }
        // Each copy names its source line, so that cobc's messages about
        // the clauses it holds do.
        outputLines_.emplace_back(std::move(text));
        outputLines_.back().SetExtraWord(line.Info().GetExtraWord());
    }
}

OppSourceLine OppStatement::MakeWarning(std::string_view why) const {
    // The message fills a record from column 8: the words are cut to fit.
    constexpr std::size_t kMessageWidth = 73;
    const std::size_t room = kMessageWidth - std::min(kMessageWidth, why.size() + 1);
    std::string words = GetJoinedText();
    if (!words.empty()) words.pop_back();
    if (words.size() > room) words = words.substr(0, room >= 3 ? room - 3 : 0) + "...";
    return MakeErrorLine(words + " " + std::string(why), kStatementIndent, kKindWarning);
}

void OppStatement::Drop(std::string_view why) {
    replaced_ = true;
    AddOutputText("continue", kStatementIndent);
    outputLines_.push_back(MakeWarning(why));
}

void OppStatement::EmitTo(OppLineList& queue) {
    // A statement that stays as written keeps its own period, also when
    // messages follow it.
    const bool made = replaced_ || std::any_of(outputLines_.begin(), outputLines_.end(), [](const OppSourceLine& line) {
                          return line.Kind() != kKindError && line.Kind() != kKindWarning;
                      });
    if (!periodSuppressed_ && EndsWithPeriod() && made) outputLines_.push_back(MakeLine(".", kStatementIndent));
    for (OppSourceLine& line : outputLines_)
        if ((line.Kind() == kKindError || line.Kind() == kKindWarning) && line.Info().GetExtraWord() == 0)
            line.SetExtraWord(SourceExtra());
    for (OppSourceLine& line : lines_) {
        if (replaced_) line.MarkReplaced();
        queue.push_back(std::move(line));
    }
    for (OppSourceLine& line : outputLines_) queue.push_back(std::move(line));
    lines_.clear();
    outputLines_.clear();
}

void OppStatement::EmitFailed(OppLineList& queue) {
    for (const OppSourceLine& line : outputLines_) line.Uncount();
    outputLines_.clear();
    replaced_ = true;
    periodSuppressed_ = true;
    EmitTo(queue);
}

std::vector<std::unique_ptr<OppStatement>> OppStatement::Cut(const std::vector<std::size_t>& cuts) {
    std::vector<std::unique_ptr<OppStatement>> pieces;
    auto add = [&pieces](std::size_t piece, OppSourceLine line) {
        if (piece < pieces.size()) pieces[piece]->AddLine(std::move(line));
        else pieces.push_back(std::make_unique<OppStatement>(std::move(line)));
    };
    std::size_t first = 0;  // global index of the line's first word
    std::size_t piece = 0;  // the piece the last word went to
    for (OppSourceLine& line : lines_) {
        const WordSpans spans = line.GetWordSpans();
        // The cuts inside this line (a cut at its first word only moves on).
        std::size_t from = 0;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            const std::size_t word = first + k;
            if (piece < cuts.size() && cuts[piece] == word) {
                if (k > 0) {
                    add(piece, line.Piece(from, spans[k].first));
                    from = spans[k].first;
                }
                ++piece;
            }
        }
        if (from == 0) {
            add(piece, std::move(line));
        } else {
            add(piece, line.Piece(from, line.Text().size()));
            line.Uncount();
        }
        first += spans.size();
    }
    lines_.clear();
    return pieces;
}

}  // namespace opp
