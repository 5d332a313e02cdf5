/*
 * Turns COBOL source into source cobc can take, gathering lines into statements and rewriting them
 * through hooks such as OnCall and OnDisplay. ProcessLine builds up current_ until a period or a
 * new statement ends it; DispatchStatement then cuts it into pieces where scopes_ demands, and
 * DispatchOne runs the tests and hooks and emits the result. Flags for the divisions and sections
 * already passed decide which tests apply and which missing headers are written. Lines wait in
 * held_, linkage_ or procedure_ when their place in the output is not settled yet. Finish must
 * follow the last source line, after which NextOutputLine drains the result.
 */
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

// The rfind calls at position 0 are prefix tests, so COMP-3 and COMPUTATIONAL-5 match. Other
// usages, such as DISPLAY or INDEX, give false, and RecordDataItem then leaves the usage empty.
bool IsUsage(const std::string& word) {
    const std::string u = ToLower(word);
    return u == "comp" || u == "computational" || u == "binary" || u == "packed-decimal" || u.rfind("comp-", 0) == 0 ||
           u.rfind("computational-", 0) == 0;
}
}  // namespace

// One X, A or N makes the picture non-numeric at once; otherwise a digit position has to turn up.
// S9(5)V99 and ZZ9 are numeric, X(9) fails at its first character, and an empty picture gives
// false.
bool IsNumericPicture(std::string_view picture) {
    bool digit = false;
    for (char c : picture) {
        const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (u == 'X' || u == 'A' || u == 'N') return false;
        digit = digit || u == '9' || u == 'Z' || u == '*';
    }
    return digit;
}

// Counts the digit positions ahead of the decimal point, which AddNumericGet uses as its bound.
// $$$,$$9.99 has five $ and one 9 before the point, so it gives 1 + 4 = 5 digits; the comma is
// passed over. With decimalComma the comma ends the count and the period is passed over instead.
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
            // 9(5) counts as five symbols, and i moves to the closing parenthesis so that the
            // repeat count is not read as picture symbols. The cap of 1000 keeps a huge repeat
            // count from swelling the sum.
            count = std::min(LeadingNumber(picture.substr(i + 2, close - i - 2)), 1000);
            i = close;
        }
        if (u == 'V' || u == point) break;
        if (u == '9' || u == 'Z' || u == '*' || u == 'P') {
            digits += count;
        } else if (u == '+' || u == '-' || u == '$') {
            // A floating string of n symbols holds n - 1 digits.
            if (floatingSymbol == 0) floatingSymbol = u;
            // The first sign or currency symbol met is the floating one. A different one later,
            // such as the minus in $$$9-, is a plain sign position and holds no digit.
            if (u == floatingSymbol) floating += count;
        }
    }
    // A single symbol, as in -9(4), gives floating - 1 = 0 and adds nothing; max keeps a picture
    // without one from losing a digit.
    return digits + std::max(0, floating - 1);
}

namespace {

// A paragraph or section header in area A: after blank or comment lines it
// begins anew rather than go on with the statement before.
bool IsHeader(const OppSourceLine& line) {
    constexpr std::size_t kAreaB = 11;
    // Index 7 is column 8, the start of area A, and index 11 is column 12, the start of area B. On
    // a line with nothing there the search gives npos, which fails the area B test too.
    const std::size_t first = line.Text().find_first_not_of(' ', 7);
    if (first >= kAreaB) return false;
    const Words& words = line.GetWords();
    return (words.size() == 1 && words[0].ends_with('.')) ||
           (words.size() == 2 && EqualsNoCase(words[1].substr(0, 7), "section"));
}

}  // namespace

