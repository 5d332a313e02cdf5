/*
 * Turns SCREEN SECTION entries, and the DISPLAY, ACCEPT and related statements that use them, into
 * COBOL calls through oa-call-cobdll. Entries are parsed first into a tree owned by entries_, with
 * entryStack_ holding the possible parents and namedEntries_ serving lookup by name. Procedure
 * statements are then matched against those names and become performs of oa-prep- and oa-post-
 * sections. The sections are written at the end of the program, as is the storage for screen names
 * used as data, because any later statement can add such a use.
 */
#include "OppAdisProcessor.h"

#include <algorithm>
#include <iterator>

#include "OppTesting.h"
#include "OppTexts.h"

namespace opp {
namespace {

constexpr int kIndent = 7;
// COBOL's ordinary levels run from 01 to 49; 66, 77 and 88 have meanings of their own and are
// refused as screen levels.
constexpr int kMaxLevel = 49;
// Shared by every screen value of the process; only tests reset it.
unsigned g_valueCount = 0;

// Changes ASCII letters only, so that keywords compare the same under every locale.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Builds the statement that moves the running position. Value 2 with "+" and oa-param-line gives
// "add 2 to oa-param-line"; without an operator it gives "move 2 to oa-param-line".
std::string MakePositionStatement(const std::string& value, const std::string& op, const std::string& target) {
    if (op.empty()) return "move " + value + " to " + target;
    if (op == "+") return "add " + value + " to " + target;
    if (op == "-") return "subtract " + value + " from " + target;
    throw OppFailure("Unknown operator");
}

// The next word after the keyword at words[pos], moving past both.
const std::string& Parameter(const Words& words, std::size_t& pos, const char* message) {
    // With the keyword at index 3 of 5 words, pos becomes 5 and words[4] is returned. The result
    // refers into the word list and lives no longer than it.
    if (pos + 1 >= words.size()) throw OppFailure(message);
    pos += 2;
    return words[pos - 1];
}

// LINE, LINES or COLUMN: [NUMBER] [IS], then the value with an optional
// operator ("+", "-", PLUS or MINUS). An absolute value clears an operator
// copied from the parent.
void ParsePositionClause(std::string& value, std::string& op, const Words& words, std::size_t& pos) {
    ++pos;
    // Each optional word is skipped once and in this order, so NUMBER IS, NUMBER alone and IS
    // alone are all read.
    for (const char* optional : {"NUMBER", "IS"})
        if (pos < words.size() && EqualsNoCase(words[pos], optional)) ++pos;
    if (pos >= words.size()) throw OppFailure("Property without required parameter");
    value = words[pos++];
    if (EqualsNoCase(value, "PLUS")) value = "+";
    else if (EqualsNoCase(value, "MINUS")) value = "-";
    // The operator is a word of its own here: LINE PLUS 2 gives op "+" and value "2".
    if (value == "+" || value == "-") {
        op = value;
        if (pos >= words.size()) throw OppFailure("Property with operator but missing operand");
        value = words[pos++];
    } else if (value[0] == '+' || value[0] == '-') {
        // The sign is joined to the number: "+2" is split into op "+" and value "2", the same
        // result as for two separate words.
        op = value.substr(0, 1);
        value.erase(0, 1);
    } else {
        op.clear();
    }
}

// The items of a DISPLAY or ACCEPT of data items and literals, and whether
// it names anything of a screen (a clause, WITH, UPON CRT, ...).
struct OppPlacedStatement {
    std::vector<OppPlacedItem> items;
    // Tells a statement for the screen from plain program output; OnDisplay leaves the latter as
    // it is.
    bool onScreen = false;
    // Empty when everything can be served; otherwise the text for the user, ending in the word or
    // feature at fault.
    std::string unserved;  // why the bridge cannot serve it
};

// An empty text is no number, so callers can pass an absent value.
bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsNumericLiteral(std::string_view word) {
    // The first character after an optional sign decides: "-5" and ".5" are numbers, a sign alone
    // is not. The word must not be empty, since its first character is read unchecked.
    const std::size_t first = (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (first >= word.size()) return false;
    const char c = word[first];
    return (c >= '0' && c <= '9') || c == '.' || c == ',';
}

// The item or literal a figurative constant shows, or "": blanks to the end
// of the line, or one zero.
std::string FigurativeText(const std::string& word) {
    // LOW-VALUE and HIGH-VALUE are shown as blanks like SPACE. An empty result tells the caller
    // that the word is no figurative constant.
    const std::string u = Upper(word);
    if (u == "SPACE" || u == "SPACES" || u == "LOW-VALUE" || u == "LOW-VALUES" || u == "HIGH-VALUE" ||
        u == "HIGH-VALUES")
        return "oa-pos-blank";
    if (u == "ZERO" || u == "ZEROS" || u == "ZEROES") return "'0'";
    return "";
}

// BLANK LINE or ERASE EOL: a blank text of the entry's own blanks its line
// before the item is written.
bool BlanksLine(const OppScreenEntry& entry) {
    // The value is required because the blank's handle name is derived from the value's;
    // BlankHandleName may be called only when this holds.
    return entry.value && (entry.attributes.blankLine.value_or(false) || entry.attributes.eraseEol.value_or(false));
}

std::string BlankHandleName(const OppScreenEntry& entry) { return entry.value->GetHandleName() + "-blank"; }

// Reads the items and their clauses. POSITION is COLUMN; AT before LINE or
// COLUMN is only a word. What the bridge has no use for (colours, BELL)
// is read and left; what it cannot serve is named.
OppPlacedStatement ReadPlacedItems(const Words& statement) {
    // These words do nothing, yet they belong to the screen, so they still mark the statement as
    // one for the screen.
    static constexpr std::string_view kIgnored[] = {"BELL", "BEEP", "UPDATE"};
    // Words of the statement, not of the screen.
    static constexpr std::string_view kNoise[] = {"WITH", "NO", "ADVANCING", "END-DISPLAY", "END-ACCEPT"};
    // Checked only after clauses and UPON CRT have been tried, so UPON in this list means some
    // other destination.
    static constexpr std::string_view kUnserved[] = {"TIME-OUT", "TIMEOUT", "ON",   "EXCEPTION", "NOT",
                                                     "SIZE",     "CONTROL", "CONVERSION", "SCROLL", "MODE",
                                                     "UPON",     "FROM",    "ALL"};
    Words words;
    // Starts behind the verb. This first pass settles the spelling, so that the second can use the
    // same clause parser as the screen entries.
    for (std::size_t i = 1; i < statement.size(); ++i) {
        const std::string u = Upper(statement[i]);
        const std::string next = i + 1 < statement.size() ? Upper(statement[i + 1]) : std::string();
        // Only an AT before a position word is dropped. In AT 0512 the word stays and is read as a
        // clause with its own value.
        if (u == "AT" && (next == "LINE" || next == "COLUMN" || next == "COL" || next == "POSITION")) continue;
        words.push_back(u == "POSITION" ? std::string("COLUMN") : statement[i]);
    }
    OppPlacedStatement placed;
    for (std::size_t pos = 0; pos < words.size();) {
        const std::string u = Upper(words[pos]);
        // Clauses belong to the item before them, so until there is one, a word can only be an
        // item or an unserved word.
        if (!placed.items.empty()) {
            OppPlacedItem& last = placed.items.back();
            // Tried before anything else: a word that opens a clause is never taken for the next
            // item.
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
            // BELL marks the statement as one for the screen, WITH NO ADVANCING does not: a
            // DISPLAY with nothing more than that remains plain output.
            const bool ignored = std::find(std::begin(kIgnored), std::end(kIgnored), u) != std::end(kIgnored);
            if (ignored || std::find(std::begin(kNoise), std::end(kNoise), u) != std::end(kNoise)) {
                placed.onScreen = placed.onScreen || ignored;
                ++pos;
                continue;
            }
            // A qualified or subscripted item.
            if ((u == "OF" || u == "IN") && pos + 1 < words.size()) {
                // Joined to the item before it, so that A OF B stays one item and is not shown as
                // several.
                last.item += " " + words[pos] + " " + words[pos + 1];
                pos += 2;
                continue;
            }
            if (words[pos][0] == '(') {
                last.item += " " + words[pos++];
                continue;
            }
        }
        // Reading stops at the first such word; the items read so far are returned but the
        // statement is not to be served from them.
        if (std::find(std::begin(kUnserved), std::end(kUnserved), u) != std::end(kUnserved)) {
            placed.unserved = std::string(texts::kNotServed) + u;
            return placed;
        }
        // The item starts with empty attributes: unlike a screen entry it takes nothing over from
        // the one before.
        placed.items.push_back({words[pos++], {}});
    }
    // Checked after the loop, when each item has all its clauses. A position such as LINE PLUS 1
    // is refused, since no parent or earlier entry gives it a base.
    for (const OppPlacedItem& item : placed.items)
        if (!item.attributes.lineOperator.empty() || !item.attributes.columnOperator.empty())
            placed.unserved = std::string(texts::kNotServed) + "a relative position";
    return placed;
}

}  // namespace

// Reads one clause at words[pos]. True means that pos now stands behind it; false means that the
// word opens no clause and pos is unchanged, so that the caller can try another reading. An
// incomplete clause throws.
bool OppScreenAttributes::ParseClause(const Words& words, std::size_t& pos) {
    const std::string keyword = Upper(words[pos]);
    const bool more = pos + 1 < words.size();
    if (keyword == "BLANK") {
        const std::string next = more ? Upper(words[pos + 1]) : std::string();
        if (next == "LINE") blankLine = true;
        else if (next == "SCREEN") blankScreen = true;
        else throw OppFailure("BLANK without required LINE or SCREEN");
        pos += 2;
    } else if (keyword == "ERASE") {
        // ERASE as the last word blanks the whole screen, the same as EOS or DISPLAY behind it;
        // only EOL keeps to the line.
        if (!more) {
            blankScreen = true;
            pos += 1;
            return true;
        }
        const std::string next = Upper(words[pos + 1]);
        if (next == "EOL") eraseEol = true;
        else if (next == "EOS" || next == "DISPLAY") blankScreen = true;
        else throw OppFailure("ERASE with unknown parameter");
        pos += 2;
    } else if (keyword == "HIGHLIGHT" || keyword == "LOWLIGHT") {
        // LOWLIGHT stores false instead of leaving the attribute alone, which overrides a
        // HIGHLIGHT copied from the parent.
        highlight = keyword == "HIGHLIGHT";
        ++pos;
    } else if (keyword == "BLINK") {
        blink = true;
        ++pos;
    } else if (keyword == "REVERSE-VIDEO") {
        reverseVideo = true;
        ++pos;
    } else if (keyword == "UNDERLINE") {
        underline = true;
        ++pos;
    } else if (keyword == "SECURE" || keyword == "NO-ECHO") {
        secure = true;
        ++pos;
    } else if (keyword == "FOREGROUND-COLOR" || keyword == "FOREGROUND-COLOUR") {
        foregroundColor = Parameter(words, pos, "FOREGROUND-COLOR without color parameter");
    } else if (keyword == "BACKGROUND-COLOR" || keyword == "BACKGROUND-COLOUR") {
        backgroundColor = Parameter(words, pos, "BACKGROUND-COLOR without color parameter");
    } else if (keyword == "PROMPT") {
        prompt = Parameter(words, pos, "PROMPT without parameter");
    } else if (keyword == "JUST" || keyword == "JUSTIFIED") {
        justified = true;
        // The word RIGHT is optional and is skipped with the keyword when present.
        pos += (more && Upper(words[pos + 1]) == "RIGHT") ? 2 : 1;
    } else if (keyword == "REQUIRED" || keyword == "EMPTY-CHECK") {
        required = true;
        ++pos;
    } else if (keyword == "AUTO" || keyword == "AUTO-SKIP") {
        autoSkip = true;
        ++pos;
    } else if (keyword == "LINE") {
        ParsePositionClause(lineValue, lineOperator, words, pos);
        if (columnValue.empty()) {
            columnValue = "1";
            columnOperator.clear();
        }
    } else if (keyword == "LINES") {
        ParsePositionClause(linesValue, linesOperator, words, pos);
    } else if (keyword == "COL" || keyword == "COLUMN") {
        ParsePositionClause(columnValue, columnOperator, words, pos);
    } else if (keyword == "AT") {
        at = Parameter(words, pos, "AT without required parameter");
    } else if (keyword == "PIC" || keyword == "PICTURE") {
        // Moves onto IS, which then takes the keyword's place for Parameter, so PIC IS X(5) and
        // PIC X(5) both give X(5). IS is skipped only when another word follows it.
        if (pos + 2 < words.size() && EqualsNoCase(words[pos + 1], "IS")) ++pos;
        picture = Parameter(words, pos, "PIC without required parameter");
    } else if (keyword == "KEY") {
        key = Parameter(words, pos, "KEY without required parameter");
    } else {
        return false;
    }
    return true;
}

// Follows the same contract as the attributes' parser: pos moves only when the clause is accepted.
bool OppScreenValue::ParseClause(const Words& words, std::size_t& pos) {
    const std::string keyword = Upper(words[pos]);
    if (keyword == "VALUE") {
        const std::string& text = Parameter(words, pos, "VALUE without required literal text");
        // The text must open and close with the same quote, and a lone quote does not count as
        // both. The quotes stay part of the literal, which goes into the generated COBOL as it is.
        if (text.size() < 2 || !StartsWithQuote(text) || text.back() != text.front())
            throw OppFailure("Incorrectly quoted string");
        literal = text;
    } else if (keyword == "FROM") {
        source = Parameter(words, pos, "FROM without required field");
    } else if (keyword == "TO") {
        target = Parameter(words, pos, "TO without required field");
    } else if (keyword == "USING") {
        // USING is FROM and TO of one item: it is shown before the input and receives the result.
        source = target = Parameter(words, pos, "USING without required field");
    } else if (keyword == "BUTTON") {
        buttonLabel = Parameter(words, pos, "BUTTON without label");
    } else {
        return false;
    }
    return true;
}

std::string OppScreenEntry::GetHandleName() const {
    // A named entry with a value has two handles, this one and the value's own. An entry with
    // neither name nor value falls back on a shared name.
    if (!name.empty()) return "oa-scr-" + name;
    if (value) return value->GetHandleName();
    return "oa-no-content";
}

unsigned OppAdisProcessor::ValueCount() { return g_valueCount; }

// The numbers go into generated names such as oa-pic-3, so a test that compares output needs the
// count to start again from 0.
void ResetValueCountForTesting() { g_valueCount = 0; }

// Searches in the order of declaration and ignores case, so of two screens with one name the first
// is found. The entry stays owned by entries_; null means that the word names no screen.
OppScreenEntry* OppAdisProcessor::FindScreen(const std::string& name) const {
    for (OppScreenEntry* entry : namedEntries_)
        if (EqualsNoCase(entry->name, name)) return entry;
    return nullptr;
}

const OppDataItem* OppAdisProcessor::CompItem(const std::string& item) const {
    // Null for an item that is not known as well as for one without a USAGE, so callers treat both
    // as text that can be passed directly.
    const OppDataItem* data = DataItem(item);
    return data && !data->usage.empty() ? data : nullptr;
}

std::string OppAdisProcessor::Passed(const std::string& item) const {
    // An item with a USAGE is passed through a text buffer named after it: total becomes
    // total-oabuf. The caller has to move the value into the buffer or out of it.
    const OppDataItem* comp = CompItem(item);
    return comp ? comp->name + "-oabuf" : item;
}

std::string OppAdisProcessor::Shown(const OppScreenEntry& entry, const std::string& item) const {
    const std::string& picture = entry.attributes.picture;
    const OppDataItem* data = DataItem(item);
    // The entry's own PICTURE needs an item of its own only when it differs from the data item's,
    // or when that item has a USAGE. Otherwise the field goes over as Passed gives it. The entry
    // must have a value, whose number makes the oa-pic- name unique.
    if (picture.empty() || (data && data->usage.empty() && EqualsNoCase(data->picture, picture))) return Passed(item);
    return "oa-pic-" + std::to_string(entry.value->number);
}

std::string OppAdisProcessor::FieldPicture(const OppScreenEntry& entry) const {
    // The entry's own PICTURE wins over that of the receiving item. Without either the result is
    // empty, which TakesNumber reads as text.
    if (!entry.attributes.picture.empty()) return entry.attributes.picture;
    const OppDataItem* data = DataItem(entry.value->target);
    return data ? data->picture : std::string();
}

bool OppAdisProcessor::TakesNumber(const OppScreenEntry& entry) const {
    const std::string picture = FieldPicture(entry);
    return !picture.empty() && IsNumericPicture(picture);
}

// The generated lines that show an item in its field. They rely on oa-param-screen, which the prep
// and post sections set before using them. EmitGetValues hands the same lines on for a number that
// is refused.
std::vector<std::string> OppAdisProcessor::SetValueTexts(const OppScreenEntry& e, const std::string& item) const {
    const std::string shown = Shown(e, item);
    std::vector<std::string> texts{"move length of " + shown + " to oa-param-len"};
    // The value is converted by a COBOL MOVE before the call, and only when the shown item is not
    // the item itself.
    if (shown != item) texts.push_back("move " + item + " to " + shown);
    for (const std::string& text : {std::string("call oa-call-cobdll oa-entry-setvalue using"),
                                    std::string("  oa-param-screen,"), "  " + e.value->GetHandleName() + ",",
                                    "  " + shown + ",", std::string("  oa-param-len")})
        texts.push_back(text);
    return texts;
}

void OppAdisProcessor::OnScreenEntry(int level) {
    OppStatement& st = Current();
    // Marked before the checks, so that a refused entry does not reach the output as it was
    // written.
    st.MarkReplaced();
    if (level <= 0 || level > kMaxLevel) {
        Output().push_back(MakeErrorLine("Invalid level for screen", kIndent));
        return;
    }
    OppScreenEntry* parent = nullptr;
    // Entries at the same or a deeper level are closed first. With 01, 05 and 10 open, a new 05
    // pops the 10 and the old 05 and gets the 01 as its parent. The loop cannot empty the stack:
    // its bottom is an 01, because deeper levels are refused when nothing is open.
    if (level > 1) {
        if (entryStack_.empty()) {
            Output().push_back(MakeErrorLine("No 01 level for screen section", kIndent));
            return;
        }
        while (entryStack_.back()->level >= level) entryStack_.pop_back();
        parent = entryStack_.back();
    }
    ParseScreenEntry(level, parent);
    // ParseScreenEntry has just appended the new entry, so it is the last one.
    OppScreenEntry& entry = *entries_.back();
    entryStack_.push_back(&entry);
    if (!entry.name.empty()) namedEntries_.push_back(&entry);
    DeclareItems(entry);
}

void OppAdisProcessor::ParseScreenEntry(int level, OppScreenEntry* parent) {
    auto entry = std::make_unique<OppScreenEntry>();
    OppScreenValue value;
    // A number is taken even when the entry turns out to have no value, since an unnamed 01 needs
    // it for its name.
    value.number = ++g_valueCount;
    // Copied before the entry's own clauses are read, so that those override what the parent gave.
    if (parent) entry->attributes = parent->attributes;
    bool hasValue = false;
    const Words& words = Current().GetWords();
    // Starts behind the level number. Clauses are tried first; the first word that opens none is
    // the name, wherever it stands, and a second such word is an error.
    for (std::size_t pos = 1; pos < words.size();) {
        if (entry->attributes.ParseClause(words, pos)) continue;
        if (value.ParseClause(words, pos)) {
            hasValue = true;
        } else if (entry->name.empty()) {
            entry->name = words[pos++];
        } else {
            throw OppFailure("Syntax error");
        }
    }
    // An unnamed screen gets a name of its own, so that it has sections.
    if (level == 1 && entry->name.empty()) entry->name = "oa-screen-" + std::to_string(value.number);
    if (hasValue) entry->value = std::move(value);
    entry->level = level;
    entry->parent = parent;
    if (parent) {
        // OnScreenEntry has already popped such parents; this guards the tree against another
        // caller.
        if (parent->level >= level) throw OppFailure("ASSERT FAILED: se->GetScreenLevel() > GetScreenLevel()");
        // The parent keeps a plain pointer. Moving the unique_ptr into entries_ below does not
        // move the entry, so the pointer stays good.
        parent->children.push_back(entry.get());
    }
    entries_.push_back(std::move(entry));
}

void OppAdisProcessor::DeclareItems(const OppScreenEntry& entry) {
    OppStatement& st = Current();
    // Only named entries are addressed as screens or groups, so only they get a handle besides the
    // value's.
    if (!entry.name.empty()) st.AddOutputText("01 " + entry.GetHandleName() + " handle.", kIndent);
    if (entry.value) {
        st.AddOutputText("01 " + entry.value->GetHandleName() + " handle.", kIndent);
        if (BlanksLine(entry)) st.AddOutputText("01 " + BlankHandleName(entry) + " handle.", kIndent);
        // USING puts the same item in both places; the check against declaredBuffers_ then
        // declares its buffer once.
        for (const std::string* item : {&entry.value->source, &entry.value->target}) {
            const OppDataItem* comp = CompItem(*item);
            if (!comp) continue;
            const std::string buffer = Passed(*item);
            // The list covers the whole program and not just this entry, since a second
            // declaration of the same 01 name would make references to it ambiguous.
            if (std::find(declaredBuffers_.begin(), declaredBuffers_.end(), buffer) != declaredBuffers_.end()) continue;
            declaredBuffers_.push_back(buffer);
            st.AddOutputText("01 " + buffer + " pic " + comp->picture + ".", kIndent);
        }
        // Only an oa-pic- item still needs a declaration; otherwise the shown item is the
        // program's own or a buffer declared above.
        const std::string shown = Shown(entry, entry.value->FieldItem());
        if (shown.rfind("oa-pic-", 0) == 0)
            st.AddOutputText("01 " + shown + " pic " + entry.attributes.picture + ".", kIndent);
        if (entry.value->HasTarget() && TakesNumber(entry)) DeclareNumericText(st);
    }
    // The generated declarations carry their own periods, so the statement's period must not
    // follow them.
    st.SuppressPeriod();
}

bool OppAdisProcessor::TakeSpecialNames() {
    OppStatement& st = Current();
    // Each clause holds its phrase's word count, a reference to the member that receives the name,
    // and the place found. One loop can then treat both clauses.
    struct Clause {
        std::string_view phrase;
        std::size_t length;
        std::string& name;
        std::size_t at;
    } clauses[] = {{"crt status is", 3, crtStatusName_, st.FindPhrase("crt status is")},
                   {"cursor is", 2, cursorName_, st.FindPhrase("cursor is")}};
    if (clauses[0].at == std::string::npos && clauses[1].at == std::string::npos) return false;
    // Only the clauses' words go; the rest of the statement is regenerated.
    const Words& words = st.GetWords();
    // One flag a word, so that the two clauses may stand in either order and anywhere in the
    // statement.
    std::vector<bool> removed(words.size(), false);
    for (Clause& clause : clauses) {
        if (clause.at == std::string::npos) continue;
        // The name follows the phrase: for "crt status is" found at word 2, it is word 5.
        clause.name = st.WordAt(clause.at + clause.length);
        // Limited to the statement's length, so that a clause at its end without a name does not
        // run past the flags.
        const std::size_t end = std::min(words.size(), clause.at + clause.length + 1);
        std::fill(removed.begin() + static_cast<std::ptrdiff_t>(clause.at),
                  removed.begin() + static_cast<std::ptrdiff_t>(end), true);
    }
    // As ReplacePhrase with an empty replacement: a clause leaves one blank.
    // The paragraph's header, when it is part of the statement, keeps its
    // period and gets the call convention.
    std::string rest;
    bool kept = false, header = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!removed[i]) {
            const bool isHeader = EqualsNoCase(words[i], "special-names");
            header = header || isHeader;
            rest += words[i] + (isHeader ? ". " : " ");
            kept = true;
        } else if (i == clauses[0].at || i == clauses[1].at) {
            rest += " ";
        }
    }
    st.MarkReplaced();
    if (kept) st.AddGeneratedText(rest);
    // The call convention may be written only once in a program, so it is left out when that has
    // been done already.
    if (header && !SpecialNamesWritten()) AddCallConvention(st);
    return true;
}

