// The surface of "ombrels-gui-screen": the page of a window onto which a
// SCREEN SECTION program writes, as onto a terminal. Texts put at a position
// are written into lines of the page, one label per line made with the page,
// and go on at the next line past a line's end, as far as the screen goes;
// fields at a position are kept one per line and column, and one longer than
// the rest of its line goes on at the next lines too. Their changes wait
// for the session thread's next display or accept, so that they reach the
// client together. A screen written or accepted onto the surface puts its
// texts and its fields' values there.
#include "OmbrelsGuiScreen.h"

#include <cstdlib>
#include <optional>
#include <tuple>

namespace ombrels_gui {

// A text at a line and column (application thread): it replaces what it
// covers, fields starting there included, going on at the next line past
// its line's end (but from a place off the page); the line's label.
// A page made without lines takes none: the answer is then null.
Ref OmbrelsGuiScreen::put_text(double line, double column, Field text, std::int32_t length)
{
    const TAt at = PlaceOnPage(line, column);
    const std::string_view shown = Head(text, length);
    const TLook look = TakeLook();
    std::lock_guard lock(FLaterLock);
    if (FLineLabels.empty() && FBuilt.load())
        return Ref();
    MakeLines();
    // A text put off the page is shown at its edge, and cut at that line's end.
    const bool placed = at.first == line && at.second == column;
    const std::size_t written = placed ? Write(at, shown, look) : WriteInLine(at, shown, look);
    HideFields(at, written, false);
    return FLineLabels[static_cast<std::size_t>(at.first - 1)];
}

// An entry field of `size` columns at a line and column (application
// thread), holding the text; what it covers is blanked, on the next lines
// too when it is longer than the rest of its line. A page already made
// takes no new field: the answer is then null.
Ref OmbrelsGuiScreen::put_field(std::int32_t identifier, double line, double column, double size, Field text,
                                std::int32_t length)
{
    const TAt at = PlaceOnPage(line, column);
    // The whole length takes input; the page shows it to the screen's end.
    const std::int32_t columns = FieldColumns(size);
    // A text shorter than the field (an empty one's blanks) fills it out,
    // so that the client takes as many characters as the field holds.
    std::string value(Head(text, length));
    if (AaCharacterCount(value) < static_cast<std::size_t>(columns))
        value.append(static_cast<std::size_t>(columns) - AaCharacterCount(value), ' ');
    const TLook look = TakeLook();
    std::lock_guard lock(FLaterLock);
    const auto found = FFields.find(at);
    if (found == FFields.end() && FBuilt.load())
        return Ref();
    Write(at, std::string(static_cast<std::size_t>(columns), ' '), look);
    HideFields(at, static_cast<std::size_t>(columns), true);
    TPlaced& placed = FFields[at];
    placed.Value = value;
    const std::int32_t before = std::exchange(placed.Columns, columns);
    // A numeric field says so again each time it is put: the place may hold any.
    placed.Picture.clear();
    if (!placed.Field) {
        placed.Field = MakeField(identifier, at.first, at.second, 1,
                                 std::min(columns, kPageColumns - at.second + 1), value);
        FLater.push_back([this, field = placed.Field] {
            cobrt::invoke(FPanel, "add-component", field);
            cobrt::invoke(field, "add-value-change-listener", self(), "on-value-change ");
            cobrt::invoke(field, "add-attribute-change-listener", self(), "on-cursor ");
        });
    } else {
        FLater.push_back([this, field = placed.Field, characters = static_cast<std::int32_t>(value.size()), value] {
            cobrt::invoke(field, "set-width", characters);
            cobrt::invoke(field, "set-max-length", characters);
            cobrt::invoke(field, "set-value", Shown(field, value, TrailingTrimmed));
            cobrt::invoke(field, "set-visible", Flag(1));
        });
    }
    // A field longer than the rest of its line tells the client its whole
    // length, and again when a field of another length takes its place.
    const std::int32_t room = kPageColumns - at.second + 1;
    if (before != columns && (columns > room || before > room))
        FLater.push_back([field = placed.Field, wrap = columns > room ? columns : 0] {
            cobrt::invoke(field, "set-attribute", "wrap", std::to_string(wrap));
        });
    // The field shows its item's look, as the terminal's does; a new one
    // starts plain.
    if (std::exchange(placed.Look, look) != look)
        FLater.push_back([field = placed.Field, text = look.Text()] {
            cobrt::invoke(field, "set-attribute", "look", text);
        });
    placed.Shown = true;
    FLater.push_back([field = placed.Field] { cobrt::invoke(field, "request-focus"); });
    return placed.Field;
}

// A push button at a line and column (application thread), until a text
// covers it. A page already made takes none where it has none: the
// answer is then null.
Ref OmbrelsGuiScreen::put_button(std::int32_t identifier, double line, double column, double size, Field text,
                                 std::int32_t length)
{
    const TAt at = PlaceOnPage(line, column);
    TakeLook();
    std::lock_guard lock(FLaterLock);
    const auto found = FButtons.find(at);
    if (found == FButtons.end() && FBuilt.load())
        return Ref();
    TPlaced& placed = FButtons[at];
    if (!placed.Field) {
        placed.Field = MakeButton(identifier, at.first, at.second, size, Head(text, length));
        FLater.push_back([this, button = placed.Field] { cobrt::invoke(FPanel, "add-component", button); });
    } else if (!placed.Shown) {
        FLater.push_back([button = placed.Field] { cobrt::invoke(button, "set-visible", Flag(1)); });
    }
    placed.Shown = true;
    return placed.Field;
}

// Blanks every line and takes every positioned field away (application
// thread); the screen's own components stay.
void OmbrelsGuiScreen::erase_texts()
{
    const TLook ground = TakeGround();
    std::lock_guard lock(FLaterLock);
    // A page made without lines has none to blank, unless the blanks have a colour.
    if (!FLines.empty() || !ground.Plain())
        Blank({1, 1}, true, ground);
    for (auto* placedOnes : {&FFields, &FButtons})
        for (auto& [at, placed] : *placedOnes)
            Hide(placed);
}

void OmbrelsGuiScreen::erase_from(double line, double column, Flag screenEnd)
{
    const TLook ground = TakeGround();
    const TAt at = PlaceOnPage(line, column);
    std::lock_guard lock(FLaterLock);
    Blank(at, screenEnd == 1, ground);
    HideFields(at, static_cast<std::size_t>(kPageColumns - at.second + 1), false);
    if (screenEnd != 1)
        return;
    for (auto* placedOnes : {&FFields, &FButtons})
        for (auto it = placedOnes->lower_bound({at.first + 1, 1}); it != placedOnes->end(); ++it)
            Hide(it->second);
}

void OmbrelsGuiScreen::Blank(TAt at, bool screenEnd, TLook look)
{
    WriteInLine(at, std::string(static_cast<std::size_t>(kPageColumns - at.second + 1), ' '), look);
    for (std::int32_t next = at.first + 1; screenEnd && next <= kPageLines; ++next) {
        std::string& row = FLines[static_cast<std::size_t>(next - 1)];
        std::vector<TLook>& looks = FLooks[static_cast<std::size_t>(next - 1)];
        if (row.find_first_not_of(' ') != std::string::npos ||
            std::any_of(looks.begin(), looks.end(), [&](const TLook& each) { return each != look; })) {
            row.assign(static_cast<std::size_t>(kPageColumns), ' ');
            looks.assign(static_cast<std::size_t>(kPageColumns), look);
            FDirty.insert(next);
        }
    }
}

// Written onto a window's surface (application thread): the texts and
// the values of the fields as a terminal shows them, each over what it
// covers, and the push buttons; a group writes its own only. Its erases
// blank the surface only when `erases` (a DISPLAY: a terminal's ACCEPT
// erases nothing). False when the surface, already shown, has no room
// for a button.
Flag OmbrelsGuiScreen::write_onto(Ref surface, Flag erases)
{
    if (!FRoot)
        return WriteOnto(surface, nullptr, erases == 1);
    const auto root = cobrt::pin<OmbrelsGuiScreen>(FRoot);
    return root ? root->WriteOnto(surface, &FMembers, erases == 1) : Flag(1);
}

// The fields to accept as entry fields of the surface, which from now on
// give their values; false when the surface, already shown, takes none
// at one of their places.
Flag OmbrelsGuiScreen::accept_onto(Ref surface)
{
    if (!FRoot)
        return AcceptOnto(surface, nullptr);
    const auto root = cobrt::pin<OmbrelsGuiScreen>(FRoot);
    return root ? root->AcceptOnto(surface, &FMembers) : Flag(1);
}

void OmbrelsGuiScreen::last_place(double& line, double& column)
{
    std::pair<double, double> place{0, 0};
    if (!FRoot)
        place = LastPlace(nullptr);
    else if (const auto root = cobrt::pin<OmbrelsGuiScreen>(FRoot))
        place = root->LastPlace(&FMembers);
    std::tie(line, column) = place;
}

std::pair<double, double> OmbrelsGuiScreen::LastPlace(const std::set<std::uint32_t>* members)
{
    std::lock_guard lock(FModelLock);
    for (auto it = FElements.rbegin(); it != FElements.rend(); ++it)
        if (Member(members, *it))
            return AfterText(it->Line, it->Column,
                             it->Kind == EKind::Text ? double(AaCharacterCount(it->Text)) : double(it->Size));
    return {0, 0};
}

// The lines of another screen, for a page made in its place.
void OmbrelsGuiScreen::take_texts(Ref other)
{
    const auto from = cobrt::pin<OmbrelsGuiScreen>(other);
    if (!from)
        return;
    std::vector<std::string> lines;
    std::vector<std::vector<TLook>> looks;
    {
        std::lock_guard theirs(from->FLaterLock);
        lines = from->FLines;
        looks = from->FLooks;
    }
    std::lock_guard lock(FLaterLock);
    FLines = std::move(lines);
    FLooks = std::move(looks);
    MakeLines();
    // The looks reach the new lines with their texts.
    for (std::size_t i = 0; i < FLooks.size(); ++i)
        if (!Runs(i).empty())
            FDirty.insert(static_cast<std::int32_t>(i + 1));
}

// A group's fields are its screen's.
void OmbrelsGuiScreen::ChangeField(Ref component, const std::function<void(TElement&)>& change)
{
    if (FRoot) {
        if (const auto root = cobrt::pin<OmbrelsGuiScreen>(FRoot))
            root->ChangeField(component, change);
        return;
    }
    std::lock_guard lock(FModelLock);
    for (TElement& element : FElements)
        if (element.Component == component.id)
            change(element);
}

void OmbrelsGuiScreen::set_field_mode(Ref component, Flag secure, Flag required)
{
    ChangeField(component, [&](TElement& element) {
        element.Secure = secure == 1;
        element.Required = required == 1;
    });
}

void OmbrelsGuiScreen::set_entry_mode(double line, double column, Flag secure, Flag required)
{
    const TAt at = PlaceOnPage(line, column);
    std::lock_guard lock(FLaterLock);
    const auto found = FFields.find(at);
    if (found == FFields.end())
        return;
    TPlaced& placed = found->second;
    placed.Required = required == 1;
    if (std::exchange(placed.Secure, secure == 1) != placed.Secure)
        FLater.push_back([field = placed.Field, secure] { cobrt::invoke(field, "set-password-mode", secure); });
}

void OmbrelsGuiScreen::set_field_auto(Ref component)
{
    ChangeField(component, [](TElement& element) { element.Auto = true; });
}

// The client moves on by itself from a full field that says so.
void OmbrelsGuiScreen::set_entry_auto(double line, double column, Flag autoSkip)
{
    const TAt at = PlaceOnPage(line, column);
    std::lock_guard lock(FLaterLock);
    const auto found = FFields.find(at);
    if (found == FFields.end())
        return;
    TPlaced& placed = found->second;
    if (std::exchange(placed.Auto, autoSkip == 1) != placed.Auto)
        FLater.push_back([field = placed.Field, autoSkip] {
            cobrt::invoke(field, "set-attribute", "auto", autoSkip == 1 ? "1" : "0");
        });
}

std::string OmbrelsGuiScreen::ClientValue(Ref field, std::int32_t columns)
{
    // A line's worth at least: what a client sends past a short field's end
    // is read as far as that, to be named in the trace.
    std::string area((static_cast<std::size_t>(std::max(columns, kPageColumns)) + 1) * kLongestCharacter, '\0');
    const Field value(area.data(), area.size());
    cobrt::invoke(field, "get-value-with-size", static_cast<std::int32_t>(area.size()), value);
    return std::string(value.z());
}

void OmbrelsGuiScreen::on_cursor(Ref event)
{
    cobrt::PicX<100> name, value;
    cobrt::invoke(event, "get-attribute-name", name.field());
    // The texts end at their NUL, else at their blanks.
    if (TrailingTrimmed(std::string(name.field().z())) != "cursor")
        return;
    cobrt::invoke(event, "get-new-value", value.field());
    const Ref field = cobrt::invoke(event, "get-source-component").ref();
    // The caret's offset (a count follows it); it stands on one of the
    // field's columns, as a terminal's cursor after the last one typed
    // stays on the last.
    const long offset = std::strtol(std::string(value.field().z()).c_str(), nullptr, 10);
    std::lock_guard lock(FLaterLock);
    for (const auto& [at, placed] : FFields)
        if (placed.Field == field && placed.Shown) {
            // Past a line's end the field goes on at the next line.
            const long cell = at.second - 1 + std::clamp<long>(offset, 0, std::max(placed.Columns - 1, 0));
            FCursor = {at.first + static_cast<std::int32_t>(cell / kPageColumns),
                       static_cast<std::int32_t>(cell % kPageColumns) + 1};
        }
}

void OmbrelsGuiScreen::focus_at(double line, double column)
{
    std::lock_guard lock(FLaterLock);
    if (const TPlaced* placed = FieldAt(static_cast<std::int32_t>(line), static_cast<std::int32_t>(column)))
        // After the focus each field put asked for: this one is the last.
        FLater.push_back([field = placed->Field] { cobrt::invoke(field, "request-focus"); });
}

OmbrelsGuiScreen::TPlaced* OmbrelsGuiScreen::FieldAt(std::int32_t line, std::int32_t column)
{
    const auto cell = [](std::int64_t l, std::int64_t c) { return (l - 1) * kPageColumns + c - 1; };
    for (auto& [at, placed] : FFields) {
        const std::int64_t offset = cell(line, column) - cell(at.first, at.second);
        if (placed.Shown && offset >= 0 && offset < placed.Columns)
            return &placed;
    }
    return nullptr;
}

void OmbrelsGuiScreen::take_cursor(double& line, double& column)
{
    std::lock_guard lock(FLaterLock);
    const TAt cursor = std::exchange(FCursor, TAt{0, 0});
    line = cursor.first;
    column = cursor.second;
}

void OmbrelsGuiScreen::set_field_full(Ref component)
{
    ChangeField(component, [](TElement& element) { element.Full = true; });
}

void OmbrelsGuiScreen::set_entry_full(double line, double column, Flag full)
{
    const TAt at = PlaceOnPage(line, column);
    std::lock_guard lock(FLaterLock);
    if (const auto found = FFields.find(at); found != FFields.end())
        found->second.Full = full == 1;
}

Flag OmbrelsGuiScreen::holds_unfinished_entry()
{
    struct TChecked {
        Ref Field;
        bool Required, Full;
        std::size_t Columns;
    };
    std::vector<TChecked> checked;
    {
        std::lock_guard lock(FLaterLock);
        for (const auto& [at, placed] : FFields)
            if (placed.Shown && (placed.Required || placed.Full))
                checked.push_back({placed.Field, placed.Required, placed.Full,
                                   static_cast<std::size_t>(std::max(placed.Columns, 1))});
    }
    for (const TChecked& field : checked) {
        const std::string value = ClientValue(field.Field, static_cast<std::int32_t>(field.Columns));
        const bool empty = TrailingTrimmed(value).empty();
        if (field.Required && empty)
            return Flag(1);
        // Full: a blank in the first or the last column is not, as the
        // run time reads it; blanks between are.
        const std::size_t columns = AaCharacterCount(value);
        if (field.Full && !empty && (value[0] == ' ' || columns < field.Columns || value.back() == ' '))
            return Flag(1);
    }
    return Flag(0);
}

void OmbrelsGuiScreen::set_field_picture(Ref component, Field picture, Flag decimalComma)
{
    ChangeField(component, [&](TElement& element) {
        element.Picture = picture.bytes();
        element.DecimalComma = decimalComma == 1;
    });
}

void OmbrelsGuiScreen::set_entry_picture(Ref field, Field picture, Flag decimalComma)
{
    std::lock_guard lock(FLaterLock);
    for (auto& [at, placed] : FFields)
        if (placed.Field == field) {
            placed.Picture = picture.bytes();
            placed.DecimalComma = decimalComma == 1;
        }
}

Flag OmbrelsGuiScreen::refuses_entry()
{
    struct TNumeric {
        TAt At;
        TPlaced Placed;
    };
    std::vector<TNumeric> numeric;
    {
        std::lock_guard lock(FLaterLock);
        for (const auto& [at, placed] : FFields)
            if (placed.Shown && !placed.Picture.empty())
                numeric.push_back({at, placed});
    }
    for (const auto& [at, placed] : numeric) {
        const std::string typed = ClientValue(placed.Field, placed.Columns);
        const std::string_view program = TrailingTrimmed(placed.Value);
        // The item's own value, as it was shown, is always taken.
        const std::string own = AaShownText(program);
        if (TrailingTrimmed(typed) == TrailingTrimmed(own))
            continue;
        const TAaEntryReading reading = AaReadEntry(placed.Picture, placed.DecimalComma, typed);
        if (reading.Result == EAaEntry::Number)
            continue;
        const std::string shown = placed.Secure ? std::string("(secure)") : "\"" + typed + "\"";
        if (reading.Result == EAaEntry::Signed)
            OaDebugMsgFmt("The entry of the field at line %d column %d has a sign; its picture %s has none: %s; the "
                          "field shows the item's value again",
                          at.first, at.second, placed.Picture.c_str(), shown.c_str());
        else if (reading.Result == EAaEntry::Point)
            OaDebugMsgFmt("The entry of the field at line %d column %d has a decimal point; its picture %s has none: "
                          "%s; the field shows the item's value again",
                          at.first, at.second, placed.Picture.c_str(), shown.c_str());
        else if (reading.Result == EAaEntry::TooLong)
            OaDebugMsgFmt("The entry of the field at line %d column %d is too long for its picture %s: %s; the field "
                          "shows the item's value again",
                          at.first, at.second, placed.Picture.c_str(), shown.c_str());
        else
            OaDebugMsgFmt("The entry of the field at line %d column %d is not a number: %s; the field shows the "
                          "item's value again",
                          at.first, at.second, shown.c_str());
        cobrt::invoke(placed.Field, "set-value", Shown(placed.Field, placed.Value, TrailingTrimmed));
        cobrt::invoke(placed.Field, "request-focus");
        return Flag(1);
    }
    return Flag(0);
}

std::string OmbrelsGuiScreen::AsTaken(Ref field, std::string text)
{
    std::string picture;
    bool comma = false;
    {
        std::lock_guard lock(FLaterLock);
        for (const auto& [at, placed] : FFields)
            if (placed.Field == field) {
                picture = placed.Picture;
                comma = placed.DecimalComma;
            }
    }
    if (picture.empty())
        return text;
    TAaEntryReading reading = AaReadEntry(picture, comma, text);
    return reading.Result == EAaEntry::Number ? std::move(reading.Text) : text;
}

void OmbrelsGuiScreen::trace_not_number(Ref component)
{
    if (FRoot) {
        cobrt::invoke(FRoot, "trace-not-number", component);
        return;
    }
    std::lock_guard lock(FModelLock);
    for (const TElement& element : FElements)
        if (element.Component == component.id) {
            const std::string text(TrailingTrimmed(element.Text));
            OaDebugMsgFmt("The entry of the field at line %g column %g is not a number: %s; the item keeps its value",
                          element.Line, element.Column,
                          element.Secure ? "(secure)" : ("\"" + text + "\"").c_str());
        }
}

// A field's value as the terminal shows it: its columns, blank-padded; a
// secure field's asterisks.
std::string OmbrelsGuiScreen::FieldText(const TElement& element)
{
    if (element.Secure)
        return std::string(static_cast<std::size_t>(element.Size), '*');
    std::string text = element.Text.substr(0, ColumnBytes(element.Text, static_cast<std::size_t>(element.Size)));
    const std::size_t columns = AaCharacterCount(text);
    if (columns < static_cast<std::size_t>(element.Size))
        text.append(static_cast<std::size_t>(element.Size) - columns, ' ');
    return text;
}

bool OmbrelsGuiScreen::Member(const std::set<std::uint32_t>* members, const TElement& element)
{
    return !members || members->count(element.Component) > 0;
}

// False when a button finds no room on the surface.
Flag OmbrelsGuiScreen::WriteOnto(Ref surface, const std::set<std::uint32_t>* members, bool erases)
{
    std::vector<TElement> elements;
    {
        std::lock_guard lock(FModelLock);
        elements = FElements;
    }
    for (const TElement& element : elements) {
        if (!Member(members, element))
            continue;
        if (element.Kind == EKind::Erase) {
            gNextLook = element.Look;
            if (erases)
                cobrt::invoke(surface, "erase-from", element.Line, element.Column, Flag(element.ScreenEnd));
            TakeLook();
            continue;
        }
        std::string text = element.Kind == EKind::Field ? FieldText(element) : element.Text;
        const Field area(text.data(), text.size());
        const auto length = static_cast<std::int32_t>(text.size());
        // A field gets its place on the surface while that is not shown
        // yet, so that accepting it needs no new page; its value
        // covers it until then.
        if (element.Kind == EKind::Field) {
            gNextLook = element.Look;
            cobrt::invoke(surface, "put-field", std::int32_t{0}, element.Line, element.Column,
                          double(element.Size), area, length);
        }
        gNextLook = element.Look;
        if (element.Kind != EKind::Button)
            cobrt::invoke(surface, "put-text", element.Line, element.Column, area, length);
        else if (!cobrt::invoke(surface, "put-button", element.Identifier, element.Line, element.Column,
                                double(element.Size), area, length)
                      .ref())
            return Flag(0);
    }
    return Flag(1);
}

Flag OmbrelsGuiScreen::AcceptOnto(Ref surface, const std::set<std::uint32_t>* members)
{
    std::vector<TElement> elements;
    {
        std::lock_guard lock(FModelLock);
        elements = FElements;
        FAccepted.clear();
    }
    // Last to first by their places: each field placed takes the focus,
    // which the first keeps, as a terminal's cursor starts there.
    std::stable_sort(elements.begin(), elements.end(), [](const TElement& a, const TElement& b) {
        return std::make_pair(a.Line, a.Column) < std::make_pair(b.Line, b.Column);
    });
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        const TElement& element = *it;
        if (element.Kind != EKind::Field || !Member(members, element))
            continue;
        std::string text = FieldText(element);
        gNextLook = element.Look;
        const Ref field = cobrt::invoke(surface, "put-field", std::int32_t{0}, element.Line, element.Column,
                                        double(element.Size), Field(text.data(), text.size()),
                                        static_cast<std::int32_t>(text.size()))
                              .ref();
        if (!field)
            return Flag(0);
        cobrt::invoke(surface, "set-entry-mode", element.Line, element.Column, Flag(element.Secure),
                      Flag(element.Required));
        cobrt::invoke(surface, "set-entry-auto", element.Line, element.Column, Flag(element.Auto));
        cobrt::invoke(surface, "set-entry-full", element.Line, element.Column, Flag(element.Full));
        if (!element.Picture.empty())
            cobrt::invoke(surface, "set-entry-picture", field,
                          Field(const_cast<char*>(element.Picture.data()), element.Picture.size()),
                          Flag(element.DecimalComma));
        std::lock_guard lock(FModelLock);
        FAccepted[element.Component] = {surface, field, element.Line, element.Column, element.Component};
    }
    return Flag(1);
}