// Takes the source lines in order. A statement ends at a line that closes with a period, at one
// that starts another statement, or at a header after blank or comment lines; what falls between
// is added to it.
void OppProcessor::ProcessLine(OppSourceLine line) {
    ++lineCount_;
    lastExtra_ = line.Info().GetExtraWord();
    // cobc reads an @OPTIONS line before any line directive and ignores it,
    // naming the line of the file it was given: it goes as a comment, and
    // the warning names the source's line.
    // A continuation line goes on with the literal its statement left open.
    if (line.IsContinuation() && current_) {
        // The nearest line of code above decides, so comments and blanks are skipped and the walk
        // stops at the first real line, whether or not it left a literal open. The literal is
        // carried over before the line is asked for its first word below.
        const OppLineList& lines = current_->GetLines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->IsComment() || it->IsBlank()) continue;
            if (std::optional<std::string> open = it->OpenLiteral()) line.CarryLiteral(std::move(*open));
            break;
        }
    }
    if (EqualsNoCase(line.WordAt(0), "@options")) {
        // The statement before is sent out first, or its lines would come out after the comment
        // and the warning.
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
        // The statement's phrases may go on after it, as cobc reads them.
        held_.push_back(std::move(line));
    } else if (line.StartsStatement(inWorkingStorage_, procedureSeen_) || (!held_.empty() && IsHeader(line))) {
        DispatchStatement();
        current_ = std::make_unique<OppStatement>(std::move(line));
    } else {
        // The statement goes on, so the waiting blank and comment lines join it ahead of the new
        // line, in source order. Had a new statement begun, DispatchStatement would have put them
        // behind the old one.
        for (OppSourceLine& held : held_) current_->AddLine(std::move(held));
        held_.clear();
        current_->AddLine(std::move(line));
    }
    // Dispatching at the period leaves current_ empty, so blank and comment lines that follow go
    // straight out instead of waiting in held_.
    if (current_ && current_->EndsWithPeriod()) DispatchStatement();
}

// Sends a line through unread: it is neither counted in lineCount_ nor noted in lastExtra_. An
// open statement goes out first to keep the order.
void OppProcessor::PassLine(OppSourceLine line) {
    if (current_) DispatchStatement();
    DataLines().push_back(std::move(line));
}

// Sends out what still waits for a later line: the open statement, then a linkage section that no
// PROCEDURE DIVISION released. finished_ is already set when an END PROGRAM header was dispatched,
// and the program's end must not be written twice.
void OppProcessor::Finish() {
    if (current_) DispatchStatement();
    ReleaseLinkage();
    if (!finished_) {
        finished_ = true;
        CheckFinalPeriod(0);
        EmitProgramEnd();
    }
}

// Reports a last sentence without its period. Zero stands for the end of the file, and the error
// then takes the line number after the last one read, for example 121 after 120; otherwise it
// takes the number of the END PROGRAM line.
void OppProcessor::CheckFinalPeriod(uint16_t endProgramExtra) {
    if (!procedureSeen_ || !sentenceOpen_ || !ReportsOpenSentence()) return;
    OppSourceLine error = MakeErrorLine(endProgramExtra ? "syntax error, unexpected END PROGRAM"
                                                        : "syntax error, unexpected end of file",
                                        kIndent);
    // Past the source's last line, where the compiler finds its end.
    error.SetExtraWord(endProgramExtra ? endProgramExtra : static_cast<uint16_t>(lastExtra_ + 1));
    Sink().push_back(std::move(error));
}

// Waits for procedureSeen_ so that the first program's own IDENTIFICATION DIVISION does not count
// as a new one.
bool OppProcessor::StartsNewProgram(const OppSourceLine& line) const {
    return procedureSeen_ && !line.IsComment() && EqualsNoCase(line.WordAt(0), "identification") &&
           EqualsNoCase(line.WordAt(1), "division");
}

// The new processor owns the one before it and hands out that one's lines first, so the programs
// of a source come out in their order. It starts from MakeEmpty, so the flags and names gathered
// for one program are not copied here to the next.
std::unique_ptr<OppProcessor> OppProcessor::CreateNext(std::unique_ptr<OppProcessor> previous) {
    std::unique_ptr<OppProcessor> next = previous->MakeEmpty();
    next->previous_ = std::move(previous);
    return next;
}

std::optional<OppSourceLine> OppProcessor::NextOutputLine() {
    if (previous_) {
        if (auto line = previous_->NextOutputLine()) return line;
        // The previous processor is dropped the first time it has no line to give, along with
        // whatever it still held back. It must therefore be finished before its output is drained
        // to the end.
        previous_.reset();
    }
    if (output_.empty()) return std::nullopt;
    OppSourceLine line = std::move(output_.front());
    output_.pop_front();
    return line;
}

// Counts lines ready to be taken, here and in the processors before. Lines still in current_,
// held_, linkage_ or procedure_ are not included.
std::size_t OppProcessor::PendingLineCount() const {
    return output_.size() + (previous_ ? previous_->PendingLineCount() : 0);
}

// While the linkage section is held, statement lines collect in linkage_, so storage written to
// Sink directly meanwhile still lands ahead of it.
OppLineList& OppProcessor::DataLines() { return holdingLinkage_ ? linkage_ : Sink(); }