bool OppAdisProcessor::OnStatement() {
    // Comes first because a statement with these clauses is wholly handled there; a true result
    // ends the handling of the statement.
    if (TakeSpecialNames()) return true;
    if (Current().Contains("showdocument")) {
        OnShowDocument();
        return true;
    }
    return false;
}

namespace {

// BLANK SCREEN (or ERASE) on the entry or within it: showing it blanks the window first.
bool BlanksScreen(const OppScreenEntry& entry) {
    if (entry.attributes.blankScreen.value_or(false)) return true;
    for (const OppScreenEntry* child : entry.children)
        if (BlanksScreen(*child)) return true;
    return false;
}

}  // namespace

// Upon the window named by UPON, else upon the program's default window.
void OppAdisProcessor::EmitDisplay(const OppScreenEntry& entry, const std::string& window, OppLineList& out,
                                   int indent) const {
    // The blank page has to be displayed before the screen, which it would otherwise replace.
    if (BlanksScreen(entry))
        AddMadeLines(out, "call oa-call-cobdll oa-entry-display using oa-win-default, oa-pos-page", indent);
    // The prep section makes the screen if it does not exist yet and fills in current values, so
    // it must run before the handle is used. The entry must be a named one, which holds for what
    // FindScreen returns.
    AddMadeLines(out, "perform oa-prep-" + entry.name, indent);
    AddMadeLines(out,
                 entry.IsGroup() ? "call oa-call-cobdll oa-entry-display-group using"
                                 : "call oa-call-cobdll oa-entry-display using",
                 indent);
    AddMadeLines(out, (window.empty() ? std::string("oa-win-default") : window) + ", " + entry.GetHandleName(),
                 indent);
}

