/*
 * Translates GUI-syntax COBOL into plain COBOL that reaches a display bridge through
 * oa-call-cobdll. Screen entries are collected in screens_ together with their controls, and
 * windows in windows_, and later statements look their operands up there by name, so an entry has
 * to be processed before a statement that uses it. A DISPLAY or ACCEPT of a screen only performs
 * that screen's oa-prep- section. The section itself, which creates the screen and its controls,
 * is written at the program end, when the controls have been collected. The statement handlers
 * mark the source statement as replaced and attach the generated lines to it.
 */
#include "OppGuiProcessor.h"

#include "OppTesting.h"
#include "OppTexts.h"

namespace opp {
namespace {

constexpr int kIndent = 7;
// Shared by every control of the process; only tests reset it.
int g_controlSequence = 0;

// Drops the first and last characters of a quoted word without looking at the last one, so the
// word must carry its closing quote. A lone quote is shorter than two characters and comes back
// unchanged.
std::string Unquoted(const std::string& word) {
    if (word.size() >= 2 && StartsWithQuote(word)) return word.substr(1, word.size() - 2);
    return word;
}

// Empty text gives "move 0 to oa-param-len", because there is nothing to build a length expression
// from.
std::string LengthMove(const std::string& text) {
    return "move " + (text.empty() ? std::string("0") : LengthExpression(text)) + " to oa-param-len";
}

// Pads to two digits as level numbers are written: 1 becomes "01" and 77 stays "77".
std::string Level(int level) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", level);
    return text;
}

void AddAll(OppLineList& out, std::initializer_list<std::string> texts, int indent) {
    for (const std::string& text : texts) AddMadeLines(out, text, indent);
}

// Returns a pointer into the static table, which stays valid for the whole run, or null when the
// property is not listed. The match is exact and case-sensitive, so the word must arrive in lower
// case.
const std::string* PropertyConstant(const std::string& word) {
    static const std::pair<std::string, std::string> kTable[] = {
        {"value", "OG-PROP-VALUE"},         {"max-text", "OG-PROP-MAX-TEXT"},   {"max-lines", "OG-PROP-MAX-LINES"},
        {"cursor", "OG-PROP-CURSOR"},       {"read-only", "OG-PROP-READ-ONLY"}, {"auto-sel", "OG-PROP-AUTO-SEL"}};
    for (const auto& [property, constant] : kTable)
        if (property == word) return &constant;
    return nullptr;
}

class OppGuiLabel : public OppGuiControl {
public:
    void Generate(OppLineList& out, const std::string& screen, int c) const override {
        LineMove(out, c);
        AddMadeLines(out, "move " + column + " to oa-param-col", c);
        LinesMove(out, c);
        // TextArgument appends the length move to `out` as well as returning the text, so it has
        // to run before the call line is written. Later, the move would land between the call and
        // its arguments.
        const std::string text = TextArgument(out, literalText, value, c);
        AddMadeLines(out, "call oa-call-cobdll oa-entry-addlabel using", c);
        AddAll(out, {Name() + ",", screen + ",", "oa-param-line,", "oa-param-col,", "oa-param-lines,", text + ",",
                     "oa-param-len", ""},
               c + 2);
    }
};

class OppGuiPushButton : public OppGuiControl {
public:
    void Generate(OppLineList& out, const std::string& screen, int c) const override {
        // A button is identified to the bridge by its exception value, where an entry field uses
        // its sequence number.
        AddMadeLines(out, "move " + exceptionValue + " to oa-param-id", c);
        LineMove(out, c);
        AddMadeLines(out, "move " + column + " to oa-param-col", c);
        SizeMove(out, c);
        const std::string text = TextArgument(out, literalText, value, c);
        AddMadeLines(out, "call oa-call-cobdll oa-entry-addbutton using", c);
        AddAll(out, {Name() + ",", screen + ",", "oa-param-id,", "oa-param-line,", "oa-param-col,", "oa-param-size,",
                     text + ",", "oa-param-len", ""},
               c + 2);
    }
};

class OppGuiEntryField : public OppGuiControl {
public:
    void Generate(OppLineList& out, const std::string& screen, int c) const override {
        // The id comes from the process-wide counter that all kinds of control advance. After a
        // reset, a field created behind one label and one button gets id 3.
        AddMadeLines(out, "move " + std::to_string(sequenceNumber) + " to oa-param-id", c);
        LineMove(out, c);
        AddMadeLines(out, "move " + column + " to oa-param-col", c);
        LinesMove(out, c);
        SizeMove(out, c);
        // Here the value wins over a literal; the label and the push button pass the two the other
        // way round.
        const std::string text = TextArgument(out, value, literalText, c);
        AddMadeLines(out, "call oa-call-cobdll oa-entry-addtextedit using", c);
        AddAll(out, {Name() + ",", screen + ",", "oa-param-id,", "oa-param-line,", "oa-param-col,", "oa-param-lines,",
                     "oa-param-size,", text + ",", "oa-param-len", ""},
               c + 2);
    }
};

// Reads a control's clauses from the words of its entry.
void ParseControlClauses(OppGuiControl& control, const Words& words) {
    // A small state machine over the words: a keyword sets one of the pending targets, and the
    // following word fills or clears it. Words that are neither awaited, quoted nor known, such as
    // the level number at the front, are skipped. A clause given twice keeps its last value.
    std::string* valueTarget = nullptr;
    std::string* numberTarget = nullptr;
    bool afterPending = false;
    std::string lastKeyword;
    for (const std::string& word : words) {
        // Tested before everything else, so the word behind "value" is stored as it stands, even
        // when it is quoted or spells a keyword such as "size".
        if (valueTarget) {
            *valueTarget = word;
            valueTarget = nullptr;
        } else if (afterPending && word == "procedure") {
        } else if (afterPending) {
            // In "after procedure p" the word "procedure" leaves the flag set and "p" clears it,
            // so the procedure name is never read as a clause.
            afterPending = false;
        } else if (numberTarget && (word == "+" || word == "-") && lastKeyword == "line") {
            // The target stays pending here, because the number is still to come. "line + 2" sets
            // lineOperation to "add" on the sign and line to "2" on the next word, and LineMove
            // then writes "add 2 to oa-param-line".
            control.lineOperation = word == "+" ? "add" : "subtract";
        } else if (numberTarget && ((word[0] >= '0' && word[0] <= '9') || word[0] == '+' || word[0] == '-')) {
            *numberTarget = word;
            numberTarget = nullptr;
        } else if (numberTarget) {
            numberTarget = nullptr;
        } else if (StartsWithQuote(word)) {
            control.literalText = word;
        } else {
            if (word == "after") afterPending = true;
            else if (word == "value" || word == "multiple") valueTarget = &control.value;
            else if (word == "exception-value") numberTarget = &control.exceptionValue;
            else if (word == "line") numberTarget = &control.line;
            else if (word == "col" || word == "column") numberTarget = &control.column;
            else if (word == "lines") numberTarget = &control.lines;
            else if (word == "size") numberTarget = &control.size;
            else continue;
            // Set in the same pass as the pending target, so while a number is awaited this names
            // its clause. The sign test above relies on that to tell LINE from the other numeric
            // clauses.
            lastKeyword = word;
        }
    }
}

// Works like ParseControlClauses, with one pending flag for each option. Options that do not
// appear keep the defaults of OppGuiWindow, such as position "0000" and the standard window type.
OppGuiWindow ParseWindowOptions(const Words& words) {
    OppGuiWindow window;
    std::string* sizeOrLines = nullptr;
    bool position = false, handle = false, title = false;
    for (const std::string& word : words) {
        if (sizeOrLines) {
            *sizeOrLines = word;
            sizeOrLines = nullptr;
        } else if (position) {
            window.position = word;
            position = false;
        } else if (handle && word == "in") {
        } else if (handle) {
            window.handleItem = word;
            handle = false;
        } else if (title && word == "is") {
        } else if (title) {
            // The title keeps its quotes; OpenWindow puts a z in front of it to form a
            // null-terminated literal, as in z"Main".
            window.title = word;
            title = false;
        } else if (word == "floating") {
            window.windowType = "OG-WINTYPE-FLOATING";
        } else if (word == "background-low") {
            window.colour = "OG-COLOR-GRAY";
        } else if (word == "handle") {
            handle = true;
        } else if (word == "title") {
            title = true;
        } else if (word == "at") {
            position = true;
        } else if (word == "lines") {
            sizeOrLines = &window.lines;
        } else if (word == "size") {
            sizeOrLines = &window.size;
        }
    }
    return window;
}

}  // namespace

