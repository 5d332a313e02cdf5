// DISPLAY, ACCEPT and the other statements a SCREEN SECTION program's
// procedure division has rewritten.
#include <algorithm>
#include <iterator>
#include <utility>

#include "OppAdisCommon.h"
#include "OppTexts.h"

namespace opp {
using namespace adis;
namespace {

// The items of a DISPLAY or ACCEPT of data items and literals, and whether
// it names anything of a screen (a clause, WITH, UPON CRT, ...).
struct OppPlacedStatement {
    std::vector<OppPlacedItem> items;
    bool onScreen = false;
    bool update = false;   // an ACCEPT's field starts with the item's value
    std::string unserved;  // why the bridge cannot serve it
    // What cobc refuses (ERASE with none of the words it takes after it):
    // the statement stays as written for cobc to name at its line.
    bool refused = false;
};

// ERASE at words[pos] as cobc takes it in a statement or an entry: followed
// by EOL, EOS, LINE or SCREEN.
bool EraseTakesItsWord(const Words& words, std::size_t pos) {
    if (pos + 1 >= words.size()) return false;
    const std::string next = Upper(words[pos + 1]);
    return next == "EOL" || next == "EOS" || next == "LINE" || next == "SCREEN";
}

bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsNumericLiteral(std::string_view word) {
    const std::size_t first = (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (first >= word.size()) return false;
    const char c = word[first];
    return (c >= '0' && c <= '9') || c == '.' || c == ',';
}

// The item or literal a figurative constant shows, or "": blanks to the end
// of the line, or one zero.
std::string FigurativeText(const std::string& word) {
    const std::string u = Upper(word);
    if (u == "SPACE" || u == "SPACES" || u == "LOW-VALUE" || u == "LOW-VALUES" || u == "HIGH-VALUE" ||
        u == "HIGH-VALUES")
        return "oa-pos-blank";
    if (u == "ZERO" || u == "ZEROS" || u == "ZEROES") return "'0'";
    return "";
}

// Reads the items and their clauses. POSITION is COLUMN; AT before LINE or
// COLUMN is only a word. What the bridge has no use for (colours, BELL)
// is read and left; what it cannot serve is named.
OppPlacedStatement ReadPlacedItems(const Words& statement) {
    static constexpr std::string_view kIgnored[] = {"BELL", "BEEP", "UPDATE"};
    // Words of the statement, not of the screen.
    static constexpr std::string_view kNoise[] = {"WITH", "NO", "ADVANCING", "END-DISPLAY", "END-ACCEPT"};
    static constexpr std::string_view kUnserved[] = {"TIME-OUT", "TIMEOUT", "ON",   "EXCEPTION", "NOT",
                                                     "SIZE",     "CONTROL", "CONVERSION", "SCROLL", "MODE",
                                                     "UPON",     "FROM",    "ALL"};
    Words words;
    std::vector<std::size_t> origin;  // each word's index in the statement
    for (std::size_t i = 1; i < statement.size(); ++i) {
        const std::string u = Upper(statement[i]);
        const std::string next = i + 1 < statement.size() ? Upper(statement[i + 1]) : std::string();
        if (u == "AT" && (next == "LINE" || next == "COLUMN" || next == "COL" || next == "POSITION")) continue;
        words.push_back(u == "POSITION" ? std::string("COLUMN") : statement[i]);
        origin.push_back(i);
    }
    OppPlacedStatement placed;
    // DISPLAY ERASE clears the screen: the run time writes a blank at line
    // 1, column 1 and erases from there to the end of the screen.
    if (words.size() == 1 && Upper(words[0]) == "ERASE" && Upper(statement[0]) == "DISPLAY") {
        OppPlacedItem blank{"SPACE", {}, origin[0]};
        blank.attributes.eraseEos = true;
        placed.items.push_back(std::move(blank));
        placed.onScreen = true;
        return placed;
    }
    for (std::size_t pos = 0; pos < words.size(); ++pos)
        if (Upper(words[pos]) == "ERASE" && !EraseTakesItsWord(words, pos)) {
            placed.refused = true;
            return placed;
        }
    for (std::size_t pos = 0; pos < words.size();) {
        const std::string u = Upper(words[pos]);
        if (!placed.items.empty() && u != "SIZE") {
            OppPlacedItem& last = placed.items.back();
            if (last.attributes.ParseClause(words, pos)) {
                placed.onScreen = true;
                continue;
            }
            if (u == "UPON" && pos + 1 < words.size() &&
                (EqualsNoCase(words[pos + 1], "crt") || EqualsNoCase(words[pos + 1], "crt-under"))) {
                placed.onScreen = true;
                pos += 2;
                continue;
            }
            const bool ignored = std::find(std::begin(kIgnored), std::end(kIgnored), u) != std::end(kIgnored);
            if (ignored || std::find(std::begin(kNoise), std::end(kNoise), u) != std::end(kNoise)) {
                placed.onScreen = placed.onScreen || ignored;
                placed.update = placed.update || u == "UPDATE";
                ++pos;
                continue;
            }
            // A qualified or subscripted item.
            if ((u == "OF" || u == "IN") && pos + 1 < words.size()) {
                last.item += " " + words[pos] + " " + words[pos + 1];
                pos += 2;
                continue;
            }
            if (words[pos][0] == '(') {
                last.item += " " + words[pos++];
                continue;
            }
        }
        if (std::find(std::begin(kUnserved), std::end(kUnserved), u) != std::end(kUnserved)) {
            // A phrase is named whole: ON EXCEPTION, not ON.
            std::string phrase = u;
            for (std::size_t k = pos + 1; (u == "ON" || u == "NOT") && k < words.size(); ++k) {
                const std::string more = Upper(words[k]);
                if (more != "ON" && more != "EXCEPTION" && more != "ESCAPE") break;
                phrase += " " + more;
            }
            placed.unserved = std::string(texts::kNotServed) + phrase;
            return placed;
        }
        placed.items.push_back({words[pos], {}, origin[pos]});
        ++pos;
    }
    for (const OppPlacedItem& item : placed.items)
        if (!item.attributes.lineOperator.empty() || !item.attributes.columnOperator.empty())
            placed.unserved = std::string(texts::kNotServed) + "a relative position";
    return placed;
}

// The first word after a screen's name in its DISPLAY or ACCEPT that is
// no part of the statement (a word cobc would refuse), or words.size().
std::size_t StrayWord(const Words& words, std::size_t from) {
    static constexpr std::string_view kPhrase[] = {
        "UPON", "AT",  "LINE",    "LINES",   "COL",     "COLUMN",   "POSITION", "NUMBER",      "IS",
        "PLUS", "MINUS", "WITH", "NO",      "ADVANCING", "END-DISPLAY", "END-ACCEPT", "ON",    "NOT",
        "EXCEPTION", "ESCAPE", "KEY", "TIME-OUT", "TIMEOUT", "AFTER", "BEFORE", "UPDATE", "AUTO",
        "BELL", "BEEP", "ERASE", "EOL", "EOS", "BLANK", "SCREEN", "HIGHLIGHT", "LOWLIGHT", "BLINK",
        "REVERSE-VIDEO", "UNDERLINE", "SECURE", "REQUIRED", "FULL", "PROMPT", "+", "-"};
    // Words that take the word after them as their operand.
    static constexpr std::string_view kOperand[] = {"UPON", "AT", "LINE", "LINES", "COL", "COLUMN", "POSITION",
                                                    "TIME-OUT", "TIMEOUT", "AFTER", "NUMBER", "IS", "PLUS",
                                                    "MINUS", "+", "-", "PROMPT"};
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string u = Upper(words[i]);
        if (std::find(std::begin(kPhrase), std::end(kPhrase), u) != std::end(kPhrase) || IsNumericLiteral(u) ||
            StartsWithQuote(u))
            continue;
        const std::string before = i > from ? Upper(words[i - 1]) : std::string();
        if (std::find(std::begin(kOperand), std::end(kOperand), before) != std::end(kOperand)) continue;
        return i;
    }
    return words.size();
}

// BLANK SCREEN (or ERASE) on an elementary entry, the one shown or one
// within it: showing it blanks the window first, in that entry's colours. A
// group's own clause blanks nothing, as the terminal's run time leaves it.
const OppScreenEntry* BlankingEntry(const OppScreenEntry& entry) {
    if (entry.children.empty()) return entry.attributes.blankScreen.value_or(false) ? &entry : nullptr;
    for (const OppScreenEntry* child : entry.children)
        if (const OppScreenEntry* blanking = BlankingEntry(*child)) return blanking;
    return nullptr;
}

// The statements that blank the window in the colours given.
void AddBlankScreen(OppLineList& out, const OppScreenAttributes& colours, int indent) {
    for (const std::string& text : colours.GroundStatements()) AddMadeLines(out, text, indent);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-display using oa-win-default, oa-pos-page", indent);
}

}  // namespace

void OppAdisProcessor::ReadSpecialNames() {
    OppStatement& st = Current();
    // The clauses stay in the program: cobc checks them (a CRT STATUS that
    // is not 4 characters long, an item that is not there) at their own
    // line, and its run time, which serves no screen here, never uses them.
    if (const std::size_t at = st.FindPhrase("crt status is"); at != std::string::npos)
        crtStatusName_ = st.WordAt(at + 3);
    if (const std::size_t at = st.FindPhrase("cursor is"); at != std::string::npos)
        cursorName_ = st.WordAt(at + 2);
}

bool OppAdisProcessor::OnStatement() {
    if (!InWorkingStorage() && !InScreenSection()) ReadSpecialNames();
    if (Current().Contains("showdocument")) {
        OnShowDocument();
        return true;
    }
    return false;
}

// Upon the window named by UPON, else upon the program's default window. The
// screen is made at its first use.
void OppAdisProcessor::EmitDisplay(const OppScreenEntry& entry, const std::string& window, OppLineList& out,
                                   int indent) {
    if (const OppScreenEntry* blanking = BlankingEntry(entry)) AddBlankScreen(out, blanking->attributes, indent);
    AddMadeLines(out, "if " + entry.GetHandleName() + " = NULL", indent);
    AddMadeLines(out, "perform oa-make-" + entry.stem, indent + 2);
    AddMadeLines(out, "end-if", indent);
    AddPending(out, entry, false);
    AddMadeLines(out,
                 entry.IsGroup() ? "call oa-call-cobdll oa-entry-display-group using"
                                 : "call oa-call-cobdll oa-entry-display using",
                 indent);
    AddMadeLines(out, (window.empty() ? std::string("oa-win-default") : window) + ", " + entry.GetHandleName(),
                 indent);
}

bool OppAdisProcessor::ServesStatement(const Words& words) const {
    if (words.size() < 2) return false;
    if (FindScreenAt(words, 1)) return true;
    if (EqualsNoCase(words[0], "stop")) return StartsWithQuote(words[1]);
    if (EqualsNoCase(words[0], "accept")) {
        const bool from = words.size() > 2 && EqualsNoCase(words[2], "from");
        return !from || (words.size() > 4 && EqualsNoCase(words[3], "escape") && EqualsNoCase(words[4], "key")) ||
               (words.size() > 3 && (EqualsNoCase(words[3], "lines") || EqualsNoCase(words[3], "columns")));
    }
    if (UponDevice(words)) return false;
    try {
        const OppPlacedStatement placed = ReadPlacedItems(words);
        return placed.onScreen || !placed.unserved.empty();
    } catch (const OppFailure&) {
        return true;  // cut out, to fail as a statement of its own
    }
}

namespace {

// A line or column as written: a number without its leading zeros, an
// item's name in lower case.
std::string PlacePart(const std::string& written, const char* none) {
    if (written.empty()) return none;
    if (!IsNumericLiteral(written)) return ToLower(written);
    const std::size_t digit = written.find_first_not_of('0');
    return digit == std::string::npos ? "0" : written.substr(digit);
}

}  // namespace

// cobc's build keeps one place for the statement it is reading, which the
// DISPLAY or ACCEPT placed last within an ACCEPT's branches sets: a screen's
// DISPLAY sets none, a screen's ACCEPT and a DISPLAY UPON CRT without a
// position set none given, which is line 1, column 1 for a screen.
std::string OppAdisProcessor::PlaceOf(const Words& words) const {
    if (words.size() < 2) return "";
    const bool accept = EqualsNoCase(words[0], "accept");
    if (FindScreenAt(words, 1)) return accept ? "1,1" : "";
    if (accept && words.size() > 2 && EqualsNoCase(words[2], "from")) return "";
    try {
        const OppPlacedStatement placed = ReadPlacedItems(words);
        for (auto item = placed.items.rbegin(); item != placed.items.rend(); ++item) {
            if (!item->HasPosition()) continue;
            const OppScreenAttributes& at = item->attributes;
            const std::string& where = at.at;
            if (!where.empty() && IsNumericLiteral(where) && (where.size() == 4 || where.size() == 6)) {
                const std::size_t half = where.size() / 2;
                return PlacePart(where.substr(0, half), "") + "," + PlacePart(where.substr(half), "");
            }
            if (!where.empty()) return "at " + ToLower(where);
            return PlacePart(at.lineValue, "") + "," + PlacePart(at.columnValue, "1");
        }
        return placed.onScreen && !placed.refused ? "1,1" : "";
    } catch (const OppFailure&) {
        return "";
    }
}

// STOP RUN ends the run unit, also from a called program; should the bridge
// return, the run time ends it. EXIT PROGRAM returns from a called program
// and does nothing in the main one, whose first start of the bridge counted 1.
void OppAdisProcessor::OnStopRun() {
    Current().ReplacePhrasesByLine({{"stop run", "call 'CobGuiStopRun' stop run"},
                                    {"exit program", "if oa-init-count not = 1 exit program end-if"}});
}

// The literal shows on the window's last line until the user presses a key.
void OppAdisProcessor::OnStopLiteral() {
    OppStatement& st = Current();
    const std::string literal = st.WordAt(1);
    st.MarkReplaced();
    st.AddOutputText("move " + LengthExpression(literal) + " to oa-param-len", kIndent);
    st.AddOutputText("call 'CobGuiStopLiteral' using", kIndent);
    st.AddOutputText(literal + ", oa-param-len", kIndent + 2);
}

std::vector<OppAdisProcessor::NamedScreen> OppAdisProcessor::ScreensNamed(const Words& words,
                                                                          std::size_t& stray) const {
    std::vector<NamedScreen> screens;
    std::size_t at = 1, next = 1;
    while (const OppScreenEntry* entry = FindScreenAt(words, at, &next)) {
        const std::size_t end = StrayWord(words, next);
        screens.push_back({entry, at, end});
        at = end;
    }
    stray = screens.empty() ? words.size() : at;
    return screens;
}

void OppAdisProcessor::OnProcedureStatement() {
    OppStatement& st = Current();
    const Words& words = st.GetWords();
    std::size_t named = 1;
    const bool screenStatement =
        (st.WordIs(0, "display") || st.WordIs(0, "accept")) && FindScreenAt(words, 1, &named);
    // Every screen of a DISPLAY is shown, none used as data.
    if (screenStatement && st.WordIs(0, "display")) {
        std::size_t stray = 0;
        const auto screens = ScreensNamed(words, stray);
        named = screens.back().end;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (screenStatement && i >= 1 && i < named) continue;
        const OppScreenEntry* entry = FindScreen(words[i]);
        if (!entry) continue;
        if (!HasStorage(*entry)) {
            st.AddErrorLine(MakeErrorLine(entry->name + " " + std::string(texts::kNotServed) +
                                              "a screen item with no field used as data",
                                          kIndent));
            return;
        }
        const std::string name = ToLower(entry->name);
        if (std::find(namesAsData_.begin(), namesAsData_.end(), name) == namesAsData_.end())
            namesAsData_.push_back(name);
    }
}

void OppAdisProcessor::OnDisplay() {
    OppStatement& st = Current();
    if (!FindScreenAt(st.GetWords(), 1)) {
        // Its own words, without the phrases cobc reads after them.
        const Words& all = st.GetWords();
        const Words own(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(StatementEnd(all, 0)));
        if (UponDevice(own)) return;
        // Without anything of a screen the statement stays: the program's
        // output, which its host logs.
        const OppPlacedStatement placed = ReadPlacedItems(own);
        if (placed.refused) return;
        if (!placed.unserved.empty()) {
            st.Drop(placed.unserved);
        } else if (placed.onScreen) {
            EmitPlacedDisplay(placed.items);
        } else if (!std::exchange(outputWarned_, true)) {
            // Once for the program, at the first one: the rest go the same way.
            OppSourceLine warning = st.MakeWarning(texts::kProgramOutput);
            warning.SetExtraWord(st.SourceExtra());
            Output().push_back(std::move(warning));
        }
        return;
    }
    st.MarkReplaced();
    // Each screen in turn, with the phrases written after it.
    std::size_t stray = 0;
    const std::vector<NamedScreen> screens = ScreensNamed(st.GetWords(), stray);
    if (stray < st.GetWords().size()) return AddStrayWordError(stray);
    for (const NamedScreen& screen : screens) {
        std::string window;
        for (std::size_t i = screen.at + 1; i + 1 < screen.end; ++i)
            if (st.WordIs(i, "upon") && !st.WordIs(i + 1, "crt") && !st.WordIs(i + 1, "crt-under"))
                window = st.WordAt(i + 1);
        const std::size_t first = st.GetOutputLines().size();
        EmitDisplay(*screen.entry, window, st.GetOutputLines(), kIndent);
        // Its lines name the line of the screen's name, as the statement's own would.
        st.MapOutputLines(first, screen.at);
    }
}

// A word that cobc would refuse after the screen's name is named at its line
// rather than dropped with the statement's other words.
bool OppAdisProcessor::RefusesStrayWord(std::size_t from) {
    OppStatement& st = Current();
    const std::size_t stray = StrayWord(st.GetWords(), from);
    if (stray == st.GetWords().size()) return false;
    AddStrayWordError(stray);
    return true;
}

void OppAdisProcessor::AddStrayWordError(std::size_t stray) {
    OppStatement& st = Current();
    OppSourceLine error =
        MakeErrorLine("'" + st.WordAt(stray) + "' follows the screen: no part of its " + Upper(st.WordAt(0)), kIndent);
    error.SetExtraWord(st.WordExtra(stray));
    st.AddErrorLine(std::move(error));
}

void OppAdisProcessor::OnAccept() {
    OppStatement& st = Current();
    std::size_t next = 2;
    const OppScreenEntry* entry = FindScreenAt(st.GetWords(), 1, &next);
    if (!entry) {
        if (st.WordIs(2, "from") && st.WordIs(3, "escape") && st.WordIs(4, "key")) {
            st.MarkReplaced();
            st.AddOutputText("move oa-escape-key to " + st.WordAt(1), kIndent);
            return;
        }
        // The run time's screen, which a served program has not, would
        // count them: the surface has the 25 lines of 80 columns of the
        // terminal it stands for.
        if (st.WordIs(2, "from") && (st.WordIs(3, "lines") || st.WordIs(3, "columns"))) {
            st.MarkReplaced();
            st.AddOutputText("move " + std::string(st.WordIs(3, "lines") ? "25" : "80") + " to " + st.WordAt(1),
                             kIndent);
            return;
        }
        if (st.WordIs(2, "from")) return;
        // A served program has no console: only an item on the screen.
        const Words& all = st.GetWords();
        const OppPlacedStatement placed =
            ReadPlacedItems(Words(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(StatementEnd(all, 0))));
        if (placed.refused) return;
        if (placed.onScreen && !placed.unserved.empty()) return st.Drop(placed.unserved);
        if (placed.onScreen && placed.items.size() == 1) return EmitPlacedAccept(placed.items.front(), placed.update);
        // An item of the program with no position reads the console; one
        // qualified, subscripted or reference-modified is an item, whether
        // declared where the preprocessor sees it or not.
        const std::string& item = placed.items.empty() ? std::string() : placed.items.front().item;
        const std::string word = st.WordAt(1);
        const bool data = DataItem(word.substr(0, word.find('('))) || item.find_first_of(" (") != std::string::npos;
        st.AddErrorLine(MakeErrorLine(data ? texts::kConsoleAccept : "Unknown screen name used", kIndent));
        if (data) st.AddErrorLine(MakeErrorLine(texts::kConsoleAcceptFix, kIndent));
        return;
    }
    st.MarkReplaced();
    if (RefusesStrayWord(next)) return;
    const std::string handle = entry->GetHandleName();
    // A screen accepted before any display is made and shown first; any
    // other shows its items' values as they are now.
    OppLineList& out = st.GetOutputLines();
    st.AddOutputText("if " + handle + " = NULL then", kIndent);
    const OppScreenEntry* blanking = BlankingEntry(*entry);
    if (blanking) AddBlankScreen(out, blanking->attributes, kIndent + 2);
    st.AddOutputText("perform oa-make-" + entry->stem, kIndent + 2);
    st.AddOutputText("move 1 to oa-made", kIndent + 2);
    st.AddOutputText("else", kIndent);
    st.AddOutputText("move 0 to oa-made", kIndent + 2);
    st.AddOutputText("end-if", kIndent);
    AddPending(out, *entry, false);
    st.AddOutputText("if oa-made = 1", kIndent);
    AddMadeLines(out,
                 entry->IsGroup() ? "call oa-call-cobdll oa-entry-display-group using"
                                  : "call oa-call-cobdll oa-entry-display using",
                 kIndent + 2);
    AddMadeLines(out, "oa-win-default, " + handle, kIndent + 2);
    st.AddOutputText("end-if", kIndent);
    if (blanking) AddBlankScreen(st.GetOutputLines(), blanking->attributes, kIndent);
    AddAcceptCall(st.GetOutputLines(),
                  entry->IsGroup() ? "call oa-call-cobdll oa-entry-accept-group using"
                                   : "call oa-call-cobdll oa-entry-accept using",
                  handle);
    AddPending(out, *entry, true);
    st.MapOutputLines(0, 1);
}

void OppAdisProcessor::AddAcceptCall(OppLineList& out, const std::string& call, const std::string& handle) const {
    // CURSOR IS: the ACCEPT starts where the item says, when it names a
    // place in one of its fields.
    if (!cursorName_.empty()) {
        AddMadeLines(out, "move length of " + cursorName_ + " to oa-param-len", kIndent);
        AddMadeLines(out, "call 'CobGuiCursorAt' using " + cursorName_ + ", oa-param-len", kIndent);
    }
    AddMadeLines(out, call, kIndent);
    AddMadeLines(out, handle + ",", kIndent);
    AddMadeLines(out, "oa-key-status,", kIndent);
    AddMadeLines(out, "oa-edit-component", kIndent);
    // CURSOR IS: where the cursor stood when the ACCEPT ended.
    if (!cursorName_.empty()) {
        AddMadeLines(out, "move length of " + cursorName_ + " to oa-param-len", kIndent);
        AddMadeLines(out, "call 'CobGuiCursor' using " + cursorName_ + ", oa-param-len", kIndent);
    }
    AddKeyEnd(out);
}

void OppAdisProcessor::AddFetch(OppLineList& out, const std::string& screen, const std::string& component,
                                const std::string& item, bool number, int integerDigits,
                                const std::vector<std::string>& refused, int a,
                                const std::vector<std::string>& read, const std::vector<std::string>& after) const {
    if (number) return AddNumericGet(out, screen, component, item, integerDigits, refused, a, read, after);
    const std::string passed = Passed(item);
    AddMadeLines(out, "move length of " + passed + " to oa-param-len", a);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-getvalue using", a);
    AddMadeLines(out, screen + ",", a + 2);
    AddMadeLines(out, component + ",", a + 2);
    AddMadeLines(out, passed + ",", a + 2);
    AddMadeLines(out, "oa-param-len", a + 2);
    if (passed != item) AddMadeLines(out, "move " + passed + " to " + item, a);
}

// A number of the page: a literal as it is; an item that holds no number
// (a packed one included) gives 0, which the bridge takes to the page's edge.
void OppAdisProcessor::AddNumber(OppLineList& out, const std::string& value, const std::string& target) const {
    if (IsDigits(value)) {
        AddMadeLines(out, "move " + value + " to " + target, kIndent);
        return;
    }
    AddMadeLines(out, "move zero to " + target, kIndent);
    AddMadeLines(out, "if " + value + " is numeric", kIndent);
    AddMadeLines(out, "move " + value + " to " + target, kIndent + 2);
    AddMadeLines(out, "end-if", kIndent);
}

// AT gives line and column in 4 digits (2 and 2) or 6 (3 and 3); LINE
// alone is column 1, and no position at all is line 1, column 1.
void OppAdisProcessor::AddPosition(OppLineList& out, const OppScreenAttributes& at) const {
    if (at.at.empty()) {
        AddNumber(out, at.lineValue.empty() ? std::string("1") : at.lineValue, "oa-param-line");
        AddNumber(out, at.columnValue.empty() ? std::string("1") : at.columnValue, "oa-param-col");
        return;
    }
    if (IsDigits(at.at)) {
        const unsigned long value = std::stoul(at.at.substr(at.at.size() > 6 ? at.at.size() - 6 : 0));
        const unsigned long split = at.at.size() >= 6 ? 1000 : 100;
        AddMadeLines(out, "move " + std::to_string(value / split) + " to oa-param-line", kIndent);
        AddMadeLines(out, "move " + std::to_string(value % split) + " to oa-param-col", kIndent);
        return;
    }
    const OppDataItem* data = DataItem(at.at);
    std::size_t digits = 0;
    if (data)
        for (std::size_t i = 0; i < data->picture.size(); ++i)
            if (data->picture[i] == '9')
                digits += (i + 1 < data->picture.size() && data->picture[i + 1] == '(')
                              ? static_cast<std::size_t>(LeadingNumber(data->picture.substr(i + 2)))
                              : 1;
    AddNumber(out, at.at, "oa-pos-at");
    AddMadeLines(out, "divide oa-pos-at by " + std::string(digits >= 6 ? "1000" : "100"), kIndent);
    AddMadeLines(out, "giving oa-pos-line remainder oa-pos-col", kIndent + 2);
    AddMadeLines(out, "move oa-pos-line to oa-param-line", kIndent);
    AddMadeLines(out, "move oa-pos-col to oa-param-col", kIndent);
}

// WITH ERASE EOS or EOL: the page is erased from the item's place before
// the item is written there.
void OppAdisProcessor::AddPlacedErase(OppLineList& out, const OppScreenAttributes& at) const {
    // BLANK LINE: the whole line, whatever the column.
    if (at.blankLine.value_or(false)) {
        AddMadeLines(out, "move oa-param-col to oa-param-size", kIndent);
        AddMadeLines(out, "move 1 to oa-param-col", kIndent);
        for (const std::string& text : at.GroundStatements()) AddMadeLines(out, text, kIndent);
        AddMadeLines(out, "call 'CobGuiEraseEol' using oa-pos-label, oa-pos-page,", kIndent);
        AddMadeLines(out, "oa-param-line, oa-param-col", kIndent + 2);
        AddMadeLines(out, "move oa-param-size to oa-param-col", kIndent);
    }
    const char* entry = at.eraseEos.value_or(false)   ? "CobGuiEraseEos"
                        : at.eraseEol.value_or(false) ? "CobGuiEraseEol"
                                                      : nullptr;
    if (!entry) return;
    for (const std::string& text : at.GroundStatements()) AddMadeLines(out, text, kIndent);
    AddMadeLines(out, "call '" + std::string(entry) + "' using oa-pos-label, oa-pos-page,", kIndent);
    AddMadeLines(out, "oa-param-line, oa-param-col", kIndent + 2);
}

std::pair<std::string, std::string> OppAdisProcessor::AddShownText(OppLineList& out, const std::string& item) const {
    if (StartsWithQuote(item)) return {item, LengthExpression(item)};
    if (const std::string text = FigurativeText(item); !text.empty()) return {text, LengthExpression(text)};
    if (IsNumericLiteral(item)) return {"'" + item + "'", std::to_string(item.size())};
    // A binary or packed item shows its number, from its first digit or
    // sign; one that holds none (packed LOW-VALUES) shows a blank, as the
    // run time shows nothing of it.
    if (const OppDataItem* data = DataItem(item); data && !data->usage.empty()) {
        AddMadeLines(out, "if " + item + " is numeric", kIndent);
        AddMadeLines(out, "move " + item + " to oa-pos-num", kIndent + 2);
        AddMadeLines(out, "move function trim(oa-pos-num) to oa-pos-text", kIndent + 2);
        AddMadeLines(out, "else", kIndent);
        AddMadeLines(out, "move zero to oa-pos-num", kIndent + 2);
        AddMadeLines(out, "move spaces to oa-pos-text", kIndent + 2);
        AddMadeLines(out, "end-if", kIndent);
        return {"oa-pos-text", "function length(function trim(oa-pos-num))"};
    }
    return {item, "length of " + item};
}

void OppAdisProcessor::EmitPlacedDisplay(const std::vector<OppPlacedItem>& items) {
    OppStatement& st = Current();
    st.MarkReplaced();
    OppLineList& out = st.GetOutputLines();
    for (const OppPlacedItem& placed : items)
        if (placed.attributes.blankScreen.value_or(false) && !placed.attributes.eraseScreen.value_or(false)) {
            AddBlankScreen(out, placed.attributes, kIndent);
            break;
        }
    // An item without a position follows the one before it.
    // Each item's lines name the source line where the item stands.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t first = out.size();
        // The run time erases from a SPACE's place (line 1, column 1 when it
        // has none of its own) to the end of the screen, and writes nothing
        // of a LOW-VALUE.
        const std::string figurative = Upper(items[i].item);
        const bool space = figurative == "SPACE" || figurative == "SPACES";
        OppScreenAttributes attributes = items[i].attributes;
        if (space) attributes.eraseEos = true;
        // ERASE SCREEN and ERASE LINE erase from the place on, as EOS and EOL.
        if (attributes.eraseScreen.value_or(false)) {
            attributes.blankScreen = false;
            attributes.eraseEos = true;
        }
        if (attributes.eraseLine.value_or(false)) {
            attributes.blankLine = false;
            attributes.eraseEol = true;
        }
        if (i == 0 || items[i].HasPosition() || space) AddPosition(out, attributes);
        AddPlacedErase(out, attributes);
        if (figurative == "LOW-VALUE" || figurative == "LOW-VALUES") {
            AddMadeLines(out, "move 0 to oa-param-len", kIndent);
            st.MapOutputLines(first, items[i].word);
            continue;
        }
        const auto [text, length] = AddShownText(out, items[i].item);
        AddMadeLines(out, "move " + length + " to oa-param-len", kIndent);
        // Blanks to the end of the line, not on at the next one.
        if (text == "oa-pos-blank") {
            AddMadeLines(out, "if oa-param-col > 0 and oa-param-col < 81", kIndent);
            AddMadeLines(out, "compute oa-param-len = 81 - oa-param-col", kIndent + 2);
            AddMadeLines(out, "end-if", kIndent);
        }
        for (const std::string& look : attributes.LookStatements()) AddMadeLines(out, look, kIndent);
        AddMadeLines(out, "call oa-call-cobdll oa-entry-addlabel using", kIndent);
        AddMadeLines(out, "oa-pos-label, oa-pos-page, oa-param-line, oa-param-col,", kIndent + 2);
        AddMadeLines(out, "oa-param-lines, " + text + ", oa-param-len", kIndent + 2);
        if (i + 1 < items.size()) AddMadeLines(out, "add oa-param-len to oa-param-col", kIndent);
        st.MapOutputLines(first, items[i].word);
    }
}

