// "ombrels-application": the COBOL side of one session's application. The
// factory's "createapp" makes it with the host application token; it binds
// itself to its bridged application, registers the windows, holds the
// callbacks of dialogs, poll listeners and authentication, and hands requests
// for the client to the bridge. Applications subclass it and redefine "start",
// "stop" and "invalidate" (by method name or in C++).
#pragma once

#include <cobol/windows/OmbrelsInvalidationEvtSrc.h>

class COBRT_API OmbrelsApplication : public OmbrelsInvalidationEvtSrc {
public:
    using Super = OmbrelsInvalidationEvtSrc;
    static constexpr std::string_view cobol_name = "ombrels-application";

    // "new" on the class invoked, then "initialize" with the token.
    static cobrt::Ref create(cobrt::Ref cls, std::int32_t token);
    static void initializeclass(cobrt::Ref) {}

    // Binds the object to its bridged application; makes the poll-listener
    // list and the push-channel object. Does not run the superclass's.
    void initialize(std::int32_t token);
    virtual void start() {}
    virtual void stop() {}
    // Empty: an application never becomes invalid.
    void invalidate() override {}

    std::int32_t get_token() const { return FToken; }
    cobrt::Ref get_seepline() const { return FSeepline; }
    void set_window_factory(cobrt::Ref factory) { FWindowFactory = factory; }
    cobrt::Ref get_window_factory() const { return FWindowFactory; }
    cobrt::Ref get_main_window() const { return FMainWindow; }
    void add_window(cobrt::Ref window);
    // The main window's close listener; the event is not looked at.
    cobrt::Value window_closed(cobrt::ArgSpan event);
    void play_sound(std::string_view text);
    cobrt::Ref invoke_window_factory(std::string_view type, std::string_view token);

    // Client services.
    void message_box(const std::string& title, const std::string& message, cobrt::Ref callback);
    void show_error_dialog(const std::string& text, cobrt::Ref callback);
    void show_working_dialog(const std::string& title, const std::string& message, cobrt::Flag flag);
    void close_working_dialog();
    void request_exit();
    void execute_ombrel_menu_item(const std::string& item);
    void get_authenticated_user_name(cobrt::Field name);
    void report_server_error(const std::string& text);
    void save_url_to_file(const std::string& url, const std::string& file);
    void show_open_dialog(cobrt::Ref window);
    void send_file(cobrt::Ref window, const std::string& text1, std::int32_t number, const std::string& text2);
    cobrt::Ref get_variable_value(const std::string& name, const std::string& defaultValue);
    void show_document(const std::string& url, const std::string& target);
    void print_pdf(const std::string& text);
    void start_ombrel(const std::string& text1, std::int32_t number, const std::string& text2,
                      const std::string& text3, const std::string& text4, const std::string& text5);
    std::int32_t get_poll_time();
    void set_poll_time(std::int32_t pollTime);
    std::int32_t get_protocol_version();
    void request_authentication(const std::string& text);

    // The push channel: each request goes to its Base function as received.
    void register_seepline_channel(const std::string& text1, const std::string& text2, const std::string& text3,
                                   const std::string& text4, const std::string& text5, cobrt::Flag flag);
    void alert_with_icon(const std::string& text1, const std::string& text2, const std::string& text3,
                         const std::string& text4, const std::string& text5);
    void alert_with_animated_icons(const std::string& text1, const std::string& text2, std::int32_t number,
                                   const std::string& text3, const std::string& text4, const std::string& text5);
    void hide_icon(const std::string& text);
    void alert_with_popup(const std::string& text1, const std::string& text2, const std::string& text3,
                          const std::string& text4, std::int32_t number, const std::string& text5,
                          const std::string& text6);
    void alert_with_bring_to_front(const std::string& text1, const std::string& text2);
    void show_icon(const std::string& text1, const std::string& text2, const std::string& text3,
                   const std::string& text4);
    void set_seepline_channel_token(const std::string& channel, const std::string& token);

    // What the bridge hands over.
    cobrt::Flag application_action(std::string_view source, std::string_view action, std::string_view data);
    void notify_client_poll();
    void notify_file_chosen(cobrt::Ref window, std::string_view file);
    void notify_file_sent(cobrt::Ref window, std::string_view file);
    void on_authentication(std::int32_t result, std::string_view userName);

    cobrt::Ref add_poll_listener(cobrt::Ref listener, std::string_view method);
    void remove_poll_listener(cobrt::Ref callback);
    void set_authentication_completed_cb(cobrt::Ref callback) { FAuthCompleted = callback; }
    void set_authentication_cancelled_cb(cobrt::Ref callback) { FAuthCancelled = callback; }
    void post_event(cobrt::Ref callback);
    void post_method_event(cobrt::Ref target, std::string_view method);
    cobrt::Flag is_string_equal(std::string_view first, std::string_view second);

    static void define(cobrt::ClassDef<OmbrelsApplication>& c);

private:
    // The window's host-side token.
    static std::uint32_t WindowToken(cobrt::Ref window);
    bool Equal(std::string_view text, std::string_view expected);

    std::int32_t FToken = 0;
    cobrt::Ref FMainWindow;
    cobrt::Ref FSeepline;
    cobrt::Ref FWindowFactory;
    cobrt::Ref FPollListeners;
    cobrt::Ref FAuthCompleted;
    cobrt::Ref FAuthCancelled;
    cobrt::Ref FMessageBoxCallback;
    cobrt::Ref FErrorDialogCallback;
};