// A second call does no harm, since the list is emptied: both the PROCEDURE DIVISION and Finish
// come here.
void OppProcessor::ReleaseLinkage() {
    holdingLinkage_ = false;
    for (OppSourceLine& line : linkage_) Sink().push_back(std::move(line));
    linkage_.clear();
}

// Puts storage in front of the held procedure. What the procedure needs can thus be worked out
// after reading it and still be declared before it.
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
        // One placeholder is replaced in a line, the first, so a table line must not hold two.
        named.replace(at, texts::kEntryPlaceholder.size(), GetEntryName());
        Queue(named, kIndent);
    }
}

const std::string& OppProcessor::GetEntryName() {
    // The name is made at first use and then kept. lineCount_ goes on growing, so building it anew
    // would give the lines that share the name different ones. After 120 lines and a character
    // count of 4800 it is oge-120-4800.
    if (entryName_.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "oge-%d-%lld", lineCount_, static_cast<long long>(GetCharacterCount()));
        entryName_ = name;
    }
    return entryName_;
}

void OppProcessor::AddCallConvention(OppStatement& st) {
    st.AddOutputText(texts::kCallConvention, kIndent);
    // With the flag set, WriteSpecialNames is not called later to add a second paragraph.
    specialNamesWritten_ = true;
}

void OppProcessor::EmitInitializeBody() {
    InsertLines(texts::kInitializeBody);
    EmitStartSection();
}

// Needs a statement in current_, so it may be called from the hooks but not between statements.
bool OppProcessor::DisplaysUponDevice() { return UponDevice(current_->GetWords()); }

namespace {
// CRT is left out on purpose of the match: DISPLAY UPON CRT means the screen, and UponDevice
// answers false for it unless the program recorded that name.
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
    // Looks at the first UPON alone. An UPON with no word after it counts as no device.
    const auto upon = std::find_if(words.begin(), words.end(),
                                   [](const std::string& word) { return EqualsNoCase(word, "upon"); });
    if (upon == words.end() || upon + 1 == words.end()) return false;
    return IsDevice(upon[1]) ||
           std::find(deviceNames_.begin(), deviceNames_.end(), ToLower(upon[1])) != deviceNames_.end();
}

// SPECIAL-NAMES: "device IS name"; a name given the screen stays the screen.
void OppProcessor::RecordDeviceNames(const Words& words) {
    // SYSERR IS ERR-OUT records err-out, so a later DISPLAY UPON ERR-OUT is known as a device's.
    // Writing the bound as i + 2 < size keeps it right for fewer than two words, where size - 2
    // would wrap around.
    for (std::size_t i = 0; i + 2 < words.size(); ++i)
        if (IsDevice(words[i]) && EqualsNoCase(words[i + 1], "is") && !EqualsNoCase(words[i + 2], "crt") &&
            !EqualsNoCase(words[i + 2], "crt-under"))
            deviceNames_.push_back(ToLower(words[i + 2]));
}

// Finds items by name without regard to case. Null means no item with a picture is known by that
// name, which is also the answer for a group item.
const OppDataItem* OppProcessor::DataItem(const std::string& name) const {
    if (name.empty()) return nullptr;
    const auto it = dataItems_.find(ToLower(name));
    return it == dataItems_.end() ? nullptr : &it->second;
}

// Records an entry such as 05 TOTAL PIC 9(5) COMP-3 as total with picture 9(5) and usage comp-3.
// FILLER, group items and statements without a level number are passed over. Names are not
// qualified by their group, so a later item of the same name replaces the earlier.
void OppProcessor::RecordDataItem() {
    const Words& words = current_->GetWords();
    if (words.size() < 3 || words[0][0] < '0' || words[0][0] > '9' || LeadingNumber(words[0]) <= 0) return;
    const std::string name = ToLower(words[1]);
    if (name == "filler") return;
    std::string picture, usage;
    for (std::size_t i = 2; i < words.size(); ++i) {
        if ((EqualsNoCase(words[i], "pic") || EqualsNoCase(words[i], "picture")) && picture.empty() &&
            i + 1 < words.size()) {
            // For PIC IS 9(3) this steps onto IS, and the increment on the next line then reaches
            // 9(3). Without IS that increment alone does it.
            if (EqualsNoCase(words[i + 1], "is") && i + 2 < words.size()) ++i;
            picture = words[++i];
        } else if (IsUsage(words[i])) {
            usage = ToLower(words[i]);
        }
    }
    if (!picture.empty()) dataItems_[name] = OppDataItem{name, picture, usage};
}