// The value of a field accepted on the surface; afterwards its text
// stays in the field's place, as on a terminal.
bool OmbrelsGuiScreen::GetAccepted(Ref component, Field buffer, std::int32_t length)
{
    TAcceptedAt accepted;
    std::string hidden, program;
    std::int32_t columns = 0;
    {
        std::lock_guard lock(FModelLock);
        const auto found = FAccepted.find(component.id);
        if (found == FAccepted.end())
            return false;
        accepted = found->second;
        for (const TElement& element : FElements)
            if (element.Component == component.id) {
                columns = element.Size;
                if (element.Secure) {
                    hidden = FieldText(element);
                    program = element.Text;
                }
            }
    }
    // The whole field, whatever the item that reads it takes of it: its
    // text stays as it was typed, as on a terminal.
    std::string whole(std::max<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                                            static_cast<std::size_t>(columns) * kLongestCharacter),
                      ' ');
    cobrt::invoke(accepted.Surface, "get-value", accepted.Entry, Field(whole.data(), whole.size()),
                  static_cast<std::int32_t>(whole.size()));
    // A secure field left as it was shown keeps the program's value.
    if (!hidden.empty() && TrailingTrimmed(whole) == hidden)
        whole = program;
    const Field out(buffer.data(), std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(length)));
    out.set_padded(AaCharacterCut(whole, out.size()));
    PutFieldText(SetModel(component, whole));
    return true;
}

