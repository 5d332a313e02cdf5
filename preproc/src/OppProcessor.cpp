#include "OppProcessor.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "OppTexts.h"

namespace opp {
namespace {
constexpr int kIndent = 7;
// The largest numeric literal the compiler takes has 31 digits.
constexpr int kMaxBoundDigits = 30;

bool IsUsage(const std::string& word) {
    const std::string u = ToLower(word);
    return u == "comp" || u == "computational" || u == "binary" || u == "packed-decimal" || u.rfind("comp-", 0) == 0 ||
           u.rfind("computational-", 0) == 0;
}
}  // namespace

bool IsNumericPicture(std::string_view picture) {
    bool digit = false;
    for (char c : picture) {
        const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (u == 'X' || u == 'A' || u == 'N') return false;
        digit = digit || u == '9' || u == 'Z' || u == '*';
    }
    return digit;
}

int IntegerDigits(std::string_view picture, bool decimalComma) {
    const char point = decimalComma ? ',' : '.';
    int digits = 0, floating = 0;
    char floatingSymbol = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const char u = static_cast<char>(picture[i] >= 'a' && picture[i] <= 'z' ? picture[i] - 'a' + 'A' : picture[i]);
        int count = 1;
        if (i + 1 < picture.size() && picture[i + 1] == '(') {
            const std::size_t close = picture.find(')', i + 2);
            if (close == std::string_view::npos) break;
            count = std::min(LeadingNumber(picture.substr(i + 2, close - i - 2)), 1000);
            i = close;
        }
        if (u == 'V' || u == point) break;
        if (u == '9' || u == 'Z' || u == '*' || u == 'P') {
            digits += count;
        } else if (u == '+' || u == '-' || u == '$') {
            // A floating string of n symbols holds n - 1 digits.
            if (floatingSymbol == 0) floatingSymbol = u;
            if (u == floatingSymbol) floating += count;
        }
    }
    return digits + std::max(0, floating - 1);
}

void OppProcessor::ProcessLine(OppSourceLine line) {
    ++lineCount_;
    lastExtra_ = line.Info().GetExtraWord();
    // cobc reads an @OPTIONS line before any line directive and ignores it,
    // naming the line of the file it was given: it goes as a comment, and
    // the warning names the source's line.
    if (EqualsNoCase(line.WordAt(0), "@options")) {
        if (current_) DispatchStatement();
        std::string text = line.Text();
        text[6] = '*';  // the indicator column
        OppSourceLine warning = MakeErrorLine(texts::kOptionsIgnored, kIndent, kKindWarning);
        warning.SetExtraWord(line.Info().GetExtraWord());
        DataLines().push_back(OppSourceLine::FromRecord(text, line.Info()));
        DataLines().push_back(std::move(warning));
        return;
    }
    const bool commentOrBlank = line.IsComment() || line.IsBlank();
    if (!current_) {
        if (commentOrBlank) DataLines().push_back(std::move(line));
        else current_ = std::make_unique<OppStatement>(std::move(line));
    } else if (commentOrBlank) {
        DispatchStatement();
        DataLines().push_back(std::move(line));
    } else if (line.StartsStatement(inWorkingStorage_, procedureSeen_)) {
        DispatchStatement();
        current_ = std::make_unique<OppStatement>(std::move(line));
    } else {
        current_->AddLine(std::move(line));
    }
    if (current_ && current_->EndsWithPeriod()) DispatchStatement();
}

void OppProcessor::PassLine(OppSourceLine line) {
    if (current_) DispatchStatement();
    DataLines().push_back(std::move(line));
}

void OppProcessor::Finish() {
    if (current_) DispatchStatement();
    ReleaseLinkage();
    if (!finished_) {
        finished_ = true;
        CheckFinalPeriod(0);
        EmitProgramEnd();
    }
}

void OppProcessor::CheckFinalPeriod(uint16_t endProgramExtra) {
    if (!procedureSeen_ || !sentenceOpen_ || !ReportsOpenSentence()) return;
    OppSourceLine error = MakeErrorLine(endProgramExtra ? "syntax error, unexpected END PROGRAM"
                                                        : "syntax error, unexpected end of file",
                                        kIndent);
    // Past the source's last line, where the compiler finds its end.
    error.SetExtraWord(endProgramExtra ? endProgramExtra : static_cast<uint16_t>(lastExtra_ + 1));
    Sink().push_back(std::move(error));
}