void OppProcessor::DeclareNumericText(OppLineList& out) {
    // exchange sets the flag and gives its old value, so the item is declared by the first call
    // alone; a second declaration would make the name ambiguous.
    if (std::exchange(numericTextDeclared_, true)) return;
    AddMadeLines(out, "01 oa-num-text pic x(64).", kIndent);
}

// Generates code that reads a component's text into oa-num-text and moves it to a numeric item.
// Blank text gives zero, and text that NUMVAL can take and that fits is converted. The `read`
// lines run right after the call, ahead of the tests, and the `after` lines when the EVALUATE is
// done.
void OppProcessor::AddNumericGet(OppLineList& out, const std::string& screen, const std::string& component,
                                 const std::string& item, int integerDigits, const std::vector<std::string>& refused,
                                 int indent, const std::vector<std::string>& read,
                                 const std::vector<std::string>& after) {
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
        // The bound is a 1 and as many zeros as there are digits: five digits give 100000, so
        // 99999 is taken and 100000 is refused. Thirty digits give a literal of 31, the longest
        // allowed; beyond that the bound is left out.
        AddMadeLines(out, "< 1" + std::string(static_cast<std::size_t>(integerDigits), '0'), indent + 5);
    }
    AddMadeLines(out, "move function numval(oa-num-text) to " + item, indent + 4);
    // Without refusal lines there is no WHEN OTHER, and text that is not accepted leaves the item
    // with its old value.
    if (!refused.empty()) {
        AddMadeLines(out, "when other", indent + 2);
        for (const std::string& text : refused) AddMadeLines(out, text, indent + 4);
    }
    AddMadeLines(out, "end-evaluate", indent);
    for (const std::string& text : after) AddMadeLines(out, text, indent);
}

