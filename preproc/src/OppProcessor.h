// The base of both front ends: collects the lines of one program into
// statements, dispatches them, keeps the output queue and writes the code
// every preprocessed program receives.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OppStatement.h"

namespace opp {

// A failure in one statement; its message becomes an error line.
class OppFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A data item of the data division: its picture and usage as written.
struct OppDataItem {
    std::string name;  // lower case
    std::string picture;
    std::string usage;  // lower case; empty for DISPLAY
};

// A picture that holds a number (digits, sign, decimal point, numeric
// editing), as opposed to one with X, A or N positions.
bool IsNumericPicture(std::string_view picture);
// The digit positions of a numeric picture before its decimal point.
int IntegerDigits(std::string_view picture, bool decimalComma);

class OppProcessor {
public:
    virtual ~OppProcessor() = default;
    OppProcessor(const OppProcessor&) = delete;
    OppProcessor& operator=(const OppProcessor&) = delete;

    // Driver side.
    void ProcessLine(OppSourceLine line);
    void PassLine(OppSourceLine line);
    void Finish();
    bool StartsNewProgram(const OppSourceLine& line) const;
    // A fresh front end of the same kind that drains `previous` first.
    static std::unique_ptr<OppProcessor> CreateNext(std::unique_ptr<OppProcessor> previous);
    std::optional<OppSourceLine> NextOutputLine();
    std::size_t PendingLineCount() const;

    int GetLineCount() const { return lineCount_; }

protected:
    OppProcessor() = default;

    virtual std::unique_ptr<OppProcessor> MakeEmpty() const = 0;
    virtual void OnScreenEntry(int level) = 0;
    virtual void OnDisplay() = 0;
    virtual void OnAccept() = 0;
    virtual void OnCall() {}
    virtual void OnWorkingStorageEntry() {}
    // After the items inserted at the working-storage header.
    virtual void OnWorkingStorageSection() {}
    virtual void OnProcedureDivision() {}
    virtual void EmitStartSection() = 0;
    // Returns true when it handled the statement.
    virtual bool OnStatement() = 0;
    virtual void EmitProgramEnd() = 0;
    // Whether the front end rewrites the statement of these words, which
    // may stand after others on a line; it is then cut out to stand alone.
    virtual bool ServesStatement(const Words&) const { return false; }
    // The place that cobc's build gives an ACCEPT around this served
    // statement when it stands in that ACCEPT's ON EXCEPTION or NOT ON
    // EXCEPTION branch ("line,column" as written; "1,1" for none), or "" when
    // it gives none; for an ACCEPT, also its own place.
    virtual std::string PlaceOf(const Words&) const { return ""; }
    // STOP RUN, wherever it stands.
    virtual void OnStopRun() { current_->ReplacePhrase("stop run", "goback"); }
    // STOP with a literal, which the run time shows on its console.
    virtual void OnStopLiteral() {}
    // EXIT PROGRAM, wherever it stands.
    virtual void OnExitProgram() {}
    // Whether a program may go on past EXIT PROGRAM, as one that was not
    // called does.
    virtual bool ExitProgramMayGoOn() const { return false; }
    // Whether everything from the procedure division on waits until the
    // program's end, so that storage found needed there goes before it.
    virtual bool HoldsProcedure() const { return false; }
    // Every statement of the procedure division, after the front end's look.
    virtual void OnProcedureStatement() {}
    // Whether a program whose last sentence has no period is an error here
    // rather than where the compiler meets the generated code.
    virtual bool ReportsOpenSentence() const { return false; }

    // Appends each text to the output at indent 7; the first entry-name
    // placeholder of a text becomes the entry name.
    void InsertLines(std::span<const std::string_view> table);
    const std::string& GetEntryName();
    void EmitInitializeBody();
    // Appends the call-convention clause to a statement of the
    // SPECIAL-NAMES paragraph.
    void AddCallConvention(OppStatement& statement);
    bool SpecialNamesWritten() const { return specialNamesWritten_; }
    // Appends `text` at `indent` to the output queue.
    void Queue(std::string_view text, int indent) { AddMadeLines(Sink(), text, indent); }

    // Past the words of the statement whose verb is words[verb]: the next
    // statement, scope end or conditional phrase (ON EXCEPTION, AT END, ...).
    static std::size_t StatementEnd(const Words& words, std::size_t verb);

    // A DISPLAY whose UPON names a device (CONSOLE, SYSERR, PRINTER, ...) or
    // a mnemonic name SPECIAL-NAMES gives one.
    bool DisplaysUponDevice();
    bool UponDevice(const Words& words) const;

    // The data item declared under that name, if any.
    const OppDataItem* DataItem(const std::string& name) const;
    // Declares the text item AddNumericGet reads into, once.
    void DeclareNumericText(OppStatement& statement) { DeclareNumericText(statement.GetOutputLines()); }
    void DeclareNumericText(OppLineList& out);
    // Reads a component's text into a numeric item as MOVE of the entered
    // number leaves it: blanks give zero; a text that is not a number, or one
    // with more integer digits than `integerDigits`, leaves the item
    // unchanged and runs `refused`. `read` runs on the text first, `after`
    // once the item has its value, whichever it is.
    static void AddNumericGet(OppLineList& out, const std::string& screen, const std::string& component,
                              const std::string& item, int integerDigits, const std::vector<std::string>& refused,
                              int indent, const std::vector<std::string>& read = {},
                              const std::vector<std::string>& after = {});
    bool DecimalComma() const { return decimalComma_; }

