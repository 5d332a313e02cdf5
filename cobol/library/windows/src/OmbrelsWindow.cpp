// "ombrels-window": bridge window, add strategies, build sequence and close.
#include "cobol/windows/OmbrelsWindow.h"

#include "WindowArgs.h"

#include <cobol/BaseFunctions.h>

#include <string>
#include <utility>
#include <vector>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;
using omb_windows::Z;

namespace {

// Each listener list and the list of embedded windows is a gCollection object made by MakeList.
// The three event classes are instantiated once per notification and finalized right after it.
OmbClassRef gCollection("ordrdcll");
OmbClassRef gCallback("callback");
OmbClassRef gMainPanel("ombrels-main-panel");
OmbClassRef gWindowComponent("ombrels-window-component");
OmbClassRef gCloseEvent("ombrels-window-close-event");
OmbClassRef gOpenDialogEvent("ombrels-open-dialog-event");
OmbClassRef gKeyPressEvent("ombrels-key-press-event");

constexpr char kTooEarly[] = "Its too early to call this method.";

const cobrt::Registrar<OmbrelsWindow> gClass;

Ref MakeList() { return cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref(); }

// The token is asked for by method name and arrives as a signed 32-bit number, while the bridge
// takes it unsigned. The cast keeps the bits, so -1 would be handed over as 4294967295.
std::uint32_t TokenOf(Ref object) { return static_cast<std::uint32_t>(cobrt::invoke(object, "get-token").int32()); }

} // namespace

Ref OmbrelsWindow::create(Ref cls, Ref application, Flag main_window, Flag frame)
{
    return create_instance(cls, application, main_window, frame);
}

// Puts four new empty lists in place, so callbacks held in earlier lists are no longer reached
// from this window. create_page_window does not call it, which is why the methods that add to a
// list also make a missing one.
void OmbrelsWindow::MakeLists()
{
    FCloseListeners = MakeList();
    FFunctionKeyListeners = MakeList();
    FOpenDialogListeners = MakeList();
    FEmbeddedWindows = MakeList();
}

void OmbrelsWindow::initialize(Ref application, Flag main_window, Flag frame)
{
    MakeLists();
    FMainWindow = main_window;
    FApplication = application;
    // The bridge writes the new handle into FHandle, which the later Base calls on this window
    // depend on. The application is passed as its token, the window as its own object id.
    BaseCreateWindow(&FHandle, self().id, TokenOf(application), main_window, frame);
    OmbrelsInvalidationEvtSrc::initialize();
}

// Calls by name through self(), so a derived class that defines its own "start" gets that one run.
// invoke_stop does the same for "stop".
void OmbrelsWindow::invoke_start() { cobrt::invoke(self(), "start"); }
void OmbrelsWindow::invoke_stop() { cobrt::invoke(self(), "stop"); }

void OmbrelsWindow::flush() { BaseFlush(TokenOf(self())); }

Ref OmbrelsWindow::get_component_by_name(std::string_view name)
{
    // Starts at 0 so that a lookup that writes nothing gives Ref(0) and not an indeterminate id.
    std::uint32_t component = 0;
    BaseGetComponentByName(FHandle, &component, Z(name).c_str());
    return Ref(component);
}

Ref OmbrelsWindow::make_main_panel() { return cobrt::invoke(gMainPanel.get(), "create", self()).ref(); }

Ref OmbrelsWindow::get_main_panel()
{
    // The panel is made on first request and kept, so later calls answer the same one. It is made
    // by name, which lets a derived class supply its own "make-main-panel". A null result is not
    // remembered as final: the next call tries again.
    if (!FMainPanel)
        FMainPanel = cobrt::invoke(self(), "make-main-panel").ref();
    return FMainPanel;
}

void OmbrelsWindow::get_title(Field out) { OmbMoveText(FTitle, out); }

