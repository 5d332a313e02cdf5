// "ombrels-application": the base class of every COBOL application.
#include <cobapi/OmbrelsApplication.h>

#include "cobol/BaseFunctions.h"
#include "cobol/MfLinkProgram.h"
#include "cobol/MfPostedCallback.h"

#include <cobapi/cobapi.h>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

constexpr std::string_view kClasses[] = {"ombrels-invalidation-evt-src", "ombrels-application",
                                         "ombrels-window-factory", "ombrels-seepline", "callback", "ordrdcll",
                                         "ombrels-window", "chararry", "ombrels-window-close-event"};
TMfLinkProgram gProgram{kClasses};

// Looked up on use: an application may register its push channel late.
OmbClassRef gSeepline("ombrels-seepline");
OmbClassRef gCallback("callback");
OmbClassRef gCollection("ordrdcll");
OmbClassRef gCharArray("chararry");

const cobrt::Registrar<OmbrelsApplication> gClass;

// A part of push-channel data in its 100-byte field.
using TPart = cobrt::PicX<100>;

// Binds an object and the name of one of its methods into a callback object, which is run later by
// invoking "invoke" on it. Poll listeners and posted method events are both built this way.
Ref NewCallback(Ref target, std::string_view method)
{
    return cobrt::invoke(gCallback.get(), "new", target, method).ref();
}

} // namespace

extern "C" int32_t ombrels0application(void*)
{
    gProgram.Enter();
    return 0;
}

// The token is the number that the factory's createapp was given. The program is entered before
// the instance is made, as the instance's set-up looks up other classes.
Ref OmbrelsApplication::create(Ref cls, std::int32_t token)
{
    gProgram.Enter();
    return create_instance(cls, token);
}

void OmbrelsApplication::initialize(std::int32_t token)
{
    // The list has to exist before a listener is added or the client's poll is announced, since
    // both use it without a test.
    FPollListeners = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
    FToken = token;
    // Ties the token to this object's id in the bridge. It comes before the push channel object is
    // created, which is handed self() and may already call back into the application.
    BaseSetAppReference(static_cast<uint32_t>(token), self().id);
    FSeepline = cobrt::invoke(gSeepline.get(), "create", self()).ref();
    // Null is a state the other methods test for: no window factory means no window is made, and
    // no dialog callback means that a closed dialog is not handled here.
    FWindowFactory = Ref();
    FMessageBoxCallback = Ref();
    FErrorDialogCallback = Ref();
}

// ---- Windows ----

std::uint32_t OmbrelsApplication::WindowToken(Ref window)
{
    uint32_t token = 0;
    OmMfStoreReference(cobrt::invoke(window, "get-token"), &token);
    return token;
}

// Each window is registered with the bridge. A main window is also remembered and watched for its
// closing, so that FMainWindow does not outlast it; a later main window takes the earlier one's
// place.
void OmbrelsApplication::add_window(Ref window)
{
    BaseAddWindow(static_cast<uint32_t>(FToken), WindowToken(window));
    if (cobrt::invoke(window, "is-main-window").flag() == 0)
        return;
    FMainWindow = window;
    // The listener is named by text: apart from the closing blank, it must match the name that
    // define registers for window_closed.
    cobrt::invoke(window, "add-close-listener", self(), "window-closed ");
}

// From here until another main window is added, play_sound does nothing. The arguments of the
// event are not needed.
cobrt::Value OmbrelsApplication::window_closed(cobrt::ArgSpan)
{
    FMainWindow = Ref();
    return {};
}

void OmbrelsApplication::play_sound(std::string_view text)
{
    // A sound is played through the main window, so a request made before there is one, or after
    // it closed, is dropped silently.
    if (FMainWindow)
        cobrt::invoke(FMainWindow, "play-sound", text);
}

// Returns a null reference when no factory has been set, so callers must test the result. The
// application passes itself along as the owner for the new window.
Ref OmbrelsApplication::invoke_window_factory(std::string_view type, std::string_view token)
{
    if (!FWindowFactory)
        return {};
    return cobrt::invoke(FWindowFactory, "create-window", self(), type, token).ref();
}

// ---- Client services ----

