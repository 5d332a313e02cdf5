// The bridged application of the window tests and the test classes.
#include "windows_fixture.h"

#include <cobapi/OmbrelsAppfactory.h>

#include <cobol/foundation/OmbBase.h>

#include <mutex>

namespace windows_test {

namespace {

// Guards gHeard, which listeners append to while tests read and clear it.
std::mutex gLock;
Strings gHeard;
Ref gLastEvent;

std::string Text(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

// Makes the real application class's objects.
class WindowsTestAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "windows-test-appfactory";
    // The same name that SetUp passes to OmAppCreateApp2.
    void getappname(cobrt::Field name) { name.set_z("W"); }
    Ref createapp(std::int32_t token) override
    {
        return cobrt::invoke(cobrt::find_class("ombrels-application"), "create", token).ref();
    }
    // "createapp" is not listed because it overrides a virtual method of OmbrelsAppfactory.
    static void define(cobrt::ClassDef<WindowsTestAppfactory>& c)
    {
        c.method("getappname", &WindowsTestAppfactory::getappname);
    }
};

// Records each event it is given; may change a component's listeners while
// it is being told.
class WindowsTestListener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "windows-test-listener";

    void initialize(std::string_view name) { FName = name; }
    // Arms a single removal, carried out during the next "heard". The callback is the one to be
    // passed to "remove-action-listener".
    void then_remove(Ref component, Ref callback)
    {
        FComponent = component;
        FRemove = callback;
    }
    void then_add(Ref component, Ref listener)
    {
        FComponent = component;
        FAdd = listener;
    }
    // Takes the raw arguments so that it can also be called without an event; then only the
    // listener's name is recorded.
    cobrt::Value heard(cobrt::ArgSpan args)
    {
        std::string what = FName;
        if (!args.empty() && args[0].kind == cobrt::Kind::ref) {
            const Ref event(args[0].u.r);
            gLastEvent = event;
            const std::string cls = cobrt::class_name_of(event);
            if (cls == "ombrels-action-event")
                what += ":action " + Text(event, "get-action-command") + " " + Text(event, "get-args");
            else if (cls == "ombrels-value-change-event")
                what += ":value " + Text(event, "get-new-value");
            else if (cls == "ombrels-attribute-change-evt")
                what += ":attribute " + Text(event, "get-attribute-name") + " " + Text(event, "get-new-value");
            else if (cls == "ombrels-window-close-event")
                what += ":close " + std::to_string(cobrt::invoke(event, "get-window").ref().id) + " event " +
                        std::to_string(event.id);
        }
        // Recorded before the listeners are changed, so this line comes ahead of anything the
        // change may cause.
        Hear(what);
        // The exchange empties the field before the call is made, so the removal happens once even
        // if this listener is told again.
        if (FRemove)
            cobrt::invoke(FComponent, "remove-action-listener", std::exchange(FRemove, Ref()));
        if (FAdd)
            cobrt::invoke(FComponent, "add-action-listener", std::exchange(FAdd, Ref()), "heard");
        return {};
    }
    static void define(cobrt::ClassDef<WindowsTestListener>& c)
    {
        c.method("initialize", &WindowsTestListener::initialize)
            .method("then-remove", &WindowsTestListener::then_remove)
            .method("then-add", &WindowsTestListener::then_add)
            .method("heard", &WindowsTestListener::heard);
    }

private:
    std::string FName;
    Ref FComponent;
    Ref FRemove;
    Ref FAdd;
};

const cobrt::Registrar<WindowsTestAppfactory> gFactory;
const cobrt::Registrar<WindowsTestListener> gListener;

} // namespace

void Hear(const std::string& what)
{
    std::lock_guard guard(gLock);
    gHeard.push_back(what);
}

Ref LastEvent() { return gLastEvent; }

// Returns a copy taken under the lock, so later events do not alter what a test is comparing.
Strings Heard()
{
    std::lock_guard guard(gLock);
    return gHeard;
}

