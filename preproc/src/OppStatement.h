// The lines of one statement or entry, and the lines made for it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OppSourceLine.h"

namespace opp {

class OppStatement {
public:
    explicit OppStatement(OppSourceLine first);

    void AddLine(OppSourceLine line);
    void AddOutputLine(OppSourceLine line) { outputLines_.push_back(std::move(line)); }
    // Appends `text` at `indent`, broken so that it ends by column 72.
    void AddOutputText(std::string_view text, int indent) { AddMadeLines(outputLines_, text, indent); }
    void AddErrorLine(OppSourceLine line);
    OppLineList& GetOutputLines() { return outputLines_; }
    const OppLineList& GetLines() const { return lines_; }

    const Words& GetWords() const;
    std::string GetJoinedText() const;
    std::string WordAt(std::size_t i) const;
    bool WordIs(std::size_t i, std::string_view text) const;
    // Index of the first run of consecutive whole words equal to the words
    // of `phrase` (case ignored), or npos. A literal is one word, so nothing
    // inside a literal matches.
    std::size_t FindPhrase(std::string_view phrase) const;
    bool Contains(std::string_view phrase) const { return FindPhrase(phrase) != std::string::npos; }

    bool IsCommentOnly() const;
    bool EndsWithPeriod() const { return lines_.back().EndsWithPeriod(); }
    bool IsReplaced() const { return replaced_; }
    void MarkReplaced() { replaced_ = true; }
    void SuppressPeriod() { periodSuppressed_ = true; }
    bool IsPeriodSuppressed() const { return periodSuppressed_; }

    // Replaces the first occurrence of `from` by `to` in the joined text and
    // writes the result as the output lines; returns whether it was replaced.
    bool ReplacePhrase(std::string_view from, std::string_view to);
    // As ReplacePhrase, but the words of each source line stay on lines of
    // their own that name it, so that the compiler's messages about them
    // name the source line.
    bool ReplacePhraseByLine(std::string_view from, std::string_view to) { return ReplacePhrasesByLine({{from, to}}); }
    // As ReplacePhraseByLine, for every occurrence of each phrase.
    bool ReplacePhrasesByLine(const std::vector<std::pair<std::string_view, std::string_view>>& phrases);
    // Names the source line of word `word` on the output lines from `first` on.
    void MapOutputLines(std::size_t first, std::size_t word);
    // Packs `text` into generated lines at indent 7.
    void AddGeneratedText(std::string_view text);
    // Replaces the statement by a copy of its lines without their sequence
    // area and without the closing period, so that clauses can be added
    // before the period that EmitTo writes.
    void CopyLinesOpen();

    // Replaces the statement by CONTINUE, so that the sentence, IF, ELSE or
    // WHEN around it stays well formed, with a warning that names its first
    // words followed by `why`.
    void Drop(std::string_view why);
    // A warning that names the statement's first words followed by `why`,
    // cut to fit a record.
    OppSourceLine MakeWarning(std::string_view why) const;
    // The extra word of the first line: where its messages point.
    uint16_t SourceExtra() const { return lines_.front().Info().GetExtraWord(); }
    // The extra word of the line that holds word `word`.
    uint16_t WordExtra(std::size_t word) const;

    // Moves the statement's lines (kind 2 when replaced), its output lines
    // (messages pointing at its first line) and a closing period line when
    // one is due into `queue`.
    void EmitTo(OppLineList& queue);
    // Moves the lines into `queue` as replaced lines and drops the output lines.
    void EmitFailed(OppLineList& queue);

    // The statement cut before each word index of `cuts` (ascending, each
    // above 0 and below the word count): one statement per piece, a line
    // that holds a cut going to both sides as pieces of itself, blanked
    // outside its part, so that every piece still names its source line.
    std::vector<std::unique_ptr<OppStatement>> Cut(const std::vector<std::size_t>& cuts);

private:
    OppLineList lines_;
    OppLineList outputLines_;
    mutable std::optional<Words> words_;
    bool replaced_ = false;
    bool periodSuppressed_ = false;
};

}  // namespace opp
