// The base of both front ends: collects the lines of one program into
// statements, dispatches them, keeps the output queue and writes the code
// every preprocessed program receives.
#pragma once

#include <map>
#include <memory>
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
    void Queue(std::string_view text, int indent) { AddMadeLines(output_, text, indent); }

    // A DISPLAY whose UPON names a device (CONSOLE, SYSERR, ...).
    bool DisplaysUponDevice();

    // The data item declared under that name, if any.
    const OppDataItem* DataItem(const std::string& name) const;
    // Declares the text item AddNumericGet reads into, once.
    void DeclareNumericText(OppStatement& statement) { DeclareNumericText(statement.GetOutputLines()); }
    void DeclareNumericText(OppLineList& out);
    // Reads a component's text into a numeric item as MOVE of the entered
    // number leaves it: blanks give zero; a text that is not a number leaves
    // the item unchanged and runs `refused`.
    static void AddNumericGet(OppLineList& out, const std::string& screen, const std::string& component,
                              const std::string& item, const std::vector<std::string>& refused, int indent);

    OppStatement& Current() { return *current_; }
    OppLineList& Output() { return output_; }
    bool InWorkingStorage() const { return inWorkingStorage_; }
    bool InScreenSection() const { return inScreenSection_; }

    std::string crtStatusName_;
    std::string cursorName_;

private:
    void DispatchStatement();
    void RecordDataItem();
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
    bool inWorkingStorage_ = false;
    bool procedureSeen_ = false;
    bool inScreenSection_ = false;
    bool specialNamesWritten_ = false;
    bool environmentSeen_ = false;
    bool configurationSeen_ = false;
    bool holdingLinkage_ = false;
    OppLineList linkage_;
    std::map<std::string, OppDataItem> dataItems_;
    bool numericTextDeclared_ = false;
};

}  // namespace opp