    // Hands out what was held from the procedure division on, after `storage`.
    void ReleaseProcedure(OppLineList storage);
    // Whether the program's statements can run on past its last one: it has
    // some, and the last does not leave for certain (STOP RUN, GOBACK, EXIT
    // PROGRAM unless the program may go on past it, GO TO).
    bool RunsOffItsEnd() const { return statementSeen_ && !lastLeaves_; }

    OppStatement& Current() { return *current_; }
    OppLineList& Output() { return Sink(); }
    bool InWorkingStorage() const { return inWorkingStorage_; }
    bool InScreenSection() const { return inScreenSection_; }

    std::string crtStatusName_;
    std::string cursorName_;

private:
    // What is done with the piece of a statement that begins at a word: the
    // IFs to close before it, and the text that stands for it (a phrase of
    // a served statement).
    struct PieceAction {
        int closes = 0;
        std::optional<std::string> text;
        bool movesAccept = false;  // a served statement that moves an ACCEPT around it in cobc's build
    };
    void DispatchStatement();
    void DispatchOne(const std::string* phrase = nullptr);
    // Where a statement is cut so that each served statement, and each of
    // its phrases and its END- word, stands alone; what each phrase piece
    // becomes. Reads the sentence's open statements on from the last
    // statement, as cobc binds each phrase to the statement that takes it.
    std::vector<std::size_t> PlanStatement(const OppStatement& statement, std::map<std::size_t, PieceAction>& actions);
    // An open sentence at the program's end is reported where the compiler
    // would find it: at its END PROGRAM header or just past the source.
    void CheckFinalPeriod(uint16_t endProgramExtra);
    OppLineList& Sink() { return holdingProcedure_ ? procedure_ : output_; }
    void RecordDataItem();
    // The SPECIAL-NAMES paragraph with the call convention, after the
    // headers the program left out.
    void WriteSpecialNames();
    // A program without a WORKING-STORAGE SECTION gets one, for the items
    // every preprocessed program declares, ahead of the statement that
    // would follow it.
    void WriteMissingStorage(const OppStatement& statement, bool procedureDivision);
    void RecordDeviceNames(const Words& words);
    void RunStatementTests(OppStatement& statement);
    // Where the lines of the data division go: a linkage section is held
    // back until the procedure division, so that the data items generated
    // for a later screen section land in the storage sections before it.
    OppLineList& DataLines();
    void ReleaseLinkage();

    int lineCount_ = 0;
    bool finished_ = false;
    std::string entryName_;
    std::unique_ptr<OppProcessor> previous_;
    OppLineList output_;
    std::unique_ptr<OppStatement> current_;
    // Blank and comment lines after the open statement, until the next line
    // says whether it goes on.
    OppLineList held_;
    // A statement of the open sentence that may still take a phrase
    // (ON EXCEPTION, AT END, ...), an ELSE or its END- word.
    struct Scope {
        std::string verb;     // lower case
        bool served = false;  // rewritten by the front end
        bool block = false;   // IF, EVALUATE, an inline PERFORM: a new statement does not end it
        int phase = 0;        // 0: its own words (the THEN branch of an IF), 1: a phrase's branch, 2: a NOT phrase's
        bool opened = false;  // the rewrite opened an IF that closes with the statement
        std::string place;    // of a served statement: PlaceOf
    };
    std::vector<Scope> scopes_;
    bool inWorkingStorage_ = false;
    bool inFileSection_ = false;  // its records' items are the program's items too
    bool dataDivisionSeen_ = false;
    bool workingStorageSeen_ = false;
    bool procedureSeen_ = false;
    bool inScreenSection_ = false;
    bool specialNamesWritten_ = false;
    bool conventionOpen_ = false;  // the convention clause waits for its period
    bool environmentSeen_ = false;
    bool configurationSeen_ = false;
    bool holdingLinkage_ = false;
    OppLineList linkage_;
    bool holdingProcedure_ = false;
    OppLineList procedure_;
    // What the open sentence holds that makes its next statement conditional.
    struct Conditions {
        int depth = 0;        // open IF, EVALUATE and inline PERFORM
        bool phrase = false;  // AT END, INVALID KEY, ON SIZE ERROR, ... before its END-
        bool Open() const { return depth > 0 || phrase; }
        void Read(const Words& words);
    } conditions_;
    bool statementSeen_ = false;
    bool lastLeaves_ = false;
    bool sentenceOpen_ = false;
    uint16_t lastExtra_ = 0;  // of the last line read: where its messages point
    std::map<std::string, OppDataItem> dataItems_;
    std::vector<std::string> deviceNames_;  // lower case
    bool numericTextDeclared_ = false;
    bool decimalComma_ = false;
};

}  // namespace opp