bool OppProcessor::StartsNewProgram(const OppSourceLine& line) const {
    return procedureSeen_ && !line.IsComment() && EqualsNoCase(line.WordAt(0), "identification") &&
           EqualsNoCase(line.WordAt(1), "division");
}

std::unique_ptr<OppProcessor> OppProcessor::CreateNext(std::unique_ptr<OppProcessor> previous) {
    std::unique_ptr<OppProcessor> next = previous->MakeEmpty();
    next->previous_ = std::move(previous);
    return next;
}

std::optional<OppSourceLine> OppProcessor::NextOutputLine() {
    if (previous_) {
        if (auto line = previous_->NextOutputLine()) return line;
        previous_.reset();
    }
    if (output_.empty()) return std::nullopt;
    OppSourceLine line = std::move(output_.front());
    output_.pop_front();
    return line;
}

std::size_t OppProcessor::PendingLineCount() const {
    return output_.size() + (previous_ ? previous_->PendingLineCount() : 0);
}

OppLineList& OppProcessor::DataLines() { return holdingLinkage_ ? linkage_ : Sink(); }

void OppProcessor::ReleaseLinkage() {
    holdingLinkage_ = false;
    for (OppSourceLine& line : linkage_) Sink().push_back(std::move(line));
    linkage_.clear();
}

void OppProcessor::ReleaseProcedure(OppLineList storage) {
    holdingProcedure_ = false;
    for (OppSourceLine& line : storage) output_.push_back(std::move(line));
    for (OppSourceLine& line : procedure_) output_.push_back(std::move(line));
    procedure_.clear();
}

void OppProcessor::InsertLines(std::span<const std::string_view> table) {
    for (std::string_view text : table) {
        const auto at = text.find(texts::kEntryPlaceholder);
        if (at == std::string_view::npos) {
            Queue(text, kIndent);
            continue;
        }
        std::string named(text);
        named.replace(at, texts::kEntryPlaceholder.size(), GetEntryName());
        Queue(named, kIndent);
    }
}

const std::string& OppProcessor::GetEntryName() {
    if (entryName_.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "oge-%d-%lld", lineCount_, static_cast<long long>(GetCharacterCount()));
        entryName_ = name;
    }
    return entryName_;
}

void OppProcessor::AddCallConvention(OppStatement& st) {
    st.AddOutputText(texts::kCallConvention, kIndent);
    specialNamesWritten_ = true;
}

void OppProcessor::EmitInitializeBody() {
    InsertLines(texts::kInitializeBody);
    EmitStartSection();
}

bool OppProcessor::DisplaysUponDevice() { return UponDevice(current_->GetWords()); }

namespace {
constexpr std::string_view kDevices[] = {"console",         "sysout",           "syserr",         "printer",
                                         "syslist",         "syspunch",         "sysin",          "sysipt",
                                         "syslst",          "environment-name", "environment-value",
                                         "argument-number", "command-line"};

bool IsDevice(const std::string& word) {
    for (std::string_view known : kDevices)
        if (EqualsNoCase(word, known)) return true;
    return false;
}
}  // namespace

bool OppProcessor::UponDevice(const Words& words) const {
    const auto upon = std::find_if(words.begin(), words.end(),
                                   [](const std::string& word) { return EqualsNoCase(word, "upon"); });
    if (upon == words.end() || upon + 1 == words.end()) return false;
    return IsDevice(upon[1]) ||
           std::find(deviceNames_.begin(), deviceNames_.end(), ToLower(upon[1])) != deviceNames_.end();
}

// SPECIAL-NAMES: "device IS name"; a name given the screen stays the screen.
void OppProcessor::RecordDeviceNames(const Words& words) {
    for (std::size_t i = 0; i + 2 < words.size(); ++i)
        if (IsDevice(words[i]) && EqualsNoCase(words[i + 1], "is") && !EqualsNoCase(words[i + 2], "crt") &&
            !EqualsNoCase(words[i + 2], "crt-under"))
            deviceNames_.push_back(ToLower(words[i + 2]));
}