// Decides from the words alone whether a statement is this front end's business, without changing
// anything.
bool OppAdisProcessor::ServesStatement(const Words& words) const {
    if (words.size() < 2) return false;
    if (FindScreen(words[1])) return true;
    if (EqualsNoCase(words[0], "accept")) {
        const bool from = words.size() > 2 && EqualsNoCase(words[2], "from");
        // An ACCEPT without FROM is served, one with FROM only for ESCAPE KEY. Sources such as
        // DATE or TIME are left to the COBOL compiler.
        return !from || (words.size() > 4 && EqualsNoCase(words[3], "escape") && EqualsNoCase(words[4], "key"));
    }
    if (UponDevice(words)) return false;
    try {
        const OppPlacedStatement placed = ReadPlacedItems(words);
        // An unserved statement counts as well, so that it is taken up and reported instead of
        // passing through.
        return placed.onScreen || !placed.unserved.empty();
    } catch (const OppFailure&) {
        return true;  // cut out, to fail as a statement of its own
    }
}

// The run unit ends, also from a called program; should the bridge return,
// the run time ends it.
void OppAdisProcessor::OnStopRun() { Current().ReplacePhrase("stop run", "call 'CobGuiStopRun' stop run"); }

void OppAdisProcessor::OnProcedureStatement() {
    OppStatement& st = Current();
    const Words& words = st.GetWords();
    // Right after DISPLAY or ACCEPT a screen name means the screen itself; anywhere else it is
    // used as data.
    const bool screenStatement = (st.WordIs(0, "display") || st.WordIs(0, "accept")) && FindScreen(st.WordAt(1));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (screenStatement && i == 1) continue;
        const OppScreenEntry* entry = FindScreen(words[i]);
        if (!entry) continue;
        // The name needs storage to be used as data. The first one without any is reported and
        // ends the search.
        if (!HasStorage(*entry)) {
            st.AddErrorLine(MakeErrorLine(entry->name + " " + std::string(texts::kNotServed) +
                                              "a screen item with no field used as data",
                                          kIndent));
            return;
        }
        // Kept in lower case and once each, the form in which NameIsData looks names up.
        const std::string name = ToLower(entry->name);
        if (std::find(namesAsData_.begin(), namesAsData_.end(), name) == namesAsData_.end())
            namesAsData_.push_back(name);
    }
}

