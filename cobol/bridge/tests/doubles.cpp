// The doubles of the window and component classes and the test application.
#include "doubles.h"

#include "cobol/BaseFunctions.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace bridge_doubles {

namespace {

// Keeps the recorded calls and the registrations that let the runtime find the doubles by their
// COBOL names. The factory makes the application and remembers it for the tests. Windows and
// components get their tokens from the Base functions while they initialize, and every later use
// of them relies on that token. The doubles' methods then write entries such as "window:start"
// through Record, and tests read them back with Calls. The mutex covers the list of calls and the
// log file that mirrors it.
std::mutex gLock;
std::vector<std::string> gCalls;
Ref gLastApplication;
std::function<void()> gFileChosenHook;

// Nothing refers to these objects by name; constructing them at program start is what registers
// the classes.
const cobrt::Registrar<TestWindow> gWindow;
const cobrt::Registrar<TestComponent> gComponent;
const cobrt::Registrar<TestPanel> gPanel;
const cobrt::Registrar<TestApplication> gApplication;
const cobrt::Registrar<TestAppfactory> gFactory;
const cobrt::Registrar<TestWindowFactory> gWindowFactory;

std::string Text(std::string_view text) { return std::string(text); }

} // namespace

void Record(const std::string& call)
{
    // Held until the file is written too, so the file has the same order as the list.
    std::lock_guard guard(gLock);
    gCalls.push_back(call);
    // The variable is read on each call, and the file is opened and closed for each entry, so a
    // line can be read from outside as soon as Record returns.
    if (const char* file = std::getenv("BRIDGE_DOUBLES_LOG"))
        std::ofstream(file, std::ios::app) << call << '\n';
}

std::vector<std::string> Calls()
{
    std::lock_guard guard(gLock);
    return gCalls;
}

std::vector<std::string> Calls(const std::string& prefix)
{
    std::vector<std::string> out;
    // Filters a copy. The lock must not be held here, because Calls() takes it itself and the
    // mutex is not recursive. Only the beginning counts: "window:st" finds "window:start" and
    // "window:stop", and an empty prefix finds everything.
    for (const std::string& call : Calls())
        if (call.rfind(prefix, 0) == 0)
            out.push_back(call);
    return out;
}

void ClearCalls()
{
    std::lock_guard guard(gLock);
    gCalls.clear();
}

Ref LastApplication() { return gLastApplication; }

void SetFileChosenHook(std::function<void()> hook) { gFileChosenHook = std::move(hook); }

// ---- test-window ----

cobrt::Value TestWindow::create(Ref cls, cobrt::ArgSpan arguments)
{
    const Ref window = cobrt::invoke(cls, "new").ref();
    // The arguments go on unexamined, so their number and types must fit the parameters of
    // initialize.
    cobrt::invoke_args(window, "initialize", arguments);
    return cobrt::Value::of_ref(window);
}

void TestWindow::initialize(Ref application, Flag mainWindow, Flag frame, std::string_view type,
                            std::int32_t components)
{
    Super::initialize();
    FApplication = application;
    FMain = mainWindow;
    FType = type;
    FComponentCount = components;
    uint32_t token = 0;
    // The application is known here as an object, but the Base function wants its token. Tokens
    // are signed on the COBOL side and unsigned in the bridge, hence the casts here and below.
    const auto app = static_cast<uint32_t>(cobrt::invoke(application, "get-token").int32());
    BaseCreateWindow(&token, self().id, app, mainWindow, frame);
    FToken = static_cast<std::int32_t>(token);
}

// Shortens the type for the records, so tests must expect at most eight characters:
// "SettingsDialog" is recorded as "Settings".
std::string TestWindow::Name() const { return FType.substr(0, 8); }

Ref TestWindow::add_close_listener(Ref target, std::string_view method)
{
    const Ref callback = cobrt::invoke(cobrt::find_class("callback"), "new", target, method).ref();
    // The callback is kept in this list alone, and fire_close later invokes the list in the order
    // of registration.
    FCloseListeners.push_back(callback);
    return callback;
}

void TestWindow::add_components()
{
    Record("window:add-components");
    for (std::int32_t i = 0; i < FComponentCount; ++i) {
        const Ref component = TestComponent::create(cobrt::find_class("test-component"), FToken, "B", "OK");
        // Only the first component gets a listener, so an action on any other component is
        // recorded and has no further effect.
        if (i == 0)
            cobrt::invoke(component, "listen", FApplication);
        BaseAddComponent(static_cast<uint32_t>(FToken),
                         static_cast<uint32_t>(cobrt::invoke(component, "get-token").int32()));
        // Kept in order of creation, which is the index that component_token takes. A second call
        // would append another set.
        FComponents.push_back(component);
    }
}

std::int32_t TestWindow::component_token(std::int32_t index) const
{
    // Gives 0, the token for none, past the end of the list and also before add_components has
    // run.
    return index < static_cast<std::int32_t>(FComponents.size())
               ? cobrt::invoke(FComponents[index], "get-token").int32()
               : 0;
}

