// The sections and storage generated for a SCREEN SECTION program.
#include <algorithm>
#include <iterator>

#include "OppAdisCommon.h"
#include "OppTexts.h"

namespace opp {
using namespace adis;
namespace {

std::string MakePositionStatement(const std::string& value, const std::string& op, const std::string& target) {
    if (op.empty()) return "move " + value + " to " + target;
    if (op == "+") return "add " + value + " to " + target;
    if (op == "-") return "subtract " + value + " from " + target;
    throw OppFailure("Unknown operator");
}

}  // namespace

// An entry typed as an edited picture shows it: its insertion characters
// (slashes, the grouping separator, B's blanks, the currency sign, check
// protection) go before it is read as a number.
std::vector<std::string> OppAdisProcessor::EditedNumberTexts(const std::string& picture) const {
    const char grouping = DecimalComma() ? '.' : ',';
    std::string dropped;
    for (const char c : picture) {
        const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        const char drop = u == '/' || u == '*' || u == '$' || u == grouping ? u : u == 'B' ? ' ' : '\0';
        if (drop != '\0' && dropped.find(drop) == std::string::npos) dropped += drop;
    }
    if (dropped.empty()) return {};
    return {"move " + std::to_string(dropped.size()) + " to oa-param-id",
            "call 'CobGuiNumberText' using oa-num-text, oa-param-len, '" + dropped + "', oa-param-id"};
}

std::vector<std::string> OppAdisProcessor::PictureTexts(const std::string& screen, const std::string& component,
                                                        const std::string& picture) const {
    return {"move " + std::to_string(picture.size()) + " to oa-param-len",
            std::string("move ") + (DecimalComma() ? "1" : "0") + " to oa-param-id",
            "call 'CobGuiFieldPicture' using " + screen + ",",
            "  " + component + ",",
            "  '" + picture + "',",
            "  oa-param-len, oa-param-id"};
}

std::vector<std::string> OppAdisProcessor::SetValueTexts(const OppScreenEntry& e, const std::string& item) const {
    const std::string shown = Shown(e, item);
    std::vector<std::string> texts{"move length of " + shown + " to oa-param-len"};
    for (std::string& text : ShownMove(e, item)) texts.push_back(std::move(text));
    for (const std::string& text : {std::string("call oa-call-cobdll oa-entry-setvalue using"),
                                    std::string("  oa-param-screen,"), "  " + e.value->GetHandleName() + ",",
                                    "  " + shown + ",", std::string("  oa-param-len")})
        texts.push_back(text);
    return texts;
}

bool OppAdisProcessor::NameIsData(const OppScreenEntry& entry) const {
    return !entry.name.empty() &&
           std::find(namesAsData_.begin(), namesAsData_.end(), ToLower(entry.name)) != namesAsData_.end();
}

// As the run time: a field has its picture, a text its literal's size, an
// item with neither one character; a group is its members' storage in order.
std::string OppAdisProcessor::StoragePicture(const OppScreenEntry& entry) const {
    if (!entry.children.empty()) return std::string();
    if (!entry.value) return "x";
    if (const std::string picture = FieldPicture(entry); !picture.empty()) return picture;
    if (!entry.value->literal.empty())
        return "x(" + std::to_string(std::max<std::size_t>(1, LiteralLength(entry.value->literal))) + ")";
    return std::string();
}

bool OppAdisProcessor::HasStorage(const OppScreenEntry& entry) const {
    if (entry.children.empty()) return !StoragePicture(entry).empty();
    return std::any_of(entry.children.begin(), entry.children.end(),
                       [this](const OppScreenEntry* child) { return HasStorage(*child); });
}

// The outermost group used as data that holds the entry's storage.
const OppScreenEntry* OppAdisProcessor::DataGroup(const OppScreenEntry& entry) const {
    const OppScreenEntry* group = entry.parent ? DataGroup(*entry.parent) : nullptr;
    if (!group && !entry.children.empty() && NameIsData(entry)) group = &entry;
    return group;
}

bool OppAdisProcessor::HoldsData(const OppScreenEntry& entry) const {
    return entry.value && (NameIsData(entry) || DataGroup(entry)) && !StoragePicture(entry).empty();
}

std::string OppAdisProcessor::MemberName(const OppScreenEntry& member) const {
    if (!member.name.empty()) return member.name;
    return member.value ? "oa-dat-" + std::to_string(member.value->number) : std::string("filler");
}

// A named member is qualified by its record, apart from any other item of
// its name.
std::string OppAdisProcessor::DataReference(const OppScreenEntry& entry) const {
    const OppScreenEntry* group = DataGroup(entry);
    if (!group) return entry.name;
    return entry.name.empty() ? MemberName(entry) : entry.name + " of " + group->name;
}

std::string OppAdisProcessor::StorageText(const OppScreenEntry& entry, const std::string& head) const {
    const std::string picture = StoragePicture(entry);
    if (picture.empty()) return head + ".";
    const bool literal = entry.value && !entry.value->literal.empty();
    return head + " pic " + picture + (literal ? " value " + entry.value->StoredValue() : std::string()) + ".";
}

void OppAdisProcessor::AddMembers(OppLineList& storage, const OppScreenEntry& group, int indent) const {
    for (const OppScreenEntry* member : group.children) {
        if (!HasStorage(*member)) continue;
        AddMadeLines(storage, StorageText(*member, std::to_string(member->level) + " " + MemberName(*member)),
                     indent);
        AddMembers(storage, *member, indent + 2);
    }
}

OppLineList OppAdisProcessor::NameStorage() {
    OppLineList storage;
    std::vector<std::string> declared;
    for (const OppScreenEntry* entry : namedEntries_) {
        const OppScreenEntry* group = DataGroup(*entry);
        if (!NameIsData(*entry) || (group && group != entry) || !HasStorage(*entry)) continue;
        const std::string name = ToLower(entry->name);
        if (std::find(declared.begin(), declared.end(), name) != declared.end()) continue;
        declared.push_back(name);
        AddMadeLines(storage, StorageText(*entry, "01 " + entry->name), kIndent);
        if (group) AddMembers(storage, *entry, kIndent + 4);
    }
    return storage;
}

void OppAdisProcessor::OnWorkingStorageSection() {
    InsertLines(texts::kPositionedStorage);
    DeclareNumericText(Output());
}

void OppAdisProcessor::EmitStartSection() { InsertLines(texts::kAdisStart); }

void OppAdisProcessor::EmitProgramEnd() {
    ExpandPending();
    if (HoldsProcedure()) ReleaseProcedure(NameStorage());
    // The run time's screen moves an item into its field without asking
    // whether it holds a number (LOW-VALUES, spaces, a record before its
    // first READ): so do the sections that stand for it, also under -debug.
    // Its other checks (subscripts, reference modification) stay.
    Queue(">>TURN EC-DATA-INCOMPATIBLE CHECKING OFF", kIndent);
    // A program that runs past its last statement ends, as the run time
    // ends it: the main program's entry returns to the bridge, which ends
    // the application; a called program returns to its caller.
    if (RunsOffItsEnd()) {
        Queue("oa-run-end section.", kIndent);
        Queue("goback", 9);
        Queue(".", 9);
        Queue("", 9);
    }
    for (const OppScreenEntry* entry : namedEntries_) EmitMakeSection(*entry);
    EmitMoveSections();
    InsertLines(texts::kOpenWindow);
    // The program writes at positions, as every SCREEN SECTION program does
    // on a terminal: it says so once its window is open.
    Queue("call oa-call-cobdll oa-entry-display using oa-win-default,", 9);
    Queue("oa-pos-page", 11);
    Queue(".", 9);
    Queue("oa-initialize section.", kIndent);
    for (const OppScreenEntry* entry : namedEntries_) EmitNullHandles(*entry);
    EmitInitializeBody();
}

// The key's number after every accept, in place: a CRT STATUS item with a
// numeric picture takes the number; any other (cobc takes only 4
// characters: X(4), a group) its 4 digits as text, as the run time stores
// them.
void OppAdisProcessor::AddKeyEnd(OppLineList& out) const {
    for (std::string_view text : texts::kKeyEnd) AddMadeLines(out, text, kIndent);
    if (crtStatusName_.empty()) return;
    const OppDataItem* crt = DataItem(crtStatusName_);
    if (crt && IsNumericPicture(crt->picture)) {
        AddMadeLines(out, "move oa-escape-key to " + crtStatusName_, kIndent);
    } else {
        AddMadeLines(out, "move oa-escape-key to oa-pos-at", kIndent);
        AddMadeLines(out, "move oa-pos-at(3:4) to " + crtStatusName_, kIndent);
    }
}

// A DISPLAY or ACCEPT writes the values of its screen's items, and an ACCEPT
// reads them back, in place rather than in a section it performs: the
// program's own PERFORMs reach the depth they reach on a terminal before the
// run time stops them, at the program's own line. Which items a screen's
// name sets as data is known at the program's end: the statement holds a
// mark until then.
void OppAdisProcessor::AddPending(OppLineList& out, const OppScreenEntry& entry, bool read) {
    AddMadeLines(out, std::string(kPendingMark) + std::to_string(pending_.size()), kIndent);
    pending_.push_back({&entry, read});
}

namespace {

// Puts the lines in the place of the one at `at`, which counts no more;
// answers the place of the last one put (none is empty).
std::size_t ReplaceLine(OppLineList& list, std::size_t at, OppLineList& lines) {
    list[at].Uncount();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(lines.begin()),
                std::make_move_iterator(lines.end()));
    return at + lines.size() - 1;
}

}  // namespace

