// The bridged application and the COBOL application class, driven as a host
// drives them, with the calls that reach COBOL recorded by the doubles.
#include "bridge_fixture.h"

#include <om/AttributeMap.h>
#include "app_fixture.h"
#include <test_repeats.h>

#include <functional>

namespace {

using namespace bridge_test;

using Application = TBridgedApp;

// These tests push calls in from both ends, through the framework's App and through methods of the
// COBOL object Cobol, and compare what comes out with exact lists. Calls() holds what reached
// COBOL, Session.Calls() what reached the client session, and Counter the framework objects made
// and destroyed. Because the lists are exact, an extra call fails a test as surely as a missing
// one, so ClearCalls or Session.Clear has to separate the steps. Table tests run their rows on one
// application, so a row may depend on what earlier rows left behind.
TEST_F(Application, CreationBindsASubclassObjectAndTheHooksFollowTheFramework)
{
    EXPECT_EQ(cobrt::class_name_of(Cobol), "test-application");
    EXPECT_EQ(Mf()->GetCobolApplication(), Cobol.id);
    EXPECT_EQ(cobrt::invoke(Cobol, "get-token").int32(), static_cast<int32_t>(AppToken()));
    EXPECT_TRUE(cobrt::invoke(Cobol, "get-seepline").ref());

    App->Start();
    // Starting sends one packet and nothing else to the session.
    EXPECT_EQ(Session.Calls(), Strings{"SendPacket"});
    App->Stop();
    EXPECT_EQ(Calls(), (Strings{"app:start", "app:stop"}));

    ClearCalls();
    ReleaseApp();
    EXPECT_EQ(Calls(), Strings{"app:invalidate"});
    // There is no "-TMfAppFactory" entry: the factory outlives the application it made.
    EXPECT_EQ(Counter.Calls(), (Strings{"+TMfAppFactory", "+TMfApplication", "-TMfApplication"}));
}

// One row: what COBOL holds, the action, what the class answers and calls.
struct TActionCase {
    const char* Name;
    // May be nullptr, for rows that use the state left by the row before.
    std::function<void(Application&)> Setup;
    std::string Source, Action, Data;
    // Compared with the low byte of the answer only.
    int32_t Handled;
    Strings Heard;
};

// The order of the rows matters. A closed box uses up its callback, so the same action again is
// answered with 0. The error dialog's callback is set in one row, survives the "Opened" action
// there and is called by "Closed" in the next.
TEST_F(Application, ApplicationActionsTheClassTakesAndLeaves)
{
    // Makes a setup step that shows a message box whose callback records "heard:" and the given
    // letter.
    const auto box = [](char c) {
        return [c](Application& t) { cobrt::invoke(t.Cobol, "message-box", "T", "M", t.Heard(c)); };
    };
    // Longer than a part may be: of each 150 characters the listener hears the first 99.
    const std::string longPart(150, 'p');
    const std::vector<TActionCase> cases = {
        {"box closed", box('a'), "MsgDlg", "Closed", "", 1, {"heard:a"}},
        {"box closed again", nullptr, "MsgDlg", "Closed", "", 0, {}},
        {"second box replaces the first",
         [&](Application& t) {
             box('a')(t);
             box('b')(t);
         },
         "MsgDlg", "Closed", "", 1, {"heard:b"}},
        {"error dialog, another action",
         [](Application& t) { cobrt::invoke(t.Cobol, "show-error-dialog", "E", t.Heard('c')); }, "ErrorDlg",
         "Opened", "", 0, {}},
        {"error dialog closed, callback kept until then", nullptr, "ErrorDlg", "Closed", "", 1, {"heard:c"}},
        {"token change", nullptr, "Seepline", "TokenChange", "ch1\ntok", 1, {"heard:a|ch1|tok"}},
        {"invoke without a line feed", nullptr, "Seepline", "Invoke", "whole", 1, {"heard:b|whole|"}},
        {"data starting with a line feed", nullptr, "Seepline", "Invoke", "\nrest", 1, {"heard:b||rest"}},
        {"long parts stay in their fields", nullptr, "Seepline", "Invoke", longPart + "\n" + longPart, 1,
         {"heard:b|" + longPart.substr(0, 99) + "|" + longPart.substr(0, 99)}},
        {"another push-channel action", nullptr, "Seepline", "Other", "a\nb", 0, {}},
        {"poll timer", nullptr, "PollTimer", "", "", 0, {}},
    };
    // The push channel's listeners hear what the class splits off.
    const Ref seepline = cobrt::invoke(Cobol, "get-seepline").ref();
    // Token changes go to a and invokes to b, so the letter in a row shows which list was called.
    // The data is split at its line feed: "ch1\ntok" is heard as ch1 and tok, "\nrest" as an empty
    // part and rest, and "whole" as whole and an empty part.
    cobrt::invoke(seepline, "add-token-change-listener", Cobol, "heard-a");
    cobrt::invoke(seepline, "add-seepline-invoke-listener", Cobol, "heard-b");
    for (const TActionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Setup)
            c.Setup(*this);
        // Cleared after the setup, so that the row sees only the calls its action makes.
        ClearCalls();
        // The low byte starts at 0 and the other three are filled. Masking with 0xFF below keeps
        // the filled bytes out of the comparison, so an expected 1 must have been written by the
        // call.
        int32_t handled = 0x5A5A5A00;
        CobApplicationApplicationAction(Cobol.id, &handled, c.Source.c_str(), c.Action.c_str(), c.Data.c_str());
        EXPECT_EQ(handled & 0xFF, c.Handled);
        EXPECT_EQ(Calls(), c.Heard);
    }
}