const OppDataItem* OppProcessor::DataItem(const std::string& name) const {
    if (name.empty()) return nullptr;
    const auto it = dataItems_.find(ToLower(name));
    return it == dataItems_.end() ? nullptr : &it->second;
}

void OppProcessor::RecordDataItem() {
    const Words& words = current_->GetWords();
    if (words.size() < 3 || words[0][0] < '0' || words[0][0] > '9' || LeadingNumber(words[0]) <= 0) return;
    const std::string name = ToLower(words[1]);
    if (name == "filler") return;
    std::string picture, usage;
    for (std::size_t i = 2; i < words.size(); ++i) {
        if ((EqualsNoCase(words[i], "pic") || EqualsNoCase(words[i], "picture")) && picture.empty() &&
            i + 1 < words.size()) {
            if (EqualsNoCase(words[i + 1], "is") && i + 2 < words.size()) ++i;
            picture = words[++i];
        } else if (IsUsage(words[i])) {
            usage = ToLower(words[i]);
        }
    }
    if (!picture.empty()) dataItems_[name] = OppDataItem{name, picture, usage};
}

void OppProcessor::DeclareNumericText(OppLineList& out) {
    if (std::exchange(numericTextDeclared_, true)) return;
    AddMadeLines(out, "01 oa-num-text pic x(64).", kIndent);
}

void OppProcessor::AddNumericGet(OppLineList& out, const std::string& screen, const std::string& component,
                                 const std::string& item, int integerDigits, const std::vector<std::string>& refused,
                                 int indent, const std::vector<std::string>& read) {
    AddMadeLines(out, "move length of oa-num-text to oa-param-len", indent);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-getvalue using", indent);
    AddMadeLines(out, screen + ", " + component + ", oa-num-text, oa-param-len", indent + 2);
    for (const std::string& text : read) AddMadeLines(out, text, indent);
    AddMadeLines(out, "evaluate true", indent);
    AddMadeLines(out, "when oa-num-text = spaces", indent + 2);
    AddMadeLines(out, "move zero to " + item, indent + 4);
    AddMadeLines(out, "when function test-numval(oa-num-text) = 0", indent + 2);
    // More integer digits than the picture holds: MOVE would drop the leading ones.
    if (integerDigits <= kMaxBoundDigits) {
        AddMadeLines(out, "and function abs(function numval(oa-num-text))", indent + 3);
        AddMadeLines(out, "< 1" + std::string(static_cast<std::size_t>(integerDigits), '0'), indent + 5);
    }
    AddMadeLines(out, "move function numval(oa-num-text) to " + item, indent + 4);
    if (!refused.empty()) {
        AddMadeLines(out, "when other", indent + 2);
        for (const std::string& text : refused) AddMadeLines(out, text, indent + 4);
    }
    AddMadeLines(out, "end-evaluate", indent);
}

void OppProcessor::RunStatementTests(OppStatement& st) {
    if (OnStatement()) return;
    const std::size_t specialNames = st.FindPhrase("special-names");
    if (specialNames != std::string::npos && !specialNamesWritten_) {
        // A header that ends its statement is followed by the clause (and
        // a period when no clause of the program follows); one with clauses
        // gets it before the closing period, since a second paragraph would
        // be refused.
        if (specialNames + 1 == st.GetWords().size()) {
            st.SuppressPeriod();
            conventionOpen_ = true;
        } else {
            st.CopyLinesOpen();
        }
        AddCallConvention(st);
    } else if (st.WordIs(0, "call")) {
        OnCall();
    } else if (st.WordIs(0, "display") || st.WordIs(0, "accept")) {
        if (st.WordIs(0, "display")) OnDisplay();
        else OnAccept();
        // A statement left as it is may still hold a STOP RUN or EXIT PROGRAM.
        if (!st.IsReplaced() && st.Contains("stop run")) OnStopRun();
        else if (!st.IsReplaced() && st.Contains("exit program")) OnExitProgram();
    } else if (st.WordIs(0, "screen") && st.Contains("screen section")) {
        st.MarkReplaced();
        st.SuppressPeriod();
        inScreenSection_ = true;
    } else if (st.Contains("procedure division")) {
        inScreenSection_ = false;
    } else if (st.Contains("stop run")) {
        OnStopRun();
    } else if (procedureSeen_ && st.Contains("exit program")) {
        OnExitProgram();
    } else if (st.WordIs(0, "stop") && StartsWithQuote(st.WordAt(1))) {
        OnStopLiteral();
    } else if (inScreenSection_) {
        OnScreenEntry(LeadingNumber(st.WordAt(0)));
    } else if (inWorkingStorage_) {
        RecordDataItem();
        OnWorkingStorageEntry();
    } else if (!specialNamesWritten_ && (st.Contains("working-storage section") || st.Contains("data division") ||
                                          st.Contains("input-output section") || st.Contains("file-control"))) {
        WriteSpecialNames();
    } else if (inFileSection_) {
        RecordDataItem();
    }
}