// The program's text for a component; the place on a surface where it
// was accepted last, if it was, which then shows the text.
OmbrelsGuiScreen::TAcceptedAt OmbrelsGuiScreen::SetModel(Ref component, std::string_view text)
{
    std::lock_guard lock(FModelLock);
    for (TElement& element : FElements)
        if (element.Component == component.id)
            element.Text = text;
    const auto accepted = FAccepted.find(component.id);
    if (accepted == FAccepted.end())
        return {};
    TAcceptedAt place = accepted->second;
    place.Component = component.id;
    return place;
}

// A field's text, where it was accepted: a terminal leaves it there.
void OmbrelsGuiScreen::PutFieldText(const TAcceptedAt& place)
{
    std::string text;
    TLook look;
    {
        std::lock_guard lock(FModelLock);
        for (const TElement& element : FElements)
            if (element.Component == place.Component) {
                text = FieldText(element);
                look = element.Look;
            }
    }
    gNextLook = look;
    cobrt::invoke(place.Surface, "put-text", place.Line, place.Column, Field(text.data(), text.size()),
                  static_cast<std::int32_t>(text.size()));
}

OmbrelsGuiScreen::TAt OmbrelsGuiScreen::PlaceOnPage(double line, double column)
{
    const TAt at{OnPage(line, kPageLines), OnPage(column, kPageColumns)};
    if ((at.first != line || at.second != column) && !gOffPageLogged.exchange(true))
        OaDebugMsgFmt("Position line %g column %g is off the page of %d lines and %d columns: shown at line %d "
                      "column %d",
                      line, column, kPageLines, kPageColumns, at.first, at.second);
    return at;
}