TEST_F(Application, UnhandledActionsReachTheFrameworkAndThePollListenersInOrder)
{
    const Ref a = cobrt::invoke(Cobol, "add-poll-listener", Cobol, "heard-a").ref();
    cobrt::invoke(Cobol, "add-poll-listener", Cobol, "heard-b");
    // The same listener is added a second time on purpose. Duplicates are kept and called in the
    // order of adding, hence a, b, a below.
    cobrt::invoke(Cobol, "add-poll-listener", Cobol, "heard-a");
    const Ref c = cobrt::invoke(Cobol, "add-poll-listener", Cobol, "heard-c").ref();
    // Removal takes the reference that add-poll-listener returned, not the method name.
    cobrt::invoke(Cobol, "remove-poll-listener", c);
    ASSERT_TRUE(a);
    App->ComponentAction("", "PollTimer", "", "");
    EXPECT_EQ(Calls(), (Strings{"heard:a", "heard:b", "heard:a"}));

    // Handled by COBOL: the framework's listeners never hear of it.
    ClearCalls();
    cobrt::invoke(Cobol, "message-box", "T", "M", Heard('c'));
    // The poll listeners are still registered here, and they stay silent for an action that is not
    // the poll timer's.
    App->ComponentAction("", "MsgDlg", "Closed", "");
    EXPECT_EQ(Calls(), Strings{"heard:c"});
}

TEST_F(Application, AuthenticationOutcomesReachTheirCallbacksAndAReplacedRequestNever)
{
    // Set once, the two callbacks serve the requests that follow in this test.
    cobrt::invoke(Cobol, "set-authentication-completed-cb", Heard('a'));
    cobrt::invoke(Cobol, "set-authentication-cancelled-cb", Heard('b'));
    cobrt::invoke(Cobol, "request-authentication", "please");
    EXPECT_EQ(Session.Calls("RequestAuthentication"), Strings{"RequestAuthentication||please"});

    App->OnAuthentication(true, "ann");
    EXPECT_EQ(Calls(), Strings{"heard:a|ann"});
    ClearCalls();
    cobrt::invoke(Cobol, "request-authentication", "again");
    App->OnAuthentication(false, "bob");
    // A cancelled request passes on no name: "bob" is dropped and the callback hears an empty
    // value.
    EXPECT_EQ(Calls(), Strings{"heard:b|"});

    // The first of two pending requests ends with 0, which COBOL never sees.
    ClearCalls();
    cobrt::invoke(Cobol, "request-authentication", "one");
    cobrt::invoke(Cobol, "request-authentication", "two");
    // Replacing the first request does not call the cancelled callback either, so the one answer
    // that follows is heard once.
    EXPECT_TRUE(Calls().empty());
    App->OnAuthentication(true, "cy");
    EXPECT_EQ(Calls(), Strings{"heard:a|cy"});
}