// Pre-increment, so the first control is number 1. The number is taken on construction, whatever
// the kind of control.
OppGuiControl::OppGuiControl() : sequenceNumber(++g_controlSequence) {}

void ResetControlSequenceForTesting() { g_controlSequence = 0; }

void OppGuiControl::LineMove(OppLineList& out, int indent) const {
    if (!lineOperation.empty() && !line.empty()) AddMadeLines(out, lineOperation + " " + line + " to oa-param-line", indent);
    else if (!line.empty()) AddMadeLines(out, "move " + line + " to oa-param-line", indent);
}

void OppGuiControl::LinesMove(OppLineList& out, int indent) const {
    if (!lines.empty()) AddMadeLines(out, "move " + lines + " to oa-param-lines", indent);
}

void OppGuiControl::SizeMove(OppLineList& out, int indent) const {
    if (!size.empty()) AddMadeLines(out, "move " + size + " to oa-param-size", indent);
}

// With both strings empty the bridge still gets a one-blank literal, but with length 0. The length
// is always computed from the same string that is returned, and the two must stay in step.
std::string OppGuiControl::TextArgument(OppLineList& out, const std::string& a, const std::string& b, int indent) {
    const std::string& text = a.empty() ? b : a;
    AddMadeLines(out, LengthMove(text), indent);
    return text.empty() ? "\" \"" : text;
}