void OppAdisProcessor::ExpandPending() {
    OppLineList& out = Output();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::string& text = out[i].Text();
        const std::size_t at = text.find(kPendingMark);
        if (at == std::string::npos || out[i].Kind() != kKindSource || text.find_first_not_of(' ') != at) continue;
        // Only the marks made here: a number of the list, nothing after it.
        std::string number = text.substr(at + kPendingMark.size());
        number.erase(number.find_last_not_of(' ') + 1);
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(number) >= pending_.size())
            continue;
        const Pending pending = pending_[std::stoul(number)];
        const uint16_t extra = out[i].Info().GetExtraWord();
        OppLineList block;
        AddMadeLines(block, "set oa-param-screen to " + pending.entry->GetHandleName(), kIndent);
        if (pending.read) EmitGetValues(block, *pending.entry, kIndent);
        else EmitSetValues(block, *pending.entry, kIndent);
        GuardMoves(block);
        for (OppSourceLine& line : block)
            if (line.Info().GetExtraWord() == 0) line.SetExtraWord(extra);
        i = ReplaceLine(out, i, block);
    }
    pending_.clear();
}

// A MOVE from an item that may hold a number, in place among the program's
// statements, whose checks under -debug would stop at LOW-VALUES or spaces:
// it moves there when the item holds a number, else in a section of the
// unchecked ones, as the run time's screen moves it.
void OppAdisProcessor::GuardMoves(OppLineList& block) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        const std::string text = block[i].Text();
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string::npos || text.compare(start, 5, "move ") != 0) continue;
        const std::size_t to = text.rfind(" to ");
        if (to == std::string::npos || to <= start + 5) continue;
        const std::string source = text.substr(start + 5, to - start - 5);
        const std::string base = source.substr(0, source.find_first_of(" ("));
        // Literals, figurative constants, functions and the generated items
        // hold what they hold: only the program's items are asked.
        static constexpr std::string_view kNoItem[] = {"length", "function",  "all",        "zero",
                                                       "zeros",  "zeroes",    "space",      "spaces",
                                                       "quote",  "quotes",    "low-value",  "low-values",
                                                       "null",   "nulls",     "high-value", "high-values"};
        const bool literal = std::string_view("0123456789+-.,").find(source[0]) != std::string_view::npos;
        if (base.empty() || literal || StartsWithQuote(source) || base.rfind("oa-", 0) == 0 ||
            std::any_of(std::begin(kNoItem), std::end(kNoItem),
                        [&](std::string_view word) { return EqualsNoCase(base, word); }))
            continue;
        if (const OppDataItem* data = DataItem(base); data && !IsNumericPicture(data->picture)) continue;
        const uint16_t extra = block[i].Info().GetExtraWord();
        std::string move = text.substr(start);
        move.erase(move.find_last_not_of(' ') + 1);
        const auto found = std::find_if(moveSections_.begin(), moveSections_.end(), [&](const auto& known) {
            return known.first == move && known.second == extra;
        });
        const std::size_t number = static_cast<std::size_t>(found - moveSections_.begin()) + 1;
        if (found == moveSections_.end()) moveSections_.emplace_back(move, extra);
        const int indent = static_cast<int>(start);
        OppLineList guarded;
        AddMadeLines(guarded, "if " + source + " is numeric", indent);
        AddMadeLines(guarded, move, indent + 2);
        AddMadeLines(guarded, "else", indent);
        AddMadeLines(guarded, "perform oa-move-" + std::to_string(number), indent + 2);
        AddMadeLines(guarded, "end-if", indent);
        for (OppSourceLine& line : guarded) line.SetExtraWord(extra);
        i = ReplaceLine(block, i, guarded);
    }
}