void TestWindow::generate_type_string(Field type)
{
    Record("window:generate-type-string|" + std::to_string(type.size()));
    // The whole text, as the library's window writes it; the field bounds it.
    type.set_padded(FType);
    if (FType.size() < type.size())
        type.data()[FType.size()] = '\0';
}

std::int32_t TestWindow::get_main_panel_token() { return FMainPanel; }
void TestWindow::start() { Record("window:start"); }
void TestWindow::stop() { Record("window:stop"); }

void TestWindow::invalidate()
{
    // Recorded before the inherited invalidate runs, so this entry precedes any that it causes.
    Record("window:invalidate|" + Name());
    Super::invalidate();
}

void TestWindow::on_close_internal() { Record("window:on-close-internal"); }
void TestWindow::notify_file_chosen(std::string_view file)
{
    Record("window:file-chosen|" + Name() + "|" + Text(file));
    // Record has released the lock by now, so the hook may itself call Record or Calls.
    if (gFileChosenHook)
        gFileChosenHook();
}
void TestWindow::notify_file_sent(std::string_view file) { Record("window:file-sent|" + Name() + "|" + Text(file)); }
void TestWindow::play_sound(std::string_view text) { Record("window:play-sound|" + Text(text)); }

void TestWindow::fire_close()
{
    // Each callback receives the window itself. In TestApplication::heard that is an object but no
    // push-channel event, so the entry is just "heard:a" without any text.
    for (const Ref callback : FCloseListeners)
        cobrt::invoke(callback, "invoke", self());
}

void TestWindow::define(cobrt::ClassDef<TestWindow>& c)
{
    // The create method is invoked on the class, the others on an object. Tests reach the hooks,
    // such as fire-close, by these names as well.
    c.factory("create", &TestWindow::create)
        .method("initialize", &TestWindow::initialize)
        .method("get-token", &TestWindow::get_token)
        .method("is-main-window", &TestWindow::is_main_window)
        .method("add-close-listener", &TestWindow::add_close_listener)
        .method("add-components", &TestWindow::add_components)
        .method("generate-type-string", &TestWindow::generate_type_string)
        .method("get-main-panel-token", &TestWindow::get_main_panel_token)
        .method("start", &TestWindow::start)
        .method("stop", &TestWindow::stop)
        .method("invalidate", &TestWindow::invalidate)
        .method("on-close-internal", &TestWindow::on_close_internal)
        .method("notify-file-chosen", &TestWindow::notify_file_chosen)
        .method("notify-file-sent", &TestWindow::notify_file_sent)
        .method("play-sound", &TestWindow::play_sound)
        .method("fire-close", &TestWindow::fire_close)
        .method("use-main-panel", &TestWindow::use_main_panel)
        .method("component-token", &TestWindow::component_token);
}

// ---- test-component ----

Ref TestComponent::create(Ref cls, std::int32_t window, std::string_view type, std::string_view argument)
{
    return create_instance(cls, window, type, argument);
}

void TestComponent::initialize(std::int32_t window, std::string_view type, std::string_view argument)
{
    uint32_t token = 0;
    // Copies are needed because a string_view need not end with a zero, while the Base function
    // takes plain C strings.
    const std::string typeText(type), argumentText(argument);
    // A window token of 0 creates the component outside any window. The four numbers are the same
    // for every component.
    BaseCreateComponent(&token, self().id, typeText.c_str(), 1, 2, 3, 4, argumentText.c_str(),
                        static_cast<uint32_t>(window));
    FToken = static_cast<std::int32_t>(token);
}

void TestComponent::value_changed(cobrt::PicX<100>& value)
{
    // Kind() supplies the prefix, so the same code records "component:" for a component and
    // "panel:" for a panel.
    Record(std::string(Kind()) + ":value-changed|" + Text(value.z()));
}

void TestComponent::attribute_changed(cobrt::PicX<100>& name, cobrt::PicX<100>& value)
{
    Record(std::string(Kind()) + ":attribute-changed|" + Text(name.z()) + "|" + Text(value.z()));
}

void TestComponent::action(cobrt::PicX<100>& action, cobrt::PicX<100>& argument)
{
    Record(std::string(Kind()) + ":action|" + Text(action.z()) + "|" + Text(argument.z()));
    // Without a listener the action ends with its record.
    if (!FListener)
        return;
    char tag[kBaseTextSize];
    // The tag is fetched at the time of the action, so the message shows the current one and not
    // the one from creation.
    BaseGetTag(static_cast<uint32_t>(FToken), tag);
    cobrt::invoke(FListener, "message-box", "Clicked", std::string_view(tag), Ref());
}

void TestComponent::get_specification(Field specification)
{
    Record(std::string(Kind()) + ":get-specification|" + std::to_string(specification.size()));
    // A text set by the test wins. Otherwise the Base function fills the field, but it receives
    // only a pointer and no size, so a field that is too small is left untouched.
    if (!FOwnSpecification.empty())
        specification.set_z(FOwnSpecification);
    else if (specification.size() >= kBaseSpecificationSize)
        BaseGetSpecification(static_cast<uint32_t>(FToken), specification.data());
}