std::unique_ptr<OppGuiControl> CreateGuiControl(const std::string& kind, std::string generatedName,
                                                std::string declaredName) {
    std::unique_ptr<OppGuiControl> control;
    if (kind == "label") control = std::make_unique<OppGuiLabel>();
    else if (kind == "push-button") control = std::make_unique<OppGuiPushButton>();
    else if (kind == "entry-field") control = std::make_unique<OppGuiEntryField>();
    else throw OppFailure("Could not create component");
    control->kind = kind;
    control->generatedName = std::move(generatedName);
    control->declaredName = std::move(declaredName);
    return control;
}

OppGuiScreen* OppGuiProcessor::FindScreen(const std::string& name) {
    for (auto& screen : screens_)
        if (screen->name == name) return screen.get();
    return nullptr;
}

// The pointer refers to an element of a vector held by value, so it is good only until OpenWindow
// adds the next window. Use it at once and do not store it.
OppGuiWindow* OppGuiProcessor::FindWindow(const std::string& handleItem) {
    for (auto& window : windows_)
        if (window.handleItem == handleItem) return &window;
    return nullptr;
}

// Searches by Name(), that is the declared name if there is one and the generated handle
// otherwise. Both pointers are null when nothing matches, so testing one is enough.
std::pair<OppGuiScreen*, OppGuiControl*> OppGuiProcessor::FindControl(const std::string& name) {
    for (auto& screen : screens_)
        for (auto& control : screen->controls)
            if (control->Name() == name) return {screen.get(), control.get()};
    return {nullptr, nullptr};
}

std::string OppGuiProcessor::NextGeneratedHandle() { return "oa-hndl-gen" + std::to_string(handleCounter_++); }