// The moves that only the sections' unchecked code makes, one section each.
void OppAdisProcessor::EmitMoveSections() {
    for (std::size_t i = 0; i < moveSections_.size(); ++i) {
        Queue("oa-move-" + std::to_string(i + 1) + " section.", 7);
        const std::size_t first = Output().size();
        Queue(moveSections_[i].first, 9);
        for (std::size_t k = first; k < Output().size(); ++k) Output()[k].SetExtraWord(moveSections_[i].second);
        Queue(".", 9);
        Queue("", 9);
    }
    moveSections_.clear();
}

void OppAdisProcessor::EmitMakeSection(const OppScreenEntry& e) {
    const std::string handle = e.GetHandleName();
    Queue("oa-make-" + e.stem + " section.", 7);
    Queue("if " + handle + " = NULL then", 9);
    if (e.IsGroup()) {
        const OppScreenEntry& root = e.GetRootEntry();
        Queue("perform oa-make-" + root.stem, 11);
        Queue("call oa-call-cobdll oa-entry-creategroup", 11);
        Queue("using " + handle + ",", 13);
        Queue(root.GetHandleName(), 13);
        EmitGroupMembers(e, handle, 11);
    } else {
        Queue("call oa-call-cobdll oa-entry-createscreen", 11);
        Queue("using " + handle, 13);
        Queue("set oa-param-screen to " + handle, 11);
        Queue("move 1 to oa-param-line", 11);
        Queue("move 1 to oa-param-col", 11);
        Queue("move 1 to oa-param-lines", 11);
        EmitElements(e, 11);
    }
    Queue("end-if", 9);
    Queue(".", 13);
    Queue("", 9);
}

