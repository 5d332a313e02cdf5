// "ombrels-seepline": an application's push channel. Outgoing requests go to
// the application, which hands them to its Base functions; token changes and
// invocations reach the listeners as event objects that live for the call.
#include <cobol/foundation/OmbBase.h>

#include <string_view>

using cobrt::Field;
using cobrt::Ref;

namespace {

// Forwards channel requests to the application object given at creation, and tells listeners about
// token changes and invocations. Each request method passes its arguments in order to the
// corresponding application method. Listeners are kept as callback objects in two collections; a
// notification builds one event, runs it past one collection and finalizes it. set_channel_token
// joins both paths: the request goes first, the notification after it. The event class references
// here use the same names as the event classes' cobol_name constants, so the two must change
// together.
OmbClassRef gCallback("callback");
OmbClassRef gCollection("ordrdcll");
OmbClassRef gTokenEvent("ombrels-token-change-event");
OmbClassRef gInvokeEvent("ombrels-seepline-invoke-event");

// A channel identifier with one more text, each in 100 bytes: at most 100
// bytes of each text are kept, and a text is never read past its end.
template <class Self>
class TSeeplineEvent : public OmbBase {
public:
    using Super = OmbBase;

    static Ref create(Ref cls, std::string_view channel, std::string_view text)
    {
        return create_instance(cls, channel, text);
    }
    void initialize(std::string_view channel, std::string_view text)
    {
        // Both fields are filled here, before a listener can call the getters; a 130-byte text is
        // kept as its first 100 bytes.
        OmbStoreText(FChannel, channel);
        OmbStoreText(FText, text);
    }
    void get_seepline_channel_id(Field out) { OmbMoveText(FChannel, out); }
    void get_text(Field out) { OmbMoveText(FText, out); }

    static void define(cobrt::ClassDef<Self>& c)
    {
        // Self is the derived class, so one definition serves both events: just the COBOL name of
        // the second getter differs, get-token in one and get-args in the other.
        c.factory("create", &Self::create)
            .method("initialize", &Self::initialize)
            .method("get-seepline-channel-id", &Self::get_seepline_channel_id)
            .method(Self::text_getter, &Self::get_text);
    }

private:
    cobrt::PicX<100> FChannel;
    cobrt::PicX<100> FText;
};

class OmbrelsTokenChangeEvent : public TSeeplineEvent<OmbrelsTokenChangeEvent> {
public:
    static constexpr std::string_view cobol_name = "ombrels-token-change-event";
    static constexpr std::string_view text_getter = "get-token";
};

class OmbrelsSeeplineInvokeEvent : public TSeeplineEvent<OmbrelsSeeplineInvokeEvent> {
public:
    static constexpr std::string_view cobol_name = "ombrels-seepline-invoke-event";
    static constexpr std::string_view text_getter = "get-args";
};

class OmbrelsSeepline : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-seepline";

    static Ref create(Ref cls, Ref application) { return create_instance(cls, application); }
    void initialize(Ref application)
    {
        // This must be set before the other methods are used: requests go to this application, and
        // the listener methods need the two collections made below.
        FApplication = application;
        // Separate collections keep token listeners from being called for invocations, and the
        // other way round.
        FTokenListeners = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
        FInvokeListeners = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
    }

    void register_seepline_channel(Field t1, Field t2, Field t3, Field t4, Field t5, cobrt::Flag flag)
    {
        cobrt::invoke(FApplication, "register-seepline-channel", t1, t2, t3, t4, t5, flag);
    }
    void alert_with_icon(Field t1, Field t2, Field t3, Field t4, Field t5)
    {
        cobrt::invoke(FApplication, "alert-with-icon", t1, t2, t3, t4, t5);
    }
    void alert_with_animated_icons(Field t1, Field t2, std::int32_t number, Field t3, Field t4, Field t5)
    {
        // The number travels third, between the second and third text; the call is positional, so
        // this order must stay that of the application's method.
        cobrt::invoke(FApplication, "alert-with-animated-icons", t1, t2, number, t3, t4, t5);
    }
    void hide_icon(Field t1) { cobrt::invoke(FApplication, "hide-icon", t1); }
    void alert_with_popup(Field t1, Field t2, Field t3, Field t4, std::int32_t number, Field t5, Field t6)
    {
        // Here the number comes fifth, after four texts, not third as in
        // alert_with_animated_icons.
        cobrt::invoke(FApplication, "alert-with-popup", t1, t2, t3, t4, number, t5, t6);
    }
    void alert_with_bring_to_front(Field t1, Field t2)
    {
        cobrt::invoke(FApplication, "alert-with-bring-to-front", t1, t2);
    }
    void show_icon(Field t1, Field t2, Field t3, Field t4)
    {
        cobrt::invoke(FApplication, "show-icon", t1, t2, t3, t4);
    }
    // The client hears of the token; the listeners hear of it whether or not
    // the line could be sent.
    void set_channel_token(Field channel, Field token)
    {
        cobrt::invoke(FApplication, "set-seepline-channel-token", channel, token);
        // Goes to the object itself by method name, so the runtime passes the two fields on as the
        // string views that notify_token_change takes.
        cobrt::invoke(self(), "notify-token-change", channel, token);
    }