namespace {

// A picture of digits alone (S and V take no column): the zeros a terminal's
// field shows of it, else "".
std::string ZeroText(std::string_view picture) {
    std::size_t digits = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const char u = static_cast<char>(picture[i] >= 'a' && picture[i] <= 'z' ? picture[i] - 'a' + 'A' : picture[i]);
        std::size_t count = 1;
        if (i + 1 < picture.size() && picture[i + 1] == '(') {
            const std::size_t close = picture.find(')', i + 2);
            if (close == std::string_view::npos) return "";
            count = static_cast<std::size_t>(std::clamp(LeadingNumber(picture.substr(i + 2, close - i - 2)), 0, 80));
            i = close;
        }
        if (u == '9') digits += count;
        else if (u != 'S' && u != 'V') return "";
    }
    return digits == 0 || digits > 80 ? std::string() : "'" + std::string(digits, '0') + "'";
}

}  // namespace

// The item's field waits for the user on the current page; afterwards the
// item's text stays at its place, as on a terminal.
void OppAdisProcessor::EmitPlacedAccept(const OppPlacedItem& placed, bool update) {
    const std::string& item = placed.item;
    if (StartsWithQuote(item) || !FigurativeText(item).empty() || IsNumericLiteral(item))
        throw OppFailure("ACCEPT of a literal");
    OppStatement& st = Current();
    st.MarkReplaced();
    OppLineList& out = st.GetOutputLines();
    const std::size_t first = out.size();
    if (placed.attributes.blankScreen.value_or(false)) AddBlankScreen(out, placed.attributes, kIndent);
    AddPosition(out, placed.attributes);
    AddPlacedErase(out, placed.attributes);
    const OppDataItem* data = DataItem(item);
    // Without UPDATE the field starts empty, as the terminal's: blanks, or
    // zeros for an item of digits; the item gets what the user leaves in it.
    const std::string zeros = data && IsNumericPicture(data->picture) ? ZeroText(data->picture) : std::string();
    const auto [initial, length] = AddShownText(out, update || zeros.empty() ? item : zeros);
    const std::string text = update || !zeros.empty() ? initial : std::string("oa-pos-blank");
    AddMadeLines(out, "move " + length + " to oa-param-len", kIndent);
    AddMadeLines(out, "move oa-param-len to oa-param-size", kIndent);
    if (text == "oa-pos-blank")
        AddMadeLines(out, "move function min(oa-param-len, length of oa-pos-blank) to oa-param-len", kIndent);
    AddMadeLines(out, "move 0 to oa-param-id", kIndent);
    const std::vector<std::string> look = placed.attributes.LookStatements();
    for (const std::string& text : look) AddMadeLines(out, text, kIndent);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-addtextedit using", kIndent);
    AddMadeLines(out, "oa-pos-field, oa-pos-page, oa-param-id, oa-param-line,", kIndent + 2);
    AddMadeLines(out, "oa-param-col, oa-param-lines, oa-param-size, " + text + ",", kIndent + 2);
    AddMadeLines(out, "oa-param-len", kIndent + 2);
    const bool number = data && IsNumericPicture(data->picture);
    if (number)
        for (const std::string& text : PictureTexts("oa-pos-page", "oa-pos-field", data->picture))
            AddMadeLines(out, text, kIndent);
    AddAcceptCall(out, "call oa-call-cobdll oa-entry-accept using", "oa-pos-page");
    // The run time of an 80 by 25 terminal ends an ACCEPT whose field
    // reaches column 80 or lies past line 25 in its exception, whatever
    // the key; CRT STATUS keeps the key.
    AddMadeLines(out, "if oa-param-line > 25 or oa-param-col + oa-param-size > 80", kIndent);
    AddMadeLines(out, "move 1 to oa-escape-key", kIndent + 2);
    AddMadeLines(out, "end-if", kIndent);
    AddFetch(out, "oa-pos-page", "oa-pos-field", item, number,
             number ? IntegerDigits(data->picture, DecimalComma()) : 0, {}, kIndent);
    const auto [shown, shownLength] = AddShownText(out, item);
    AddMadeLines(out, "move " + shownLength + " to oa-param-len", kIndent);
    for (const std::string& text : look) AddMadeLines(out, text, kIndent);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-addlabel using", kIndent);
    AddMadeLines(out, "oa-pos-label, oa-pos-page, oa-param-line, oa-param-col,", kIndent + 2);
    AddMadeLines(out, "oa-param-lines, " + shown + ", oa-param-len", kIndent + 2);
    st.MapOutputLines(first, placed.word);
}