// Writes the text into its line as far as the line goes; the count of
// columns written. A column holds one character of the program's
// encoding, whatever its bytes. Under the lock.
std::size_t OmbrelsGuiScreen::Write(TAt at, std::string_view text, TLook look)
{
    std::size_t written = 0;
    for (; at.first <= kPageLines && !text.empty(); at = {at.first + 1, 1}) {
        const std::size_t n = WriteInLine(at, text, look);
        written += n;
        text.remove_prefix(ColumnBytes(text, n));
    }
    return written;
}

std::size_t OmbrelsGuiScreen::WriteInLine(TAt at, std::string_view text, TLook look)
{
    if (FLines.empty())
        FLines.assign(static_cast<std::size_t>(kPageLines), std::string(static_cast<std::size_t>(kPageColumns), ' '));
    if (FLooks.size() != FLines.size())
        FLooks.assign(FLines.size(), std::vector<TLook>(static_cast<std::size_t>(kPageColumns)));
    std::string& row = FLines[static_cast<std::size_t>(at.first - 1)];
    const std::size_t from = ColumnBytes(row, static_cast<std::size_t>(at.second - 1));
    const std::size_t n = std::min(AaCharacterCount(text), static_cast<std::size_t>(kPageColumns - at.second + 1));
    text = text.substr(0, ColumnBytes(text, n));
    row.replace(from, ColumnBytes(std::string_view(row).substr(from), n), text);
    std::vector<TLook>& looks = FLooks[static_cast<std::size_t>(at.first - 1)];
    std::fill_n(looks.begin() + (at.second - 1), n, look);
    FDirty.insert(at.first);
    return n;
}

