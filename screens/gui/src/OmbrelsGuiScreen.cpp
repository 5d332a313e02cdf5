// "ombrels-gui-screen": one screen of a GUI-syntax program. Its labels, push
// buttons and entry fields sit on one anchoring panel at pixel positions made
// from the program's lines and columns, all in one font; the screen shows as
// a page of its window's binder panel. Clicks and value changes go to the
// bridge application, which decides when an accept ends; values are read and
// written on the session thread, which owns the components. Texts a program
// puts at a position are written into lines of the page, one label per line
// made with the page; fields at a position are kept one per line and column.
// Their changes wait for the session thread's next display or accept, so
// that they reach the client together.
#include "adis/AaTextMap.h"
#include "adis/AdisApi.h"

#include <cobol/foundation/OmbBase.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gPlacement("ombrels-layout-placement");
OmbClassRef gAnchoringPanel("ombrels-anchoring-panel");
OmbClassRef gFont("ombrels-font");
OmbClassRef gTextLabel("ombrels-text-label");
OmbClassRef gButton("ombrels-button");
OmbClassRef gTextField("ombrels-text-field");
OmbClassRef gOwdHandler("ombrels-owd-handler");
OmbClassRef gPageWindow("ombrels-gui-window");
OmbClassRef gCallback("callback");

constexpr std::int32_t kColumnPixels = 8;
constexpr std::int32_t kLinePixels = 14;
constexpr std::int32_t kLabelWidth = 200;
constexpr std::int32_t kButtonHeight = 14;
constexpr std::int32_t kPanelWidth = 640;
constexpr std::int32_t kPanelHeight = 480;
// The file name of a window definition: 99 characters and a NUL.
constexpr std::size_t kNameArea = 100;
// A UTF-8 character's bytes after its first, and a NUL.
constexpr std::int32_t kLongestCharacter = 4;
// The page in lines and columns, as a terminal's, for positioned texts and
// fields.
constexpr std::int32_t kPageColumns = kPanelWidth / kColumnPixels;
constexpr std::int32_t kPageLines = 25;
// A position off the page is logged once per program.
std::atomic<bool> gOffPageLogged{false};
// Set when the program says it writes at positions: every page it shows
// from then on gets its lines.
std::atomic<bool> gPositioned{false};

// A line or column of the program, whole and within 1..last.
std::int32_t OnPage(double value, std::int32_t last)
{
    if (std::isnan(value) || value < 1)
        return 1;
    return value > last ? last : static_cast<std::int32_t>(value);
}

// A product of the program's units truncated toward zero, as COMPUTE without
// ROUNDED does; out of range the nearest 32-bit value, NaN 0.
std::int32_t Pixels(double pixels)
{
    if (std::isnan(pixels))
        return 0;
    return static_cast<std::int32_t>(std::clamp(pixels, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

// The first `length` bytes of the field, never past it; none for a negative length.
std::string_view Head(Field text, std::int32_t length)
{
    return text.bytes().substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, text.size())));
}

// Without its trailing blanks: an item's padding is not part of its text.
std::string_view TrailingTrimmed(std::string_view text)
{
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The count of leading blanks of a text that has more than blanks.
std::size_t LeadingBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? 0 : first;
}