void OmbrelsApplication::message_box(const std::string& title, const std::string& message, Ref callback)
{
    // Stored before the bridge is called, so that it is in place when the closing is reported to
    // application_action as "MsgDlg". There is one slot: a second box opened before the first is
    // closed replaces the first one's callback.
    FMessageBoxCallback = callback;
    BaseMessageBox(static_cast<uint32_t>(FToken), title.c_str(), message.c_str());
}

void OmbrelsApplication::show_error_dialog(const std::string& text, Ref callback)
{
    // Same pattern as message_box, in a slot of its own, so an error dialog and a message box can
    // wait at the same time. Its closing is reported as "ErrorDlg".
    FErrorDialogCallback = callback;
    BaseShowErrorDialog(static_cast<uint32_t>(FToken), text.c_str());
}

void OmbrelsApplication::show_working_dialog(const std::string& title, const std::string& message, Flag flag)
{
    // Takes no callback: the application ends this dialog itself with close_working_dialog.
    BaseShowWorkingDialog(static_cast<uint32_t>(FToken), title.c_str(), message.c_str(), flag);
}

void OmbrelsApplication::close_working_dialog() { BaseCloseWorkingDialog(static_cast<uint32_t>(FToken)); }

// Goes by name through self() and not by a direct call, so an application that overrides
// "execute-ombrel-menu-item" sees the exit too.
void OmbrelsApplication::request_exit() { cobrt::invoke(self(), "execute-ombrel-menu-item", "Exit"); }

void OmbrelsApplication::execute_ombrel_menu_item(const std::string& item)
{
    BaseExecuteOmbrelMenuItem(static_cast<uint32_t>(FToken), item.c_str());
}

void OmbrelsApplication::get_authenticated_user_name(Field name)
{
    // The bridge fills 100 bytes; the caller's field may be shorter.
    char text[kBaseTextSize] = {};
    BaseGetAuthenticatedUserName(static_cast<uint32_t>(FToken), text);
    // The length is bounded by the buffer: a name that fills it without a closing null is still
    // read within it. The buffer starts zeroed, so if the bridge writes nothing the name is empty.
    OmbWriteZ(std::string_view(text, ::strnlen(text, sizeof text)), name);
}

void OmbrelsApplication::report_server_error(const std::string& text)
{
    BaseReportServerError(static_cast<uint32_t>(FToken), text.c_str());
}

void OmbrelsApplication::save_url_to_file(const std::string& url, const std::string& file)
{
    BaseSaveUrlToFile(static_cast<uint32_t>(FToken), url.c_str(), file.c_str());
}

void OmbrelsApplication::show_open_dialog(Ref window)
{
    BaseShowOpenDialog(static_cast<uint32_t>(FToken), WindowToken(window));
}

void OmbrelsApplication::send_file(Ref window, const std::string& text1, std::int32_t number,
                                   const std::string& text2)
{
    BaseSendFile(static_cast<uint32_t>(FToken), WindowToken(window), text1.c_str(), number, text2.c_str());
}

// The default goes down with the name, so the choice between the two is made in the bridge. What
// comes back is the number of an object, turned into a reference here; it stays 0 if the bridge
// writes none.
Ref OmbrelsApplication::get_variable_value(const std::string& name, const std::string& defaultValue)
{
    uint32_t value = 0;
    BaseGetVariableValue(static_cast<uint32_t>(FToken), &value, name.c_str(), defaultValue.c_str());
    return Ref(value);
}

void OmbrelsApplication::show_document(const std::string& url, const std::string& target)
{
    BaseShowDocument(static_cast<uint32_t>(FToken), url.c_str(), target.c_str());
}

void OmbrelsApplication::print_pdf(const std::string& text)
{
    BasePrintPdf(static_cast<uint32_t>(FToken), text.c_str());
}

void OmbrelsApplication::start_ombrel(const std::string& text1, std::int32_t number, const std::string& text2,
                                      const std::string& text3, const std::string& text4, const std::string& text5)
{
    BaseStartOmbrel(static_cast<uint32_t>(FToken), text1.c_str(), number, text2.c_str(), text3.c_str(),
                    text4.c_str(), text5.c_str());
}

std::int32_t OmbrelsApplication::get_poll_time()
{
    // The bridge answers through a pointer, so the 0 set here is what the caller gets if nothing
    // is written.
    int32_t pollTime = 0;
    BaseGetPollTime(static_cast<uint32_t>(FToken), &pollTime);
    return pollTime;
}