void ClearHeard()
{
    std::lock_guard guard(gLock);
    gHeard.clear();
    gLastEvent = Ref();
}

void TWindowsTest::SetUp()
{
    ClearHeard();
    // Names the factory class before the bridge is initialized; its createapp makes the COBOL
    // application object.
    bridge_test::RecordFactoryClass("windows-test-appfactory");
    OmAppInitialize2(nullptr);
    cobrt::invoke(Cls("omb-exceptions"), "initialize");
    char error[500] = {};
    App = OmAppCreateApp2("W", &Session, nullptr, error, sizeof error);
    ASSERT_NE(App, nullptr) << error;
    Application = cobrt::Ref(static_cast<TMfApplication*>(App)->GetCobolApplication());
    ASSERT_TRUE(cobrt::alive(Application));
    // A report made during the start would otherwise be mistaken for one caused by the test.
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
}

// The order matters: panels are collected while their windows can still answer, then windows are
// released, then the application, and last the loose components.
void TWindowsTest::TearDown()
{
    // Windows the application never took still hold their first reference;
    // they go before the application they point to.
    auto* application = static_cast<TMfApplication*>(App);
    // A main panel that the window's bridge never asked for is nobody's.
    for (const Ref window : FWindows)
        if (cobrt::invoke(window, "is-valid").flag() == 1)
            Track(cobrt::invoke(window, "get-main-panel").ref());
    // The lookup by name is compared with the window itself, since finding some window of that
    // name does not prove that the application holds this one.
    for (const Ref window : FWindows)
        if (auto* w = static_cast<TMfWindow*>(TMfTokens::Find(TokenOf(window), TMfTokenKind::Window));
            w != nullptr && application->GetWindow(w->GetName()) != w)
            w->Release();
    // TearDown also runs when SetUp failed, and App is then null; no window has been made in that
    // case, so the loop above did not touch it.
    if (App != nullptr)
        App->Release();
    // Runs after the application's release, when components held by its windows are already freed.
    // A token that finds nothing gives null, and deleting null does nothing.
    for (const Ref component : FComponents)
        delete static_cast<TMfComponent*>(TMfTokens::Find(TokenOf(component), TMfTokenKind::Component));
    OmAppFinalize();
}

Ref TWindowsTest::NewWindow(bool main, bool frame, std::string_view cls)
{
    // The window is listed for TearDown, which releases it unless the application has taken it
    // over.
    FWindows.push_back(cobrt::invoke(Cls(cls), "create", Application, Flag(main ? 1 : 0), Flag(frame ? 1 : 0)).ref());
    return FWindows.back();
}

Ref TWindowsTest::Placement(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    return cobrt::invoke(Cls("ombrels-layout-placement"), "create", left, top, width, height).ref();
}

// The component is tracked, so a test may leave it outside every window without freeing it.
Ref TWindowsTest::NewComponent(std::string_view type, Ref placement, std::string_view argument, Ref window)
{
    return Track(cobrt::invoke(Cls("ombrels-component"), "create-do-not-use", type, placement, argument, window).ref());
}

std::uint32_t TWindowsTest::TokenOf(Ref object)
{
    return static_cast<std::uint32_t>(cobrt::invoke(object, "get-token").int32());
}

std::string TWindowsTest::Tag(Ref component) { return Text(component, "get-tag"); }

Strings TWindowsTest::DebugLines() const
{
    Strings lines;
    std::string text = om_test::ReadFile(Box.Box().Dir() + "/mfcobolout.log");
    std::size_t start = 0;
    // Takes only lines ended by a line break: "a\nb\nc" gives "a" and "b", and the unfinished "c"
    // is left out.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // The start line is dropped only when it is really there, so a log without it keeps its first
    // line.
    if (!lines.empty() && lines.front().find("MF COBOL API log") != std::string::npos)
        lines.erase(lines.begin());
    return lines;
}

Ref TWindowsTest::Listener(std::string_view name)
{
    return OmbBase::create_instance(Cls("windows-test-listener"), name);
}

} // namespace windows_test