// Returns true when the statement was dealt with here and false when it was not recognised. The
// order of the tests matters: "handle of entry-field" contains "handle of", so the longer phrase
// comes first, and the SET form comes before the general one, which drops the statement. "set h to
// handle of f" thus becomes "set h to f".
bool OppGuiProcessor::OnStatement() {
    OppStatement& st = Current();
    if (st.Contains("handle of entry-field")) {
        st.ReplacePhrase("handle of entry-field", "handle");
    } else if (st.WordIs(0, "set") && st.Contains("handle of")) {
        st.ReplacePhrase("handle of", "");
    } else if (st.Contains("handle of")) {
        st.MarkReplaced();
    } else if (st.Contains("modify")) {
        Modify();
    } else if (st.Contains("inquire")) {
        Inquire();
    } else if (st.Contains("close window")) {
        st.MarkReplaced();
        if (const OppGuiWindow* window = FindWindow(st.WordAt(2))) {
            st.AddOutputText("call oa-call-cobdll oa-entry-closewindow", kIndent);
            st.AddOutputText("using " + window->handleItem, kIndent + 2);
        }
    } else if (st.WordIs(0, "end-accept")) {
        st.MarkReplaced();
    } else if (st.Contains("is special-names crt status")) {
        st.ReplacePhrase("is special-names crt status", "");
        // Word 1 is the data name after the level number. OnAccept passes this item to the accept
        // call in place of oa-key-status.
        crtStatusName_ = st.WordAt(1);
    } else if (st.Contains("is special-names event status")) {
        st.ReplacePhrase("is special-names event status", "");
    } else {
        return false;
    }
    return true;
}

void OppGuiProcessor::Modify() {
    OppStatement& st = Current();
    st.MarkReplaced();
    const std::string* constant = PropertyConstant(st.WordAt(2));
    // The new value is word 4 in "modify f value = x" and word 5 in "modify f value is multiple
    // x", counting from 0.
    const std::string value = st.WordAt(st.Contains("is multiple") ? 5 : 4);
    st.AddOutputText("call oa-call-cobdll oa-entry-setproperty using", kIndent);
    st.AddOutputText(st.WordAt(1) + ", " + (constant ? *constant : std::string()) + ", " + value, kIndent + 2);
}

void OppGuiProcessor::Inquire() {
    OppStatement& st = Current();
    st.MarkReplaced();
    // INQUIRE control VALUE [IN | =] item
    const auto [screen, control] = FindControl(st.WordAt(1));
    if (!control || st.WordAt(2) != "value") return;
    // The IN or = is optional, so the item is word 4 in "inquire f value in x" and word 3 in
    // "inquire f value x". Only a single item is accepted; a further word ends the method without
    // output.
    const std::size_t at = (st.WordAt(3) == "in" || st.WordAt(3) == "=") ? 4 : 3;
    const std::string item = st.WordAt(at);
    if (item.empty() || !st.WordAt(at + 1).empty()) return;
    // A numeric item takes its own path, which needs the number of integer digits in its picture.
    // Other items are filled directly by oa-entry-getvalue, with their length moved beforehand.
    if (const OppDataItem* data = DataItem(item); data && IsNumericPicture(data->picture)) {
        AddNumericGet(st.GetOutputLines(), screen->HandleName(), control->Name(), item,
                      IntegerDigits(data->picture, DecimalComma()), {}, kIndent);
        return;
    }
    st.AddOutputText("move length of " + item + " to oa-param-len", kIndent);
    st.AddOutputText("call oa-call-cobdll oa-entry-getvalue using", kIndent);
    st.AddOutputText(screen->HandleName() + ", " + control->Name() + ", " + item + ", oa-param-len", kIndent + 2);
}