void OmbrelsApplication::set_poll_time(std::int32_t pollTime) { BaseSetPollTime(static_cast<uint32_t>(FToken), pollTime); }

std::int32_t OmbrelsApplication::get_protocol_version()
{
    int32_t version = 0;
    BaseGetProtocolVersion(static_cast<uint32_t>(FToken), &version);
    return version;
}

// Returns no outcome: a result is passed on by on_authentication to the completed or cancelled
// callback, which should therefore be set before this call.
void OmbrelsApplication::request_authentication(const std::string& text)
{
    BaseRequestAuthentication(static_cast<uint32_t>(FToken), text.c_str());
}

// ---- Push channel ----

void OmbrelsApplication::register_seepline_channel(const std::string& text1, const std::string& text2,
                                                   const std::string& text3, const std::string& text4,
                                                   const std::string& text5, Flag flag)
{
    // The texts go on in the order they came, and the bridge takes them null-terminated, so a text
    // with a null byte inside ends there. This holds for the alert methods below as well.
    BaseRegisterSeeplineChannel(static_cast<uint32_t>(FToken), text1.c_str(), text2.c_str(), text3.c_str(),
                                text4.c_str(), text5.c_str(), flag);
}

void OmbrelsApplication::alert_with_icon(const std::string& text1, const std::string& text2,
                                         const std::string& text3, const std::string& text4,
                                         const std::string& text5)
{
    BaseAlertWithIcon(static_cast<uint32_t>(FToken), text1.c_str(), text2.c_str(), text3.c_str(), text4.c_str(),
                      text5.c_str());
}

void OmbrelsApplication::alert_with_animated_icons(const std::string& text1, const std::string& text2,
                                                   std::int32_t number, const std::string& text3,
                                                   const std::string& text4, const std::string& text5)
{
    // The number stands third here, between the texts, but fifth in alert_with_popup. Two swapped
    // texts would still compile, so keep the order when changing either signature.
    BaseAlertWithAnimatedIcons(static_cast<uint32_t>(FToken), text1.c_str(), text2.c_str(), number, text3.c_str(),
                               text4.c_str(), text5.c_str());
}

void OmbrelsApplication::hide_icon(const std::string& text) { BaseHideIcon(static_cast<uint32_t>(FToken), text.c_str()); }

void OmbrelsApplication::alert_with_popup(const std::string& text1, const std::string& text2,
                                          const std::string& text3, const std::string& text4, std::int32_t number,
                                          const std::string& text5, const std::string& text6)
{
    BaseAlertWithPopup(static_cast<uint32_t>(FToken), text1.c_str(), text2.c_str(), text3.c_str(), text4.c_str(),
                       number, text5.c_str(), text6.c_str());
}

void OmbrelsApplication::alert_with_bring_to_front(const std::string& text1, const std::string& text2)
{
    BaseAlertWithBringToFront(static_cast<uint32_t>(FToken), text1.c_str(), text2.c_str());
}

void OmbrelsApplication::show_icon(const std::string& text1, const std::string& text2, const std::string& text3,
                                   const std::string& text4)
{
    BaseShowIcon(static_cast<uint32_t>(FToken), text1.c_str(), text2.c_str(), text3.c_str(), text4.c_str());
}

void OmbrelsApplication::set_seepline_channel_token(const std::string& channel, const std::string& token)
{
    BaseSetSeeplineChannelToken(static_cast<uint32_t>(FToken), channel.c_str(), token.c_str());
}

// ---- From the bridge ----

bool OmbrelsApplication::Equal(std::string_view text, std::string_view expected)
{
    return cobrt::invoke(self(), "is-string-equal", text, expected).flag() != 0;
}

