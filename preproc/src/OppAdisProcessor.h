// Front end for programs that describe their screens in a SCREEN SECTION
// and use them with DISPLAY and ACCEPT.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OppProcessor.h"

namespace opp {

// The presentation clauses of one SCREEN SECTION entry.
struct OppScreenAttributes {
    std::optional<bool> blankLine, eraseEol, eraseEos, blankScreen, highlight, blink, reverseVideo, underline, secure;
    // ERASE SCREEN and ERASE LINE, which set blankScreen and blankLine too:
    // in a DISPLAY at a place the run time erases from there on instead.
    std::optional<bool> eraseScreen, eraseLine;
    std::string foregroundColor, backgroundColor;
    std::optional<bool> justified, required, autoSkip, full, blankWhenZero;
    std::string sign;  // SIGN clause, as cobc reads it: "leading separate", ...
    std::string linesValue, lineValue, columnValue, linesOperator, lineOperator, columnOperator, at, picture, prompt,
        key;

    // Clauses read but not served, with the index of their first word.
    std::vector<std::pair<std::size_t, std::string>> unserved;

    // Reads the clause starting at words[pos], if it is one; throws
    // OppFailure for a malformed clause.
    bool ParseClause(const Words& words, std::size_t& pos);

    // The statements that give the bridge the look (colours and video
    // attributes) of the item added next; none for an item without one.
    std::vector<std::string> LookStatements() const;
    // The same for the blanks of an erase: the colours alone, as a terminal
    // erases with them.
    std::vector<std::string> GroundStatements() const;
};

// The data side of a SCREEN SECTION entry.
struct OppScreenValue {
    unsigned number = 0;
    std::string literal;      // VALUE, with its quotes: the text it shows
    std::string stored;       // the item's VALUE where it differs from `literal`
    std::string source;       // FROM or USING item, as written
    std::string target;       // TO or USING item, as written
    std::string buttonLabel;  // BUTTON label, as written

    bool HasTarget() const { return !target.empty(); }
    bool IsButton() const { return !buttonLabel.empty(); }
    std::string GetHandleName() const { return "oa-val-" + std::to_string(number); }
    // The item a text field shows: its FROM/USING item, else its TO item.
    const std::string& FieldItem() const { return source.empty() ? target : source; }

    bool ParseClause(const Words& words, std::size_t& pos);
    // The VALUE as the item holds it.
    const std::string& StoredValue() const { return stored.empty() ? literal : stored; }

private:
    void ReadValue(const std::string& text);
};

// One item of a DISPLAY or ACCEPT of data items and literals, with the
// clauses written after it.
struct OppPlacedItem {
    std::string item;
    OppScreenAttributes attributes;
    std::size_t word = 0;  // the item's index in the statement

    bool HasPosition() const {
        return !attributes.at.empty() || !attributes.lineValue.empty() || !attributes.columnValue.empty();
    }
};

struct OppScreenEntry {
    std::string name;
    // What the generated names use: the name, with the value's number
    // after it when an earlier entry has the name too.
    std::string stem;
    int level = 0;
    // The entry's own number, for the names of its generated items.
    unsigned number = 0;
    OppScreenEntry* parent = nullptr;
    std::vector<OppScreenEntry*> children;
    std::optional<OppScreenValue> value;
    OppScreenAttributes attributes;
    // The source line of the entry's item (else of its first word): the
    // generated statements for the entry name it in messages, as a
    // statement's do.
    uint16_t itemExtra = 0;

    bool IsGroup() const { return level > 1; }
    const OppScreenEntry& GetRootEntry() const { return IsGroup() && parent ? parent->GetRootEntry() : *this; }
    std::string GetHandleName() const;
};

class OppAdisProcessor : public OppProcessor {
public:
    OppAdisProcessor() = default;