TEST_F(Application, TheWindowFactoryMakesTheFrameworkAWindowOnlyWhenCobolHasOne)
{
    // Without a factory the framework gets no window, and COBOL is not called at all.
    EXPECT_FALSE(Mf()->EnsureWindow("Form", "F7"));
    EXPECT_TRUE(Calls().empty());

    cobrt::invoke(Cobol, "set-window-factory", cobrt::invoke(cobrt::find_class("test-window-factory"), "new").ref());
    EXPECT_TRUE(Mf()->EnsureWindow("Form", "F7"));
    EXPECT_EQ(Calls("factory:"), Strings{"factory:create-window|Form|F7"});
    // The window asked for as "F7" is found under "MainWindow". This is an ASSERT because the rest
    // of the test needs the window to exist.
    ASSERT_NE(Mf()->GetWindow("MainWindow"), nullptr);

    // The creation's reference was given back: the application's release ends the window.
    ClearCalls();
    ReleaseApp();
    EXPECT_EQ(Calls("window:invalidate"), Strings{"window:invalidate|Form"});
    // A reference left over from the creation would keep the window alive, and the count would be
    // 0.
    EXPECT_EQ(Counter.Count("-TMfWindow"), 1u);
}

using framework_test::TRecordingPoster;

TEST_F(Application, PostedWorkRunsThroughThePosterOrGoesAtOnce)
{
    // No poster is attached yet, so the event is made and destroyed without its method being
    // called.
    cobrt::invoke(Cobol, "post-method-event", Cobol, "heard-c");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Counter.Calls(), (Strings{"+TMfAppFactory", "+TMfApplication", "+TMfRunnableEvent", "-TMfRunnableEvent"}));

    TRecordingPoster poster;
    App->SetUserData(&poster);
    cobrt::invoke(Cobol, "post-method-event", Cobol, "heard-c");
    ASSERT_EQ(poster.Posted.size(), 1u);
    // Posting alone runs nothing; the method is heard only after RunAll.
    EXPECT_TRUE(Calls().empty());
    poster.RunAll();
    EXPECT_EQ(Calls(), Strings{"heard:c"});
    // Two in all: the event dropped without a poster and the one that has just run.
    EXPECT_EQ(Counter.Count("-TMfRunnableEvent"), 2u);
    // The poster is a local that ends before the fixture's application does, so it is detached
    // first.
    App->SetUserData(nullptr);
}

// What a push-channel report or a posted method event makes goes once it has been used; a
// callback the application posts itself stays the application's.
TEST_F(Application, PerEventObjectsGoOnceUsed)
{
    TRecordingPoster poster;
    App->SetUserData(&poster);
    const Ref seepline = cobrt::invoke(Cobol, "get-seepline").ref();
    cobrt::invoke(seepline, "add-token-change-listener", Cobol, "heard-a");
    cobrt::invoke(seepline, "add-seepline-invoke-listener", Cobol, "heard-b");
    // Calls the COBOL entry directly. The answer is ignored, because only the objects left behind
    // matter here.
    const auto report = [this](const char* action) {
        int32_t handled = 0;
        CobApplicationApplicationAction(Cobol.id, &handled, "Seepline", action, "ch\ntok");
    };
    // Each step must leave things as it found them, since it is repeated. That is why the third
    // runs its own posted event and the last attaches the poster again.
    const struct {
        const char* Name;
        std::function<void()> Step;
    } cases[] = {
        {"token change", [&] { report("TokenChange"); }},
        {"seepline invoke", [&] { report("Invoke"); }},
        {"post-method-event, run",
         [&] {
             cobrt::invoke(Cobol, "post-method-event", Cobol, "heard-c");
             poster.RunAll();
         }},
        {"post-method-event, never run",
         [&] {
             App->SetUserData(nullptr);
             cobrt::invoke(Cobol, "post-method-event", Cobol, "heard-c");
             App->SetUserData(&poster);
         }},
    };
    // The number of live COBOL objects is what has to stay flat while a step repeats. ClearCalls
    // goes along because the steps add to the recorded calls.
    for (const auto& c : cases)
        om_test::ExpectFlat(c.Name, 20000, cobrt::live_objects, c.Step, ClearCalls);
    ClearCalls();
    // Held by the test across the run, in contrast to the steps above: posting and running the
    // callback must not end it.
    const Ref own = Heard('c');
    cobrt::invoke(Cobol, "post-event", own);
    poster.RunAll();
    EXPECT_EQ(Calls(), Strings{"heard:c"});
    EXPECT_TRUE(cobrt::alive(own));
    App->SetUserData(nullptr);
}