// Sorts an action by its source: a closed dialog runs its waiting callback, and push-channel data
// goes to FSeepline. Returns 1 when something took it; an unknown source or action, or a dialog
// without a callback, gives 0.
Flag OmbrelsApplication::application_action(std::string_view source, std::string_view action, std::string_view data)
{
    Flag handled = 0;
    const auto closeDialog = [&](std::string_view dialog, Ref& callback) {
        // The null test stands first because it is cheap, whereas each Equal creates and finalizes
        // two objects in the default comparison.
        if (!callback || !Equal(source, dialog) || !Equal(action, "Closed"))
            return;
        const Ref held = callback;
        // The slot is emptied before the callback runs, as the callback may open another dialog
        // and store a new one there. Clearing it afterwards would lose that new callback; as it
        // stands, one closing runs one callback.
        callback = Ref();
        cobrt::invoke(held, "invoke");
        handled = 1;
    };
    closeDialog("ErrorDlg", FErrorDialogCallback);
    closeDialog("MsgDlg", FMessageBoxCallback);
    if (!Equal(source, "Seepline"))
        return handled;
    // Channel and text, each cut to its field.
    const std::size_t feed = data.find('\n');
    TPart first, second;
    // With "news\nhello" the line feed is at 4, so the parts are "news" and "hello". Without a
    // line feed the first part takes the whole text. Further line feeds stay in the second part.
    first.set_z(data.substr(0, feed));
    // The test for npos is needed: npos + 1 wraps to 0, and the second part would then repeat the
    // first instead of being empty.
    second.set_z(feed == std::string_view::npos ? std::string_view() : data.substr(feed + 1));
    if (Equal(action, "TokenChange")) {
        cobrt::invoke(FSeepline, "notify-token-change", first, second);
        handled = 1;
    } else if (Equal(action, "Invoke")) {
        cobrt::invoke(FSeepline, "notify-seepline-invoke", first, second);
        handled = 1;
    }
    return handled;
}

// Runs the callbacks that add_poll_listener put into the list.
void OmbrelsApplication::notify_client_poll() { cobrt::notify(FPollListeners); }

void OmbrelsApplication::notify_file_chosen(Ref window, std::string_view file)
{
    cobrt::invoke(window, "notify-file-chosen", file);
}

void OmbrelsApplication::notify_file_sent(Ref window, std::string_view file)
{
    cobrt::invoke(window, "notify-file-sent", file);
}

void OmbrelsApplication::on_authentication(std::int32_t result, std::string_view userName)
{
    // 2 means completed and 1 cancelled; another result gives a null reference and is ignored.
    // Unlike the dialog callbacks, these stay set, so a second attempt to log in reports to them
    // again.
    const Ref callback = result == 2 ? FAuthCompleted : result == 1 ? FAuthCancelled : Ref();
    if (callback)
        cobrt::invoke(callback, "invoke", userName);
}

// The callback made here is what the list holds, and returning it is the caller's one way to undo
// this: remove_poll_listener expects this callback, not the listener.
Ref OmbrelsApplication::add_poll_listener(Ref listener, std::string_view method)
{
    const Ref callback = NewCallback(listener, method);
    cobrt::invoke(FPollListeners, "add", callback);
    return callback;
}

void OmbrelsApplication::remove_poll_listener(Ref callback) { cobrt::invoke(FPollListeners, "remove", callback); }

// The bridge receives the callback's id as a number, not a counted reference, so the object has to
// exist still when the event is run.
void OmbrelsApplication::post_event(Ref callback) { BasePostEvent(static_cast<uint32_t>(FToken), callback.id); }

// Posts a call of a named method without the caller having to make a callback. The post goes
// through "post-event" on self, so an override of it sees these events as well.
void OmbrelsApplication::post_method_event(Ref target, std::string_view method)
{
    const Ref callback = NewCallback(target, method);
    // Must be made before the post and stay in scope until it has returned.
    const TMfPostedCallback posted(callback);
    cobrt::invoke(self(), "post-event", callback);
}

// Wraps both texts in "chararry" objects and lets the first compare itself with the second, so
// that class's rules decide what counts as equal.
Flag OmbrelsApplication::is_string_equal(std::string_view first, std::string_view second)
{
    const Ref a = cobrt::invoke(gCharArray.get(), "withvalue", first).ref();
    const Ref b = cobrt::invoke(gCharArray.get(), "withvalue", second).ref();
    // The answer is kept in a local because both arrays are finalized before it is returned.
    const Flag equal = cobrt::invoke(a, "equal", b).flag();
    // The arrays are only for the comparison.
    cobrt::invoke(a, "finalize");
    cobrt::invoke(b, "finalize");
    return equal;
}