void OppAdisProcessor::EmitNullHandles(const OppScreenEntry& e) {
    if (!e.name.empty()) Queue("set " + e.GetHandleName() + " to null", 7);
    if (e.value) Queue("set " + e.value->GetHandleName() + " to null", 11);
    for (const OppScreenEntry* child : e.children)
        if (child->name.empty()) EmitNullHandles(*child);
}

void OppAdisProcessor::MapToEntry(OppLineList& out, std::size_t first, const OppScreenEntry& e) {
    for (std::size_t i = first; i < out.size(); ++i) out[i].SetExtraWord(e.itemExtra);
}

void OppAdisProcessor::EmitSetValues(OppLineList& out, const OppScreenEntry& e, int a) {
    const std::size_t first = out.size();
    if (e.value && !e.value->source.empty())
        for (const std::string& text : SetValueTexts(e, e.value->source)) AddMadeLines(out, text, a);
    if (HoldsData(e) && (!e.value->source.empty() || !e.value->literal.empty()))
        AddMadeLines(out,
                     "move " + (e.value->source.empty() ? e.value->StoredValue() : e.value->source) + " to " +
                         DataReference(e),
                     a);
    MapToEntry(out, first, e);
    for (const OppScreenEntry* child : e.children) EmitSetValues(out, *child, a);
}