void OppGuiProcessor::OnScreenEntry(int level) {
    OppStatement& st = Current();
    // A deeper level than the current screen's makes the entry a control of it; an equal or lower
    // one starts a new screen. After "01 main", an entry at level 05 is a control and the next 01
    // is another screen.
    if (currentScreen_ && level > currentScreen_->level) {
        AddControl(*currentScreen_);
        return;
    }
    if (level == 0) {
        Output().push_back(MakeErrorLine("Invalid level for screen", kIndent));
        currentScreen_ = nullptr;
        return;
    }
    auto screen = std::make_unique<OppGuiScreen>();
    screen->name = st.WordAt(1);
    // A name that ends its entry still carries the period: "main." is stored as "main", the form
    // that later lookups and section names use.
    if (const auto period = screen->name.rfind('.'); period != std::string::npos) screen->name.resize(period);
    screen->level = level;
    st.MarkReplaced();
    if (st.Contains("is external")) {
        screen->definitionFile = Unquoted(st.WordAt(4));
        st.AddOutputText(Level(level) + " " + screen->name + ".", kIndent);
    }
    st.AddOutputText("01 " + screen->HandleName() + " handle.", kIndent);
    // The generated lines bring their own periods, so the one of the source entry must not be
    // written again.
    st.SuppressPeriod();
    // Taken before the move, which empties the local pointer. The screen lives on the heap, so
    // currentScreen_ remains valid when screens_ grows.
    currentScreen_ = screen.get();
    screens_.push_back(std::move(screen));
}

void OppGuiProcessor::AddControl(OppGuiScreen& screen) {
    OppStatement& st = Current();
    std::string kind = st.WordAt(1);
    std::string declared;
    // A named field reads "05 amount entry-field": word 1 is then the name and word 2 the kind.
    // Without a name the kind is word 1 and Name() falls back to the generated handle.
    if (st.Contains("entry-field") && kind != "entry-field") {
        declared = kind;
        kind = st.WordAt(2);
    }
    // The handle counter advances even when a declared name is used, so generated handles can have
    // gaps. An unknown kind throws here, before the statement is marked as replaced.
    auto control = CreateGuiControl(kind, NextGeneratedHandle(), declared);
    ParseControlClauses(*control, st.GetWords());
    st.MarkReplaced();
    st.AddOutputText("01 " + control->Name() + " handle.", kIndent);
    if (control->kind == "entry-field") DeclareNumericText(st);
    st.SuppressPeriod();
    screen.controls.push_back(std::move(control));
}

void OppGuiProcessor::OnDisplay() {
    OppStatement& st = Current();
    if (st.FindPhrase("window") != std::string::npos) {
        st.MarkReplaced();
        OpenWindow();
        return;
    }
    const OppGuiScreen* screen = FindScreen(st.WordAt(1));
    // A DISPLAY upon a device that names no known screen is left as it was written.
    if (!screen && DisplaysUponDevice()) return;
    st.MarkReplaced();
    if (!screen) return;
    DisplayScreen(*screen, st.WordIs(2, "upon") ? st.WordAt(3) : std::string(), st.GetOutputLines(), kIndent);
}

void OppGuiProcessor::OpenWindow() {
    OppStatement& st = Current();
    OppGuiWindow window = ParseWindowOptions(st.GetWords());
    int x = 0, y = 0;
    // The position is two halves of equal width: "0510" gives x 5 and y 10, and so does "005010".
    // With another length both stay 0.
    if (window.position.size() == 4 || window.position.size() == 6) {
        const std::size_t half = window.position.size() / 2;
        x = LeadingNumber(window.position.substr(0, half));
        y = LeadingNumber(window.position.substr(half));
    }
    OppLineList& out = st.GetOutputLines();
    AddAll(out,
           {"move " + std::to_string(x) + " to oa-param-x", "move " + std::to_string(y) + " to oa-param-y",
            "move " + window.lines + " to oa-param-height", "move " + window.size + " to oa-param-width",
            "call oa-call-cobdll oa-entry-openwindow using"},
           kIndent);
    AddAll(out,
           {(window.handleItem.empty() ? std::string("oa-win-default") : window.handleItem) + ",",
            window.windowType + ",", "z" + window.title + ",", "oa-param-x,", "oa-param-y,", "oa-param-height,",
            "oa-param-width,", window.colour, ""},
           kIndent + 2);
    // The first window a program opens, when it was given none, is its
    // default window and the one the programs it calls start with.
    if (!window.handleItem.empty())
        AddAll(out, {"if oa-win-default = null", "  set oa-win-default to " + window.handleItem}, kIndent);
    else
        AddMadeLines(out, "if oa-win-default not = null", kIndent);
    // Shared tail of both branches above: whichever IF was written, this line is its body and
    // "end-if" closes it.
    AddAll(out, {"  call oa-call-cobdll oa-entry-setwindow using oa-win-default", "end-if"}, kIndent);
    windows_.push_back(std::move(window));
}