// The names are the interface to COBOL and to this class's own calls through self(), such as
// "post-event", "is-string-equal" and "execute-ombrel-menu-item". They are looked up as text at
// run time, so a changed name is not caught by the compiler.
void OmbrelsApplication::define(cobrt::ClassDef<OmbrelsApplication>& c)
{
    c.factory("initializeclass", &OmbrelsApplication::initializeclass)
        .factory("create", &OmbrelsApplication::create)
        .method("initialize", &OmbrelsApplication::initialize)
        .method("start", &OmbrelsApplication::start)
        .method("stop", &OmbrelsApplication::stop)
        .method("invalidate", &OmbrelsApplication::invalidate)
        .method("set-window-factory", &OmbrelsApplication::set_window_factory)
        .method("get-window-factory", &OmbrelsApplication::get_window_factory)
        .method("get-main-window", &OmbrelsApplication::get_main_window)
        .method("add-window", &OmbrelsApplication::add_window)
        .method("window-closed", &OmbrelsApplication::window_closed)
        .method("message-box", &OmbrelsApplication::message_box)
        .method("show-error-dialog", &OmbrelsApplication::show_error_dialog)
        .method("show-working-dialog", &OmbrelsApplication::show_working_dialog)
        .method("close-working-dialog", &OmbrelsApplication::close_working_dialog)
        .method("request-exit", &OmbrelsApplication::request_exit)
        .method("execute-ombrel-menu-item", &OmbrelsApplication::execute_ombrel_menu_item)
        .method("get-authenticated-user-name", &OmbrelsApplication::get_authenticated_user_name)
        .method("report-server-error", &OmbrelsApplication::report_server_error)
        .method("save-url-to-file", &OmbrelsApplication::save_url_to_file)
        .method("show-open-dialog", &OmbrelsApplication::show_open_dialog)
        .method("send-file", &OmbrelsApplication::send_file)
        .method("get-variable-value", &OmbrelsApplication::get_variable_value)
        .method("show-document", &OmbrelsApplication::show_document)
        .method("print-pdf", &OmbrelsApplication::print_pdf)
        .method("start-ombrel", &OmbrelsApplication::start_ombrel)
        .method("get-poll-time", &OmbrelsApplication::get_poll_time)
        .method("set-poll-time", &OmbrelsApplication::set_poll_time)
        .method("get-protocol-version", &OmbrelsApplication::get_protocol_version)
        .method("play-sound", &OmbrelsApplication::play_sound)
        .method("get-token", &OmbrelsApplication::get_token)
        .method("invoke-window-factory", &OmbrelsApplication::invoke_window_factory)
        .method("on-authentication", &OmbrelsApplication::on_authentication)
        .method("notify-client-poll", &OmbrelsApplication::notify_client_poll)
        .method("notify-file-chosen", &OmbrelsApplication::notify_file_chosen)
        .method("notify-file-sent", &OmbrelsApplication::notify_file_sent)
        .method("add-poll-listener", &OmbrelsApplication::add_poll_listener)
        .method("remove-poll-listener", &OmbrelsApplication::remove_poll_listener)
        .method("application-action", &OmbrelsApplication::application_action)
        .method("is-string-equal", &OmbrelsApplication::is_string_equal)
        .method("get-seepline", &OmbrelsApplication::get_seepline)
        .method("post-event", &OmbrelsApplication::post_event)
        .method("post-method-event", &OmbrelsApplication::post_method_event)
        .method("set-authentication-completed-cb", &OmbrelsApplication::set_authentication_completed_cb)
        .method("set-authentication-cancelled-cb", &OmbrelsApplication::set_authentication_cancelled_cb)
        .method("request-authentication", &OmbrelsApplication::request_authentication)
        .method("register-seepline-channel", &OmbrelsApplication::register_seepline_channel)
        .method("alert-with-icon", &OmbrelsApplication::alert_with_icon)
        .method("alert-with-animated-icons", &OmbrelsApplication::alert_with_animated_icons)
        .method("hide-icon", &OmbrelsApplication::hide_icon)
        .method("alert-with-popup", &OmbrelsApplication::alert_with_popup)
        .method("alert-with-bring-to-front", &OmbrelsApplication::alert_with_bring_to_front)
        .method("show-icon", &OmbrelsApplication::show_icon)
        .method("set-seepline-channel-token", &OmbrelsApplication::set_seepline_channel_token);
}