    // The caller must keep the returned callback: removal takes that object, not the listener and
    // method it was made from.
    Ref add_token_change_listener(Ref listener, Field method) { return Add(FTokenListeners, listener, method); }
    void remove_token_change_listener(Ref callback) { cobrt::invoke(FTokenListeners, "remove", callback); }
    // Callable by name as well, which tells the listeners without sending the application a
    // request.
    void notify_token_change(std::string_view channel, std::string_view token)
    {
        Notify(gTokenEvent.get(), FTokenListeners, channel, token);
    }
    Ref add_seepline_invoke_listener(Ref listener, Field method) { return Add(FInvokeListeners, listener, method); }
    void remove_seepline_invoke_listener(Ref callback) { cobrt::invoke(FInvokeListeners, "remove", callback); }
    void notify_seepline_invoke(std::string_view channel, std::string_view arguments)
    {
        Notify(gInvokeEvent.get(), FInvokeListeners, channel, arguments);
    }

    static void define(cobrt::ClassDef<OmbrelsSeepline>& c)
    {
        // These strings are the names callers invoke; set_channel_token itself depends on
        // notify-token-change being among them.
        c.factory("create", &OmbrelsSeepline::create)
            .method("initialize", &OmbrelsSeepline::initialize)
            .method("register-seepline-channel", &OmbrelsSeepline::register_seepline_channel)
            .method("alert-with-icon", &OmbrelsSeepline::alert_with_icon)
            .method("alert-with-animated-icons", &OmbrelsSeepline::alert_with_animated_icons)
            .method("hide-icon", &OmbrelsSeepline::hide_icon)
            .method("alert-with-popup", &OmbrelsSeepline::alert_with_popup)
            .method("alert-with-bring-to-front", &OmbrelsSeepline::alert_with_bring_to_front)
            .method("show-icon", &OmbrelsSeepline::show_icon)
            .method("set-channel-token", &OmbrelsSeepline::set_channel_token)
            .method("add-token-change-listener", &OmbrelsSeepline::add_token_change_listener)
            .method("remove-token-change-listener", &OmbrelsSeepline::remove_token_change_listener)
            .method("notify-token-change", &OmbrelsSeepline::notify_token_change)
            .method("add-seepline-invoke-listener", &OmbrelsSeepline::add_seepline_invoke_listener)
            .method("remove-seepline-invoke-listener", &OmbrelsSeepline::remove_seepline_invoke_listener)
            .method("notify-seepline-invoke", &OmbrelsSeepline::notify_seepline_invoke);
    }

private:
    static Ref Add(Ref listeners, Ref listener, Field method)
    {
        // Each call makes a new callback, so a listener added twice has two entries, each needing
        // its own removal.
        const Ref callback = cobrt::invoke(gCallback.get(), "new", listener, method).ref();
        cobrt::invoke(listeners, "add", callback);
        return callback;
    }
    // One event for every listener of the list as it stands now, finalized once
    // the last has returned: a listener must not hold on to it.
    static void Notify(Ref eventClass, Ref listeners, std::string_view channel, std::string_view text)
    {
        const Ref event = cobrt::invoke(eventClass, "create", channel, text).ref();
        cobrt::notify(listeners, event);
        cobrt::invoke(event, "finalize");
    }

    Ref FApplication;
    Ref FTokenListeners;
    Ref FInvokeListeners;
};

// Notify creates its events through the runtime by class name, so both event classes need
// registering along with the channel class.
const cobrt::Registrar<OmbrelsTokenChangeEvent> gTokenEventClass;
const cobrt::Registrar<OmbrelsSeeplineInvokeEvent> gInvokeEventClass;
const cobrt::Registrar<OmbrelsSeepline> gSeeplineClass;

} // namespace