bool OppAdisProcessor::NameIsData(const OppScreenEntry& entry) const {
    return !entry.name.empty() &&
           std::find(namesAsData_.begin(), namesAsData_.end(), ToLower(entry.name)) != namesAsData_.end();
}

// As the run time: a field has its picture, a text its literal's size, an
// item with neither one character; a group is its members' storage in order.
std::string OppAdisProcessor::StoragePicture(const OppScreenEntry& entry) const {
    if (!entry.children.empty()) return std::string();
    // An entry without a value still takes up one character, so a data group keeps the length that
    // COBOL code counts on.
    if (!entry.value) return "x";
    if (const std::string picture = FieldPicture(entry); !picture.empty()) return picture;
    if (!entry.value->literal.empty())
        return "x(" + std::to_string(std::max<std::size_t>(1, entry.value->literal.size() - 2)) + ")";
    // An empty picture means no storage; HasStorage and HoldsData rely on that.
    return std::string();
}

bool OppAdisProcessor::HasStorage(const OppScreenEntry& entry) const {
    // A group counts as soon as one item anywhere below it has storage.
    if (entry.children.empty()) return !StoragePicture(entry).empty();
    return std::any_of(entry.children.begin(), entry.children.end(),
                       [this](const OppScreenEntry* child) { return HasStorage(*child); });
}