void OppProcessor::WriteSpecialNames() {
    // Headers the program left out go with it, as the compiler would
    // otherwise assume them aloud.
    if (!environmentSeen_) Queue("environment division.", kIndent);
    if (!configurationSeen_) Queue("configuration section.", kIndent);
    InsertLines(texts::kSpecialNames);
    specialNamesWritten_ = true;
}

void OppProcessor::WriteMissingStorage(const OppStatement& st, bool procedureDivision) {
    if (workingStorageSeen_ || procedureSeen_) return;
    const bool section = st.Contains("linkage section") || st.Contains("local-storage section") ||
                         (st.WordIs(0, "screen") && st.Contains("screen section"));
    if (!section && !procedureDivision) return;
    if (!specialNamesWritten_) WriteSpecialNames();
    if (!dataDivisionSeen_) Queue("data division.", kIndent);
    Queue("working-storage section.", kIndent);
    workingStorageSeen_ = true;
    inWorkingStorage_ = true;
    InsertLines(texts::kWorkingStorage);
    OnWorkingStorageSection();
}

namespace {

// Words after a statement that end it: the next statement, a scope's end or
// the next phrase of the statement around it.
bool IsScopeEnd(const std::string& word) { return word.size() > 4 && EqualsNoCase(word.substr(0, 4), "end-"); }

bool EndsStatement(const std::string& word) {
    if (EqualsNoCase(word, "end-accept") || EqualsNoCase(word, "end-display")) return false;
    if (IsStatementWord(word) || IsScopeEnd(word)) return true;
    return EqualsNoCase(word, "else") || EqualsNoCase(word, "when") || EqualsNoCase(word, "not");
}

bool IsWord(const std::string& word, std::initializer_list<std::string_view> any) {
    for (std::string_view one : any)
        if (EqualsNoCase(word, one)) return true;
    return false;
}

bool Leaves(const OppStatement& st) {
    return st.WordIs(0, "goback") || (st.WordIs(0, "stop") && st.WordIs(1, "run")) ||
           (st.WordIs(0, "exit") && st.WordIs(1, "program")) || (st.WordIs(0, "go") && !st.Contains("depending"));
}

}  // namespace

void OppProcessor::Conditions::Read(const Words& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
        const std::string after = i + 2 < words.size() ? words[i + 2] : std::string();
        if (IsWord(word, {"if", "evaluate"}) ||
            (EqualsNoCase(word, "perform") &&
             (IsWord(next, {"until", "varying", "with", "test", "forever"}) || EqualsNoCase(after, "times"))))
            ++depth;
        else if (IsWord(word, {"end-if", "end-evaluate", "end-perform"}) && depth > 0)
            --depth;
        else if (IsWord(word, {"end", "invalid", "error", "exception", "overflow"}))
            phrase = true;
        else if (IsScopeEnd(word))
            phrase = false;
    }
}

std::vector<std::size_t> OppProcessor::ServedCuts(const OppStatement& st) const {
    const Words& words = st.GetWords();
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < words.size();) {
        if (!EqualsNoCase(words[i], "display") && !EqualsNoCase(words[i], "accept")) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < words.size() && !EndsStatement(words[end])) ++end;
        if (!ServesStatement(Words(words.begin() + static_cast<std::ptrdiff_t>(i),
                                   words.begin() + static_cast<std::ptrdiff_t>(end)))) {
            ++i;
            continue;
        }
        if (i > 0 && (cuts.empty() || cuts.back() != i)) cuts.push_back(i);
        if (end < words.size()) cuts.push_back(end);
        i = end;
    }
    return cuts;
}