void OppAdisProcessor::EmitGetValues(OppLineList& out, const OppScreenEntry& e, int a) {
    const std::size_t first = out.size();
    if (e.value && e.value->HasTarget()) {
        // A refused number is traced; either way the field shows the item's
        // number as its picture shows it (zeros, editing, sign), as the
        // terminal's field does after its ACCEPT.
        const bool number = TakesNumber(e);
        std::vector<std::string> refused, read, shown;
        if (number) {
            refused.push_back("call 'CobGuiNotNumber' using oa-param-screen, " + e.value->GetHandleName());
            shown = SetValueTexts(e, e.value->target);
            read = EditedNumberTexts(FieldPicture(e));
        }
        AddFetch(out, "oa-param-screen", e.value->GetHandleName(), e.value->target, number,
                 number ? IntegerDigits(FieldPicture(e), DecimalComma()) : 0, refused, a, read, shown);
        if (HoldsData(e)) AddMadeLines(out, "move " + e.value->target + " to " + DataReference(e), a);
    }
    MapToEntry(out, first, e);
    for (const OppScreenEntry* child : e.children) EmitGetValues(out, *child, a);
}

void OppAdisProcessor::EmitElements(const OppScreenEntry& e, int a) {
    const std::size_t first = Output().size();
    if (e.value || ErasesToScreenEnd(e) || BlanksLine(e)) EmitElement(e, a);
    MapToEntry(Output(), first, e);
    for (const OppScreenEntry* child : e.children) EmitElements(*child, a);
}

// Every text, button and field of the group: displaying it writes them all,
// accepting it takes input in its fields.
void OppAdisProcessor::EmitGroupMembers(const OppScreenEntry& e, const std::string& group, int a) {
    // Every item below the group joins it, named ones and those of sub-groups too.
    if (e.value || ErasesToScreenEnd(e) || BlanksLine(e)) {
        std::vector<std::string> members;
        if (ErasesToScreenEnd(e)) members.push_back(EraseHandleName(e));
        if (BlanksLine(e)) members.push_back(BlankHandleName(e));
        if (e.value) members.push_back(e.value->GetHandleName());
        for (const std::string& member : members) {
            Queue("call oa-call-cobdll oa-entry-grpaddtextedit", a);
            Queue("using " + group + ",", a + 2);
            Queue(member, a + 2);
        }
    }
    for (const OppScreenEntry* child : e.children) EmitGroupMembers(*child, group, a);
}