TEST_F(Application, TheMainWindowIsRememberedUntilItCloses)
{
    const Ref frame = AddedWindow(false, true);
    // Adding a window is not enough to make it the main one; this first window leaves the
    // reference null.
    EXPECT_FALSE(cobrt::invoke(Cobol, "get-main-window").ref());
    const Ref main = AddedWindow(true, false);
    EXPECT_EQ(cobrt::invoke(Cobol, "get-main-window").ref(), main);
    cobrt::invoke(Cobol, "play-sound", "ding");
    EXPECT_EQ(Calls("window:play-sound"), Strings{"window:play-sound|ding"});

    // Closing some other window must not clear the remembered one. Only the main window's own
    // close does.
    cobrt::invoke(frame, "fire-close");
    EXPECT_EQ(cobrt::invoke(Cobol, "get-main-window").ref(), main);
    cobrt::invoke(main, "fire-close");
    EXPECT_FALSE(cobrt::invoke(Cobol, "get-main-window").ref());
    ClearCalls();
    // With no main window the sound has nowhere to go and is dropped without an error.
    cobrt::invoke(Cobol, "play-sound", "ding");
    EXPECT_TRUE(Calls().empty());
}

// One row: a client-service method and what the session records.
struct TServiceCase {
    const char* Name;
    // Is handed the window so that rows such as "open dialog" can pass it on; the others ignore
    // it.
    std::function<void(Application&, Ref window)> Call;
    Strings Recorded;
};

// The table is run twice, first with the session attached, when each row must match its record
// exactly, and then detached, when the same calls must return normally and record nothing.
TEST_F(Application, ClientServicesReachTheSessionAndNothingWhileDetached)
{
    const Ref window = AddedWindow(false, true);
    // A null callback, for rows that look only at what the session gets. A message box, for
    // instance, reaches it as a server error with the text "MsgBox:T:M".
    const Ref none;
    const std::vector<TServiceCase> cases = {
        {"message box", [&](auto& t, Ref) { cobrt::invoke(t.Cobol, "message-box", "T", "M", none); },
         {"ServerError|MsgBox:T:M"}},
        {"request exit", [](auto& t, Ref) { cobrt::invoke(t.Cobol, "request-exit"); }, {"ExecuteMenuItem|Exit"}},
        {"menu item", [](auto& t, Ref) { cobrt::invoke(t.Cobol, "execute-ombrel-menu-item", "Exit"); },
         {"ExecuteMenuItem|Exit"}},
        {"print pdf", [](auto& t, Ref) { cobrt::invoke(t.Cobol, "print-pdf", "r"); }, {"Print|.pdf|r"}},
        {"working dialog 0",
         [](auto& t, Ref) { cobrt::invoke(t.Cobol, "show-working-dialog", "T", "M", Flag(0)); },
         {"ShowWorkingDialog|T|M|0"}},
        {"working dialog 1",
         [](auto& t, Ref) { cobrt::invoke(t.Cobol, "show-working-dialog", "T", "M", Flag(1)); },
         {"ShowWorkingDialog|T|M|1"}},
        {"close working dialog", [](auto& t, Ref) { cobrt::invoke(t.Cobol, "close-working-dialog"); },
         {"CloseWorkingDialog"}},
        {"error dialog", [&](auto& t, Ref) { cobrt::invoke(t.Cobol, "show-error-dialog", "E", none); },
         {"ShowErrorDialog|E"}},
        {"server error", [](auto& t, Ref) { cobrt::invoke(t.Cobol, "report-server-error", "bad"); },
         {"ServerError|bad"}},
        {"save url", [](auto& t, Ref) { cobrt::invoke(t.Cobol, "save-url-to-file", "u", "f"); },
         {"SaveUrlToFile|u|f"}},
        {"document", [](auto& t, Ref) { cobrt::invoke(t.Cobol, "show-document", "u", "t"); },
         {"ShowDocument|u|t"}},
        {"start another",
         [](auto& t, Ref) { cobrt::invoke(t.Cobol, "start-ombrel", "a", int32_t{7}, "b", "c", "d", "e"); },
         {"StartOmbrel|a|7|b|c|d|e"}},
        {"open dialog", [](auto& t, Ref w) { cobrt::invoke(t.Cobol, "show-open-dialog", w); }, {"OpenDialog|F1"}},
        {"send file", [](auto& t, Ref w) { cobrt::invoke(t.Cobol, "send-file", w, "x", int32_t{3}, "y"); },
         {"SendFile|F1|x|3|y"}},
    };
    for (const TServiceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Needed because some rows record the same text: "request exit" and "menu item" both give
        // "ExecuteMenuItem|Exit".
        Session.Clear();
        c.Call(*this, window);
        EXPECT_EQ(Session.Calls(), c.Recorded);
    }
    App->SetSession(nullptr);
    for (const TServiceCase& c : cases) {
        SCOPED_TRACE(std::string("detached: ") + c.Name);
        Session.Clear();
        c.Call(*this, window);
        EXPECT_TRUE(Session.Calls().empty());
    }
}

