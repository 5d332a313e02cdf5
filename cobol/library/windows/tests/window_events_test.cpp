// Window events and commands over the bridge: function keys through the
// window and its embedded windows, open-dialog results, the client commands
// before and after the build, frames and dialogs with their modal flag.
#include "windows_fixture.h"

#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsDialog.h>
#include <cobol/windows/OmbrelsOpenDialogEvent.h>

#include <cobapi/cobapi.h>

namespace {

using namespace windows_test;
using foundation_test::TGuarded;

// The getter fills a field of 100 characters, so a listener records at most 100 characters of a
// name; the expectations for longer names are cut to match.
std::string Text(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

// Records what a window event says.
class EventListener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "windows-test-event-listener";
    void initialize(std::string_view name) { FName = name; }
    // The event's class decides which getters are asked. They are asked here, during delivery,
    // because the tests expect the event to be finalized once delivery is over.
    void heard(Ref event)
    {
        std::string what = FName + ":";
        const std::string cls = cobrt::class_name_of(event);
        if (cls == "ombrels-key-press-event")
            what += "key " + Text(event, "get-key-name") +
                    (cobrt::invoke(event, "is-control-down").flag() == 1 ? " ctrl" : "") + " from " +
                    std::to_string(cobrt::invoke(event, "get-source-component").ref().id);
        else if (cls == "ombrels-open-dialog-event")
            what += "file " + std::to_string(cobrt::invoke(event, "get-event-type").int32()) + " " +
                    Text(event, "get-file-name") + " in " +
                    std::to_string(cobrt::invoke(event, "get-window").ref().id);
        else
            what += cls;
        // The stored reference does not keep the event alive. Tests use it afterwards to compare
        // identities and to see that the object is gone.
        FEvents.push_back(event);
        Hear(what);
    }
    static void define(cobrt::ClassDef<EventListener>& c)
    {
        c.method("initialize", &EventListener::initialize).method("heard", &EventListener::heard);
    }
    // Shared by all listener objects, so the index of an event gives the order of delivery across
    // listeners.
    static inline std::vector<Ref> FEvents;

private:
    std::string FName;
};

const cobrt::Registrar<EventListener> gEventListener;

// A dialog class of its own: window types are cached per process.
class TestDialog : public OmbrelsDialog {
public:
    using Super = OmbrelsDialog;
    static constexpr std::string_view cobol_name = "windows-test-dialog";
    // Adds no methods of its own; "create", "set-modal" and the rest are answered by OmbrelsDialog
    // through Super.
    static void define(cobrt::ClassDef<TestDialog>&) {}
};

const cobrt::Registrar<TestDialog> gTestDialog;

class WindowEvents : public TWindowsTest {
protected:
    void SetUp() override
    {
        TWindowsTest::SetUp();
        // The base fixture clears the recorded lines but does not know this static vector, which
        // outlives a single test.
        EventListener::FEvents.clear();
    }
    // Inside the tests this name hides windows_test::Heard, so the recorded lines must be read
    // with the qualified name.
    static Ref Heard(std::string_view name)
    {
        return OmbBase::create_instance(Cls("windows-test-event-listener"), name);
    }
    // KeepWindow puts the frame on the teardown list and "add-window" hands it to the application;
    // teardown releases only windows the application does not hold.
    Ref Frame(bool main = true)
    {
        const Ref frame =
            KeepWindow(cobrt::invoke(Cls("ombrels-frame"), "create", Application, Flag(main ? 1 : 0)).ref());
        cobrt::invoke(Application, "add-window", frame);
        return frame;
    }
    Ref Dialog(std::string_view cls = "ombrels-dialog")
    {
        const Ref dialog = KeepWindow(cobrt::invoke(Cls(cls), "create", Application).ref());
        cobrt::invoke(Application, "add-window", dialog);
        return dialog;
    }
    static std::string Id(Ref r) { return std::to_string(r.id); }
};

TEST_F(WindowEvents, FunctionKeysReachTheWindowThenItsEmbeddedWindows)
{
    const Ref frame = Frame();
    const Ref embedded = Frame(false);
    const Ref unheard = Heard("removed");
    cobrt::invoke(frame, "add-function-key-listener", Heard("one"), "heard");
    // Adding returns a callback object, and that object, not the listener, is what the remove call
    // takes.
    const Ref removed = cobrt::invoke(frame, "add-function-key-listener", unheard, "heard").ref();
    cobrt::invoke(frame, "add-function-key-listener", Heard("two"), "heard");
    cobrt::invoke(frame, "remove-function-key-listener", removed);
    cobrt::invoke(embedded, "add-function-key-listener", Heard("embedded"), "heard");
    // Registered twice on purpose: the key press is passed on once per registration, so "embedded"
    // is expected two times.
    cobrt::invoke(frame, "register-embedded-window", embedded);
    cobrt::invoke(frame, "register-embedded-window", embedded);
    App->Start();
    Build();
    const Ref wc = cobrt::invoke(frame, "get-window-component").ref();
    ASSERT_TRUE(wc);
    // The client sends the key as one text. "Ctrl+F5" arrives as key name "F5" with the control
    // flag set, hence "key F5 ctrl".
    CobComponentAction(wc.id, "FK", "Ctrl+F5");
    const std::string said = "key F5 ctrl from " + Id(wc);
    EXPECT_EQ(windows_test::Heard(), (Strings{"one:" + said, "two:" + said, "embedded:" + said, "embedded:" + said}));
    ASSERT_EQ(EventListener::FEvents.size(), 4u);
    // One event object serves the whole delivery, embedded windows included, and it is finalized
    // after the last listener although FEvents still refers to it.
    EXPECT_EQ(EventListener::FEvents[3], EventListener::FEvents[0]);
    EXPECT_FALSE(cobrt::alive(EventListener::FEvents[0]));

    // Any key text is delivered as text.
    ClearHeard();
    // Far longer than the 100 characters Text can read back, so only the number of deliveries is
    // checked for this key.
    const std::string longKey(300, 'K');
    CobComponentAction(wc.id, "FK", longKey.c_str());
    CobComponentAction(wc.id, "FK", "+");
    // Two key presses with four deliveries each make 8 lines; index 4 is therefore the first
    // listener's line for the second press.
    ASSERT_EQ(windows_test::Heard().size(), 8u);
    // A lone "+" is the key itself and not a separator, so no control flag is reported.
    EXPECT_EQ(windows_test::Heard()[4], "one:key + from " + Id(wc));
}

TEST_F(WindowEvents, OpenDialogResultsInTheOrderAdded)
{
    const Ref frame = Frame();
    cobrt::invoke(frame, "add-open-dialog-listener", Heard("one"), "heard");
    const Ref removed = cobrt::invoke(frame, "add-open-dialog-listener", Heard("removed"), "heard").ref();
    cobrt::invoke(frame, "add-open-dialog-listener", Heard("two"), "heard");
    cobrt::invoke(frame, "remove-open-dialog-listener", removed);
    // A chosen file is reported as event type 2 and a sent file as type 1, each to the remaining
    // listeners in the order they were added.
    cobrt::invoke(frame, "notify-file-chosen", "/tmp/a.txt");
    cobrt::invoke(frame, "notify-file-sent", "b.txt");
    const std::string longName(150, 'f');
    cobrt::invoke(frame, "notify-file-chosen", longName);
    EXPECT_EQ(windows_test::Heard(),
              (Strings{"one:file 2 /tmp/a.txt in " + Id(frame), "two:file 2 /tmp/a.txt in " + Id(frame),
                       "one:file 1 b.txt in " + Id(frame), "two:file 1 b.txt in " + Id(frame),
                       "one:file 2 " + longName.substr(0, 100) + " in " + Id(frame),
                       "two:file 2 " + longName.substr(0, 100) + " in " + Id(frame)}));
    for (const Ref event : EventListener::FEvents)
        EXPECT_FALSE(cobrt::alive(event));

    // From the client, through the application.
    ClearHeard();
    App->Start();
    Build();
    // The client's notice names application and window by object id and ends in the same type 1
    // event as "notify-file-sent".
    CobApplicationNotifyFileSent(Application.id, frame.id, "sent.txt");
    EXPECT_EQ(windows_test::Heard(),
              (Strings{"one:file 1 sent.txt in " + Id(frame), "two:file 1 sent.txt in " + Id(frame)}));

    // Without a listener the event is made and finalized all the same.
    Reports.clear();
    // With no listener nothing is recorded, so the absence of reports is the only thing to
    // observe; they are cleared first to leave out earlier ones.
    cobrt::invoke(Frame(false), "notify-file-chosen", "nobody");
    EXPECT_TRUE(Reports.lines().empty());
}

TEST_F(WindowEvents, TheOpenDialogEventKeepsTheNamesFirstHundredCharacters)
{
    const Ref window = Frame();
    // The letter changes exactly at the limit, so a cut one character too late would show a "b".
    const std::string longName = std::string(100, 'a') + std::string(50, 'b');
    const Ref event = cobrt::invoke(Cls("ombrels-open-dialog-event"), "create", window, 2, longName).ref();
    // The guard behind the 100 characters shows whether the getter writes past the end of the
    // caller's field.
    TGuarded<100> name;
    cobrt::invoke(event, "get-file-name", name.field());
    EXPECT_EQ(name.bytes(), std::string(100, 'a'));
    EXPECT_TRUE(name.canary_intact());
    EXPECT_EQ(cobrt::pin<OmbrelsOpenDialogEvent>(event)->file_name(), std::string(100, 'a'));
    const Ref shortOne = cobrt::invoke(Cls("ombrels-open-dialog-event"), "create", window, 1, "x.txt").ref();
    // The field still holds 100 letters "a" from the first call, so reading "x.txt" also proves
    // that the rest was overwritten.
    cobrt::invoke(shortOne, "get-file-name", name.field());
    EXPECT_EQ(name.z(), "x.txt");
    EXPECT_EQ(cobrt::pin<OmbrelsOpenDialogEvent>(shortOne)->file_name(), "x.txt");
    EXPECT_EQ(cobrt::invoke(shortOne, "get-event-type").int32(), 1);
    EXPECT_EQ(cobrt::invoke(shortOne, "get-window").ref(), window);
}

TEST_F(WindowEvents, ClientCommandsBeforeAndAfterTheBuild)
{
    const Ref frame = Frame();
    const Ref keys = cobrt::invoke(Cls("ombrels-key-group"), "create").ref();
    cobrt::invoke(keys, "add-key", "F5");
    cobrt::invoke(keys, "add-key", "Escape");
    const Ref earlier = cobrt::invoke(Cls("ombrels-key-group"), "create").ref();
    cobrt::invoke(earlier, "add-key", "F1");
    cobrt::invoke(frame, "set-function-keys", earlier);
    // The second group replaces the first; after the build the component carries only the protocol
    // string of this one.
    cobrt::invoke(frame, "set-function-keys", keys);
    cobrt::invoke(frame, "play-sound", "beep");
    // Playing a sound before the build leaves no line in the debug log, unlike the two commands
    // that follow, which log one line each.
    EXPECT_TRUE(DebugLines().empty());
    cobrt::invoke(frame, "signal-attention-required");
    cobrt::invoke(frame, "wait-for-key");
    EXPECT_EQ(DebugLines(), (Strings{"Its too early to call this method.", "Its too early to call this method."}));
    EXPECT_TRUE(Session.Calls().empty()) << ::testing::PrintToString(Session.Calls());
    // Called only to show that it accepts four numbers; nothing is expected of it.
    cobrt::invoke(frame, "component-activity-hook", 1, 2, 3, 4);

    App->Start();
    Build();
    cobrt::PicX<500> text;
    cobrt::invoke(keys, "get-protocol-string", text);
    const Ref wc = cobrt::invoke(frame, "get-window-component").ref();
    // Keys set before the build are not lost: they end up as the "fkeys" attribute of the window's
    // component, joined by tabs in the order added.
    EXPECT_EQ(ComponentOf(wc)->GetAttribute("fkeys", ""), std::string(text.z()));
    EXPECT_NE(std::string(text.z()).find("\tF5\tEscape"), std::string::npos);

    // Drops the calls made by the build, so that the list below holds just the commands given
    // afterwards.
    Session.Clear();
    cobrt::invoke(frame, "play-sound", "beep");
    cobrt::invoke(frame, "signal-attention-required");
    cobrt::invoke(frame, "wait-for-key");
    cobrt::invoke(frame, "set-function-keys", earlier);
    // Once built, each command is sent as an attribute of the window's component. Commands without
    // an argument send a single blank as the value.
    const std::string w = "SetComponentAttribute|MainWindow|" + Tag(wc) + "|";
    cobrt::invoke(earlier, "get-protocol-string", text);
    EXPECT_EQ(Session.Calls("SetComponentAttribute"),
              (Strings{w + "ps|beep", w + "sa| ", w + "waitkey| ", w + "fkeys|" + std::string(text.z())}));
}

TEST_F(WindowEvents, FramesAndDialogsTheirTokensAndTheModalFlag)
{
    const Ref mainFrame = Frame(true);
    const Ref other = Frame(false);
    EXPECT_EQ(WindowOf(mainFrame)->GetName(), "MainWindow");
    EXPECT_EQ(WindowOf(other)->GetName().substr(0, 1), "F");
    EXPECT_EQ(cobrt::invoke(mainFrame, "is-main-window").flag(), 1);
    EXPECT_EQ(cobrt::invoke(other, "is-main-window").flag(), 0);

    // The three dialogs cover three cases: flag set to 1 before the build, set to 0 before the
    // build, and left alone until after it.
    const Ref modal = Dialog("windows-test-dialog");
    const Ref plain = Dialog();
    const Ref later = Dialog();
    for (const Ref d : {modal, plain, later}) {
        EXPECT_EQ(cobrt::invoke(d, "is-main-window").flag(), 0);
        EXPECT_EQ(cobrt::invoke(d, "is-modal").flag(), 0);
        EXPECT_EQ(WindowOf(d)->GetName().substr(0, 1), "D");
    }
    cobrt::invoke(modal, "set-title", "Confirm");
    cobrt::invoke(modal, "set-modal", Flag{1});
    EXPECT_EQ(cobrt::invoke(modal, "is-modal").flag(), 1);
    cobrt::invoke(plain, "set-modal", Flag{0});
    App->Start();
    Build();
    // The closing bar in the prefix keeps out types whose class name merely begins the same way.
    const Strings types = Session.Calls("CreateWindowType|windows-test-dialog|");
    ASSERT_EQ(types.size(), 1u) << ::testing::PrintToString(Session.Calls("CreateWindowType"));
    const Ref wc = cobrt::invoke(modal, "get-window-component").ref();
    // The flag travels inside the window type. Its value is the digit padded to 100 characters, so
    // "1" is followed by 99 blanks.
    EXPECT_EQ(types[0], "CreateWindowType|windows-test-dialog|:" + Tag(wc) + ":WC::0,0:0,0:L\n::A:modal:1" +
                            std::string(99, ' ') + "\n");
    // Setting the flag to 0 before the build leaves the attribute unset instead of storing a "0".
    EXPECT_EQ(ComponentOf(cobrt::invoke(plain, "get-window-component").ref())->GetAttribute("modal", "<unset>"),
              "<unset>");
    // The modal flag was part of the type, so the build needs no separate attribute call for it.
    EXPECT_TRUE(Session.Calls("SetComponentAttribute").empty());
    EXPECT_EQ(Session.Calls("CreateWindow|" + WindowOf(modal)->GetName()),
              Strings{"CreateWindow|" + WindowOf(modal)->GetName() + "|windows-test-dialog|-1|-1|0|0|Confirm"});

    Session.Clear();
    // After the build the flag is sent at once, even though the dialog already answered 0.
    cobrt::invoke(later, "set-modal", Flag{0});
    const Ref laterWc = cobrt::invoke(later, "get-window-component").ref();
    EXPECT_EQ(Session.Calls("SetComponentAttribute"),
              Strings{"SetComponentAttribute|" + WindowOf(later)->GetName() + "|" + Tag(laterWc) + "|modal|0" +
                      std::string(99, ' ')});
    EXPECT_EQ(cobrt::invoke(later, "is-modal").flag(), 0);
}

TEST_F(WindowEvents, TheCloseOfADialogReachesItsListeners)
{
    const Ref dialog = Dialog();
    cobrt::invoke(dialog, "add-close-listener", Heard("closed"), "heard");
    // The application is neither started nor built here; the close reaches the listener all the
    // same. The listener has no case for this event and records its class name.
    CobWindowOnClose(dialog.id);
    EXPECT_EQ(windows_test::Heard(), Strings{"closed:ombrels-window-close-event"});
}

} // namespace