void OppAdisProcessor::EmitElement(const OppScreenEntry& e, int a) {
    const OppScreenAttributes& at = e.attributes;
    if (!at.lineValue.empty()) Queue(MakePositionStatement(at.lineValue, at.lineOperator, "oa-param-line"), a);
    if (!at.linesValue.empty()) Queue(MakePositionStatement(at.linesValue, at.linesOperator, "oa-param-lines"), a);
    if (!at.columnValue.empty()) Queue(MakePositionStatement(at.columnValue, at.columnOperator, "oa-param-col"), a);
    // COLUMN PLUS n counts from the column after the item before.
    if (!at.columnValue.empty() && at.columnOperator == "+") Queue("subtract 1 from oa-param-col", a);
    // The erases come before the item is written, in the entry's colours:
    // to the end of the screen, then its whole line or the line from the
    // item's column on.
    if (ErasesToScreenEnd(e)) {
        for (const std::string& text : at.GroundStatements()) Queue(text, a);
        Queue("call 'CobGuiEraseEos' using " + EraseHandleName(e) + ",", a);
        Queue("oa-param-screen, oa-param-line, oa-param-col", a + 2);
    }
    if (BlanksLine(e)) {
        const bool whole = at.blankLine.value_or(false);
        if (whole) {
            Queue("move oa-param-col to oa-param-size", a);
            Queue("move 1 to oa-param-col", a);
        }
        for (const std::string& text : at.GroundStatements()) Queue(text, a);
        Queue("call 'CobGuiEraseEol' using " + BlankHandleName(e) + ",", a);
        Queue("oa-param-screen, oa-param-line, oa-param-col", a + 2);
        if (whole) Queue("move oa-param-size to oa-param-col", a);
    }
    if (!e.value) return;
    const OppScreenValue& v = *e.value;
    const std::string handle = v.GetHandleName();
    if (v.HasTarget()) {
        const std::string& field = v.FieldItem();
        const std::string item = Shown(e, field);
        Queue("move length of " + item + " to oa-param-len", a);
        Queue("move length of " + item + " to oa-param-size", a);
        Queue("move " + std::to_string(v.number) + " to oa-param-id", a);
        for (const std::string& text : ShownMove(e, field)) Queue(text, a);
        for (const std::string& text : at.LookStatements()) Queue(text, a);
        Queue("call oa-call-cobdll oa-entry-addtextedit using", a);
        for (const std::string& arg : {handle + ",", std::string("oa-param-screen,"), std::string("oa-param-id,"),
                                       std::string("oa-param-line,"), std::string("oa-param-col,"),
                                       std::string("oa-param-lines,"), std::string("oa-param-size,"), item + ",",
                                       std::string("oa-param-len")})
            Queue(arg, a + 2);
        // SECURE (1), REQUIRED (2), AUTO (4) and FULL (8): the bridge hides
        // the value, keeps the accept until the field is filled, moves on
        // when it is full, or keeps the accept while it is filled in part.
        const int mode = (at.secure.value_or(false) ? 1 : 0) + (at.required.value_or(false) ? 2 : 0) +
                         (at.autoSkip.value_or(false) ? 4 : 0) + (at.full.value_or(false) ? 8 : 0);
        if (mode != 0) {
            Queue("move " + std::to_string(mode) + " to oa-param-id", a);
            Queue("call 'CobGuiFieldMode' using oa-param-screen, " + handle + ", oa-param-id", a);
        }
        if (TakesNumber(e))
            for (const std::string& text : PictureTexts("oa-param-screen", handle, FieldPicture(e))) Queue(text, a);
        Queue("add oa-param-size to oa-param-col", a);
    } else if (v.IsButton()) {
        const std::string length = LengthExpression(v.buttonLabel);
        Queue("move " + length + " to oa-param-len", a);
        Queue("move " + length + " to oa-param-size", a);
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
        const std::string text = v.literal.empty() ? Shown(e, v.source) : v.literal;
        if (v.literal.empty())
            for (const std::string& move : ShownMove(e, v.source)) Queue(move, a);
        Queue("move " + LengthExpression(text) + " to oa-param-len", a);
        for (const std::string& look : at.LookStatements()) Queue(look, a);
        Queue("call oa-call-cobdll oa-entry-addlabel using", a);
        for (const std::string& arg : {handle + ",", std::string("oa-param-screen,"), std::string("oa-param-line,"),
                                       std::string("oa-param-col,"), std::string("oa-param-lines,"), text + ",",
                                       std::string("oa-param-len")})
            Queue(arg, a + 2);
        Queue("add oa-param-len to oa-param-col", a);
    }
}

}  // namespace opp