    // Process-wide count of screen values made so far.
    static unsigned ValueCount();

protected:
    std::unique_ptr<OppProcessor> MakeEmpty() const override { return std::make_unique<OppAdisProcessor>(); }
    void OnScreenEntry(int level) override;
    void OnDisplay() override;
    void OnAccept() override;
    void OnCall() override;
    void OnWorkingStorageSection() override;
    void EmitStartSection() override;
    bool OnStatement() override;
    void EmitProgramEnd() override;
    bool ServesStatement(const Words& words) const override;
    std::string PlaceOf(const Words& words) const override;
    void OnStopRun() override;
    void OnExitProgram() override { OnStopRun(); }
    bool ExitProgramMayGoOn() const override { return true; }
    void OnStopLiteral() override;
    bool HoldsProcedure() const override { return !namedEntries_.empty(); }
    bool ReportsOpenSentence() const override { return true; }
    void OnProcedureStatement() override;
    virtual void OnShowDocument();

private:
    OppScreenEntry* FindScreen(const std::string& name) const;
    // The screen named at words[at], qualified by OF or IN as cobc takes
    // it; `next` is set past its words.
    const OppScreenEntry* FindScreenAt(const Words& words, std::size_t at, std::size_t* next = nullptr) const;
    // The screens a DISPLAY names one after another, each with the index
    // of its name and of the word past its phrases; the first word that is
    // neither a phrase nor a screen ends them (`stray`, else words.size()).
    struct NamedScreen {
        const OppScreenEntry* entry;
        std::size_t at, end;
    };
    std::vector<NamedScreen> ScreensNamed(const Words& words, std::size_t& stray) const;
    void ParseScreenEntry(int level, OppScreenEntry* parent);
    void DeclareItems(const OppScreenEntry& entry);
    bool RefusesStrayWord(std::size_t from);
    void AddStrayWordError(std::size_t stray);
    // Notes the items of the CRT STATUS and CURSOR clauses.
    void ReadSpecialNames();

    // The item handed to the bridge for `item`: its buffer for a COMP item.
    std::string Passed(const std::string& item) const;
    const OppDataItem* CompItem(const std::string& item) const;
    // The item that shows `item` in the entry's field or label: a buffer of
    // the entry's own picture when it has one that differs, so that MOVE
    // edits the text; else what Passed gives.
    std::string Shown(const OppScreenEntry& entry, const std::string& item) const;
    // Whether the entry's SIGN or BLANK WHEN ZERO edits what its field shows.
    static bool ShowsEdited(const OppScreenEntry& entry) {
        return !entry.attributes.sign.empty() || entry.attributes.blankWhenZero.value_or(false);
    }
    // The statements that put the item into what the field shows, if that is
    // not the item itself.
    std::vector<std::string> ShownMove(const OppScreenEntry& entry, const std::string& item) const;
    // The statements that make an entry typed as the edited picture shows
    // it a number's text; none for a picture without insertions.
    std::vector<std::string> EditedNumberTexts(const std::string& picture) const;
    // Hands the bridge a numeric field's picture and decimal point, so that
    // an accept does not end on an entry its item cannot take.
    std::vector<std::string> PictureTexts(const std::string& screen, const std::string& component,
                                          const std::string& picture) const;
    // The picture of the entry's field: its own, else its item's.
    std::string FieldPicture(const OppScreenEntry& entry) const;
    // Whether the entry's field takes a number.
    bool TakesNumber(const OppScreenEntry& entry) const;
    // The statements that write the item's shown text into the entry's field.
    std::vector<std::string> SetValueTexts(const OppScreenEntry& entry, const std::string& item) const;