// The outermost group used as data that holds the entry's storage.
const OppScreenEntry* OppAdisProcessor::DataGroup(const OppScreenEntry& entry) const {
    // Asks the parent first, so the outermost group wins: if A holds B and both are used as data,
    // an item in B belongs to A. NameStorage depends on this to declare each group only once.
    const OppScreenEntry* group = entry.parent ? DataGroup(*entry.parent) : nullptr;
    if (!group && !entry.children.empty() && NameIsData(entry)) group = &entry;
    return group;
}

bool OppAdisProcessor::HoldsData(const OppScreenEntry& entry) const {
    // A group fails the last test, because StoragePicture is empty for an entry with children. So
    // only single items get moves of their own.
    return entry.value && (NameIsData(entry) || DataGroup(entry)) && !StoragePicture(entry).empty();
}

std::string OppAdisProcessor::MemberName(const OppScreenEntry& member) const {
    if (!member.name.empty()) return member.name;
    // An unnamed member with a value needs a name, because values are moved to it later; one
    // without is never addressed and can be filler.
    return member.value ? "oa-dat-" + std::to_string(member.value->number) : std::string("filler");
}

// A named member is qualified by its record, apart from any other item of
// its name.
std::string OppAdisProcessor::DataReference(const OppScreenEntry& entry) const {
    // Called for entries that pass HoldsData. A named member c of group g gives "c of g"; an
    // unnamed one has a numbered name, which needs no qualifier.
    const OppScreenEntry* group = DataGroup(entry);
    if (!group) return entry.name;
    return entry.name.empty() ? MemberName(entry) : entry.name + " of " + group->name;
}

std::string OppAdisProcessor::StorageText(const OppScreenEntry& entry, const std::string& head) const {
    const std::string picture = StoragePicture(entry);
    // A group item has no PICTURE; its length comes from the members that follow it.
    if (picture.empty()) return head + ".";
    const bool literal = entry.value && !entry.value->literal.empty();
    // For a literal 'OK' and the head "01 msg" this gives "01 msg pic x(2) value 'OK'."
    return head + " pic " + picture + (literal ? " value " + entry.value->literal : std::string()) + ".";
}

void OppAdisProcessor::AddMembers(OppLineList& storage, const OppScreenEntry& group, int indent) const {
    for (const OppScreenEntry* member : group.children) {
        // Members without storage are left out, with everything below them.
        if (!HasStorage(*member)) continue;
        AddMadeLines(storage, StorageText(*member, std::to_string(member->level) + " " + MemberName(*member)),
                     indent);
        AddMembers(storage, *member, indent + 2);
    }
}

// Builds the declarations for screen names used as data. It has to wait until the last procedure
// statement has been seen, since any of them can add a name.
OppLineList OppAdisProcessor::NameStorage() {
    OppLineList storage;
    std::vector<std::string> declared;
    for (const OppScreenEntry* entry : namedEntries_) {
        const OppScreenEntry* group = DataGroup(*entry);
        // An entry inside a larger data group is skipped, because AddMembers declares it there;
        // declaring it twice would split its data in two.
        if (!NameIsData(*entry) || (group && group != entry) || !HasStorage(*entry)) continue;
        const std::string name = ToLower(entry->name);
        // Of several screens with the same name the first gets the storage, the same one that
        // FindScreen finds.
        if (std::find(declared.begin(), declared.end(), name) != declared.end()) continue;
        declared.push_back(name);
        AddMadeLines(storage, StorageText(*entry, "01 " + entry->name), kIndent);
        if (group) AddMembers(storage, *entry, kIndent + 4);
    }
    return storage;
}

void OppAdisProcessor::OnDisplay() {
    OppStatement& st = Current();
    const OppScreenEntry* entry = FindScreen(st.WordAt(1));
    if (!entry) {
        // Such a statement writes to a device and stays as written.
        if (DisplaysUponDevice()) return;
        // Without anything of a screen the statement stays: the program's
        // output, which its host logs.
        const OppPlacedStatement placed = ReadPlacedItems(st.GetWords());
        // A word that cannot be served comes before the screen test: the statement is dropped with
        // its reason instead of being shown in part.
        if (!placed.unserved.empty()) st.Drop(placed.unserved);
        else if (placed.onScreen) EmitPlacedDisplay(placed.items);
        return;
    }
    st.MarkReplaced();
    // CRT and CRT-UNDER name the screen as such and so the default window; any other word after
    // UPON is taken as a window of the program.
    const bool upon = st.WordIs(2, "upon") && !st.WordIs(3, "crt") && !st.WordIs(3, "crt-under");
    EmitDisplay(*entry, upon ? st.WordAt(3) : std::string(), st.GetOutputLines(), kIndent);
}

void OppAdisProcessor::OnAccept() {
    OppStatement& st = Current();
    const OppScreenEntry* entry = FindScreen(st.WordAt(1));
    if (!entry) {
        // Served from oa-escape-key, since the key was pressed in the bridge's window and not at a
        // terminal.
        if (st.WordIs(2, "from") && st.WordIs(3, "escape") && st.WordIs(4, "key")) {
            st.MarkReplaced();
            st.AddOutputText("move oa-escape-key to " + st.WordAt(1), kIndent);
            return;
        }
        if (st.WordIs(2, "from")) return;
        // A served program has no console: only an item on the screen.
        const OppPlacedStatement placed = ReadPlacedItems(st.GetWords());
        if (placed.onScreen && !placed.unserved.empty()) return st.Drop(placed.unserved);
        // Exactly one item can wait for input. Several items, or one without a screen clause, fall
        // through to the error.
        if (placed.onScreen && placed.items.size() == 1) return EmitPlacedAccept(placed.items.front());
        st.AddErrorLine(MakeErrorLine("Unknown screen name used", kIndent));
        return;
    }
    st.MarkReplaced();
    const std::string handle = entry->GetHandleName();
    // A screen accepted before any display is made and shown first.
    st.AddOutputText("if " + handle + " = NULL then", kIndent);
    // Inside the NULL test: a screen that already exists is not filled again from its source items
    // before the user edits it.
    EmitDisplay(*entry, std::string(), st.GetOutputLines(), kIndent + 2);
    st.AddOutputText("end-if", kIndent);
    // Stands outside the NULL test, so the blank page is also shown for a screen that was made
    // earlier.
    if (BlanksScreen(*entry))
        AddMadeLines(st.GetOutputLines(), "call oa-call-cobdll oa-entry-display using oa-win-default, oa-pos-page",
                     kIndent);
    AddAcceptCall(st.GetOutputLines(),
                  entry->IsGroup() ? "call oa-call-cobdll oa-entry-accept-group using"
                                   : "call oa-call-cobdll oa-entry-accept using",
                  handle);
    // The input reaches the program's items only in the post section, so that must follow the
    // accept call.
    st.AddOutputText("perform oa-post-" + entry->name, kIndent);
}