// The first test that fits decides, and a true OnStatement skips them all. The order matters:
// inWorkingStorage_ stays set until the PROCEDURE DIVISION, so screen entries must be tested
// before storage entries or they would be recorded as data items.
void OppProcessor::RunStatementTests(OppStatement& st) {
    if (OnStatement()) return;
    const std::size_t specialNames = st.FindPhrase("special-names");
    if (specialNames != std::string::npos && !specialNamesWritten_) {
        // A header that ends its statement is followed by the clause (and
        // a period when no clause of the program follows); one with clauses
        // gets it before the closing period, since a second paragraph would
        // be refused.
        if (specialNames + 1 == st.GetWords().size()) {
            // The period is held back so that clauses of the program can follow in the same
            // paragraph. DispatchOne looks at the next statement and writes the period itself when
            // that one opens a new paragraph, section or division.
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
        // Recorded before the hook runs, so the hook can already look the item up with DataItem.
        RecordDataItem();
        OnWorkingStorageEntry();
    } else if (!specialNamesWritten_ && (st.Contains("working-storage section") || st.Contains("data division") ||
                                          st.Contains("input-output section") || st.Contains("file-control"))) {
        // The statement itself is emitted after these tests, so the paragraph comes out ahead of
        // the header that set it off.
        WriteSpecialNames();
    } else if (inFileSection_) {
        RecordDataItem();
    }
}

// Relies on DispatchOne having noted the current statement's own headers already, so that one
// standing there is not written twice.
void OppProcessor::WriteSpecialNames() {
    // Headers the program left out go with it, as the compiler would
    // otherwise assume them aloud.
    if (!environmentSeen_) Queue("environment division.", kIndent);
    if (!configurationSeen_) Queue("configuration section.", kIndent);
    InsertLines(texts::kSpecialNames);
    specialNamesWritten_ = true;
}

// Gives a program without WORKING-STORAGE one to hold the generated items, ahead of the sections
// that must follow it. A program that goes straight to its PROCEDURE DIVISION gets the
// environment, configuration, data and working-storage headers here. FILE SECTION does not set
// this off, because working storage comes after it.
void OppProcessor::WriteMissingStorage(const OppStatement& st, bool procedureDivision) {
    // procedureSeen_ is set after the PROCEDURE DIVISION header has been dispatched, so the header
    // itself still passes this test.
    if (workingStorageSeen_ || procedureSeen_) return;
    const bool section = st.Contains("linkage section") || st.Contains("local-storage section") ||
                         (st.WordIs(0, "screen") && st.Contains("screen section"));
    if (!section && !procedureDivision) return;
    if (!specialNamesWritten_) WriteSpecialNames();
    if (!dataDivisionSeen_) Queue("data division.", kIndent);
    Queue("working-storage section.", kIndent);
    // From here on the steps are those DispatchOne takes for a WORKING-STORAGE header of the
    // source: flags, table, then the hook.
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
    // END-DISPLAY and END-ACCEPT close their statement too: a phrase after
    // them belongs to the statement around, as cobc binds it.
    if (IsStatementWord(word) || IsScopeEnd(word)) return true;
    // NOT opens phrases such as NOT ON EXCEPTION. That is sound here because StatementEnd is asked
    // about DISPLAY, ACCEPT and STOP, not about statements with conditions of their own.
    return EqualsNoCase(word, "else") || EqualsNoCase(word, "when") || EqualsNoCase(word, "not");
}

bool IsWord(const std::string& word, std::initializer_list<std::string_view> any) {
    for (std::string_view one : any)
        if (EqualsNoCase(word, one)) return true;
    return false;
}

// Tells whether control does not go on to the next statement. GO TO with DEPENDING is left out,
// since it falls through when its value selects no paragraph.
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
        // Counts the PERFORMs that have a body and so an END-PERFORM. PERFORM 5 TIMES has TIMES as
        // its second word after the verb and counts; PERFORM PARA-A 5 TIMES and PERFORM PARA-A
        // UNTIL name a paragraph first and do not.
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

namespace {

// An exception phrase of ACCEPT, DISPLAY or CALL at words[i]: [NOT] [ON]
// EXCEPTION|ESCAPE|OVERFLOW (not ESCAPE KEY); its length, else 0.
std::size_t ExceptionPhrase(const Words& words, std::size_t i, bool& negated) {
    // NOT ON EXCEPTION gives 3 and ON ESCAPE gives 2. ON SIZE ERROR gives 0 here and is left to
    // OtherPhrase. `negated` is set even when the result is 0, so it means something only with a
    // length.
    std::size_t at = i;
    negated = EqualsNoCase(words[at], "not");
    if (negated) ++at;
    if (at < words.size() && EqualsNoCase(words[at], "on")) ++at;
    if (at >= words.size()) return 0;
    if (EqualsNoCase(words[at], "escape")) {
        if (at + 1 < words.size() && EqualsNoCase(words[at + 1], "key")) return 0;
    } else if (!IsWord(words[at], {"exception", "overflow"})) {
        return 0;
    }
    return at + 1 - i;
}

// Another statement's conditional phrase at words[i]: [NOT] [AT] END,
// END-OF-PAGE, EOP, INVALID [KEY], [ON] SIZE ERROR; its length, else 0.
std::size_t OtherPhrase(const Words& words, std::size_t i, bool& negated) {
    std::size_t at = i;
    negated = EqualsNoCase(words[at], "not");
    if (negated) ++at;
    if (at < words.size() && IsWord(words[at], {"at", "on"})) ++at;
    if (at >= words.size()) return 0;
    const bool more = at + 1 < words.size();
    if (IsWord(words[at], {"end-of-page", "eop"})) return at + 1 - i;
    // END before PROGRAM, FUNCTION and the like is a header that closes a unit, not an AT END
    // phrase.
    if (EqualsNoCase(words[at], "end"))
        return more && IsWord(words[at + 1], {"program", "function", "method", "class", "factory", "object"})
                   ? 0
                   : at + 1 - i;
    if (EqualsNoCase(words[at], "invalid")) return at + (more && EqualsNoCase(words[at + 1], "key") ? 2 : 1) - i;
    if (EqualsNoCase(words[at], "size") && more && EqualsNoCase(words[at + 1], "error")) return at + 2 - i;
    return 0;
}

bool TakesException(const std::string& verb) { return verb == "accept" || verb == "display" || verb == "call"; }

}  // namespace

// Gives the index just past the statement's own words, without its phrases. For DISPLAY "A" ON
// EXCEPTION with the verb at 0 it is 2; it equals the word count when nothing ends the statement.
std::size_t OppProcessor::StatementEnd(const Words& words, std::size_t verb) {
    std::size_t end = verb + 1;
    bool negated = false;
    while (end < words.size() && !EndsStatement(words[end]) && ExceptionPhrase(words, end, negated) == 0 &&
           OtherPhrase(words, end, negated) == 0)
        ++end;
    return end;
}

// Walks the words with scopes_ as a stack of open statements, which lives on between calls until a
// period, as a phrase may come statements later. ACCEPT X ON ESCAPE MOVE 1 TO Y NOT ON ESCAPE MOVE
// 2 TO Y END-ACCEPT, when served, becomes the ACCEPT, an IF on oa-escape-key, the first MOVE,
// ELSE, the second MOVE and END-IF. Returns the cut points; `actions` is keyed by the word a piece
// starts at.
std::vector<std::size_t> OppProcessor::PlanStatement(const OppStatement& st,
                                                     std::map<std::size_t, PieceAction>& actions) {
    const Words& words = st.GetWords();
    std::vector<std::size_t> cuts;
    const auto cut = [&](std::size_t at) {
        // Keeps the cuts rising and without duplicates: the end of one piece is often the start of
        // the next and is asked for twice. Word 0 needs no cut, though an action may still be
        // keyed to it.
        if (at > 0 && at < words.size() && (cuts.empty() || cuts.back() < at)) cuts.push_back(at);
    };
    // The piece of words [at, at + length) becomes `text`.
    const auto replace = [&](std::size_t at, std::size_t length, std::string text, int closes) {
        cut(at);
        cut(at + length);
        actions[at] = {closes, std::move(text)};
    };
    // Pops the scopes above `keep`: the IFs the rewrites opened close, and
    // so do the source's IFs among them when `closeIfs` (a rewrite's ELSE
    // or END-IF follows, which would otherwise belong to them).
    const auto popAbove = [&](std::size_t keep, bool closeIfs) {
        int closes = 0;
        // One rewritten IF among the scopes is enough to close the source's IFs there as well;
        // otherwise a generated END-IF would pair with an inner IF of the source.
        for (std::size_t k = keep; k < scopes_.size(); ++k) closeIfs = closeIfs || scopes_[k].opened;
        while (scopes_.size() > keep) {
            if (scopes_.back().opened || (closeIfs && scopes_.back().verb == "if")) ++closes;
            scopes_.pop_back();
        }
        return closes;
    };
    // The nearest scope that `fits`, passing only statements that a phrase
    // ends (not an EVALUATE or an inline PERFORM); npos when there is none.
    const auto nearest = [&](const auto& fits) {
        for (std::size_t k = scopes_.size(); k-- > 0;) {
            if (fits(scopes_[k])) return k;
            if (scopes_[k].verb == "evaluate" || scopes_[k].verb == "perform") break;
        }
        return std::string::npos;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string verb = ToLower(words[i]);
        bool negated = false;
        if (const std::size_t length = ExceptionPhrase(words, i, negated); length > 0) {
            if (!negated) {
                // A phrase without NOT must belong to the innermost statement, and to one that has
                // had no phrase yet.
                if (!scopes_.empty() && TakesException(scopes_.back().verb) && scopes_.back().phase == 0) {
                    Scope& scope = scopes_.back();
                    // The phase tells how far a statement's branches have come: 0 before any, 1 in
                    // the first one or after ELSE, 2 after a NOT phrase.
                    scope.phase = 1;
                    if (scope.served) {
                        // A served DISPLAY meets no exception; a served ACCEPT's is its key.
                        replace(i, length, scope.verb == "accept" ? "if oa-escape-key not = 0" : "if 0 = 1", 0);
                        scope.opened = true;
                    }
                }
            } else if (const std::size_t k =
                           nearest([](const Scope& s) { return TakesException(s.verb) && s.phase < 2; });
                       k != std::string::npos) {
                const int closes = popAbove(k + 1, scopes_[k].served);
                Scope& scope = scopes_[k];
                if (scope.served) {
                    // After a first phrase NOT is simply the ELSE. Alone, an ACCEPT opens an IF
                    // for it, but a DISPLAY has no exception to test, so the empty text drops the
                    // phrase and its statements run unconditionally.
                    std::string text = scope.phase == 1           ? "else"
                                       : scope.verb == "accept" ? "if oa-escape-key = 0"
                                                                : "";
                    scope.opened = scope.opened || scope.verb == "accept";
                    replace(i, length, std::move(text), closes);
                } else if (closes > 0) {
                    // The phrase of a statement that is not served keeps its words; the action
                    // holds just the END-IFs to go ahead of it.
                    cut(i);
                    actions[i].closes = closes;
                }
                scope.phase = 2;
            }
            i += length - 1;
            continue;
        }
        // Tested ahead of the scope ends, since END-OF-PAGE would also pass IsScopeEnd.
        if (const std::size_t length = OtherPhrase(words, i, negated); length > 0) {
            const auto fits = [negated](const Scope& s) {
                return !s.block && !TakesException(s.verb) && s.phase < (negated ? 2 : 1);
            };
            // A NOT phrase may reach back over finished statements: in READ F AT END MOVE 1 TO X
            // NOT AT END it passes the MOVE to find the READ. A phrase without NOT has to belong
            // to the innermost scope.
            if (const std::size_t k = nearest(fits); k != std::string::npos && (negated || k + 1 == scopes_.size())) {
                if (const int closes = popAbove(k + 1, false); closes > 0) {
                    cut(i);
                    actions[i].closes = closes;
                }
                scopes_[k].phase = negated ? 2 : 1;
            }
            i += length - 1;
            continue;
        }
        if (verb == "else" || verb == "when" || IsScopeEnd(verb)) {
            const std::string owner = verb == "else"   ? std::string("if")
                                      : verb == "when" ? std::string("evaluate")
                                                       : verb.substr(4);
            // An ELSE goes to the nearest IF that has none yet (phase 0), so an inner IF already
            // in its ELSE branch is passed over for the outer one.
            const std::size_t k =
                nearest([&](const Scope& s) { return s.verb == owner && (verb != "else" || s.phase == 0); });
            if (k == std::string::npos) continue;
            const bool ends = verb != "else" && verb != "when";
            const bool served = ends && scopes_[k].served;
            const int closes = popAbove(k + 1, served);
            if (served) {
                replace(i, 1, scopes_[k].opened ? "end-if" : "", closes);
            } else if (closes > 0) {
                cut(i);
                // In IF A = B ACCEPT X ON ESCAPE MOVE 1 TO Y ELSE, the served ACCEPT opened an IF
                // that is still open at ELSE. One END-IF goes ahead of it, or the ELSE would
                // belong to the generated IF.
                actions[i].closes = closes;
            }
            if (ends) scopes_.pop_back();
            else scopes_[k].phase = 1;
            continue;
        }
        if (!IsStatementWord(verb) || verb == "end" || verb == "copy") continue;
        // A new statement ends those before it that took no phrase.
        while (!scopes_.empty() && !scopes_.back().block && scopes_.back().phase == 0) scopes_.pop_back();
        Scope scope;
        scope.verb = verb;
        const std::string next = i + 1 < words.size() ? ToLower(words[i + 1]) : std::string();
        const std::string after = i + 2 < words.size() ? ToLower(words[i + 2]) : std::string();
        scope.block = verb == "if" || verb == "evaluate" ||
                      (verb == "perform" &&
                       (IsWord(next, {"until", "varying", "with", "test", "forever"}) || after == "times"));
        if (verb == "display" || verb == "accept" || verb == "stop") {
            const std::size_t end = StatementEnd(words, i);
            const Words own(words.begin() + static_cast<std::ptrdiff_t>(i),
                            words.begin() + static_cast<std::ptrdiff_t>(end));
            scope.served = ServesStatement(own);
            if (scope.served) {
                cut(i);
                cut(end);
                scope.place = PlaceOf(own);
                // cobc's build places an ACCEPT with exception phrases where
                // the last DISPLAY or ACCEPT placed in its branches is, which
                // no served ACCEPT follows.
                for (const Scope& open : scopes_)
                    if (open.verb == "accept" && open.served && open.phase > 0 && !scope.place.empty() &&
                        open.place != scope.place)
                        actions[i].movesAccept = true;
            }
            // Goes on at the word that ended the statement, so that its operands are not read as
            // verbs or phrases.
            i = end - 1;
        }
        // Statements that are not served are stacked too, since phrases and scope ends can be
        // matched rightly only with them there.
        scopes_.push_back(std::move(scope));
    }
    return cuts;
}

void OppProcessor::DispatchStatement() {
    std::map<std::size_t, PieceAction> actions;
    std::vector<std::size_t> cuts;
    // Asked now, because current_ is replaced by the pieces and cleared by DispatchOne before the
    // answer is used.
    const bool sentenceEnds = current_->EndsWithPeriod();
    if (procedureSeen_ && !current_->IsCommentOnly()) cuts = PlanStatement(*current_, actions);
    const auto dispatch = [&](std::size_t start) {
        const auto action = actions.find(start);
        if (action == actions.end()) return DispatchOne();
        for (int k = 0; k < action->second.closes; ++k) DataLines().push_back(MakeLine("end-if", kIndent));
        // Taken before DispatchOne, which clears current_, since the errors below need the
        // statement's line number.
        const uint16_t extra = current_->SourceExtra();
        // No text means the piece is dispatched as usual; an empty text means its words are
        // dropped.
        DispatchOne(action->second.text ? &*action->second.text : nullptr);
        if (action->second.movesAccept)
            for (std::string_view said : {texts::kBranchMovesAccept, texts::kBranchMovesAcceptFix}) {
                OppSourceLine error = MakeErrorLine(said, kIndent);
                error.SetExtraWord(extra);
                DataLines().push_back(std::move(error));
            }
    };
    if (cuts.empty()) {
        dispatch(0);
    } else {
        std::vector<std::unique_ptr<OppStatement>> pieces = current_->Cut(cuts);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            current_ = std::move(pieces[k]);
            // With cuts at 2 and 4 the pieces start at words 0, 2 and 4, the keys under which
            // PlanStatement stored their actions.
            dispatch(k == 0 ? 0 : cuts[k - 1]);
        }
    }
    // A period ends every open statement of a COBOL sentence, so no scope may reach into the next
    // one.
    if (sentenceEnds) scopes_.clear();
    // The blank and comment lines read after it follow it.
    for (OppSourceLine& held : held_) DataLines().push_back(std::move(held));
    held_.clear();
}