    void EmitDisplay(const OppScreenEntry& entry, const std::string& window, OppLineList& out, int indent);
    // What follows every accept: the key's number and the CRT STATUS.
    void AddKeyEnd(OppLineList& out) const;
    // A mark for the statements that write the screen's values into its
    // fields (or, `read`, read them back), made at the program's end.
    void AddPending(OppLineList& out, const OppScreenEntry& entry, bool read);
    void ExpandPending();
    // Moves from items that may hold a number: checked in place only when
    // they hold one.
    void GuardMoves(OppLineList& block);
    void EmitMoveSections();
    // The call that accepts a screen, a group or (null) the current page.
    void AddAcceptCall(OppLineList& out, const std::string& call, const std::string& handle) const;
    // The statements that read a component's text into an item.
    void AddFetch(OppLineList& out, const std::string& screen, const std::string& component, const std::string& item,
                  bool number, int integerDigits, const std::vector<std::string>& refused, int indent,
                  const std::vector<std::string>& read = {}, const std::vector<std::string>& after = {}) const;

    // DISPLAY and ACCEPT of items at a position on the current page.
    void EmitPlacedDisplay(const std::vector<OppPlacedItem>& items);
    void EmitPlacedAccept(const OppPlacedItem& placed, bool update);
    void AddPosition(OppLineList& out, const OppScreenAttributes& attributes) const;
    void AddNumber(OppLineList& out, const std::string& value, const std::string& target) const;
    // The item or literal that shows `item`, after the lines that fill it,
    // and its length.
    std::pair<std::string, std::string> AddShownText(OppLineList& out, const std::string& item) const;
    // An item's ERASE EOS or EOL, at the place set last.
    void AddPlacedErase(OppLineList& out, const OppScreenAttributes& at) const;
    void EmitMakeSection(const OppScreenEntry& entry);
    void EmitNullHandles(const OppScreenEntry& entry);
    void EmitSetValues(OppLineList& out, const OppScreenEntry& entry, int a);
    void EmitGetValues(OppLineList& out, const OppScreenEntry& entry, int a);
    void EmitElements(const OppScreenEntry& entry, int a);
    void EmitGroupMembers(const OppScreenEntry& entry, const std::string& group, int a);
    void EmitElement(const OppScreenEntry& entry, int a);
    // Names the entry's source line on the output lines from `first` on.
    void MapToEntry(OppLineList& out, std::size_t first, const OppScreenEntry& entry);

    // Storage for the names of screen items that the procedure division
    // uses as data, as the run time gives a screen item its own.
    OppLineList NameStorage();
    bool NameIsData(const OppScreenEntry& entry) const;
    // The picture of an entry's own storage; empty for a group or a button.
    std::string StoragePicture(const OppScreenEntry& entry) const;
    bool HasStorage(const OppScreenEntry& entry) const;
    const OppScreenEntry* DataGroup(const OppScreenEntry& entry) const;
    // Whether the entry's storage is set when it is shown or accepted.
    bool HoldsData(const OppScreenEntry& entry) const;
    // The name a member of a group's storage is declared with.
    std::string MemberName(const OppScreenEntry& member) const;
    // How the statements that set the entry's storage name it.
    std::string DataReference(const OppScreenEntry& entry) const;
    // The declaration of the entry's storage, after its level and name.
    std::string StorageText(const OppScreenEntry& entry, const std::string& head) const;
    void AddMembers(OppLineList& storage, const OppScreenEntry& group, int indent) const;

    // A DISPLAY that goes to the program's output was warned of.
    bool outputWarned_ = false;
    std::vector<std::string> namesAsData_;  // lower case
    std::vector<std::string> declaredBuffers_;
    std::vector<std::unique_ptr<OppScreenEntry>> entries_;
    std::vector<OppScreenEntry*> namedEntries_;
    std::vector<OppScreenEntry*> entryStack_;
    static constexpr std::string_view kPendingMark = "oa-pending-block ";
    struct Pending {
        const OppScreenEntry* entry;
        bool read;
    };
    std::vector<Pending> pending_;
    // The text of each unchecked move's section and the line it names.
    std::vector<std::pair<std::string, uint16_t>> moveSections_;
};

}  // namespace opp