void OppAdisProcessor::AddAcceptCall(OppLineList& out, const std::string& call, const std::string& handle) const {
    AddMadeLines(out, call, kIndent);
    AddMadeLines(out, handle + ",", kIndent);
    AddMadeLines(out, "oa-key-status,", kIndent);
    AddMadeLines(out, "oa-edit-component", kIndent);
    // Performed right after the call, while the key status is fresh; this section also fills the
    // program's CRT STATUS item.
    AddMadeLines(out, "perform oa-key-end", kIndent);
}

void OppAdisProcessor::AddFetch(OppLineList& out, const std::string& screen, const std::string& component,
                                const std::string& item, bool number, int integerDigits,
                                const std::vector<std::string>& refused, int a) const {
    // A number takes its own path, which gets the count of integer digits and the lines to run
    // when the input is refused. The text path below uses neither.
    if (number) return AddNumericGet(out, screen, component, item, integerDigits, refused, a);
    const std::string passed = Passed(item);
    AddMadeLines(out, "move length of " + passed + " to oa-param-len", a);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-getvalue using", a);
    AddMadeLines(out, screen + ",", a + 2);
    AddMadeLines(out, component + ",", a + 2);
    AddMadeLines(out, passed + ",", a + 2);
    AddMadeLines(out, "oa-param-len", a + 2);
    // The bridge wrote into a buffer, so the value still has to be moved to the program's item,
    // which converts it to that item's USAGE.
    if (passed != item) AddMadeLines(out, "move " + passed + " to " + item, a);
}

void OppAdisProcessor::OnWorkingStorageSection() {
    InsertLines(texts::kPositionedStorage);
    DeclareNumericText(Output());
}

// A number of the page: a literal as it is; an item that holds no number
// gives 0, which the bridge takes to the page's edge.
void OppAdisProcessor::AddNumber(OppLineList& out, const std::string& value, const std::string& target) const {
    const OppDataItem* data = DataItem(value);
    if (IsDigits(value) || (data && !data->usage.empty())) {
        AddMadeLines(out, "move " + value + " to " + target, kIndent);
        return;
    }
    // Written first, so that the target is 0 and not a leftover from the last call when the test
    // fails.
    AddMadeLines(out, "move zero to " + target, kIndent);
    AddMadeLines(out, "if " + value + " is numeric", kIndent);
    AddMadeLines(out, "move " + value + " to " + target, kIndent + 2);
    AddMadeLines(out, "end-if", kIndent);
}

// AT gives line and column in 4 digits (2 and 2) or 6 (3 and 3); LINE
// alone is column 1, and no position at all is line 1, column 1.
void OppAdisProcessor::AddPosition(OppLineList& out, const OppScreenAttributes& at) const {
    // AT takes precedence: when it is given, LINE and COLUMN are not looked at.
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
    // Counts the digits of the item's PICTURE to choose the split: 9999 and 9(4) both give 4, 9(6)
    // gives 6. An item that is not known counts 0 and is split as 2 and 2.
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

// Returns the text to pass and the expression for its length. It may first add lines that prepare
// the text, so call it before writing the call that uses the result.
std::pair<std::string, std::string> OppAdisProcessor::AddShownText(OppLineList& out, const std::string& item) const {
    if (StartsWithQuote(item)) return {item, LengthExpression(item)};
    if (const std::string text = FigurativeText(item); !text.empty()) return {text, LengthExpression(text)};
    // Quoted so that it is passed as characters: -5 becomes '-5' with length 2.
    if (IsNumericLiteral(item)) return {"'" + item + "'", std::to_string(item.size())};
    // A binary item shows its number, from its first digit or sign.
    if (const OppDataItem* data = DataItem(item); data && !data->usage.empty()) {
        AddMadeLines(out, "move " + item + " to oa-pos-num", kIndent);
        AddMadeLines(out, "move function trim(oa-pos-num) to oa-pos-text", kIndent);
        // The length is taken from the trimmed number, because oa-pos-text is padded with blanks
        // behind it.
        return {"oa-pos-text", "function length(function trim(oa-pos-num))"};
    }
    return {item, "length of " + item};
}

void OppAdisProcessor::EmitPlacedDisplay(const std::vector<OppPlacedItem>& items) {
    OppStatement& st = Current();
    st.MarkReplaced();
    OppLineList& out = st.GetOutputLines();
    // One clause on any item blanks the page once, before the first item is written; blanking
    // later would wipe out items already shown.
    for (const OppPlacedItem& placed : items)
        if (placed.attributes.blankScreen.value_or(false)) {
            AddMadeLines(out, "call oa-call-cobdll oa-entry-display using oa-win-default, oa-pos-page", kIndent);
            break;
        }
    // An item without a position follows the one before it.
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first item is given a position even without a clause, because the position fields
        // still hold whatever the last statement left there.
        if (i == 0 || items[i].HasPosition()) AddPosition(out, items[i].attributes);
        const auto [text, length] = AddShownText(out, items[i].item);
        AddMadeLines(out, "move " + length + " to oa-param-len", kIndent);
        AddMadeLines(out, "call oa-call-cobdll oa-entry-addlabel using", kIndent);
        AddMadeLines(out, "oa-pos-label, oa-pos-page, oa-param-line, oa-param-col,", kIndent + 2);
        AddMadeLines(out, "oa-param-lines, " + text + ", oa-param-len", kIndent + 2);
        // 'Name:' at column 10 puts the next item at column 15. If that one has its own position,
        // AddPosition overwrites the sum.
        if (i + 1 < items.size()) AddMadeLines(out, "add oa-param-len to oa-param-col", kIndent);
    }
}

// The item's field waits for the user on the current page; afterwards the
// item's text stays at its place, as on a terminal.
void OppAdisProcessor::EmitPlacedAccept(const OppPlacedItem& placed) {
    const std::string& item = placed.item;
    // Input needs an item to go to; without this check the fetch below would generate a MOVE to a
    // literal.
    if (StartsWithQuote(item) || !FigurativeText(item).empty() || IsNumericLiteral(item))
        throw OppFailure("ACCEPT of a literal");
    OppStatement& st = Current();
    st.MarkReplaced();
    OppLineList& out = st.GetOutputLines();
    if (placed.attributes.blankScreen.value_or(false))
        AddMadeLines(out, "call oa-call-cobdll oa-entry-display using oa-win-default, oa-pos-page", kIndent);
    AddPosition(out, placed.attributes);
    const OppDataItem* data = DataItem(item);
    const auto [text, length] = AddShownText(out, item);
    AddMadeLines(out, "move " + length + " to oa-param-len", kIndent);
    // The field is made as wide as the text it holds.
    AddMadeLines(out, "move oa-param-len to oa-param-size", kIndent);
    AddMadeLines(out, "move 0 to oa-param-id", kIndent);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-addtextedit using", kIndent);
    AddMadeLines(out, "oa-pos-field, oa-pos-page, oa-param-id, oa-param-line,", kIndent + 2);
    AddMadeLines(out, "oa-param-col, oa-param-lines, oa-param-size, " + text + ",", kIndent + 2);
    AddMadeLines(out, "oa-param-len", kIndent + 2);
    // The page is what waits for input; the field on it is named only when the value is fetched.
    AddAcceptCall(out, "call oa-call-cobdll oa-entry-accept using", "oa-pos-page");
    const bool number = data && IsNumericPicture(data->picture);
    // The empty list gives a refused number no lines of its own to show the item again.
    AddFetch(out, "oa-pos-page", "oa-pos-field", item, number,
             number ? IntegerDigits(data->picture, DecimalComma()) : 0, {}, kIndent);
    // Asked a second time because the item has changed: for a binary item, both the prepared text
    // and its length must come from the new value.
    const auto [shown, shownLength] = AddShownText(out, item);
    AddMadeLines(out, "move " + shownLength + " to oa-param-len", kIndent);
    AddMadeLines(out, "call oa-call-cobdll oa-entry-addlabel using", kIndent);
    AddMadeLines(out, "oa-pos-label, oa-pos-page, oa-param-line, oa-param-col,", kIndent + 2);
    AddMadeLines(out, "oa-param-lines, " + shown + ", oa-param-len", kIndent + 2);
}

