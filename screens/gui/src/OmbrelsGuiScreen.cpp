// "ombrels-gui-screen": one screen of a GUI-syntax program. Its labels, push
// buttons and entry fields sit on one anchoring panel at pixel positions made
// from the program's lines and columns, all in one font; the screen shows as
// a page of its window's binder panel. Clicks and value changes go to the
// bridge application, which decides when an accept ends; values are read and
// written on the session thread, which owns the components.
#include "OmbrelsGuiScreen.h"

namespace ombrels_gui {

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

} // namespace

// The file name ends at its NUL, within 100 bytes.
Ref OmbrelsGuiScreen::create_owd(Ref cls, Ref owner, Field name)
{
    const Ref screen = cobrt::invoke(cls, "new").ref();
    const Field upToArea(name.data(), std::min<std::size_t>(name.size(), kNameArea));
    cobrt::invoke(screen, "initialize-owd", owner, upToArea);
    return screen;
}

// A text of `length` bytes into the target, blanks trimmed and NUL-ended,
// cut to what the target holds.
void OmbrelsGuiScreen::space_to_z_string(Ref, Field target, std::int32_t capacity, Field source, std::int32_t length)
{
    const std::string_view text = TrailingTrimmed(Head(source, length));
    const std::string_view trimmed = text.substr(LeadingBlanks(text));
    const std::size_t room = std::min<std::size_t>(target.size(), static_cast<std::size_t>(std::max(capacity, 1)));
    if (room > 0)
        OmbWriteZ(trimmed.substr(0, room - 1), Field(target.data(), room));
}

void OmbrelsGuiScreen::initialize(Ref owner)
{
    FOwner = owner;
    const Ref placement = cobrt::invoke(gPlacement.get(), "create", 0, 0, 1, 1).ref();
    FPanel = cobrt::invoke(gAnchoringPanel.get(), "create", placement, Ref(), kPanelWidth, kPanelHeight).ref();
    FFont = cobrt::invoke(gFont.get(), "create", "Courier New", "P", std::int32_t{14}).ref();
    cobrt::invoke(placement, "finalize");
}

void OmbrelsGuiScreen::initialize_owd(Ref owner, Field name)
{
    cobrt::invoke(self(), "initialize", owner);
    FDefinitions = cobrt::invoke(gOwdHandler.get(), "create", name.z()).ref().id;
}

// Only the definition handler is released: the panel, the components and
// the page stay where the client shows them.
Ref OmbrelsGuiScreen::finalize()
{
    if (const Ref handler(FDefinitions.exchange(0)); handler)
        cobrt::invoke(handler, "finalize");
    return Ref();
}

Ref OmbrelsGuiScreen::add_label(double line, double column, double lines, Field text, std::int32_t length)
{
    const Ref label = MakeLabel(line, column, lines * kLinePixels, kLabelWidth, Head(text, length));
    cobrt::invoke(FPanel, "add-component", label);
    Remember(label, EKind::Text, line, column, 0, Head(text, length), 0, TakeLook());
    return label;
}

// The size counts columns, as every other position does.
Ref OmbrelsGuiScreen::add_button(std::int32_t identifier, double line, double column, double size, Field text,
                                 std::int32_t length)
{
    const Ref button = MakeButton(identifier, line, column, size, Head(text, length));
    cobrt::invoke(FPanel, "add-component", button);
    TakeLook();
    Remember(button, EKind::Button, line, column, Pixels(size), Head(text, length), identifier);
    return button;
}

Ref OmbrelsGuiScreen::add_textedit(std::int32_t identifier, double line, double column, double lines, double size,
                                   Field text, std::int32_t length)
{
    const Ref field = MakeField(identifier, line, column, lines, size, Head(text, length));
    cobrt::invoke(FPanel, "add-component", field);
    cobrt::invoke(field, "add-value-change-listener", self(), "on-value-change ");
    Remember(field, EKind::Field, line, column, FieldColumns(size), Head(text, length), 0, TakeLook());
    return field;
}

Ref OmbrelsGuiScreen::add_erase(double line, double column, Flag screenEnd)
{
    const Ref erase = MakeLabel(line, column, 0, 0, {});
    Remember(erase, EKind::Erase, line, column, 0, {}, 0, TakeGround());
    std::lock_guard lock(FModelLock);
    FElements.back().ScreenEnd = screenEnd == 1;
    return erase;
}

void OmbrelsGuiScreen::add_member(Ref component)
{
    std::lock_guard lock(FModelLock);
    FMembers.insert(component.id);
}

// A window-definition file's components go on the page window.
void OmbrelsGuiScreen::add_definition_components(Ref window)
{
    if (const Ref handler(FDefinitions.load()); handler)
        cobrt::invoke(handler, "add-all-components", window);
}

// The page is made in the window the screen has at its first show, and
// brought forward at every show.
void OmbrelsGuiScreen::show_page()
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

void OmbrelsGuiScreen::do_display()
{
    ApplyLater();
    show_page();
}

void OmbrelsGuiScreen::on_button(Ref event)
{
    const Ref button = cobrt::invoke(event, "get-source-component").ref();
    std::int32_t identifier = cobrt::invoke(button, "get-memento").int32();
    cobrt::invoke(FOwner, "on-button", cobrt::by_ref(identifier), button);
}