void OppProcessor::DispatchStatement() {
    if (procedureSeen_ && !current_->IsCommentOnly()) {
        if (const std::vector<std::size_t> cuts = ServedCuts(*current_); !cuts.empty()) {
            for (std::unique_ptr<OppStatement>& piece : current_->Cut(cuts)) {
                current_ = std::move(piece);
                DispatchOne();
            }
            return;
        }
    }
    DispatchOne();
}

void OppProcessor::DispatchOne() {
    OppStatement& st = *current_;
    if (st.IsCommentOnly()) {
        st.EmitTo(Sink());
        current_.reset();
        return;
    }
    environmentSeen_ = environmentSeen_ || st.Contains("environment division");
    configurationSeen_ = configurationSeen_ || st.Contains("configuration section");
    const bool procedureDivision = st.Contains("procedure division");
    const bool workingStorage = st.Contains("working-storage section");
    const bool calledProgram = procedureDivision && st.Contains("using");
    decimalComma_ = decimalComma_ || st.FindPhrase("decimal-point is comma") != std::string::npos;
    if (st.WordIs(0, "linkage") && st.Contains("linkage section")) holdingLinkage_ = true;
    inFileSection_ = (inFileSection_ || st.Contains("file section")) && !procedureDivision;
    const bool endProgram = procedureSeen_ && st.WordIs(0, "end") && st.WordIs(1, "program");
    if (std::exchange(conventionOpen_, false) &&
        (st.Contains("division") || st.Contains("section") || st.WordIs(0, "repository") ||
         st.WordIs(0, "file-control") || st.WordIs(0, "i-o-control")))
        Queue(".", kIndent);
    if (!procedureSeen_ && !inWorkingStorage_ && !inScreenSection_) RecordDeviceNames(st.GetWords());
    WriteMissingStorage(st, procedureDivision);
    dataDivisionSeen_ = dataDivisionSeen_ || st.Contains("data division");
    workingStorageSeen_ = workingStorageSeen_ || workingStorage;
    try {
        RunStatementTests(st);
        if (procedureSeen_ && !endProgram) OnProcedureStatement();
        if (procedureDivision) {
            holdingProcedure_ = HoldsProcedure();
            ReleaseLinkage();
            OnProcedureDivision();
        }
    } catch (const std::exception& failure) {
        // The statement goes out as replaced lines with the failure's
        // message; everything else goes on.
        OppSourceLine error = MakeErrorLine(failure.what(), kIndent);
        error.SetExtraWord(st.SourceExtra());
        st.EmitFailed(DataLines());
        DataLines().push_back(std::move(error));
        current_.reset();
        return;
    }
    // The items generated for a screen section need storage: they go out
    // ahead of the held linkage section, which follows them at the
    // procedure division.
    if (inScreenSection_) holdingLinkage_ = false;
    // The generated sections belong to the program: ahead of its END
    // PROGRAM header, which the lines after it must follow.
    if (endProgram && !finished_) {
        finished_ = true;
        CheckFinalPeriod(st.SourceExtra());
        EmitProgramEnd();
    }
    if (procedureSeen_ && !endProgram) {
        statementSeen_ = true;
        lastLeaves_ = !conditions_.Open() && Leaves(st) &&
                      !(ExitProgramMayGoOn() && st.WordIs(0, "exit") && st.WordIs(1, "program"));
        conditions_.Read(st.GetWords());
        sentenceOpen_ = !st.EndsWithPeriod();
        if (!sentenceOpen_) conditions_ = {};
    }
    st.EmitTo(DataLines());
    if (workingStorage) {
        inWorkingStorage_ = true;
        InsertLines(texts::kWorkingStorage);
        OnWorkingStorageSection();
    }
    if (procedureDivision) {
        inWorkingStorage_ = false;
        procedureSeen_ = true;
        inScreenSection_ = false;
        if (calledProgram) InsertLines(texts::kCalledPrologue);
        else InsertLines(texts::kMainPrologue);
    }
    current_.reset();
}

}  // namespace opp