class OmbrelsGuiScreen final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-gui-screen";

    static Ref create(Ref cls, Ref owner) { return OmbBase::create_instance(cls, owner); }

    // The file name ends at its NUL, within 100 bytes.
    static Ref create_owd(Ref cls, Ref owner, Field name)
    {
        const Ref screen = cobrt::invoke(cls, "new").ref();
        const Field upToArea(name.data(), std::min<std::size_t>(name.size(), kNameArea));
        cobrt::invoke(screen, "initialize-owd", owner, upToArea);
        return screen;
    }

    // A text of `length` bytes into the target, blanks trimmed and NUL-ended,
    // cut to what the target holds.
    static void space_to_z_string(Ref, Field target, std::int32_t capacity, Field source, std::int32_t length)
    {
        const std::string_view text = TrailingTrimmed(Head(source, length));
        const std::string_view trimmed = text.substr(LeadingBlanks(text));
        const std::size_t room = std::min<std::size_t>(target.size(), static_cast<std::size_t>(std::max(capacity, 1)));
        if (room > 0)
            OmbWriteZ(trimmed.substr(0, room - 1), Field(target.data(), room));
    }

    void initialize(Ref owner)
    {
        FOwner = owner;
        const Ref placement = cobrt::invoke(gPlacement.get(), "create", 0, 0, 1, 1).ref();
        FPanel = cobrt::invoke(gAnchoringPanel.get(), "create", placement, Ref(), kPanelWidth, kPanelHeight).ref();
        FFont = cobrt::invoke(gFont.get(), "create", "Courier New", "P", std::int32_t{14}).ref();
        cobrt::invoke(placement, "finalize");
    }

    void initialize_owd(Ref owner, Field name)
    {
        cobrt::invoke(self(), "initialize", owner);
        FDefinitions = cobrt::invoke(gOwdHandler.get(), "create", name.z()).ref().id;
    }

    // Only the definition handler is released: the panel, the components and
    // the page stay where the client shows them.
    Ref finalize() override
    {
        if (const Ref handler(FDefinitions.exchange(0)); handler)
            cobrt::invoke(handler, "finalize");
        return Ref();
    }

    Ref add_label(double line, double column, double lines, Field text, std::int32_t length)
    {
        const Ref label = MakeLabel(line, column, lines * kLinePixels, kLabelWidth, Head(text, length));
        cobrt::invoke(FPanel, "add-component", label);
        Remember(label, EKind::Text, line, column, 0, Head(text, length));
        return label;
    }

    // The size counts columns, as every other position does.
    Ref add_button(std::int32_t identifier, double line, double column, double size, Field text, std::int32_t length)
    {
        const Ref button = MakeButton(identifier, line, column, size, Head(text, length));
        cobrt::invoke(FPanel, "add-component", button);
        Remember(button, EKind::Button, line, column, Pixels(size), Head(text, length), identifier);
        return button;
    }

    Ref add_textedit(std::int32_t identifier, double line, double column, double lines, double size, Field text,
                     std::int32_t length)
    {
        const Ref field = MakeField(identifier, line, column, lines, size, Head(text, length));
        cobrt::invoke(FPanel, "add-component", field);
        cobrt::invoke(field, "add-value-change-listener", self(), "on-value-change ");
        Remember(field, EKind::Field, line, column, OnPage(size, kPageColumns), Head(text, length));
        return field;
    }

    // A text at a line and column (application thread): it replaces what it
    // covers of the line, fields starting there included; the line's label.
    // A page made without lines takes none: the answer is then null.
    Ref put_text(double line, double column, Field text, std::int32_t length)
    {
        const TAt at = PlaceOnPage(line, column);
        const std::string_view shown = Head(text, length);
        std::lock_guard lock(FLaterLock);
        if (FLineLabels.empty() && FBuilt.load())
            return Ref();
        MakeLines();
        const std::size_t written = Write(at, shown);
        HideFields(at, written, false);
        return FLineLabels[static_cast<std::size_t>(at.first - 1)];
    }

    // An entry field of `size` columns at a line and column (application
    // thread), holding the text; what it covers of the line is blanked. A
    // page already made takes no new field: the answer is then null.
    Ref put_field(std::int32_t identifier, double line, double column, double size, Field text, std::int32_t length)
    {
        const TAt at = PlaceOnPage(line, column);
        const std::int32_t columns = std::min(OnPage(size, kPageColumns), kPageColumns - at.second + 1);
        const std::string_view value = Head(text, length);
        std::lock_guard lock(FLaterLock);
        const auto found = FFields.find(at);
        if (found == FFields.end() && FBuilt.load())
            return Ref();
        Write(at, std::string(static_cast<std::size_t>(columns), ' '));
        HideFields(at, static_cast<std::size_t>(columns), true);
        TPlaced& placed = FFields[at];
        if (!placed.Field) {
            placed.Field = MakeField(identifier, at.first, at.second, 1, columns, value);
            FLater.push_back([this, field = placed.Field] {
                cobrt::invoke(FPanel, "add-component", field);
                cobrt::invoke(field, "add-value-change-listener", self(), "on-value-change ");
            });
        } else {
            FLater.push_back([this, field = placed.Field, characters = static_cast<std::int32_t>(value.size()),
                              value = std::string(value)] {
                cobrt::invoke(field, "set-width", characters);
                cobrt::invoke(field, "set-max-length", characters);
                cobrt::invoke(field, "set-value", Shown(field, value, TrailingTrimmed));
                cobrt::invoke(field, "set-visible", Flag(1));
            });
        }
        placed.Shown = true;
        FLater.push_back([field = placed.Field] { cobrt::invoke(field, "request-focus"); });
        return placed.Field;
    }

    // A push button at a line and column (application thread), until a text
    // covers it. A page already made takes none where it has none: the
    // answer is then null.
    Ref put_button(std::int32_t identifier, double line, double column, double size, Field text, std::int32_t length)
    {
        const TAt at = PlaceOnPage(line, column);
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
    void erase_texts()
    {
        std::lock_guard lock(FLaterLock);
        for (std::size_t i = 0; i < FLines.size(); ++i)
            if (FLines[i].find_first_not_of(' ') != std::string::npos) {
                FLines[i].assign(static_cast<std::size_t>(kPageColumns), ' ');
                FDirty.insert(static_cast<std::int32_t>(i + 1));
            }
        for (auto* placedOnes : {&FFields, &FButtons})
            for (auto& [at, placed] : *placedOnes)
                Hide(placed);
    }

    // A group of a screen: its values are the screen's, its texts, buttons
    // and fields the members named.
    void set_root(Ref root) { FRoot = root; }
    void add_member(Ref component)
    {
        std::lock_guard lock(FModelLock);
        FMembers.insert(component.id);
    }

    // Written onto a window's surface (application thread): the texts and
    // the values of the fields as a terminal shows them, each over what it
    // covers, and the push buttons; a group writes its own only. False
    // when the surface, already shown, has no room for a button.
    Flag write_onto(Ref surface)
    {
        if (!FRoot)
            return WriteOnto(surface, nullptr);
        const auto root = cobrt::pin<OmbrelsGuiScreen>(FRoot);
        return root ? root->WriteOnto(surface, &FMembers) : Flag(1);
    }

    // The fields to accept as entry fields of the surface, which from now on
    // give their values; false when the surface, already shown, takes none
    // at one of their places.
    Flag accept_onto(Ref surface)
    {
        if (!FRoot)
            return AcceptOnto(surface, nullptr);
        const auto root = cobrt::pin<OmbrelsGuiScreen>(FRoot);
        return root ? root->AcceptOnto(surface, &FMembers) : Flag(1);
    }

    // The lines of another screen, for a page made in its place.
    void take_texts(Ref other)
    {
        const auto from = cobrt::pin<OmbrelsGuiScreen>(other);
        if (!from)
            return;
        std::vector<std::string> lines;
        {
            std::lock_guard theirs(from->FLaterLock);
            lines = from->FLines;
        }
        std::lock_guard lock(FLaterLock);
        FLines = std::move(lines);
        MakeLines();
    }

    // The program writes at positions: pages made from now on get lines.
    static void use_positions(Ref) { gPositioned = true; }

    void add_all_components(Ref container) { cobrt::invoke(container, "add-component", FPanel); }

    // A window-definition file's components go on the page window.
    void add_definition_components(Ref window)
    {
        if (const Ref handler(FDefinitions.load()); handler)
            cobrt::invoke(handler, "add-all-components", window);
    }

    void set_window(Ref window) { FWindow = window.id; }
    Ref get_window() const { return Ref(FWindow.load()); }

    // The page is made in the window the screen has at its first show, and
    // brought forward at every show.
    void show_page()
    {
        if (!FPage) {
            Ref window(FWindow.load());
            if (!cobrt::alive(window))
                window = cobrt::invoke(FOwner, "get-main-window").ref();
            const Ref binderPanel = cobrt::alive(window) ? cobrt::invoke(window, "get-binder-panel").ref() : Ref();
            if (!cobrt::alive(binderPanel)) {
                OaDebugMsgFmt("ADIS ERROR: [%p] screen shown on a window without a binder panel",
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(self().id)));
                return;
            }
            FPage = cobrt::invoke(gPageWindow.get(), "create", binderPanel, self()).ref();
            FBuilt = true;
            cobrt::invoke(binderPanel, "add-page", FPage);
        }
        cobrt::invoke(FPage, "activate");
    }

    void do_display()
    {
        ApplyLater();
        show_page();
    }
    void do_accept() { do_display(); }

    void on_button(Ref event)
    {
        const Ref button = cobrt::invoke(event, "get-source-component").ref();
        std::int32_t identifier = cobrt::invoke(button, "get-memento").int32();
        cobrt::invoke(FOwner, "on-button", cobrt::by_ref(identifier), button);
    }

    void on_value_change(Ref event)
    {
        cobrt::invoke(FOwner, "on-value-change", cobrt::invoke(event, "get-source-component").ref());
    }

    // Exactly `length` bytes: the value cut between characters or
    // blank-padded; a value the user left as it was shown gives back every
    // byte the program set. The session thread reads the value, so no client
    // change is half seen.
    void get_value(Ref component, Field buffer, std::int32_t length)
    {
        if (length <= 0)
            return;
        if (FRoot) {
            cobrt::invoke(FRoot, "get-value", component, buffer, length);
            return;
        }
        if (GetAccepted(component, buffer, length))
            return;
        {
            std::lock_guard lock(FReadLock);
            FRead.clear();
            FReadSize = length;
        }
        const Ref read = cobrt::invoke(gCallback.get(), "new", self(), "do-get-value ", component).ref();
        cobrt::invoke(FOwner, "wait-for-event", read);
        std::string value;
        {
            std::lock_guard lock(FReadLock);
            value.swap(FRead);
        }
        const Field out(buffer.data(), std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(length)));
        {
            std::lock_guard lock(FShownLock);
            const auto shown = FShown.find(component.id);
            if (shown != FShown.end() && TrailingTrimmed(shown->second.Shown) == TrailingTrimmed(value)) {
                out.set_padded(std::string_view(shown->second.Set).substr(0, out.size()));
                return;
            }
        }
        out.set_padded(AaCharacterCut(value, out.size()));
    }

    // The whole value, up to the length the reader asked for and the rest of
    // a character that crosses it, so that the reader cuts between characters.
    void do_get_value(Ref component)
    {
        std::lock_guard lock(FReadLock);
        std::string area(static_cast<std::size_t>(FReadSize) + kLongestCharacter, '\0');
        const Field out(area.data(), area.size());
        cobrt::invoke(component, "get-value-with-size", static_cast<std::int32_t>(area.size()), out);
        FRead = out.z();
    }

    // Applied later on the session thread; returns at once.
    void set_value(Ref component, Field buffer, std::int32_t length)
    {
        if (length < 0)
            return;
        if (FRoot) {
            cobrt::invoke(FRoot, "set-value", component, buffer, length);
            return;
        }
        if (const auto accepted = SetModel(component, Head(buffer, length)); accepted.Surface)
            PutFieldText(accepted);
        const Ref value = cobrt::CharArray::make(Head(buffer, length));
        const Ref write = cobrt::invoke(gCallback.get(), "new", self(), "do-set-value ", component, value).ref();
        cobrt::invoke(FOwner, "post-event", write);
    }

    void do_set_value(Ref component, Ref value)
    {
        std::string text;
        if (const auto chars = cobrt::pin<cobrt::CharArray>(value))
            text = chars->text();
        cobrt::invoke(component, "set-value", Shown(component, text));
        cobrt::invoke(value, "finalize");
    }

    static void define(cobrt::ClassDef<OmbrelsGuiScreen>& c)
    {
        using S = OmbrelsGuiScreen;
        c.alias("aa-gui-screen")
            .factory("create", &S::create)
            .factory("create-owd", &S::create_owd)
            .factory("space-to-z-string", &S::space_to_z_string)
            .method("initialize", &S::initialize)
            .method("initialize-owd", &S::initialize_owd)
            .method("finalize", &S::finalize)
            .method("add-label", &S::add_label)
            .method("add-button", &S::add_button)
            .method("add-textedit", &S::add_textedit)
            .method("put-text", &S::put_text)
            .method("put-field", &S::put_field)
            .method("put-button", &S::put_button)
            .method("erase-texts", &S::erase_texts)
            .method("take-texts", &S::take_texts)
            .method("set-root", &S::set_root)
            .method("add-member", &S::add_member)
            .method("write-onto", &S::write_onto)
            .method("accept-onto", &S::accept_onto)
            .factory("use-positions", &S::use_positions)
            .method("add-all-components", &S::add_all_components)
            .method("add-definition-components", &S::add_definition_components)
            .method("set-window", &S::set_window)
            .method("get-window", &S::get_window)
            .method("show-page", &S::show_page)
            .method("do-display", &S::do_display)
            .method("do-accept", &S::do_accept)
            .method("on-button", &S::on_button)
            .method("on-value-change", &S::on_value_change)
            .method("get-value", &S::get_value)
            .method("do-get-value", &S::do_get_value)
            .method("set-value", &S::set_value)
            .method("do-set-value", &S::do_set_value);
    }