void OppAdisProcessor::OnCall() {
    OppStatement& st = Current();
    const std::string& called = st.WordAt(1);
    if (EqualsNoCase(called, "x\"af\"")) {
        st.ReplacePhrase("x\"af\"", "oa-call-cobdll oa-entry-adisconfig");
        return;
    }
    // The run time takes these names as its routines only as written, in
    // capitals; a served program's terminal would fail at their first call.
    if (!StartsWithQuote(called) || called.size() < 2) return;
    const std::string_view name = std::string_view(called).substr(1, called.size() - 2);
    for (const texts::TerminalRoutine& routine : texts::kTerminalRoutines) {
        if (name != routine.name) continue;
        st.AddErrorLine(MakeErrorLine("CALL " + called + " " + std::string(texts::kTerminalRoutine), kIndent));
        st.AddErrorLine(MakeErrorLine(std::string(routine.fix), kIndent));
        return;
    }
}

void OppAdisProcessor::OnShowDocument() {
    OppStatement& st = Current();
    const std::size_t n = st.GetWords().size();
    if (n < 2) return st.AddErrorLine(MakeErrorLine("No document specified in SHOWDOCUMENT", kIndent));
    if (n > 4) return st.AddErrorLine(MakeErrorLine("Too many tokens in SHOWDOCUMENT statement", kIndent));
    const std::string document = st.WordAt(1);
    std::string target = "\"_blank\"";
    if (n == 3) {
        if (st.WordIs(2, "upon"))
            return st.AddErrorLine(MakeErrorLine("Missing target after UPON in SHOWDOCUMENT", kIndent));
        target = st.WordAt(2);
    } else if (n == 4) {
        if (!st.WordIs(2, "upon"))
            return st.AddErrorLine(
                MakeErrorLine("Unknown token \"" + st.WordAt(2) + "\" in SHOWDOCUMENT", kIndent));
        target = st.WordAt(3);
    }
    st.MarkReplaced();
    if (EqualsNoCase(target, "new")) target = "\"_blank\"";
    else if (EqualsNoCase(target, "here")) target = "\"_self\"";
    else if (EqualsNoCase(target, "parent")) target = "\"_parent\"";
    else if (EqualsNoCase(target, "top")) target = "\"_top\"";
    st.AddOutputText("move " + LengthExpression(document) + " to oa-param-len", kIndent);
    st.AddOutputText("move " + LengthExpression(target) + " to oa-param-width", kIndent);
    st.AddOutputText("call oa-call-cobdll oa-entry-showdoc", kIndent);
    st.AddOutputText("using " + document + ", oa-param-len,", kIndent + 2);
    st.AddOutputText(target + ", oa-param-width", kIndent + 2);
}

}  // namespace opp