TEST_F(Application, SessionValuesAsCobolReadsThem)
{
    cobrt::invoke(Cobol, "set-poll-time", int32_t{700});
    // Set from COBOL, the value is read back on both sides, so the framework and the class must
    // agree on it.
    EXPECT_EQ(App->GetPollTime(), 700);
    EXPECT_EQ(cobrt::invoke(Cobol, "get-poll-time").int32(), 700);
    EXPECT_EQ(cobrt::invoke(Cobol, "get-protocol-version").int32(), 65555);

    // Reads a COBOL character array into a zeroed buffer; the string ends at the first zero byte.
    const auto text = [](Ref array) {
        char buffer[64] = {};
        cobrt::invoke(array, "getvaluez", cobrt::Field(buffer, sizeof buffer));
        return std::string(buffer);
    };
    // With no attribute map attached, the caller's default comes back. Once the map holds "de",
    // that value wins over the default "en".
    EXPECT_EQ(text(cobrt::invoke(Cobol, "get-variable-value", "Lang", "en").ref()), "en");
    TOmAttributeMap attributes;
    attributes.SetText("Lang", "de");
    App->SetAttributes(&attributes);
    EXPECT_EQ(text(cobrt::invoke(Cobol, "get-variable-value", "Lang", "en").ref()), "de");
    // The map is a local, so it is detached before it goes out of scope.
    App->SetAttributes(nullptr);

    char name[100];
    // Filled with x so that a byte the call fails to write shows up. With no user yet, all 100
    // bytes must become zero.
    std::memset(name, 'x', sizeof name);
    BaseGetAuthenticatedUserName(AppToken(), name);
    EXPECT_EQ(std::string(name, sizeof name), std::string(100, '\0'));
    App->OnAuthentication(true, std::string(150, 'n').c_str());
    BaseGetAuthenticatedUserName(AppToken(), name);
    // The name of 150 characters is cut to 99, which leaves the last of the 100 bytes for the
    // closing zero.
    EXPECT_EQ(std::string(name, sizeof name), std::string(99, 'n') + '\0');
    // COBOL's own field may be shorter: it is never written past.
    char small[10 + 4];
    std::memset(small, 'x', sizeof small);
    cobrt::invoke(Cobol, "get-authenticated-user-name", cobrt::Field(small, 10));
    EXPECT_EQ(std::string(small, sizeof small), std::string(9, 'n') + '\0' + "xxxx");
}

TEST_F(Application, StaleOrZeroTokensAreReportedAndLeaveOutFieldsAlone)
{
    // The marker values 42 and x show afterwards whether a failed call touched its out field.
    int32_t number = 42;
    char text[100];
    std::memset(text, 'x', sizeof text);
    // Each failing call reports itself on standard output by name instead of throwing to its
    // caller, so the captured text proves both that it failed and in which order.
    testing::internal::CaptureStdout();
    BaseGetPollTime(0, &number);
    // Flipping one bit of a live token gives a value that differs from it in that bit alone and
    // must still be refused.
    BaseGetProtocolVersion(AppToken() ^ 0x100000u, &number);
    BaseGetAuthenticatedUserName(12345, text);
    BaseMessageBox(0, "T", "M");
    // Here the application's token is good and the window's is 0, so a valid first token does not
    // excuse a bad second one.
    BaseShowOpenDialog(AppToken(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Exception in BaseGetPollTime()\nException in BaseGetProtocolVersion()\n"
              "Exception in BaseGetAuthenticatedUserName()\nException in BaseMessageBox()\n"
              "Exception in BaseShowOpenDialog()\n");
    EXPECT_EQ(number, 42);
    EXPECT_EQ(std::string(text, sizeof text), std::string(100, 'x'));
    EXPECT_TRUE(Session.Calls().empty());
}

} // namespace