private:
    // A text, field or button of the screen as the program last set it, for
    // the window's surface.
    enum class EKind { Text, Field, Button };
    struct TElement {
        EKind Kind = EKind::Text;
        double Line = 0, Column = 0;
        std::int32_t Size = 0; // columns of a field or a button
        std::uint32_t Component = 0;
        std::string Text;
        std::int32_t Identifier = 0; // a button's
    };
    // Where a field of the screen was accepted: the surface's entry field.
    struct TAcceptedAt {
        Ref Surface, Entry;
        double Line = 0, Column = 0;
        std::uint32_t Component = 0;
    };

    void Remember(Ref component, EKind kind, double line, double column, std::int32_t size, std::string_view text,
                  std::int32_t identifier = 0)
    {
        std::lock_guard lock(FModelLock);
        FElements.push_back({kind, line, column, size, component.id, std::string(text), identifier});
    }

    // A field's value as the terminal shows it: its columns, blank-padded.
    static std::string FieldText(const TElement& element)
    {
        std::string text = element.Text.substr(0, ColumnBytes(element.Text, static_cast<std::size_t>(element.Size)));
        const std::size_t columns = AaCharacterCount(text);
        if (columns < static_cast<std::size_t>(element.Size))
            text.append(static_cast<std::size_t>(element.Size) - columns, ' ');
        return text;
    }

    static bool Member(const std::set<std::uint32_t>* members, const TElement& element)
    {
        return !members || members->count(element.Component) > 0;
    }

    // False when a button finds no room on the surface.
    Flag WriteOnto(Ref surface, const std::set<std::uint32_t>* members)
    {
        std::vector<TElement> elements;
        {
            std::lock_guard lock(FModelLock);
            elements = FElements;
        }
        for (const TElement& element : elements) {
            if (!Member(members, element))
                continue;
            std::string text = element.Kind == EKind::Field ? FieldText(element) : element.Text;
            const Field area(text.data(), text.size());
            const auto length = static_cast<std::int32_t>(text.size());
            // A field gets its place on the surface while that is not shown
            // yet, so that accepting it needs no new page; its value
            // covers it until then.
            if (element.Kind == EKind::Field)
                cobrt::invoke(surface, "put-field", std::int32_t{0}, element.Line, element.Column,
                              double(element.Size), area, length);
            if (element.Kind != EKind::Button)
                cobrt::invoke(surface, "put-text", element.Line, element.Column, area, length);
            else if (!cobrt::invoke(surface, "put-button", element.Identifier, element.Line, element.Column,
                                    double(element.Size), area, length)
                          .ref())
                return Flag(0);
        }
        return Flag(1);
    }

    Flag AcceptOnto(Ref surface, const std::set<std::uint32_t>* members)
    {
        std::vector<TElement> elements;
        {
            std::lock_guard lock(FModelLock);
            elements = FElements;
            FAccepted.clear();
        }
        // Last to first: each field placed takes the focus, which the first
        // keeps, as a terminal's cursor starts there.
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
            const TElement& element = *it;
            if (element.Kind != EKind::Field || !Member(members, element))
                continue;
            std::string text = FieldText(element);
            const Ref field = cobrt::invoke(surface, "put-field", std::int32_t{0}, element.Line, element.Column,
                                            double(element.Size), Field(text.data(), text.size()),
                                            static_cast<std::int32_t>(text.size()))
                                  .ref();
            if (!field)
                return Flag(0);
            std::lock_guard lock(FModelLock);
            FAccepted[element.Component] = {surface, field, element.Line, element.Column, element.Component};
        }
        return Flag(1);
    }

    // The value of a field accepted on the surface; afterwards its text
    // stays in the field's place, as on a terminal.
    bool GetAccepted(Ref component, Field buffer, std::int32_t length)
    {
        TAcceptedAt accepted;
        {
            std::lock_guard lock(FModelLock);
            const auto found = FAccepted.find(component.id);
            if (found == FAccepted.end())
                return false;
            accepted = found->second;
        }
        cobrt::invoke(accepted.Surface, "get-value", accepted.Entry, buffer, length);
        const Field out(buffer.data(), std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(length)));
        PutFieldText(SetModel(component, out.bytes()));
        return true;
    }

    // The program's text for a component; the place on a surface where it
    // was accepted last, if it was, which then shows the text.
    TAcceptedAt SetModel(Ref component, std::string_view text)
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
    void PutFieldText(const TAcceptedAt& place)
    {
        std::string text;
        {
            std::lock_guard lock(FModelLock);
            for (const TElement& element : FElements)
                if (element.Component == place.Component)
                    text = FieldText(element);
        }
        cobrt::invoke(place.Surface, "put-text", place.Line, place.Column, Field(text.data(), text.size()),
                      static_cast<std::int32_t>(text.size()));
    }

    // What the client is given for the program's text, remembered with the
    // text so that an unchanged value reads back whole.
    std::string Shown(Ref component, std::string_view text, std::string_view (*cut)(std::string_view) = nullptr)
    {
        std::string shown = AaShownText(cut ? cut(text) : text);
        std::lock_guard lock(FShownLock);
        FShown[component.id] = {std::string(text), shown};
        return shown;
    }
    // A field put at one line and column.
    struct TPlaced {
        Ref Field;
        bool Shown = false;
    };
    using TAt = std::pair<std::int32_t, std::int32_t>;

    static Ref Placement(double left, double top, double width, double height)
    {
        return cobrt::invoke(gPlacement.get(), "create", Pixels(left), Pixels(top), Pixels(width), Pixels(height))
            .ref();
    }

    // A text keeps its leading blanks, so that in the one fixed-pitch font
    // it starts at its own column, as a value written later does; its
    // trailing blanks are dropped.
    Ref MakeLabel(double line, double column, double height, double width, std::string_view text)
    {
        const Ref placement = Placement(column * kColumnPixels, line * kLinePixels, width, height);
        const Ref label =
            cobrt::invoke(gTextLabel.get(), "create", placement, AaShownText(TrailingTrimmed(text)), Ref()).ref();
        Style(label);
        cobrt::invoke(label, "set-opaque", Flag(0));
        cobrt::invoke(placement, "finalize");
        return label;
    }

    Ref MakeField(std::int32_t identifier, double line, double column, double lines, double size,
                  std::string_view value)
    {
        const Ref placement =
            Placement(column * kColumnPixels, line * kLinePixels, size * kColumnPixels, lines * kLinePixels);
        const Ref field = cobrt::invoke(gTextField.get(), "create", placement, Ref()).ref();
        Style(field);
        const auto characters = static_cast<std::int32_t>(value.size());
        cobrt::invoke(field, "set-width", characters);
        cobrt::invoke(field, "set-max-length", characters);
        // A value keeps its leading blanks: they are the item's characters.
        cobrt::invoke(field, "set-value", Shown(field, value, TrailingTrimmed));
        cobrt::invoke(field, "set-memento", identifier);
        cobrt::invoke(placement, "finalize");
        return field;
    }

    Ref MakeButton(std::int32_t identifier, double line, double column, double size, std::string_view text)
    {
        const Ref placement =
            Placement(column * kColumnPixels, line * kLinePixels, size * kColumnPixels, kButtonHeight);
        const std::string_view label = TrailingTrimmed(text);
        const Ref button =
            cobrt::invoke(gButton.get(), "create", placement, std::string(label.substr(LeadingBlanks(label))), Ref())
                .ref();
        Style(button);
        cobrt::invoke(button, "set-memento", identifier);
        cobrt::invoke(button, "add-click-listener", self(), "on-button ");
        cobrt::invoke(placement, "finalize");
        return button;
    }

    TAt PlaceOnPage(double line, double column)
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
    std::size_t Write(TAt at, std::string_view text)
    {
        if (FLines.empty())
            FLines.assign(static_cast<std::size_t>(kPageLines), std::string(static_cast<std::size_t>(kPageColumns), ' '));
        std::string& row = FLines[static_cast<std::size_t>(at.first - 1)];
        const std::size_t from = ColumnBytes(row, static_cast<std::size_t>(at.second - 1));
        const std::size_t n = std::min(AaCharacterCount(text), static_cast<std::size_t>(kPageColumns - at.second + 1));
        text = text.substr(0, ColumnBytes(text, n));
        row.replace(from, ColumnBytes(std::string_view(row).substr(from), n), text);
        FDirty.insert(at.first);
        return n;
    }

    // The bytes of the text's first `columns` characters.
    static std::size_t ColumnBytes(std::string_view text, std::size_t columns)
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
    void HideFields(TAt at, std::size_t columns, bool keepAt)
    {
        const auto end = static_cast<std::int32_t>(at.second + std::max<std::size_t>(columns, 1));
        for (auto* placedOnes : {&FFields, &FButtons})
            for (auto it = placedOnes->lower_bound(at);
                 it != placedOnes->end() && it->first.first == at.first && it->first.second < end; ++it)
                if (!(keepAt && it->first == at && placedOnes == &FFields))
                    Hide(it->second);
    }

    void Hide(TPlaced& placed)
    {
        if (std::exchange(placed.Shown, false))
            FLater.push_back([field = placed.Field] { cobrt::invoke(field, "set-visible", Flag(0)); });
    }

    // The line labels, once, with the texts the lines hold; they join the
    // panel before the page is made. Under the lock.
    void MakeLines()
    {
        if (!FLineLabels.empty())
            return;
        if (FLines.empty())
            FLines.assign(static_cast<std::size_t>(kPageLines), std::string(static_cast<std::size_t>(kPageColumns), ' '));
        for (std::int32_t line = 1; line <= kPageLines; ++line) {
            const Ref label = MakeLabel(line, 1, kLinePixels, kPanelWidth, FLines[static_cast<std::size_t>(line - 1)]);
            FLater.push_back([this, label] { cobrt::invoke(FPanel, "add-component", label); });
            FLineLabels.push_back(label);
        }
    }

    // On the session thread, before the page is made or shown again: the
    // lines written, then the components' work in the order the program
    // asked.
    void ApplyLater()
    {
        std::vector<std::function<void()>> work;
        std::vector<std::pair<Ref, std::string>> lines;
        {
            std::lock_guard lock(FLaterLock);
            if (!FPage && (gPositioned.load() || !FLines.empty()))
                MakeLines();
            work.swap(FLater);
            if (!FLineLabels.empty())
                for (const std::int32_t line : FDirty)
                    lines.emplace_back(FLineLabels[static_cast<std::size_t>(line - 1)],
                                       AaShownText(TrailingTrimmed(FLines[static_cast<std::size_t>(line - 1)])));
            FDirty.clear();
        }
        for (const auto& [label, text] : lines)
            cobrt::invoke(label, "set-value", text);
        for (const auto& step : work)
            step();
    }

    void Style(Ref component)
    {
        cobrt::invoke(component, "set-fill", "N");
        cobrt::invoke(component, "set-anchor", "NW");
        cobrt::invoke(component, "set-font", FFont);
        cobrt::invoke(component, "set-weight-x", std::int32_t{0});
        cobrt::invoke(component, "set-weight-y", std::int32_t{0});
    }

    Ref FOwner;
    std::atomic<std::uint32_t> FWindow{0};
    Ref FPage;
    Ref FPanel;
    Ref FFont;
    std::atomic<std::uint32_t> FDefinitions{0};
    std::mutex FReadLock;
    std::string FRead;
    std::int32_t FReadSize = 0;
    struct TShownValue {
        std::string Set;   // the program's bytes
        std::string Shown; // what the client was given
    };
    std::mutex FShownLock;
    std::map<std::uint32_t, TShownValue> FShown;
    // Positioned texts and fields, and the work they leave for the session
    // thread, under the lock.
    std::mutex FLaterLock;
    std::vector<std::string> FLines;
    std::vector<Ref> FLineLabels;
    std::set<std::int32_t> FDirty;
    std::map<TAt, TPlaced> FFields;
    std::map<TAt, TPlaced> FButtons;
    std::vector<std::function<void()>> FLater;
    std::atomic<bool> FBuilt{false};
    // The screen's texts and fields as the program set them, the fields
    // accepted on a surface, and for a group its screen and fields.
    std::mutex FModelLock;
    std::vector<TElement> FElements;
    // The fields of the last accept, by the screen's components.
    std::map<std::uint32_t, TAcceptedAt> FAccepted;
    Ref FRoot;
    std::set<std::uint32_t> FMembers;
};

const cobrt::Registrar<OmbrelsGuiScreen> gClass;

} // namespace