void OppAdisProcessor::OnCall() {
    OppStatement& st = Current();
    // Calls of any other program pass through here unchanged.
    if (EqualsNoCase(st.WordAt(1), "x\"af\"")) st.ReplacePhrase("x\"af\"", "oa-call-cobdll oa-entry-adisconfig");
}

void OppAdisProcessor::OnShowDocument() {
    OppStatement& st = Current();
    const std::size_t n = st.GetWords().size();
    // The word count decides the form: 2 is the document alone, 3 adds a target, 4 has UPON before
    // the target.
    if (n < 2) return st.AddErrorLine(MakeErrorLine("No document specified in SHOWDOCUMENT", kIndent));
    if (n > 4) return st.AddErrorLine(MakeErrorLine("Too many tokens in SHOWDOCUMENT statement", kIndent));
    const std::string document = st.WordAt(1);
    std::string target = "\"_blank\"";
    if (n == 3) {
        // With three words the last must be the target itself, so UPON in that place means that
        // the target was forgotten.
        if (st.WordIs(2, "upon"))
            return st.AddErrorLine(MakeErrorLine("Missing target after UPON in SHOWDOCUMENT", kIndent));
        target = st.WordAt(2);
    } else if (n == 4) {
        if (!st.WordIs(2, "upon"))
            return st.AddErrorLine(
                MakeErrorLine("Unknown token \"" + st.WordAt(2) + "\" in SHOWDOCUMENT", kIndent));
        target = st.WordAt(3);
    }
    // Only now, after all the checks: a faulty statement gets its error line and is not replaced.
    st.MarkReplaced();
    // These four words, in any case, stand for browser targets. Any other target, a quoted name or
    // a data item, is passed as written.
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

void OppAdisProcessor::EmitStartSection() { InsertLines(texts::kAdisStart); }

void OppAdisProcessor::EmitProgramEnd() {
    // The storage must stand before the procedure text that uses it, so that text has been held
    // back until the names were known.
    if (HoldsProcedure()) ReleaseProcedure(NameStorage());
    // A program that runs past its last statement ends, as the run time
    // ends it: the main program's entry returns to the bridge, which ends
    // the application; a called program returns to its caller.
    if (RunsOffItsEnd()) {
        Queue("oa-run-end section.", kIndent);
        Queue("goback", 9);
        Queue(".", 9);
        Queue("", 9);
    }
    // Each named entry gets all three sections, used or not, because a section for a group also
    // performs the one of its root.
    for (const OppScreenEntry* entry : namedEntries_) {
        EmitPrepSection(*entry);
        EmitMakeSection(*entry);
        EmitPostSection(*entry);
    }
    EmitKeyEndSection();
    InsertLines(texts::kOpenWindow);
    // The program writes at positions, as every SCREEN SECTION program does
    // on a terminal: it says so once its window is open.
    Queue("call oa-call-cobdll oa-entry-display using oa-win-default,", 9);
    Queue("oa-pos-page", 11);
    Queue(".", 9);
    Queue("oa-initialize section.", kIndent);
    // The make sections test for NULL to see whether a screen exists, so the handles must be
    // cleared before any statement of the program runs.
    for (const OppScreenEntry* entry : namedEntries_) EmitNullHandles(*entry);
    EmitInitializeBody();
}

// A CRT STATUS item with a numeric picture takes the key's number; any other
// takes the three bytes of the key status.
void OppAdisProcessor::EmitKeyEndSection() {
    // The inserted section is left open, so that the move to the program's item can join it; the
    // period below ends it.
    InsertLines(texts::kKeyEnd);
    if (!crtStatusName_.empty()) {
        const OppDataItem* crt = DataItem(crtStatusName_);
        const bool number = crt && IsNumericPicture(crt->picture);
        Queue("move " + std::string(number ? "oa-escape-key" : "oa-key-status") + " to " + crtStatusName_, 9);
    }
    Queue(".", 9);
    Queue("", 9);
}

void OppAdisProcessor::EmitPrepSection(const OppScreenEntry& e) {
    Queue("oa-prep-" + e.name + " section.", 7);
    // Made first: for a group this also runs the root's section, which sets oa-param-screen to the
    // root. The next line therefore has to come after it.
    Queue("perform oa-make-" + e.name, 9);
    Queue("set oa-param-screen to " + e.GetHandleName(), 9);
    EmitSetValues(e, 9);
    Queue(".", 9);
    Queue("", 9);
}

void OppAdisProcessor::EmitMakeSection(const OppScreenEntry& e) {
    const std::string handle = e.GetHandleName();
    Queue("oa-make-" + e.name + " section.", 7);
    // The body runs once. Later performs find the handle set and leave the screen and its fields
    // as they are.
    Queue("if " + handle + " = NULL then", 9);
    if (e.IsGroup()) {
        const OppScreenEntry& root = e.GetRootEntry();
        // The group is created from its root and takes in items that already exist, so the root
        // and all its elements must be made first.
        Queue("perform oa-make-" + root.name, 11);
        Queue("call oa-call-cobdll oa-entry-creategroup", 11);
        Queue("using " + handle + ",", 13);
        Queue(root.GetHandleName(), 13);
        EmitGroupMembers(e, handle, 11);
    } else {
        Queue("call oa-call-cobdll oa-entry-createscreen", 11);
        Queue("using " + handle, 13);
        Queue("set oa-param-screen to " + handle, 11);
        // Elements without a position of their own start here, and relative ones count from here.
        // Each element then moves the column on, so they must be emitted in the order of the
        // source.
        Queue("move 1 to oa-param-line", 11);
        Queue("move 1 to oa-param-col", 11);
        Queue("move 1 to oa-param-lines", 11);
        EmitElements(e, 11);
    }
    Queue("end-if", 9);
    Queue(".", 13);
    Queue("", 9);
}

void OppAdisProcessor::EmitPostSection(const OppScreenEntry& e) {
    Queue("oa-post-" + e.name + " section.", 7);
    // Set again, because other screens may have been prepared since this one was displayed.
    Queue("set oa-param-screen to " + e.GetHandleName(), 9);
    EmitGetValues(e, 9);
    Queue(".", 9);
    Queue("", 9);
}

void OppAdisProcessor::EmitNullHandles(const OppScreenEntry& e) {
    // The recursion below goes into unnamed children only; EmitProgramEnd calls this for each
    // named entry, wherever it stands in the tree.
    if (!e.name.empty()) Queue("set " + e.GetHandleName() + " to null", 7);
    if (e.value) Queue("set " + e.value->GetHandleName() + " to null", 11);
    for (const OppScreenEntry* child : e.children)
        if (child->name.empty()) EmitNullHandles(*child);
}

void OppAdisProcessor::EmitSetValues(const OppScreenEntry& e, int a) {
    // A literal was passed when the element was made and cannot change, so only items are sent
    // again before each display.
    if (e.value && !e.value->source.empty())
        for (const std::string& text : SetValueTexts(e, e.value->source)) Queue(text, a);
    // Keeps the data copy in step with what is shown. A source item wins over a literal, and the
    // copy is made only for names that the program uses as data.
    if (HoldsData(e) && (!e.value->source.empty() || !e.value->literal.empty()))
        Queue("move " + (e.value->source.empty() ? e.value->literal : e.value->source) + " to " + DataReference(e),
              a);
    for (const OppScreenEntry* child : e.children) EmitSetValues(*child, a);
}

void OppAdisProcessor::EmitGetValues(const OppScreenEntry& e, int a) {
    if (e.value && e.value->HasTarget()) {
        // A refused number shows the item again.
        const bool number = TakesNumber(e);
        AddFetch(Output(), "oa-param-screen", e.value->GetHandleName(), e.value->target, number,
                 number ? IntegerDigits(FieldPicture(e), DecimalComma()) : 0,
                 number ? SetValueTexts(e, e.value->target) : std::vector<std::string>(), a);
        // Follows the fetch, so that code reading the screen name as data sees the value just
        // entered.
        if (HoldsData(e)) Queue("move " + e.value->target + " to " + DataReference(e), a);
    }
    for (const OppScreenEntry* child : e.children) EmitGetValues(*child, a);
}

void OppAdisProcessor::EmitElements(const OppScreenEntry& e, int a) {
    // The entry comes before its children, which keeps the source order that the running position
    // depends on. An entry without a value writes nothing; its position clauses reach the children
    // as copied attributes.
    if (e.value) EmitElement(e, a);
    for (const OppScreenEntry* child : e.children) EmitElements(*child, a);
}

// Every text, button and field of the group: displaying it writes them all,
// accepting it takes input in its fields.
void OppAdisProcessor::EmitGroupMembers(const OppScreenEntry& e, const std::string& group, int a) {
    // Every item below the group joins it, named ones and those of sub-groups too.
    if (e.value) {
        std::vector<std::string> members;
        // The blank joins ahead of the item, so that it is also written ahead of it and does not
        // cover it.
        if (BlanksLine(e)) members.push_back(BlankHandleName(e));
        members.push_back(e.value->GetHandleName());
        for (const std::string& member : members) {
            Queue("call oa-call-cobdll oa-entry-grpaddtextedit", a);
            Queue("using " + group + ",", a + 2);
            Queue(member, a + 2);
        }
    }
    for (const OppScreenEntry* child : e.children) EmitGroupMembers(*child, group, a);
}

void OppAdisProcessor::EmitElement(const OppScreenEntry& e, int a) {
    const OppScreenValue& v = *e.value;
    const OppScreenAttributes& at = e.attributes;
    // These change the running position, so LINE PLUS 1 counts from the element before. A clause
    // that is absent leaves its coordinate where that element put it.
    if (!at.lineValue.empty()) Queue(MakePositionStatement(at.lineValue, at.lineOperator, "oa-param-line"), a);
    if (!at.linesValue.empty()) Queue(MakePositionStatement(at.linesValue, at.linesOperator, "oa-param-lines"), a);
    if (!at.columnValue.empty()) Queue(MakePositionStatement(at.columnValue, at.columnOperator, "oa-param-col"), a);
    // The line is blanked before the item is written: all of it, or from
    // the item's column on.
    if (BlanksLine(e)) {
        const bool whole = at.blankLine.value_or(false);
        if (whole) {
            // oa-param-size keeps the item's column while the blank is written from column 1. It
            // is free at this point, as fields and buttons set it further down.
            Queue("move oa-param-col to oa-param-size", a);
            Queue("move 1 to oa-param-col", a);
        }
        Queue("move length of oa-pos-blank to oa-param-len", a);
        Queue("call oa-call-cobdll oa-entry-addlabel using", a);
        for (const std::string& arg : {BlankHandleName(e) + ",", std::string("oa-param-screen,"),
                                       std::string("oa-param-line,"), std::string("oa-param-col,"),
                                       std::string("oa-param-lines,"), std::string("oa-pos-blank,"),
                                       std::string("oa-param-len")})
            Queue(arg, a + 2);
        if (whole) Queue("move oa-param-size to oa-param-col", a);
    }
    const std::string handle = v.GetHandleName();
    // The order decides the kind: anything that receives input is a field, then come buttons, and
    // the rest is plain text.
    if (v.HasTarget()) {
        const std::string& field = v.FieldItem();
        const std::string item = Shown(e, field);
        Queue("move length of " + item + " to oa-param-len", a);
        Queue("move length of " + item + " to oa-param-size", a);
        // The value's number serves as the field's id, which makes it unique among the values of
        // the process.
        Queue("move " + std::to_string(v.number) + " to oa-param-id", a);
        if (item != field) Queue("move " + field + " to " + item, a);
        Queue("call oa-call-cobdll oa-entry-addtextedit using", a);
        for (const std::string& arg : {handle + ",", std::string("oa-param-screen,"), std::string("oa-param-id,"),
                                       std::string("oa-param-line,"), std::string("oa-param-col,"),
                                       std::string("oa-param-lines,"), std::string("oa-param-size,"), item + ",",
                                       std::string("oa-param-len")})
            Queue(arg, a + 2);
        // An item without a column of its own follows directly behind the field: a field of 8 at
        // column 10 puts it at 18.
        Queue("add oa-param-size to oa-param-col", a);
    } else if (v.IsButton()) {
        const std::string length = LengthExpression(v.buttonLabel);
        Queue("move " + length + " to oa-param-len", a);
        Queue("move " + length + " to oa-param-size", a);
        // The KEY clause gives the button's id; without one it is 0.
        Queue("move " + (at.key.empty() ? std::string("0") : at.key) + " to oa-param-id", a);
        if (const std::string item = Passed(v.source); item != v.source) Queue("move " + v.source + " to " + item, a);
        Queue("call oa-call-cobdll oa-entry-addbutton using", a);
        for (const std::string& arg :
             {handle + ",", std::string("oa-param-screen,"), std::string("oa-param-id,"), std::string("oa-param-line,"),
              std::string("oa-param-col,"), std::string("oa-param-size,"), v.buttonLabel + ",",
              std::string("oa-param-len")})
            Queue(arg, a + 2);
        Queue("add oa-param-size to oa-param-col", a);
    } else {
        // A literal is shown in preference to a source item. The item goes over through its
        // picture or buffer, filled just below when it is not the item itself.
        const std::string text = v.literal.empty() ? Shown(e, v.source) : v.literal;
        if (v.literal.empty() && text != v.source) Queue("move " + v.source + " to " + text, a);
        Queue("move " + LengthExpression(text) + " to oa-param-len", a);
        Queue("call oa-call-cobdll oa-entry-addlabel using", a);
        for (const std::string& arg : {handle + ",", std::string("oa-param-screen,"), std::string("oa-param-line,"),
                                       std::string("oa-param-col,"), std::string("oa-param-lines,"), text + ",",
                                       std::string("oa-param-len")})
            Queue(arg, a + 2);
        // A label has no separate width, so the column moves on by the length of its text.
        Queue("add oa-param-len to oa-param-col", a);
    }
}

}  // namespace opp