// Upon a window this program opened, or one it was given by handle;
// without UPON, upon its default window.
void OppGuiProcessor::DisplayScreen(const OppGuiScreen& screen, const std::string& window, OppLineList& out,
                                    int indent) {
    AddAll(out,
           {"perform oa-prep-" + screen.name, "call oa-call-cobdll oa-entry-display using",
            (window.empty() ? std::string("oa-win-default") : window) + ",", screen.HandleName()},
           indent);
}

void OppGuiProcessor::OnAccept() {
    OppStatement& st = Current();
    const OppGuiScreen* screen = FindScreen(st.WordAt(1));
    // Leaves statements such as "accept x from date" untouched unless x is a known screen.
    if (!screen && st.WordIs(2, "from")) return;
    st.MarkReplaced();
    if (!screen) return;
    OppLineList& out = st.GetOutputLines();
    // A screen accepted before any display is made and shown first.
    AddMadeLines(out, "if " + screen->HandleName() + " = NULL then", kIndent);
    DisplayScreen(*screen, std::string(), out, kIndent + 2);
    AddMadeLines(out, "end-if", kIndent);
    AddAll(out,
           {"call oa-call-cobdll oa-entry-accept using", screen->HandleName() + ",",
            (crtStatusName_.empty() ? std::string("oa-key-status") : crtStatusName_) + ",", "oa-edit-component"},
           kIndent);
}

void OppGuiProcessor::OnProcedureDivision() { InsertLines(texts::kGuiConstants); }

void OppGuiProcessor::EmitStartSection() { InsertLines(texts::kGuiStart); }

void OppGuiProcessor::EmitPrepSection(const OppGuiScreen& screen) {
    OppLineList& out = Output();
    const std::string handle = screen.HandleName();
    AddMadeLines(out, "oa-prep-" + screen.name + " section.", 7);
    // The handle is null only until the screen has been created, so performing the section again
    // keeps the existing screen. This needs the nulls that EmitProgramEnd sets in oa-initialize.
    AddMadeLines(out, "if " + handle + " = NULL then", 9);
    if (!screen.definitionFile.empty()) {
        // A screen with a definition file is created from that file, and no control calls are
        // written for it.
        AddMadeLines(out, "call oa-call-cobdll oa-entry-createscreenowd", 11);
        AddMadeLines(out, "using " + handle + ", z\"" + screen.definitionFile + "\"", 13);
    } else {
        AddMadeLines(out, "call oa-call-cobdll oa-entry-createscreen", 11);
        AddMadeLines(out, "using " + handle, 13);
        // Clauses a control lacks produce no move, so without these zeros the first control could
        // pick up values left by another screen. They are written once for each screen and not for
        // each control, which lets relative lines build on the control before.
        AddAll(out, {"move 0 to oa-param-line", "move 0 to oa-param-lines", "move 0 to oa-param-size"}, 11);
        for (const auto& control : screen.controls) control->Generate(out, handle, 11);
    }
    AddMadeLines(out, "end-if", 9);
    AddMadeLines(out, ".", 13);
    AddMadeLines(out, "", 9);
}

void OppGuiProcessor::EmitProgramEnd() {
    // Has to wait until the whole program is read, since each section lists all controls of its
    // screen.
    for (const auto& screen : screens_) EmitPrepSection(*screen);
    Queue("oa-initialize section.", kIndent);
    for (const auto& screen : screens_) {
        Queue("set " + screen->HandleName() + " to null", 7);
        for (const auto& control : screen->controls) Queue("set " + control->Name() + " to null", 11);
    }
    EmitInitializeBody();
}

}  // namespace opp