void OmbrelsWindow::set_title(std::string_view title)
{
    // The text is stored before it is sent, so get_title answers the same title whichever way it
    // travels. Once add_window_components has made the window component the title goes through it;
    // until then it goes straight to the bridge by handle.
    OmbStoreText(FTitle, title);
    if (FWindowComponent)
        cobrt::invoke(FWindowComponent, "set-title", title);
    else
        BaseSetTitle(FHandle, Z(title).c_str());
}

Ref OmbrelsWindow::set_menu_bar(Ref menu_bar)
{
    // A menu bar is taken only while add_components is running, in practice from
    // "add-all-components", because add_window_components turns FMenuBar into a component straight
    // afterwards. The first bar stays; a refused one is answered with a null reference, so callers
    // can tell.
    if (FAddingComponents == 0) {
        BaseDebugMsg("a menu bar to this win");
        return {};
    }
    if (FMenuBar) {
        BaseDebugMsg("This window already has a menu bar");
        return {};
    }
    FMenuBar = menu_bar;
    return FMenuBar;
}

void OmbrelsWindow::printwindow(std::string_view text) { BasePrint(FHandle, Z(text).c_str()); }

// The first accepted add fixes the strategy for the window: window_adds here, panel_adds in
// add_component_to_panel. From then on the other kind is refused, and nothing in these methods
// resets the choice. After add_components has finished, both kinds are refused.
void OmbrelsWindow::add_component(Ref component)
{
    if (FComponentsAdded == 1) {
        BaseDebugMsg("add-all-components has returned");
        return;
    }
    if (FStrategy == panel_adds) {
        BaseDebugMsg("window.add-component cannot be mixed with");
        return;
    }
    cobrt::invoke(component, "set-window", self());
    FStrategy = window_adds;
    BaseAddComponent(FHandle, TokenOf(component));
}

// The panel counterpart of add_component. Once the window is built it returns without a debug
// message, so a late add through a panel leaves no trace.
void OmbrelsWindow::add_component_to_panel(Ref panel, Ref component)
{
    if (FComponentsAdded == 1)
        return;
    if (FStrategy == window_adds) {
        BaseDebugMsg("panel.add-component");
        return;
    }
    FStrategy = panel_adds;
    cobrt::invoke(component, "set-window", self());
    // Read into a local first because C++ does not fix the order in which arguments are evaluated.
    // This way the panel is always asked for its token before the component is.
    const std::uint32_t panel_token = TokenOf(panel);
    BaseAddComponentToPanel(FHandle, panel_token, TokenOf(component));
}

void OmbrelsWindow::add_component_current_strategy(Ref component)
{
    // Only window_adds leads to the window itself. If nothing has been added yet, the else branch
    // is taken and "get-main-panel" creates the panel on the spot.
    if (FStrategy == window_adds)
        cobrt::invoke(self(), "add-component", component);
    else
        cobrt::invoke(cobrt::invoke(self(), "get-main-panel").ref(), "add-component", component);
}

void OmbrelsWindow::close()
{
    if (cobrt::invoke(self(), "is-main-window").flag() == 1) {
        BaseDebugMsg("need to implement request exit");
        return;
    }
    BaseClose(FHandle);
}

void OmbrelsWindow::locate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    BaseLocate(FHandle, x, y, width, height);
}

std::int32_t OmbrelsWindow::get_protocol_version()
{
    std::int32_t version = 0;
    // The version belongs to the application, so its token is passed and not the window handle.
    // The result stays 0 if the bridge writes nothing.
    BaseGetProtocolVersion(TokenOf(FApplication), &version);
    return version;
}

void OmbrelsWindow::get_spec(Field out)
{
    // The bridge gets a pointer and no length, so it writes into this 100-character buffer and not
    // into the caller's field, whose size it could not know. The text up to its NUL is then copied
    // out and the rest filled with NULs.
    cobrt::PicX<100> spec;
    BaseGetSpec(FHandle, spec.data());
    out.set_z_nul_filled(spec.z());
}

// Goes to the bridge without the "is-main-window" question that close asks first.
void OmbrelsWindow::close_window() { BaseClose(FHandle); }

