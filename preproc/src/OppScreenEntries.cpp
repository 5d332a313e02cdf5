// SCREEN SECTION entries and their clauses.
#include <algorithm>
#include <iterator>

#include "OppAdisCommon.h"
#include "OppTesting.h"
#include "OppTexts.h"

namespace opp {
using namespace adis;
namespace {

// The highest level OnScreenEntry takes for a screen entry. Levels 78 and 88 have left that method
// before the check, while 0, 66 or 77 gets an error line.
constexpr int kMaxLevel = 49;
// Shared by every screen value of the process; only tests reset it.
unsigned g_valueCount = 0;

// A picture of characters without editing, the one JUSTIFIED is for.
bool TakesJustified(std::string_view picture) {
    // Numeric pictures leave here, so a 9 accepted in the loop below stands beside X or A
    // positions, as in "XX99".
    if (IsNumericPicture(picture)) return false;
    // True between parentheses, so that the repeat count of "X(10)" is not read as picture
    // characters. "X(3)BX" gives false at the B, which is an editing position.
    bool counting = false;
    for (const char c : picture) {
        if (c == '(' || c == ')') counting = c == '(';
        else if (!counting && std::string_view("XxAa9").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// The next word after the keyword at words[pos], moving past both.
const std::string& Parameter(const Words& words, std::size_t& pos, const char* message) {
    // Throws before `pos` moves. On success `pos` stands after the operand, and the result refers
    // into `words`, so it lives as long as they do.
    if (pos + 1 >= words.size()) throw OppFailure(message);
    pos += 2;
    return words[pos - 1];
}

// LINE, LINES or COLUMN: [NUMBER] [IS], then the value with an optional
// operator ("+", "-", PLUS or MINUS). An absolute value clears an operator
// copied from the parent.
void ParsePositionClause(std::string& value, std::string& op, const Words& words, std::size_t& pos) {
    // Steps past the keyword, then past NUMBER and IS, each at most once and in that order: "LINE
    // NUMBER IS 5" leaves `pos` on the 5.
    ++pos;
    for (const char* optional : {"NUMBER", "IS"})
        if (pos < words.size() && EqualsNoCase(words[pos], optional)) ++pos;
    if (pos >= words.size()) throw OppFailure("Property without required parameter");
    value = words[pos++];
    // PLUS and MINUS become signs first, so that the branch for a sign standing alone serves both
    // spellings.
    if (EqualsNoCase(value, "PLUS")) value = "+";
    else if (EqualsNoCase(value, "MINUS")) value = "-";
    // The sign is a word of its own here and the operand is the next one: "LINE PLUS 2" gives
    // operator "+" and value "2".
    if (value == "+" || value == "-") {
        op = value;
        if (pos >= words.size()) throw OppFailure("Property with operator but missing operand");
        value = words[pos++];
    } else if (value[0] == '+' || value[0] == '-') {
        // The sign is joined to its operand: "+2" is split into operator "+" and value "2", the
        // same result as for "+ 2".
        op = value.substr(0, 1);
        value.erase(0, 1);
    } else {
        op.clear();
    }
}

}  // namespace

// Reads one clause at `pos` into the attributes and leaves `pos` on the word after it. For a word
// that is no attribute keyword it returns false with `pos` unmoved, which lets ParseScreenEntry
// try the value clauses and then the name. A clause that lacks a needed operand throws OppFailure.
bool OppScreenAttributes::ParseClause(const Words& words, std::size_t& pos) {
    const std::string keyword = Upper(words[pos]);
    const bool more = pos + 1 < words.size();
    // Kept because `pos` moves on while the clause is read; the warning for an unserved clause has
    // to point at its keyword.
    const std::size_t first = pos;
    // Read as written and not served: named by a warning.
    static constexpr std::string_view kUnserved[] = {"UPPER", "LOWER", "ZERO-FILL"};
    // Of no use to the bridge, as colours are.
    static constexpr std::string_view kIgnored[] = {"BELL", "BEEP", "GRID", "LEFTLINE", "OVERLINE"};
    if (keyword == "BLANK") {
        std::string next = more ? Upper(words[pos + 1]) : std::string();
        // Steps over WHEN only if a word follows it. For BLANK WHEN ZERO at word 4, `pos` becomes
        // 5, `next` is word 6, and the common step of two below ends at word 7.
        if (next == "WHEN" && pos + 2 < words.size()) {
            ++pos;
            next = Upper(words[pos + 1]);
        }
        if (next == "LINE") blankLine = true;
        else if (next == "SCREEN") blankScreen = true;
        else if (next == "ZERO" || next == "ZEROS" || next == "ZEROES") blankWhenZero = true;
        else throw OppFailure("BLANK without required LINE or SCREEN");
        pos += 2;
    } else if (keyword == "ERASE") {
        // cobc takes ERASE only with one of these words after it, and
        // refuses it in these words otherwise.
        const std::string next = more ? Upper(words[pos + 1]) : std::string();
        // EOL and EOS set a flag of their own. SCREEN and LINE also set the flag of the matching
        // BLANK clause, so code that looks at blankScreen or blankLine sees both spellings.
        if (next == "EOL") eraseEol = true;
        else if (next == "EOS") eraseEos = true;
        else if (next == "SCREEN") blankScreen = eraseScreen = true;
        else if (next == "LINE") blankLine = eraseLine = true;
        else throw OppFailure("syntax error, unexpected " + (more ? next : std::string(".")) +
                              ", expecting LINE or SCREEN");
        pos += 2;
    } else if (keyword == "HIGHLIGHT" || keyword == "LOWLIGHT") {
        // One field with three states: true for HIGHLIGHT, false for LOWLIGHT, unset for neither.
        // The later clause wins, so an entry can turn round what it copied from its parent.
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
        // Moving onto IS makes it stand in for the keyword, since Parameter takes the word after
        // `pos`. The test asks for two more words so that an operand is left after IS.
        if (pos + 2 < words.size() && EqualsNoCase(words[pos + 1], "IS")) ++pos;
        foregroundColor = Parameter(words, pos, "FOREGROUND-COLOR without color parameter");
    } else if (keyword == "BACKGROUND-COLOR" || keyword == "BACKGROUND-COLOUR") {
        if (pos + 2 < words.size() && EqualsNoCase(words[pos + 1], "IS")) ++pos;
        backgroundColor = Parameter(words, pos, "BACKGROUND-COLOR without color parameter");
    } else if (keyword == "PROMPT") {
        // PROMPT [[CHARACTER [IS]] x]: a character of its own is written as
        // a literal or after CHARACTER.
        if (more && EqualsNoCase(words[pos + 1], "CHARACTER")) {
            ++pos;
            if (pos + 2 < words.size() && EqualsNoCase(words[pos + 1], "IS")) ++pos;
            prompt = Parameter(words, pos, "PROMPT CHARACTER without its character");
        } else if (more && StartsWithQuote(words[pos + 1])) {
            // The message can stay empty because `more` has already shown that the operand is
            // there.
            prompt = Parameter(words, pos, "");
        } else {
            // PROMPT stands alone here; the next word is left for the caller's loop, as it may
            // begin another clause or be the entry's name.
            ++pos;
        }
        unserved.emplace_back(first, "PROMPT");
    } else if (keyword == "JUST" || keyword == "JUSTIFIED") {
        justified = true;
        // RIGHT is optional and is taken along if present, otherwise it would be read as the
        // entry's name.
        pos += (more && Upper(words[pos + 1]) == "RIGHT") ? 2 : 1;
    } else if (keyword == "REQUIRED" || keyword == "EMPTY-CHECK") {
        required = true;
        ++pos;
    } else if (keyword == "FULL" || keyword == "LENGTH-CHECK") {
        full = true;
        ++pos;
    } else if (keyword == "AUTO" || keyword == "AUTO-SKIP" || keyword == "AUTOTERMINATE") {
        autoSkip = true;
        ++pos;
    } else if (keyword == "SIGN") {
        // SIGN [IS] LEADING|TRAILING [SEPARATE [CHARACTER]]
        if (more && EqualsNoCase(words[pos + 1], "IS")) ++pos;
        // Looks at the word count again instead of using `more`, because `pos` may have moved onto
        // IS.
        const std::string side = pos + 1 < words.size() ? Upper(words[pos + 1]) : std::string();
        if (side != "LEADING" && side != "TRAILING") throw OppFailure("SIGN without LEADING or TRAILING");
        pos += 2;
        // Kept in the form DeclareItems writes after " sign ": SIGN IS TRAILING SEPARATE CHARACTER
        // becomes "trailing separate".
        sign = side == "LEADING" ? "leading" : "trailing";
        if (pos < words.size() && EqualsNoCase(words[pos], "SEPARATE")) {
            sign += " separate";
            ++pos;
            if (pos < words.size() && EqualsNoCase(words[pos], "CHARACTER")) ++pos;
        }
    } else if (keyword == "SIZE") {
        // cobc reads SIZE [IS] n and leaves it: the entry shows as without it.
        if (pos + 2 < words.size() && EqualsNoCase(words[pos + 1], "IS")) ++pos;
        // The result is dropped on purpose: the call checks that the operand is there and moves
        // past it, so that the number is not taken for a name.
        Parameter(words, pos, "SIZE without its number");
        unserved.emplace_back(first, "SIZE");
    } else if (keyword == "OCCURS") {
        Parameter(words, pos, "OCCURS without its number");
        if (pos < words.size() && EqualsNoCase(words[pos], "TIMES")) ++pos;
        unserved.emplace_back(first, "OCCURS");
    } else if (std::find(std::begin(kUnserved), std::end(kUnserved), keyword) != std::end(kUnserved)) {
        ++pos;
        unserved.emplace_back(first, keyword);
    } else if (std::find(std::begin(kIgnored), std::end(kIgnored), keyword) != std::end(kIgnored)) {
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
        if (pos + 2 < words.size() && EqualsNoCase(words[pos + 1], "IS")) ++pos;
        picture = Parameter(words, pos, "PIC without required parameter");
    } else if (keyword == "KEY") {
        key = Parameter(words, pos, "KEY without required parameter");
    } else {
        return false;
    }
    return true;
}

// Colours as the program wrote them (a number or an item); the bridge
// hands them on and the client draws those it knows.
std::vector<std::string> OppScreenAttributes::LookStatements() const {
    // Each look has its own bit: 1 highlight, 2 lowlight, 4 blink, 8 reverse video, 16 underline.
    // HIGHLIGHT with UNDERLINE gives 17. An unset highlight adds neither 1 nor 2.
    const int flags = (highlight == true ? 1 : 0) + (highlight == false ? 2 : 0) + (blink.value_or(false) ? 4 : 0) +
                      (reverseVideo.value_or(false) ? 8 : 0) + (underline.value_or(false) ? 16 : 0);
    // With no look and no colour there is nothing to hand over, so callers get an empty list and
    // no call is generated.
    if (flags == 0 && foregroundColor.empty() && backgroundColor.empty()) return {};
    // The value -1 stands for a colour the entry does not give. The three moves must come before
    // the call, which takes its arguments from those items.
    return {"move " + (foregroundColor.empty() ? std::string("-1") : foregroundColor) + " to oa-param-x",
            "move " + (backgroundColor.empty() ? std::string("-1") : backgroundColor) + " to oa-param-y",
            "move " + std::to_string(flags) + " to oa-param-width",
            "call 'CobGuiNextLook' using oa-param-x, oa-param-y, oa-param-width"};
}

// The same statements for the colours alone. Copying just the two colours into fresh attributes
// leaves the flags at 0, and the list is empty when neither colour is set.
std::vector<std::string> OppScreenAttributes::GroundStatements() const {
    OppScreenAttributes colours;
    colours.foregroundColor = foregroundColor;
    colours.backgroundColor = backgroundColor;
    return colours.LookStatements();
}

// Keeps the same contract as OppScreenAttributes::ParseClause. Each clause here must also leave
// `pos` just after its operand, because ParseScreenEntry takes the word at `pos - 1` as the item's
// place.
bool OppScreenValue::ParseClause(const Words& words, std::size_t& pos) {
    const std::string keyword = Upper(words[pos]);
    if (keyword == "VALUE") {
        if (pos + 2 < words.size() && EqualsNoCase(words[pos + 1], "IS")) ++pos;
        std::string text = Parameter(words, pos, "VALUE without required literal text");
        // ALL shows its literal once, as the run time does.
        if (EqualsNoCase(text, "ALL")) {
            // Parameter has already moved past ALL, so `pos` is on the literal itself: VALUE ALL
            // "*" is read as "*".
            if (pos >= words.size()) throw OppFailure("VALUE without required literal text");
            text = words[pos++];
        }
        ReadValue(text);
    } else if (keyword == "FROM") {
        source = Parameter(words, pos, "FROM without required field");
    } else if (keyword == "TO") {
        target = Parameter(words, pos, "TO without required field");
    } else if (keyword == "USING") {
        // USING is FROM and TO with the same item, so both fields are set and later code needs no
        // third case.
        source = target = Parameter(words, pos, "USING without required field");
    } else if (keyword == "BUTTON") {
        buttonLabel = Parameter(words, pos, "BUTTON without label");
    } else {
        return false;
    }
    return true;
}

// A quoted literal as written; an unsigned whole number and a figurative
// constant as the text the terminal shows of them (LOW-VALUE and HIGH-VALUE
// show a blank and keep their byte as the item's value).
void OppScreenValue::ReadValue(const std::string& text) {
    if (StartsWithQuote(text)) {
        // The length test catches a lone quote, which is its own first and last character and
        // would pass the comparison.
        if (text.size() < 2 || text.back() != text.front()) throw OppFailure("Incorrectly quoted string");
        literal = text;
        return;
    }
    const std::string u = Upper(text);
    // Digits are quoted as written, so leading zeros stay: 007 becomes "007". This test must
    // precede the one for signed and decimal numbers below, which would match plain digits too.
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        literal = "\"" + text + "\"";
    } else if (u == "ZERO" || u == "ZEROS" || u == "ZEROES") {
        literal = "\"0\"";
    } else if (u == "SPACE" || u == "SPACES") {
        literal = "\" \"";
    } else if (u == "QUOTE" || u == "QUOTES") {
        // The literal is a double quote, so it is written between apostrophes.
        literal = "'\"'";
    } else if (u == "LOW-VALUE" || u == "LOW-VALUES" || u == "HIGH-VALUE" || u == "HIGH-VALUES") {
        literal = "\" \"";
        stored = text;
    } else if (text.find_first_of("0123456789") != std::string::npos &&
               text.find_first_not_of("0123456789+-.,") == std::string::npos) {
        throw OppFailure("VALUE " + text + " " + std::string(texts::kNotServed) + std::string(texts::kValueNumber));
    } else {
        throw OppFailure("Incorrectly quoted string");
    }
}

std::string OppScreenEntry::GetHandleName() const {
    // A named entry goes by its stem, not its name, since names may repeat. OnScreenEntry sets the
    // stem after parsing, so this must not be asked of a named entry before that.
    if (!name.empty()) return "oa-scr-" + stem;
    if (value) return value->GetHandleName();
    return "oa-no-content";
}

unsigned OppAdisProcessor::ValueCount() { return g_valueCount; }

void ResetValueCountForTesting() { g_valueCount = 0; }

OppScreenEntry* OppAdisProcessor::FindScreen(const std::string& name) const {
    // The search runs in order of declaration and ignores case, so the first of several entries
    // with one name is returned, or null for none.
    for (OppScreenEntry* entry : namedEntries_)
        if (EqualsNoCase(entry->name, name)) return entry;
    return nullptr;
}

// Finds the entry that best fits a name with its OF and IN qualifiers, and stores in `next` the
// index after the words used. When `at` is past the end, `next` is left untouched.
const OppScreenEntry* OppAdisProcessor::FindScreenAt(const Words& words, std::size_t at, std::size_t* next) const {
    if (at >= words.size()) return nullptr;
    const OppScreenEntry* found = nullptr;
    std::size_t end = at + 1;
    for (const OppScreenEntry* entry : namedEntries_) {
        if (!EqualsNoCase(entry->name, words[at])) continue;
        // Each OF or IN names an entry further out.
        std::size_t pos = at + 1;
        // Walks outward through the ancestors and uses up a qualifier where one matches, so levels
        // may be skipped: "fld of scr" also fits a fld inside a group of scr.
        for (const OppScreenEntry* outer = entry->parent;
             outer && pos + 1 < words.size() && (EqualsNoCase(words[pos], "of") || EqualsNoCase(words[pos], "in"));
             outer = outer->parent)
            if (EqualsNoCase(outer->name, words[pos + 1])) pos += 2;
        // The entry that uses up the most words wins, and a tie keeps the earlier one. For "fld in
        // grp2", a fld in grp1 ends at `at + 1` and one in grp2 at `at + 3`, so the second
        // replaces the first.
        if (!found || pos > end) {
            found = entry;
            end = pos;
        }
    }
    if (next) *next = end;
    return found;
}

const OppDataItem* OppAdisProcessor::CompItem(const std::string& item) const {
    const OppDataItem* data = DataItem(item);
    // An empty usage means DISPLAY, so such an item gives null just like an undeclared name.
    return data && !data->usage.empty() ? data : nullptr;
}

// The name that stands for the item: for a non-DISPLAY item its "-oabuf" buffer, which
// DeclareItems declares with the item's picture, otherwise the item as written. The buffer is
// built on the lower-case declared name, so WS-Total and ws-total share one.
std::string OppAdisProcessor::Passed(const std::string& item) const {
    const OppDataItem* comp = CompItem(item);
    return comp ? comp->name + "-oabuf" : item;
}

namespace {

// A picture of digits only (9, S, V, P): a terminal shows low-values and
// spaces in such a field as zeros.
bool ShowsZeros(std::string_view picture) {
    // Digits and parentheses are let through for repeat counts: "S9(4)V99" passes, while "ZZ9" and
    // an empty picture do not.
    return !picture.empty() && picture.find_first_not_of("9SVPsvp()0123456789") == std::string_view::npos;
}

}  // namespace

// Chooses what the field shows: the item or its buffer when that already has the right form,
// otherwise a copy named "oa-pic-" and the value's number. The entry must have a value wherever
// that number is used.
std::string OppAdisProcessor::Shown(const OppScreenEntry& entry, const std::string& item) const {
    const std::string& picture = entry.attributes.picture;
    const OppDataItem* data = DataItem(item);
    if (ShowsEdited(entry) && !FieldPicture(entry).empty()) return "oa-pic-" + std::to_string(entry.value->number);
    // A DISPLAY item with the field's own picture needs no copy, X(5) in X(5) for example. With
    // 9(5) on both sides it still gets one, because ShownMove replaces blanks and low-values in it
    // and must not change the program's item.
    if (picture.empty() ||
        (data && data->usage.empty() && EqualsNoCase(data->picture, picture) && !ShowsZeros(picture)))
        return Passed(item);
    return "oa-pic-" + std::to_string(entry.value->number);
}

std::vector<std::string> OppAdisProcessor::ShownMove(const OppScreenEntry& entry, const std::string& item) const {
    const std::string shown = Shown(entry, item);
    // Compared with the item as written, so a buffer from Passed counts as different and gets its
    // move.
    if (shown == item) return {};
    std::vector<std::string> texts{"move " + item + " to " + shown};
    // BLANK WHEN ZERO shows LOW-VALUES and spaces as blanks.
    if (ShowsZeros(entry.attributes.picture))
        texts.push_back("inspect " + shown + " replacing all low-value by " +
                        (entry.attributes.blankWhenZero.value_or(false) ? "space" : "zero all space by zero"));
    return texts;
}

std::string OppAdisProcessor::FieldPicture(const OppScreenEntry& entry) const {
    // The entry's own picture comes before that of the target item. An entry without a picture
    // must have a value, as its target is read next.
    if (!entry.attributes.picture.empty()) return entry.attributes.picture;
    const OppDataItem* data = DataItem(entry.value->target);
    return data ? data->picture : std::string();
}

bool OppAdisProcessor::TakesNumber(const OppScreenEntry& entry) const {
    const std::string picture = FieldPicture(entry);
    return !picture.empty() && IsNumericPicture(picture);
}

void OppAdisProcessor::OnScreenEntry(int level) {
    OppStatement& st = Current();
    // Constants, condition names and copy books go to cobc as written.
    if (level == 78 || level == 88 || st.WordIs(0, "copy")) return;
    // Comes before the level checks, so an entry refused by them is marked as well.
    st.MarkReplaced();
    if (level <= 0 || level > kMaxLevel) {
        Output().push_back(MakeErrorLine("Invalid level for screen", kIndent));
        return;
    }
    OppScreenEntry* parent = nullptr;
    // Entries of the same or a deeper level are closed until one of a lower level is left, the
    // parent. With 01, 05 and 10 open, a new 10 goes under the 05 and a new 05 under the 01. The
    // loop needs no empty test: the first entry pushed has level 1, which is below the level here.
    if (level > 1) {
        if (entryStack_.empty()) {
            Output().push_back(MakeErrorLine("No 01 level for screen section", kIndent));
            return;
        }
        while (entryStack_.back()->level >= level) entryStack_.pop_back();
        parent = entryStack_.back();
    }
    // Adds the new entry at the end of entries_, where the next line picks it up. If it throws,
    // the entry reaches neither the stack nor the list of names.
    ParseScreenEntry(level, parent);
    OppScreenEntry& entry = *entries_.back();
    entryStack_.push_back(&entry);
    if (!entry.name.empty()) {
        // The lookup must run before the entry joins namedEntries_, or it would find itself. A
        // repeated name gets the count just given to this entry: a second "fld" numbered 12 has
        // the stem "fld-12" and the handle oa-scr-fld-12.
        entry.stem = FindScreen(entry.name) ? entry.name + "-" + std::to_string(g_valueCount) : entry.name;
        namedEntries_.push_back(&entry);
    }
    // One warning for each clause of the entry, at its first place.
    std::vector<std::string> warned;
    for (const auto& [word, clause] : entry.attributes.unserved)
        if (std::find(warned.begin(), warned.end(), clause) == warned.end()) {
            warned.push_back(clause);
            Current().GetOutputLines().push_back(
                WarningAt(Current(), word, clause + " " + std::string(texts::kNotServed) + "the clause is ignored"));
        }
    DeclareItems(entry);
}

void OppAdisProcessor::ParseScreenEntry(int level, OppScreenEntry* parent) {
    auto entry = std::make_unique<OppScreenEntry>();
    OppScreenValue value;
    // Taken for each entry parsed, with or without a value, so the numbers in generated names may
    // have gaps but do not repeat within a run.
    value.number = ++g_valueCount;
    // Inheritance is a plain copy made before the clauses are read, so what the entry writes
    // itself overrides its parent.
    if (parent) entry->attributes = parent->attributes;
    // A group's BLANK SCREEN is not its entries': the terminal's run time
    // blanks the screen for an elementary entry's own clause only.
    entry->attributes.blankScreen.reset();
    entry->attributes.eraseScreen.reset();
    // The parent's warnings were given with the parent, and their word indexes belong to its
    // statement, not this one.
    entry->attributes.unserved.clear();
    bool hasValue = false;
    std::size_t itemWord = 0;
    const Words& words = Current().GetWords();
    // Word 0 is the level. In "05 fld PIC X(5) USING ws-name", fld fits no clause and becomes the
    // name, the attributes take PIC, and USING ends at 6, so itemWord is 5. A second unknown word
    // is an error.
    for (std::size_t pos = 1; pos < words.size();) {
        if (entry->attributes.ParseClause(words, pos)) continue;
        if (value.ParseClause(words, pos)) {
            // Every value clause ends with its operand.
            if (!hasValue) itemWord = pos - 1;
            hasValue = true;
        } else if (entry->name.empty()) {
            entry->name = words[pos++];
        } else {
            throw OppFailure("Syntax error");
        }
    }
    // An unnamed screen gets a name of its own, so that it has sections.
    if (level == 1 && entry->name.empty()) entry->name = "oa-screen-" + std::to_string(value.number);
    entry->number = value.number;
    // A group without a value clause keeps an empty `value`, which is what later code tests.
    if (hasValue) entry->value = std::move(value);
    entry->level = level;
    entry->parent = parent;
    // Without a value clause itemWord is still 0, so the place is that of the level number.
    entry->itemExtra = Current().WordExtra(itemWord);
    if (parent) {
        if (parent->level >= level) throw OppFailure("ASSERT FAILED: se->GetScreenLevel() > GetScreenLevel()");
        // The parent holds a plain pointer while entries_ owns the entry. It has to be taken
        // before the move below, which leaves `entry` null.
        parent->children.push_back(entry.get());
    }
    entries_.push_back(std::move(entry));
}

// Writes the data items the entry needs at run time: its handles, buffers for non-DISPLAY items
// and a field copy. It relies on the stem and number being set, so it runs last in OnScreenEntry.
void OppAdisProcessor::DeclareItems(const OppScreenEntry& entry) {
    OppStatement& st = Current();
    if (!entry.name.empty()) st.AddOutputText("01 " + entry.GetHandleName() + " handle.", kIndent);
    if (ErasesToScreenEnd(entry)) st.AddOutputText("01 " + EraseHandleName(entry) + " handle.", kIndent);
    if (BlanksLine(entry)) st.AddOutputText("01 " + BlankHandleName(entry) + " handle.", kIndent);
    if (entry.value) {
        st.AddOutputText("01 " + entry.value->GetHandleName() + " handle.", kIndent);
        for (const std::string* item : {&entry.value->source, &entry.value->target}) {
            const OppDataItem* comp = CompItem(*item);
            if (!comp) continue;
            const std::string buffer = Passed(*item);
            // USING names one item as source and target, and several entries may share an item;
            // the list keeps its buffer from being declared twice.
            if (std::find(declaredBuffers_.begin(), declaredBuffers_.end(), buffer) != declaredBuffers_.end()) continue;
            declaredBuffers_.push_back(buffer);
            st.AddOutputText("01 " + buffer + " pic " + comp->picture + ".", kIndent);
        }
        const std::string shown = Shown(entry, entry.value->FieldItem());
        // The prefix tells whether Shown chose a copy of the entry's own; an item or its buffer is
        // already declared.
        if (shown.rfind("oa-pic-", 0) == 0) {
            const OppScreenAttributes& at = entry.attributes;
            // JUSTIFIED RIGHT moves the item into the field as the run time's
            // screen does: to its right end, cut on the left.
            const bool justified = at.justified.value_or(false) && TakesJustified(FieldPicture(entry));
            // The field's clauses are joined in a fixed order. PIC X(10) with JUSTIFIED in entry 7
            // gives "01 oa-pic-7 pic X(10) justified right."
            st.AddOutputText("01 " + shown + " pic " + FieldPicture(entry) + (at.sign.empty() ? "" : " sign " + at.sign) +
                                 (at.blankWhenZero.value_or(false) ? " blank when zero" : "") +
                                 (justified ? " justified right" : "") + ".",
                             kIndent);
        }
        if (entry.value->HasTarget() && TakesNumber(entry)) DeclareNumericText(st);
    }
    // The declarations added above carry their own periods.
    st.SuppressPeriod();
}

}  // namespace opp