void OmbrelsGuiScreen::on_value_change(Ref event)
{
    cobrt::invoke(FOwner, "on-value-change", cobrt::invoke(event, "get-source-component").ref());
}

// Exactly `length` bytes: the value cut between characters or
// blank-padded; a value the user left as it was shown gives back every
// byte the program set. The session thread reads the value, so no client
// change is half seen.
void OmbrelsGuiScreen::get_value(Ref component, Field buffer, std::int32_t length)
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
    out.set_padded(AaCharacterCut(AsTaken(component, std::move(value)), out.size()));
}

// The whole value, up to the length the reader asked for and the rest of
// a character that crosses it, so that the reader cuts between characters.
void OmbrelsGuiScreen::do_get_value(Ref component)
{
    std::lock_guard lock(FReadLock);
    std::string area(static_cast<std::size_t>(FReadSize) + kLongestCharacter, '\0');
    const Field out(area.data(), area.size());
    cobrt::invoke(component, "get-value-with-size", static_cast<std::int32_t>(area.size()), out);
    FRead = out.z();
}

// Applied later on the session thread; returns at once.
void OmbrelsGuiScreen::set_value(Ref component, Field buffer, std::int32_t length)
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

void OmbrelsGuiScreen::do_set_value(Ref component, Ref value)
{
    std::string text;
    if (const auto chars = cobrt::pin<cobrt::CharArray>(value))
        text = chars->text();
    cobrt::invoke(component, "set-value", Shown(component, text));
    cobrt::invoke(value, "finalize");
}

void OmbrelsGuiScreen::define(cobrt::ClassDef<OmbrelsGuiScreen>& c)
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
        .method("add-erase", &S::add_erase)
        .method("erase-from", &S::erase_from)
        .method("take-texts", &S::take_texts)
        .method("set-field-mode", &S::set_field_mode)
        .method("set-entry-mode", &S::set_entry_mode)
        .method("set-field-auto", &S::set_field_auto)
        .method("set-entry-auto", &S::set_entry_auto)
        .method("on-cursor", &S::on_cursor)
        .method("take-cursor", &S::take_cursor)
        .method("focus-at", &S::focus_at)
        .method("set-field-full", &S::set_field_full)
        .method("set-entry-full", &S::set_entry_full)
        .method("holds-unfinished-entry", &S::holds_unfinished_entry)
        .method("set-field-picture", &S::set_field_picture)
        .method("set-entry-picture", &S::set_entry_picture)
        .method("refuses-entry", &S::refuses_entry)
        .method("trace-not-number", &S::trace_not_number)
        .method("set-root", &S::set_root)
        .method("add-member", &S::add_member)
        .method("write-onto", &S::write_onto)
        .method("accept-onto", &S::accept_onto)
        .method("last-place", &S::last_place)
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

void OmbrelsGuiScreen::Remember(Ref component, EKind kind, double line, double column, std::int32_t size,
                                std::string_view text, std::int32_t identifier, TLook look)
{
    std::lock_guard lock(FModelLock);
    TElement& element = FElements.emplace_back();
    element.Kind = kind;
    element.Line = line;
    element.Column = column;
    element.Size = size;
    element.Component = component.id;
    element.Text = text;
    element.Identifier = identifier;
    element.Look = look;
}

// What the client is given for the program's text, remembered with the
// text so that an unchanged value reads back whole.
std::string OmbrelsGuiScreen::Shown(Ref component, std::string_view text, std::string_view (*cut)(std::string_view))
{
    std::string shown = AaShownText(cut ? cut(text) : text);
    std::lock_guard lock(FShownLock);
    FShown[component.id] = {std::string(text), shown};
    return shown;
}

Ref OmbrelsGuiScreen::Placement(double left, double top, double width, double height)
{
    return cobrt::invoke(gPlacement.get(), "create", Pixels(left), Pixels(top), Pixels(width), Pixels(height))
        .ref();
}

// A text keeps its leading blanks, so that in the one fixed-pitch font
// it starts at its own column, as a value written later does; its
// trailing blanks are dropped.
Ref OmbrelsGuiScreen::MakeLabel(double line, double column, double height, double width, std::string_view text)
{
    const Ref placement = Placement(column * kColumnPixels, line * kLinePixels, width, height);
    const Ref label =
        cobrt::invoke(gTextLabel.get(), "create", placement, AaShownText(TrailingTrimmed(text)), Ref()).ref();
    Style(label);
    cobrt::invoke(label, "set-opaque", Flag(0));
    cobrt::invoke(placement, "finalize");
    return label;
}

Ref OmbrelsGuiScreen::MakeField(std::int32_t identifier, double line, double column, double lines, double size,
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

Ref OmbrelsGuiScreen::MakeButton(std::int32_t identifier, double line, double column, double size,
                                 std::string_view text)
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

void OmbrelsGuiScreen::Style(Ref component)
{
    cobrt::invoke(component, "set-fill", "N");
    cobrt::invoke(component, "set-anchor", "NW");
    cobrt::invoke(component, "set-font", FFont);
    cobrt::invoke(component, "set-weight-x", std::int32_t{0});
    cobrt::invoke(component, "set-weight-y", std::int32_t{0});
}

namespace {

const cobrt::Registrar<OmbrelsGuiScreen> gClass;

} // namespace

} // namespace ombrels_gui