// ---------------------------------------------------------------------------
// Building

void OmbrelsWindow::initialize_binder_page(std::string_view page, Ref binder_panel)
{
    MakeLists();
    FMainWindow = 0;
    const std::uint32_t panel_token = TokenOf(binder_panel);
    const Ref holder = cobrt::invoke(binder_panel, "get-window").ref();
    const std::uint32_t holder_token = TokenOf(holder);
    FApplication = cobrt::invoke(holder, "get-application").ref();
    BaseCreatePageWindow(&FHandle, self().id, TokenOf(FApplication), Z(page).c_str(), holder_token, panel_token);
}

// Registered windows receive the function key events of this window; see fire_function_key_event.
void OmbrelsWindow::register_embedded_window(Ref window)
{
    if (!FEmbeddedWindows)
        FEmbeddedWindows = MakeList();
    cobrt::invoke(FEmbeddedWindows, "addlast", window);
}

void OmbrelsWindow::generate_type_string(Field out) { out.set_z(cobrt::class_name_of(self())); }

void OmbrelsWindow::add_components()
{
    // The bridge builds a window once; a second call would only be refused.
    if (FComponentsAdded == 1)
        return;
    // The flag opens set_menu_bar for the time of the two calls below. "add-all-components" must
    // come first: a menu bar set there is picked up by "add-window-components", and so is the
    // strategy chosen by its adds.
    FAddingComponents = 1;
    cobrt::invoke(self(), "add-all-components");
    cobrt::invoke(self(), "add-window-components");
    FAddingComponents = 0;
    // Set only after both calls, because add_component and add_component_to_panel refuse
    // everything once it is 1, the window's own components included.
    FComponentsAdded = 1;
}

std::int32_t OmbrelsWindow::get_main_panel_token()
{
    return cobrt::invoke(cobrt::invoke(self(), "get-main-panel").ref(), "get-token").int32();
}

// Unlike initialize_binder_page, this asks the window itself for its application and takes the
// holding window as an argument. It makes no lists, so they come into being with the first add.
void OmbrelsWindow::create_page_window(std::string_view page, Ref window, Ref binder_panel)
{
    FMainWindow = 0;
    const std::uint32_t panel_token = TokenOf(binder_panel);
    const std::uint32_t window_token = TokenOf(window);
    const Ref application = cobrt::invoke(self(), "get-application").ref();
    BaseCreatePageWindow(&FHandle, self().id, TokenOf(application), Z(page).c_str(), window_token, panel_token);
}

void OmbrelsWindow::add_window_components()
{
    if (FMenuBar) {
        const Ref component =
            cobrt::invoke(cobrt::find_class("ombrels-menu-bar-component"), "create", self(), FMenuBar).ref();
        cobrt::invoke(self(), "add-component-current-strategy", component);
    }
    // From this assignment on, titles, sounds, attention signals and function keys go through the
    // component.
    FWindowComponent = cobrt::invoke(gWindowComponent.get(), "create", self()).ref();
    cobrt::invoke(self(), "add-component-current-strategy", FWindowComponent);
    // Keys set before the component existed are sent now. The exchange clears the mark in the same
    // step, so they are sent once. An empty text is sent too if the last call had no key group.
    if (std::exchange(FFunctionKeysWaiting, false))
        cobrt::invoke(FWindowComponent, "set-attribute", "fkeys", FFunctionKeys.z());
}

// ---------------------------------------------------------------------------
// Closing

Ref OmbrelsWindow::add_close_listener(Ref listener, std::string_view method)
{
    if (!FCloseListeners)
        FCloseListeners = MakeList();
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(FCloseListeners, "add", callback);
    return callback;
}

void OmbrelsWindow::remove_close_listener(Ref callback) { cobrt::invoke(FCloseListeners, "remove", callback); }

