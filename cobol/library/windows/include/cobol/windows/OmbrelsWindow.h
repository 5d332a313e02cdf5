// "ombrels-window": a top-level window of a COBOL application, paired with a
// window of the bridge. The application fills it either through the window's
// own add-component or through panels (never both), before the bridge builds
// it; the bridge then runs add-components, asks the type string (the class's
// name: every window of one class shares one cached client type) and the main
// panel. After the build the window's own attributes go through its window
// component.
#pragma once

#include "cobol/windows/OmbrelsInvalidationEvtSrc.h"

class COBRT_API OmbrelsWindow : public OmbrelsInvalidationEvtSrc {
public:
    using Super = OmbrelsInvalidationEvtSrc;
    static constexpr std::string_view cobol_name = "ombrels-window";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref application, cobrt::Flag main_window, cobrt::Flag frame);
    void initialize(cobrt::Ref application, cobrt::Flag main_window, cobrt::Flag frame);

    // Core
    std::int32_t get_token() const { return static_cast<std::int32_t>(FHandle); }
    cobrt::Ref get_window_component() const { return FWindowComponent; }
    void invoke_start();
    void invoke_stop();
    void start() {}
    void stop() {}
    void flush();
    cobrt::Ref get_component_by_name(std::string_view name);
    cobrt::Ref make_main_panel();
    cobrt::Ref get_main_panel();
    cobrt::Flag is_main_window() const { return FMainWindow; }
    cobrt::Ref get_application() const { return FApplication; }
    void get_title(cobrt::Field out);
    void set_title(std::string_view title);
    cobrt::Ref get_menu_bar() const { return FMenuBar; }
    // Only while the components are being added, and once.
    cobrt::Ref set_menu_bar(cobrt::Ref menu_bar);
    void printwindow(std::string_view text);
    void add_component(cobrt::Ref component);
    void add_component_to_panel(cobrt::Ref panel, cobrt::Ref component);
    void add_component_current_strategy(cobrt::Ref component);
    // Not the main window: the application ends that one.
    void close();
    void locate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    std::int32_t get_protocol_version();
    void get_spec(cobrt::Field out);
    void close_window();

    // Building, type string, embedded windows
    void initialize_binder_page(std::string_view page, cobrt::Ref binder_panel);
    void add_all_components() {}
    void register_embedded_window(cobrt::Ref window);
    void invoke_generate_type_string(cobrt::Field) {}
    // The class's name, at most 99 characters and a NUL.
    void generate_type_string(cobrt::Field out);
    cobrt::Flag is_window_type_cacheable() { return 1; }
    // Runs once: the subclass's components, the menu bar's, the window component.
    void add_components();
    std::int32_t get_main_panel_token();
    void create_page_window(std::string_view page, cobrt::Ref window, cobrt::Ref binder_panel);
    void add_window_components();

    // Closing
    cobrt::Ref add_close_listener(cobrt::Ref listener, std::string_view method);
    void remove_close_listener(cobrt::Ref callback);
    // Each close listener with one event, finalized after the last.
    void fire_window_closed_event();
    void on_close();
    void on_close_internal();

    // Events and client commands. Listeners are told in the order added; the
    // key-press and open-dialog events are finalized after the last.
    cobrt::Ref add_function_key_listener(cobrt::Ref listener, std::string_view method);
    void remove_function_key_listener(cobrt::Ref callback);
    cobrt::Ref add_open_dialog_listener(cobrt::Ref listener, std::string_view method);
    void remove_open_dialog_listener(cobrt::Ref callback);
    // Kind 2 and kind 1; the event keeps the name's first 100 characters.
    void notify_file_chosen(std::string_view file);
    void notify_file_sent(std::string_view file);
    // A key-press event made from the client's key text, from the window component.
    void fire_function_key_event_args(std::string_view key);
    // The function-key listeners, then each embedded window's.
    void fire_function_key_event(cobrt::Ref event);
    // Nothing before the build.
    void play_sound(std::string_view sound);
    // Before the build only the debug line "Its too early to call this method.".
    void signal_attention_required();
    cobrt::Value component_activity_hook(cobrt::ArgSpan) { return {}; }
    // "fkeys" with the key group's text; before the build the latest text
    // waits for the window component and is sent right after it is made.
    void set_function_keys(cobrt::Ref key_group);
    // "waitkey" " " through get-window-component; before the build only the
    // debug line.
    void wait_for_key();

    static void define(cobrt::ClassDef<OmbrelsWindow>& c);

protected:
    void MakeLists();

private:
    enum Strategy : std::int32_t { none = 0, window_adds = 1, panel_adds = 2 };

    void NotifyFile(std::int32_t kind, std::string_view file);

    std::uint32_t FHandle = 0;
    cobrt::Ref FMainPanel;
    cobrt::Ref FApplication;
    cobrt::Flag FMainWindow = 0;
    cobrt::Flag FComponentsAdded = 0;
    cobrt::Flag FAddingComponents = 0;
    cobrt::Ref FMenuBar;
    cobrt::Ref FWindowComponent;
    std::int32_t FStrategy = none;
    cobrt::PicX<100> FTitle = cobrt::PicX<100>::empty_text();
    cobrt::Ref FCloseListeners;
    cobrt::Ref FFunctionKeyListeners;
    cobrt::Ref FOpenDialogListeners;
    cobrt::Ref FEmbeddedWindows;
    cobrt::PicX<500> FFunctionKeys;
    bool FFunctionKeysWaiting = false;
};