std::string OmbrelsGuiScreen::Runs(std::size_t line) const
{
    std::string runs;
    if (line >= FLooks.size())
        return runs;
    const std::vector<TLook>& looks = FLooks[line];
    for (std::size_t from = 0; from < looks.size();) {
        std::size_t to = from + 1;
        while (to < looks.size() && looks[to] == looks[from])
            ++to;
        if (!looks[from].Plain()) {
            if (!runs.empty())
                runs += ';';
            runs += std::to_string(from) + ',' + std::to_string(to - from) + ',' + looks[from].Text();
        }
        from = to;
    }
    return runs;
}

// The bytes of the text's first `columns` characters.
std::size_t OmbrelsGuiScreen::ColumnBytes(std::string_view text, std::size_t columns)
{
    std::size_t bytes = 0;
    for (std::size_t column = 0; column < columns && bytes < text.size(); ++column) {
        std::size_t next = bytes + 1;
        while (next < text.size() && AaCharacterCut(text, next).size() == bytes)
            ++next;
        bytes = next;
    }
    return bytes;
}

// The fields that start within `columns` columns from `at` go (but the
// one at `at` when `keepAt`). Under the lock.
void OmbrelsGuiScreen::HideFields(TAt at, std::size_t columns, bool keepAt)
{
    columns = std::max<std::size_t>(columns, 1);
    for (TAt from = at; from.first <= kPageLines && columns > 0; from = {from.first + 1, 1}) {
        const std::size_t inLine = std::min<std::size_t>(columns, static_cast<std::size_t>(kPageColumns - from.second + 1));
        const auto end = static_cast<std::int32_t>(from.second + inLine);
        for (auto* placedOnes : {&FFields, &FButtons})
            for (auto it = placedOnes->lower_bound(from);
                 it != placedOnes->end() && it->first.first == from.first && it->first.second < end; ++it)
                if (!(keepAt && it->first == at && placedOnes == &FFields))
                    Hide(it->second);
        columns -= inLine;
    }
}