void TestComponent::reset()
{
    Record(std::string(Kind()) + ":reset");
    // Passes the reset on to the bridge after recording it, whereas invalidate below only records.
    BaseReset(static_cast<uint32_t>(FToken));
}

void TestComponent::invalidate() { Record(std::string(Kind()) + ":invalidate"); }

void TestComponent::set_added_to_window(Flag added)
{
    Record(std::string(Kind()) + ":set-added-to-window|" + std::to_string(added));
    // The flag is stored as well as recorded, so is-added-to-window answers with the new state.
    // The set-added hook changes the same flag without leaving an entry.
    FAdded = added;
}

void TestComponent::setparentpanelbytag(cobrt::PicX<100>& tag)
{
    Record(std::string(Kind()) + ":setparentpanelbytag|" + Text(tag.z()));
}

void TestComponent::define(cobrt::ClassDef<TestComponent>& c)
{
    c.factory("create", &TestComponent::create)
        .method("initialize", &TestComponent::initialize)
        .method("get-token", &TestComponent::get_token)
        .method("value-changed", &TestComponent::value_changed)
        .method("attribute-changed", &TestComponent::attribute_changed)
        .method("action", &TestComponent::action)
        .method("get-specification", &TestComponent::get_specification)
        .method("reset", &TestComponent::reset)
        .method("invalidate", &TestComponent::invalidate)
        .method("is-container", &TestComponent::is_container)
        .method("is-added-to-window", &TestComponent::is_added_to_window)
        .method("set-added-to-window", &TestComponent::set_added_to_window)
        .method("setparentpanelbytag", &TestComponent::setparentpanelbytag)
        .method("set-container", &TestComponent::set_container)
        .method("set-added", &TestComponent::set_added)
        .method("set-own-specification", &TestComponent::set_own_specification)
        .method("listen", &TestComponent::listen);
}

// ---- the application ----

template <char C>
cobrt::Value TestApplication::heard(cobrt::ArgSpan arguments)
{
    // One body serves all three targets, with the letter fixed at compile time. Only the first
    // argument is looked at.
    std::string call = std::string("heard:") + C;
    // The text may fill its field without a closing zero, so the search for its end is bounded by
    // the field's size. A text "x" given to heard-b is recorded as "heard:b|x".
    if (!arguments.empty() && (arguments[0].kind == cobrt::Kind::text || arguments[0].kind == cobrt::Kind::field))
        call += "|" + std::string(arguments[0].u.s.data, ::strnlen(arguments[0].u.s.data, arguments[0].u.s.size));
    // A push-channel event: its two fields.
    const Ref event = arguments.empty() || arguments[0].kind != cobrt::Kind::ref ? Ref() : Ref(arguments[0].u.r);
    // Stays empty when the argument is no object, so the comparisons below simply fail.
    const std::string kind = event ? cobrt::class_name_of(event) : std::string();
    if (kind == "ombrels-token-change-event" || kind == "ombrels-seepline-invoke-event") {
        cobrt::PicX<100> channel, text;
        cobrt::invoke(event, "get-seepline-channel-id", channel);
        // The two event classes offer the same channel method but name their second value
        // differently. The entry becomes "heard:a|channel|text".
        cobrt::invoke(event, kind == "ombrels-token-change-event" ? "get-token" : "get-args", text);
        call += "|" + Text(channel.z()) + "|" + Text(text.z());
    }
    Record(call);
    return {};
}

void TestApplication::define(cobrt::ClassDef<TestApplication>& c)
{
    // The fixture builds its callback names from "heard-" and a letter, so a further letter needs
    // an entry here first.
    c.method("start", &TestApplication::start)
        .method("stop", &TestApplication::stop)
        .method("invalidate", &TestApplication::invalidate)
        .method("heard-a", &TestApplication::heard<'a'>)
        .method("heard-b", &TestApplication::heard<'b'>)
        .method("heard-c", &TestApplication::heard<'c'>);
}

Ref TestAppfactory::createapp(std::int32_t application)
{
    // Each new application replaces the remembered one, so a test must fetch it before another is
    // created.
    gLastApplication = cobrt::invoke(cobrt::find_class("test-application"), "create", application).ref();
    return gLastApplication;
}

void TestAppfactory::define(cobrt::ClassDef<TestAppfactory>& c) { c.method("getappname", &TestAppfactory::getappname); }

Ref TestWindowFactory::create_window(Ref application, std::string_view type, std::string_view token)
{
    Record("factory:create-window|" + Text(type) + "|" + Text(token));
    // The token is only recorded. The window is always a main window, not a frame, and has no
    // components.
    return cobrt::invoke(cobrt::find_class("test-window"), "create", application, Flag(1), Flag(0), type,
                         std::int32_t{0})
        .ref();
}

void TestWindowFactory::define(cobrt::ClassDef<TestWindowFactory>& c)
{
    c.method("create-window", &TestWindowFactory::create_window);
}

} // namespace bridge_doubles