void OmbrelsWindow::fire_window_closed_event()
{
    const Ref event = cobrt::invoke(gCloseEvent.get(), "create", self()).ref();
    cobrt::notify(FCloseListeners, event);
    // Closing windows must not grow the number of live objects.
    cobrt::invoke(event, "finalize");
}

void OmbrelsWindow::on_close() { cobrt::invoke(self(), "fire-window-closed-event"); }

// A close travels from "on-close-internal" to "on-close" to "fire-window-closed-event", each
// called by name so a derived class can replace a step. A replacement for "on-close" must pass the
// call on, or the close listeners hear nothing.
void OmbrelsWindow::on_close_internal() { cobrt::invoke(self(), "on-close"); }

// ---------------------------------------------------------------------------
// Events and client commands

namespace {

// Shared by the function key and open dialog listeners. The list is taken by reference so that one
// made here lands in the window's field. The last argument names the list method used, "add" or
// "addlast".
Ref AddCallback(Ref& list, Ref listener, std::string_view method, std::string_view add)
{
    if (!list)
        list = MakeList();
    const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
    cobrt::invoke(list, add, callback);
    return callback;
}

} // namespace

Ref OmbrelsWindow::add_function_key_listener(Ref listener, std::string_view method)
{
    return AddCallback(FFunctionKeyListeners, listener, method, "add");
}

void OmbrelsWindow::remove_function_key_listener(Ref callback)
{
    cobrt::invoke(FFunctionKeyListeners, "remove", callback);
}

Ref OmbrelsWindow::add_open_dialog_listener(Ref listener, std::string_view method)
{
    return AddCallback(FOpenDialogListeners, listener, method, "addlast");
}

void OmbrelsWindow::remove_open_dialog_listener(Ref callback)
{
    cobrt::invoke(FOpenDialogListeners, "remove", callback);
}

void OmbrelsWindow::NotifyFile(std::int32_t kind, std::string_view file)
{
    const Ref event = cobrt::invoke(gOpenDialogEvent.get(), "create", self(), kind, file).ref();
    cobrt::notify(FOpenDialogListeners, event);
    cobrt::invoke(event, "finalize");
}

// The first argument tells listeners which of the two happened: 2 for a chosen file, 1 for a sent
// one.
void OmbrelsWindow::notify_file_chosen(std::string_view file) { NotifyFile(2, file); }
void OmbrelsWindow::notify_file_sent(std::string_view file) { NotifyFile(1, file); }

// Reached from the window component's "FK" action. It owns the event: it is finalized once this
// window's listeners and the embedded windows have had it, so none of them may keep it.
void OmbrelsWindow::fire_function_key_event_args(std::string_view key)
{
    const Ref event = cobrt::invoke(gKeyPressEvent.get(), "create-with-mods", FWindowComponent, key).ref();
    cobrt::invoke(self(), "fire-function-key-event", event);
    cobrt::invoke(event, "finalize");
}

void OmbrelsWindow::fire_function_key_event(Ref event)
{
    cobrt::notify(FFunctionKeyListeners, event);
    // The elements are copied before the loop, because a listener called from it may register
    // another window and change the list. Without a usable list the vector stays empty.
    std::vector<Ref> embedded;
    if (auto list = cobrt::pin<cobrt::Sequence>(FEmbeddedWindows))
        embedded = list->elements();
    for (const Ref window : embedded)
        if (cobrt::alive(window))
            cobrt::invoke(window, "fire-function-key-event", event);
}

void OmbrelsWindow::play_sound(std::string_view sound)
{
    // Before the window component exists the sound is dropped silently, unlike
    // signal_attention_required, which leaves a debug message.
    if (FWindowComponent)
        cobrt::invoke(FWindowComponent, "send-play-sound", sound);
}

void OmbrelsWindow::signal_attention_required()
{
    if (FWindowComponent)
        cobrt::invoke(FWindowComponent, "send-signal-attention-required");
    else
        BaseDebugMsg(kTooEarly);
}