void OmbrelsGuiScreen::Hide(TPlaced& placed)
{
    if (std::exchange(placed.Shown, false))
        FLater.push_back([field = placed.Field] { cobrt::invoke(field, "set-visible", Flag(0)); });
}

// The line labels, once, with the texts the lines hold; they join the
// panel before the page is made. Under the lock.
void OmbrelsGuiScreen::MakeLines()
{
    if (!FLineLabels.empty())
        return;
    if (FLines.empty())
        FLines.assign(static_cast<std::size_t>(kPageLines), std::string(static_cast<std::size_t>(kPageColumns), ' '));
    if (FLooks.size() != FLines.size())
        FLooks.assign(FLines.size(), std::vector<TLook>(static_cast<std::size_t>(kPageColumns)));
    for (std::int32_t line = 1; line <= kPageLines; ++line) {
        const Ref label = MakeLabel(line, 1, kLinePixels, kPanelWidth, FLines[static_cast<std::size_t>(line - 1)]);
        FLater.push_back([this, label] { cobrt::invoke(FPanel, "add-component", label); });
        FLineLabels.push_back(label);
    }
}

// On the session thread, before the page is made or shown again: the
// lines written, then the components' work in the order the program
// asked.
void OmbrelsGuiScreen::ApplyLater()
{
    std::vector<std::function<void()>> work;
    struct TLineText {
        Ref Label;
        std::string Text;
        std::optional<std::string> Runs; // given when the line has looks or had them
    };
    std::vector<TLineText> lines;
    {
        std::lock_guard lock(FLaterLock);
        if (!FPage && (gPositioned.load() || !FLines.empty()))
            MakeLines();
        work.swap(FLater);
        if (!FLineLabels.empty())
            for (const std::int32_t line : FDirty) {
                const auto index = static_cast<std::size_t>(line - 1);
                TLineText& shown = lines.emplace_back();
                shown.Label = FLineLabels[index];
                shown.Text = AaShownText(TrailingTrimmed(FLines[index]));
                std::string runs = Runs(index);
                if (!runs.empty())
                    FWithRuns.insert(line);
                else if (FWithRuns.erase(line) == 0)
                    continue;
                shown.Runs = std::move(runs);
            }
        FDirty.clear();
    }
    // The runs after the text: the client draws them over the text it has.
    for (const TLineText& line : lines) {
        cobrt::invoke(line.Label, "set-value", line.Text);
        if (line.Runs)
            cobrt::invoke(line.Label, "set-attribute", "runs", *line.Runs);
    }
    for (const auto& step : work)
        step();
}

} // namespace ombrels_gui