// Handles one piece in a fixed order: note the headers it holds, supply what is missing ahead of
// it, run the hooks, emit it, then add what must follow its header. A given phrase skips the tests
// and hooks and stands in for the piece's words.
void OppProcessor::DispatchOne(const std::string* phrase) {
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
    // The open paragraph concerns the next statement alone, hence the exchange. A header there
    // gets a period written before it; a clause carries the paragraph on and brings its own.
    if (std::exchange(conventionOpen_, false) &&
        (st.Contains("division") || st.Contains("section") || st.WordIs(0, "repository") ||
         st.WordIs(0, "file-control") || st.WordIs(0, "i-o-control")))
        Queue(".", kIndent);
    if (!procedureSeen_ && !inWorkingStorage_ && !inScreenSection_) RecordDeviceNames(st.GetWords());
    WriteMissingStorage(st, procedureDivision);
    dataDivisionSeen_ = dataDivisionSeen_ || st.Contains("data division");
    workingStorageSeen_ = workingStorageSeen_ || workingStorage;
    try {
        if (phrase) {
            // A phrase of a served statement: what its rewrite makes of it.
            st.MarkReplaced();
            if (!phrase->empty()) st.AddGeneratedText(*phrase);
        } else {
            RunStatementTests(st);
            if (procedureSeen_ && !endProgram) OnProcedureStatement();
        }
        if (procedureDivision) {
            holdingProcedure_ = HoldsProcedure();
            // The held linkage section has to go out now, as the PROCEDURE DIVISION header is
            // emitted further down and must follow it.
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
        // Open is asked before Read takes in this statement, so it speaks of what came before: a
        // STOP RUN inside an IF that is still open does not count as leaving, since control may
        // pass around it.
        lastLeaves_ = !conditions_.Open() && Leaves(st) &&
                      !(ExitProgramMayGoOn() && st.WordIs(0, "exit") && st.WordIs(1, "program"));
        conditions_.Read(st.GetWords());
        sentenceOpen_ = !st.EndsWithPeriod();
        // The period closes the conditions along with the sentence, so counting starts again from
        // none.
        if (!sentenceOpen_) conditions_ = {};
    }
    // Emitted after the tests and hooks, so that lines they queue come out ahead of the statement.
    st.EmitTo(DataLines());
    if (workingStorage) {
        inWorkingStorage_ = true;
        // The generated items have to stand under the header, which has just been emitted.
        InsertLines(texts::kWorkingStorage);
        OnWorkingStorageSection();
    }
    if (procedureDivision) {
        inWorkingStorage_ = false;
        // Set at the end so that the header itself is not planned, tested or counted as a
        // statement of the procedure.
        procedureSeen_ = true;
        inScreenSection_ = false;
        // A PROCEDURE DIVISION with USING marks a program that is called with parameters, and it
        // gets the prologue for that instead of the main program's.
        if (calledProgram) InsertLines(texts::kCalledPrologue);
        else InsertLines(texts::kMainPrologue);
    }
    current_.reset();
}

}  // namespace opp