void OmbrelsWindow::set_function_keys(Ref key_group)
{
    // Cleared first, so a null key group means no keys and not the previous ones.
    FFunctionKeys.set_z({});
    if (key_group)
        cobrt::invoke(key_group, "get-protocol-string", FFunctionKeys);
    if (FWindowComponent)
        cobrt::invoke(FWindowComponent, "set-attribute", "fkeys", FFunctionKeys.z());
    else
        FFunctionKeysWaiting = true;
}

void OmbrelsWindow::wait_for_key()
{
    const Ref component = cobrt::invoke(self(), "get-window-component").ref();
    if (component)
        cobrt::invoke(component, "send-command-attribute", "waitkey", " ");
    else
        BaseDebugMsg(kTooEarly);
}

void OmbrelsWindow::define(cobrt::ClassDef<OmbrelsWindow>& c)
{
    using W = OmbrelsWindow;
    // These names are what cobrt::invoke looks up, so renaming one here also means changing each
    // call that uses it. MakeLists and NotifyFile are not listed and are reached from C++ only.
    c.factory("create", &W::create)
        .method("initialize", &W::initialize)
        .method("get-token", &W::get_token)
        .method("get-window-component", &W::get_window_component)
        .method("invoke-start", &W::invoke_start)
        .method("invoke-stop", &W::invoke_stop)
        .method("start", &W::start)
        .method("stop", &W::stop)
        .method("flush", &W::flush)
        .method("get-component-by-name", &W::get_component_by_name)
        .method("make-main-panel", &W::make_main_panel)
        .method("get-main-panel", &W::get_main_panel)
        .method("is-main-window", &W::is_main_window)
        .method("get-application", &W::get_application)
        .method("get-title", &W::get_title)
        .method("set-title", &W::set_title)
        .method("get-menu-bar", &W::get_menu_bar)
        .method("set-menu-bar", &W::set_menu_bar)
        .method("printwindow", &W::printwindow)
        .method("add-component", &W::add_component)
        .method("add-component-to-panel", &W::add_component_to_panel)
        .method("add-component-current-strategy", &W::add_component_current_strategy)
        .method("close", &W::close)
        .method("locate", &W::locate)
        .method("get-protocol-version", &W::get_protocol_version)
        .method("get-spec", &W::get_spec)
        .method("close-window", &W::close_window)
        .method("initialize-binder-page", &W::initialize_binder_page)
        .method("add-all-components", &W::add_all_components)
        .method("register-embedded-window", &W::register_embedded_window)
        .method("invoke-generate-type-string", &W::invoke_generate_type_string)
        .method("generate-type-string", &W::generate_type_string)
        .method("is-window-type-cacheable", &W::is_window_type_cacheable)
        .method("add-components", &W::add_components)
        .method("get-main-panel-token", &W::get_main_panel_token)
        .method("create-page-window", &W::create_page_window)
        .method("add-window-components", &W::add_window_components)
        .method("add-close-listener", &W::add_close_listener)
        .method("remove-close-listener", &W::remove_close_listener)
        .method("fire-window-closed-event", &W::fire_window_closed_event)
        .method("on-close", &W::on_close)
        .method("on-close-internal", &W::on_close_internal)
        .method("signal-attention-required", &W::signal_attention_required)
        .method("add-function-key-listener", &W::add_function_key_listener)
        .method("remove-function-key-listener", &W::remove_function_key_listener)
        .method("add-open-dialog-listener", &W::add_open_dialog_listener)
        .method("remove-open-dialog-listener", &W::remove_open_dialog_listener)
        .method("notify-file-chosen", &W::notify_file_chosen)
        .method("notify-file-sent", &W::notify_file_sent)
        .method("fire-function-key-event-args", &W::fire_function_key_event_args)
        .method("fire-function-key-event", &W::fire_function_key_event)
        .method("play-sound", &W::play_sound)
        .method("component-activity-hook", &W::component_activity_hook)
        .method("set-function-keys", &W::set_function_keys)
        .method("wait-for-key", &W::wait_for_key);
}
