// The screen bridge's COBOL side with real threads: the served program runs on
// the application thread that the bridge starts through the run time, and the
// session side is one thread that runs posted callbacks one at a time, in order,
// each once, behind a double of the session's application.
#include "AdisBridgeDoubles.h"

#include <cstring>

using namespace adis_test;

// The GUI screens here are never shown: no window takes their panels, whose
// bridge components a window would release, so they stay until the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:OmbrelsAnchoringPanel::create\n"; }

namespace {

TEST_F(AdisBridge, AcceptEndsOnAnExitKeyWithItsNameAndTheNewestDisplayFirst)
{
    // The script asks for three displays and then stands at the gate, so the test can send one
    // Enter before the accept exists. Only the second Enter, sent once "accept page" is in the
    // journal, may end the accept.
    const Ref page = ScreenNamed("page");
    TGate accepting;
    std::string keyName;
    uint32_t found = 0;
    gScript = [&] {
        CobAdisGetApplication(&found);
        CobAdisScreenDisplay(ScreenNamed("first").id);
        CobAdisScreenDisplay(ScreenNamed("second").id);
        CobAdisScreenDisplay(page.id);
        accepting.Wait();
        char field[100];
        // The filler shows how much of the field is written: no asterisk may be left in the 100
        // characters compared below.
        std::memset(field, '*', sizeof field);
        int32_t timeOut = 5;
        CobAdisScreenAccept(page.id, &timeOut, field);
        keyName.assign(field, sizeof field);
        return 0;
    };
    Start();
    // Before the page is shown no key counts.
    Key("Enter");
    // Key has returned, so the early Enter is already handled when the script goes on to its
    // accept.
    accepting.Open();
    ASSERT_TRUE(gJournal.WaitFor("accept page"));
    // A thread never registered finds the one application registered.
    uint32_t fromSession = 0;
    // Asked on the session thread, which is not the program's thread.
    FSession.Run([&] { CobAdisGetApplication(&fromSession); });
    Key("Enter");
    // The session is asked to end only after the script has returned, so found and keyName are
    // complete and can be read from here on.
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));

    EXPECT_EQ(found, FApplication.id);
    EXPECT_EQ(fromSession, FApplication.id);
    // Five characters, the zero and 94 spaces make up the full width of 100.
    EXPECT_EQ(keyName, std::string("Enter") + '\0' + std::string(94, ' '));
    const std::vector<std::string> lines = gJournal.Lines();
    // Gives the position of a line's first occurrence, or the number of lines if it is missing. A
    // missing line on the left of a comparison below therefore fails it.
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    // The newest display is on show before the accept; none of the three twice.
    EXPECT_LT(at("display page"), at("accept page"));
    // A display that a newer one overtakes may be left out, so a count of 0 passes as well as 1;
    // only a repeated display fails.
    for (const char* screen : {"display first", "display second", "display page"})
        EXPECT_LE(gJournal.CountOf(screen), 1) << screen;
    EXPECT_LT(at("accept page"), at("store-values page"));
    EXPECT_LT(at("store-values page"), at("request-exit"));
}

// A display just before the program ends is shown, and before the end.
TEST_F(AdisBridge, AProgramsLastDisplayIsShownBeforeItsEnd)
{
    gScript = [&] {
        CobAdisScreenDisplay(ScreenNamed("last").id);
        return 0;
    };
    Start();
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    const std::vector<std::string> lines = gJournal.Lines();
    const auto last = std::find(lines.begin(), lines.end(), "display last");
    // Checked first, as the comparison of positions means nothing if the display was never made.
    ASSERT_NE(last, lines.end()) << testing::PrintToString(lines);
    EXPECT_LT(last, std::find(lines.begin(), lines.end(), "request-exit")) << testing::PrintToString(lines);
}

TEST_F(AdisBridge, AcceptGoesOnPastKeysThatDoNotEndItAndFieldChanges)
{
    const Ref page = ScreenNamed("page");
    std::string keyName;
    gScript = [&] {
        char field[100];
        int32_t timeOut = 0;
        CobAdisScreenAccept(page.id, &timeOut, field);
        // Reads up to the zero after the name, so the spaces behind it do not count.
        keyName = field;
        return 0;
    };
    Start();
    ASSERT_TRUE(gJournal.WaitFor("accept page"));
    // None of the next three may end the accept: a character, a field change, and F3, which this
    // script has not enabled as an exit key. Each call returns after its handler has run.
    Key("a");
    FSession.Run([&] { cobrt::invoke(FApplication, "on-data-entered"); });
    Key("F3");
    // Values are stored when an accept ends, so a count of 0 shows that it is still waiting.
    EXPECT_EQ(gJournal.CountOf("store-values page"), 0);
    // The ending key comes by another way than Key: through a services object made over the same
    // application.
    const Ref services = cobrt::invoke(cobrt::find_class("ombrels-adis-services"), "create", FApplication).ref();
    FSession.Run([&] { cobrt::invoke(services, "send-fkey", std::string_view("Enter")); });
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    EXPECT_EQ(keyName, "Enter");
    EXPECT_EQ(gJournal.CountOf("store-values page"), 1);
}

TEST_F(AdisBridge, GetKeyEndsAtTheFirstKeyWithItsResolution)
{
    struct Case {
        const char* key;
        std::string bytes;
    };
    // The three results differ in their first byte: a character gives '3' and itself, F3 gives '1'
    // and the byte 3, Enter gives '0' and two zeros. The lengths are explicit because of the
    // zeros.
    const Case cases[] = {{"a", std::string("3a\0", 3)}, {"F3", std::string("1\3\0", 3)}, {"Enter", std::string("0\0\0", 3)}};
    std::vector<std::string> results;
    TGate next[4];
    gScript = [&] {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // Filled with x so that a byte the entry left alone would show in the result.
            char block[3] = {'x', 'x', 'x'};
            CobAdisGetKey(block);
            results.emplace_back(block, 3);
            // Holds the script between two keys until the test has cleared the journal and sent
            // the current key.
            next[i].Wait();
        }
        // A field change ends a get-key wait too.
        char block[3] = {'x', 'x', 'x'};
        CobAdisGetKey(block);
        results.emplace_back(block, 3);
        return 0;
    };
    Start();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(gJournal.WaitFor("wait-for-key"));
        // Cleared before the gate opens: the script cannot reach its next wait until then, so the
        // "wait-for-key" line that the next round looks for is never one that this clear removes
        // or an old one left over.
        gJournal.Clear();
        Key(cases[i].key);
        next[i].Open();
    }
    ASSERT_TRUE(gJournal.WaitFor("wait-for-key"));
    // No key this time. The result expected for it has the same bytes as that for Enter.
    FSession.Run([&] { cobrt::invoke(FApplication, "on-value-change", FMainWindow); });
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    // An assertion, because the loop below indexes results by case.
    ASSERT_EQ(results.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(results[i], cases[i].bytes) << cases[i].key;
    EXPECT_EQ(results.back(), std::string("0\0\0", 3));
}

// Where the program is when the main window closes.
enum class EAbortAt { Accept, GetKey, MessageBox };

// Adds the place of the wait as a parameter to the common fixture; each value listed at the
// instantiation gives one run of the test.
class AdisBridgeAbort : public AdisBridge, public ::testing::WithParamInterface<EAbortAt> {};

TEST_P(AdisBridgeAbort, EndsTheProgramThreadAtItsWaitAndBothCompanions)
{
    const Ref page = ScreenNamed("page");
    // Set only if the blocking call returns to the script. An abort ends the thread inside that
    // call, so it must stay false.
    std::atomic<bool> pastWait{false};
    gScript = [&] {
        char field[100];
        int32_t timeOut = 0;
        char block[3];
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        switch (GetParam()) {
        case EAbortAt::Accept: CobAdisScreenAccept(page.id, &timeOut, field); break;
        case EAbortAt::GetKey: CobAdisGetKey(block); break;
        // The dialog is never answered here, so nothing but the close can end this wait.
        case EAbortAt::MessageBox: CobMessageBox(app, "Title", "Text"); break;
        }
        pastWait = true;
        return 0;
    };
    Start();
    // The journal line shows that the program's request has reached the session side. A close sent
    // without waiting for it could come before the wait this run is meant to test.
    switch (GetParam()) {
    case EAbortAt::Accept: ASSERT_TRUE(gJournal.WaitFor("accept page")); break;
    case EAbortAt::GetKey: ASSERT_TRUE(gJournal.WaitFor("wait-for-key")); break;
    case EAbortAt::MessageBox: ASSERT_TRUE(gJournal.WaitFor("message-box [Title] [Text]")); break;
    }
    // Returns once the monitor and the display queue have ended.
    Close();
    // The program's thread has to be gone before pastWait is read; otherwise false might only mean
    // that it had not got there yet.
    EXPECT_TRUE(cobrt::wait_for_threads(kBound));
    EXPECT_FALSE(pastWait.load());
    // Nothing was posted after the abort, and a second close does nothing.
    Close();
    // The second close went through the session's queue, so work posted before it has run and a
    // "request-exit" among it would be counted.
    EXPECT_EQ(gJournal.CountOf("request-exit"), 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, AdisBridgeAbort,
                         ::testing::Values(EAbortAt::Accept, EAbortAt::GetKey, EAbortAt::MessageBox));

TEST_F(AdisBridge, ProgramThatReturnsAtOnceEndsTheSessionAndACloseAfterwardsDoesNothing)
{
    for (int round = 0; round < 20; ++round) {
        // Without this the wait below would be met at once by the "request-exit" of the round
        // before.
        gJournal.Clear();
        // The first round uses the fixture's application, which TearDown finalizes. Later rounds
        // create their own and finalize it at the end of the round.
        const Ref application =
            round == 0 ? FApplication
                       : cobrt::invoke(cobrt::find_class("ombrels-adis-application"), "create", FMainWindow, Ref()).ref();
        uint32_t found = 0;
        gScript = [&] {
            CobAdisGetApplication(&found);
            return 0;
        };
        // Start is not used here, as it is tied to the fixture's application.
        FSession.Run([&] { cobrt::invoke(application, "start-app-thread"); });
        ASSERT_TRUE(gJournal.WaitFor("request-exit"));
        ASSERT_TRUE(cobrt::wait_for_threads(kBound));
        EXPECT_EQ(found, application.id) << round;
        // By now the program and its companions have ended, so the close finds no thread to stop
        // and must still return.
        FSession.Run([&] { cobrt::invoke(application, "on-main-window-close"); });
        if (round != 0)
            cobrt::invoke(application, "finalize");
    }
    // After the end no thread is registered: nobody finds an application.
    uint32_t none = 99;
    CobAdisGetApplication(&none);
    EXPECT_EQ(none, 0u);
}

TEST_F(AdisBridge, DialogsBlockUntilAnsweredAndCarryTheirTextsCut)
{
    const std::string longText(500, 'm');
    TGate sessionBusy;
    std::atomic<bool> added{false};
    gScript = [&] {
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        const Ref window = NewObject(gWindowClass);
        // The session thread is busy: an added window does not wait for it.
        CobAddWindow(app, window.id);
        added = true;
        sessionBusy.Open();
        char text[501];
        // The 501st byte copied is the closing zero of the 500 characters.
        std::memcpy(text, longText.c_str(), 501);
        CobMessageBox(app, "Title", text);
        CobErrorDialog(app, "Broken");
        return 0;
    };
    // Both are posted rather than run, so the session thread goes straight from starting the
    // program to its wait at the gate, with nothing the program posts in between.
    FSession.Post([&] { cobrt::invoke(FApplication, "start-app-thread"); });
    FSession.Post([&] { sessionBusy.Wait(); });
    // The window is initialized with the id of the session's application, although the script
    // passed that of the bridge. The line appears only after the gate was opened, hence after
    // added was set.
    ASSERT_TRUE(gJournal.WaitFor("initialize " + std::to_string(FSessionApp.id) + " 20050225"));
    EXPECT_TRUE(added.load());
    // 500 characters were given and 80 arrive.
    ASSERT_TRUE(gJournal.WaitFor("message-box [Title] [" + std::string(80, 'm') + "]"));
    // The script is still inside its message box, so the second dialog cannot have been asked for.
    EXPECT_EQ(gJournal.CountOf("error-dialog [Broken]"), 0);
    // Answers the first dialog on the session thread, which lets the script go on to the second.
    FSession.Run([&] { cobrt::invoke(cobrt::pin<TestSessionApp>(FSessionApp)->FAnswer, "invoke"); });
    ASSERT_TRUE(gJournal.WaitFor("error-dialog [Broken]"));
    EXPECT_EQ(gJournal.CountOf("request-exit"), 0);
    FSession.Run([&] { cobrt::invoke(cobrt::pin<TestSessionApp>(FSessionApp)->FAnswer, "invoke"); });
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
}

TEST_F(AdisBridge, KeyGroupIsSetOnItsCallersThreadAndLogTextsReachTheCallbackOnlyOnceSet)
{
    // loggedBefore tells the test that the first text was logged with no callback set; logged
    // keeps the script from its second text until the callback is in place.
    TGate logged, loggedBefore;
    gScript = [&] {
        uint32_t app = 0, group = 0;
        CobAdisGetApplication(&app);
        CobAdisKeyGroupCreate(&group);
        CobAdisKeyGroupAddKey(group, "Enter");
        CobAdisSetKeyGroup(app, group);
        CobAdisLog("before");
        loggedBefore.Open();
        logged.Wait();
        char text[500];
        // Fills the array without a closing zero, so the text ends by its width of 500.
        std::memset(text, 'x', sizeof text);
        CobAdisLog(text);
        return 0;
    };
    Start();
    // "other" shows that the key group was set on the program's thread and not posted to the
    // session.
    ASSERT_TRUE(gJournal.WaitFor("set-function-keys on other"));
    loggedBefore.Wait();
    const Ref logView = NewObject(gWindowClass);
    FSession.Run([&] {
        cobrt::invoke(FApplication, "set-log-cb",
                      cobrt::invoke(cobrt::find_class("callback"), "new", logView, "append ").ref());
    });
    logged.Open();
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    const std::string log = ReadLog();
    // A text logged with no callback set leaves this fixed note in the file and not the text
    // itself, as the next check confirms.
    EXPECT_NE(log.find("] adis-bridge.log no callback \n"), std::string::npos) << log;
    EXPECT_EQ(log.find("before"), std::string::npos);
    EXPECT_EQ(gJournal.CountOf("append " + std::string(500, 'x')), 1);
}

TEST_F(AdisBridge, MissingEntryPointEndsTheProgramThreadAndTheSessionAsANormalEnd)
{
    void* none = nullptr;
    // Replaces the entry point that SetUp gave. The cell's address is valid; the pointer in it is
    // null.
    CobSetAdisAppEntrypoint(&none);
    Start();
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
}

// A thread of the run time that waits for an event on the rendezvous given.
std::atomic<bool> gWaiterPast{false};
int32_t Waiter(void* parameter)
{
    Ref threading;
    // The parameter points at the bytes of a reference, so they are copied into a local one.
    std::memcpy(&threading, parameter, sizeof threading);
    cobrt::invoke(threading, "wait-for-event",
                  cobrt::invoke(cobrt::find_class("callback"), "new", threading, "on-callback ").ref());
    // Reached only if the wait returns. Together with the result 5 it would show that the thread
    // was not ended inside the wait.
    gWaiterPast = true;
    return 5;
}

TEST_F(AdisBridge, RendezvousLogsAWrongStateAndGoesOnAndAnAbortEndsTheNextWaitBeforePosting)
{
    const Ref threading = cobrt::invoke(cobrt::find_class("ombrels-adis-threading"), "create", FSessionApp).ref();
    const auto callback = [](Ref target, std::string_view method) {
        return cobrt::invoke(cobrt::find_class("callback"), "new", target, method).ref();
    };
    // Posted and waited for while running; the work answers as a dialog would.
    cobrt::invoke(threading, "post-and-wait", callback(threading, "on-callback "));
    cobrt::invoke(threading, "wait-for-event", callback(FMainWindow, "wait-for-key "));
    EXPECT_EQ(gJournal.CountOf("wait-for-key"), 1);
    // Both operations ran in the right state, so no complaint may be in the log yet.
    EXPECT_EQ(ReadLog().find("WAITING-FOR-EVENT"), std::string::npos);
    // Called while nothing waits on the rendezvous. Each of the three states it expects is missing
    // and gets a line of its own, yet the call returns.
    FSession.Run([&] { cobrt::invoke(threading, "wrap-event-cb", callback(FMainWindow, "wait-for-key ")); });
    const std::string log = ReadLog();
    for (const char* line : {"] Error: Expected NOT ADIS-RUNNING\n", "] Error: Expected ADIS-WAITING-FOR-CALLBACK\n",
                             "] Error: Expected ADIS-WAITING-FOR-EVENT\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;

    // Aborted while the program computes: its next wait ends it, nothing posted.
    Ref aborted = cobrt::invoke(cobrt::find_class("ombrels-adis-threading"), "create", FSessionApp).ref();
    // The abort comes while no thread waits, so it must be remembered until the next wait.
    cobrt::invoke(aborted, "on-app-abort");
    ASSERT_TRUE(cobrt::register_program("adis-test-waiter", &Waiter));
    uint32_t thread = 0;
    // Passes the reference by address and size; Waiter reads it back from its parameter.
    ASSERT_EQ(CBL_THREAD_CREATE("adis-test-waiter ", &aborted, sizeof aborted, 8, 0, 0, &thread), 0);
    int32_t result = -1;
    ASSERT_EQ(CBL_THREAD_WAIT(thread, &result), 0);
    cobrt::unregister_program("adis-test-waiter");
    // result began as -1 and Waiter would have returned 5, so 0 means that the thread ended
    // without returning from it.
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(gWaiterPast.load());
    // Lets the session thread finish whatever the aborted wait might have posted, before the log
    // is searched for its trace.
    FSession.Run([] {});
    // Starts where the earlier copy of the log ended, because the same words were already written
    // on purpose above.
    EXPECT_EQ(ReadLog().find("ADIS-WAITING-FOR-CALLBACK\n", log.size()), std::string::npos);
    cobrt::invoke(threading, "finalize");
    cobrt::invoke(aborted, "finalize");
}

TEST_F(AdisBridge, GuiSyntaxOperations)
{
    const auto id = [](Ref r) { return std::to_string(r.id); };
    Ref first, second, third, screen, owdScreen;
    std::string status1, status2, status3;
    Ref value1, value2;
    TGate acceptShown;
    const std::string document = std::string(150, 'd');
    gScript = [&] {
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        const Ref self(app);
        const auto open = [&](const char* title) {
            return cobrt::invoke(self, "gui-open-window", int32_t{1}, std::string_view(title), int32_t{0}, int32_t{0},
                                 int32_t{80}, int32_t{25}, int32_t{0})
                .ref();
        };
        // The first window opened is the main window itself and the second a new frame. The third
        // is opened after the first was closed and is a new frame again: the main window is not
        // given out twice.
        first = open("First");
        second = open("Second");
        cobrt::invoke(self, "gui-close-window", first);
        third = open("Third");
        screen = cobrt::invoke(self, "gui-create-screen").ref();
        owdScreen = cobrt::invoke(self, "gui-create-screen-owd", std::string_view("CUSTDEF")).ref();
        cobrt::invoke(self, "gui-display", first, screen);
        char status[3] = {'x', 'x', 'x'};
        // The status goes into the caller's three bytes, while the value is passed by reference
        // and receives the object that came with the ending event, or null.
        cobrt::invoke(self, "gui-accept", screen, Field(status, 3), cobrt::by_ref(value1));
        status1.assign(status, 3);
        cobrt::invoke(self, "gui-accept", screen, Field(status, 3), cobrt::by_ref(value2));
        status2.assign(status, 3);
        char function[1] = {18};
        // Filled with z so that the fourth byte shows later that function 26 writes three bytes
        // and no more.
        char parameters[8] = "zzzzzzz";
        cobrt::invoke(self, "gui-adis-config", Field(function, 1), Field(parameters, 8));
        function[0] = 26;
        cobrt::invoke(self, "gui-adis-config", Field(function, 1), Field(parameters, 8));
        status3.assign(parameters, 4);
        char target[] = "_blank";
        // The document has 150 characters; the journal line expected below holds the first 100.
        cobrt::invoke(self, "show-document", Field(const_cast<char*>(document.data()), document.size()),
                      int32_t{150}, Field(target, 6), int32_t{6});
        return 0;
    };
    Start();
    // Shown at the display and at each accept.
    ASSERT_TRUE(gJournal.WaitFor("get-binder-panel on session", 2));
    // Neither a key that ends nothing nor a field change ends it; a button does.
    Key("F3");
    // A field change and the button both carry the main window, but only the button ends the
    // accept. Its 0x0107 comes back as '1' and the byte 7 in status1, and the window as value1.
    FSession.Run([&] { cobrt::invoke(FApplication, "on-value-change", FMainWindow); });
    FSession.Run([&] { cobrt::invoke(FApplication, "on-button", int32_t{0x0107}, FMainWindow); });
    ASSERT_TRUE(gJournal.WaitFor("get-binder-panel on session", 3));
    // The third "show-accepting" belongs to the second accept. Waiting for it fixes the place of
    // the marker line added next, which the exact list below depends on.
    ASSERT_TRUE(gJournal.WaitFor("show-accepting", 3));
    gJournal.Add("second");
    Key("Enter");
    ASSERT_TRUE(gJournal.WaitFor("wait-for-key"));
    // This key answers function 26, which waits for a key and puts '3', 'a' and a zero into the
    // parameters.
    Key("a");
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));

    EXPECT_EQ(first, FMainWindow);
    EXPECT_NE(second, FMainWindow);
    EXPECT_NE(third, FMainWindow);
    EXPECT_NE(second, third);
    for (const auto& [window, title] : {std::pair{second, "Second"}, std::pair{third, "Third"}}) {
        EXPECT_EQ(cobrt::class_name_of(window), "ombrels-gui-frame");
        // The title is read back from the frame by its method, since real frames write nothing
        // into the journal.
        cobrt::PicX<100> shown;
        cobrt::invoke(window, "get-title", shown.field());
        EXPECT_EQ(shown.z(), title);
    }
    EXPECT_EQ(cobrt::class_name_of(screen), "ombrels-gui-screen");
    EXPECT_EQ(cobrt::class_name_of(owdScreen), "ombrels-gui-screen");
    EXPECT_EQ(status1, std::string("1\x07\0", 3));
    EXPECT_EQ(value1, FMainWindow);
    EXPECT_EQ(status2, std::string("0\0\0", 3));
    // Enter ended the second accept, and with a key there is no object to hand over.
    EXPECT_EQ(value2, Ref());
    EXPECT_EQ(status3, std::string("3a\0z", 4));
    const std::vector<std::string> expected = {
        "set-title First on session",
        "add-window " + id(second),
        "close " + id(first),
        "add-window " + id(third),
        "set-function-keys on session",
        "get-binder-panel on session",
        // Each accept on show says so, and again after a key that ended it not:
        // the client holds what is typed meanwhile.
        "get-binder-panel on session",
        "show-accepting",
        "show-accepting",
        "get-binder-panel on session",
        "show-accepting",
        "second",
        "wait-for-key",
        "show-accepting",
        "show-document [" + document.substr(0, 100) + "] [_blank]",
        "request-exit",
    };
    // The whole journal is compared, so an extra call fails as much as a missing or misplaced one.
    // The waits above keep this order the same in each run.
    EXPECT_EQ(gJournal.Lines(), expected);
    // A window without a binder panel gets no page; the display and the
    // accepts went on.
    const std::string log = ReadLog();
    const std::string_view error = "screen shown on a window without a binder panel";
    std::size_t shows = 0;
    for (std::size_t at = log.find(error); at != std::string::npos; at = log.find(error, at + 1))
        ++shows;
    // One for the display and one for each of the two accepts.
    EXPECT_EQ(shows, 3u) << log;
}

TEST(AdisBridgeEntries, EntryPointFactoryAndName)
{
    // The cell's pointer is copied; a second call wins.
    void* cell = reinterpret_cast<void*>(&OtherProgram);
    CobSetAdisAppEntrypoint(&cell);
    // Emptying the cell after the call shows that the pointer was copied: the entry point still
    // gives 7.
    cell = nullptr;
    EXPECT_EQ(CobCallAdisAppEntrypoint(), 7);
    cell = reinterpret_cast<void*>(&ServedProgram);
    CobSetAdisAppEntrypoint(&cell);
    gScript = [] { return 3; };
    EXPECT_EQ(CobCallAdisAppEntrypoint(), 3);
    gScript = nullptr;

    char name[100];
    std::memset(name, 'z', sizeof name);
    GetAppName(name);
    // The name's 16 characters, a zero and 83 spaces fill the 100; no z may be left.
    EXPECT_EQ(std::string(name, sizeof name), std::string("ombrels-adis-lib") + '\0' + std::string(83, ' '));

    uint32_t factory = 12345;
    CreateOmbrelsAdisAppFactory(&factory);
    // Stops here if the cell was not written, as the calls below use its value as an object.
    ASSERT_NE(factory, 12345u);
    EXPECT_EQ(cobrt::class_name_of(Ref(factory)), "ombrels-adis-app-factory");
    // Two names for one class, so the comparison is of the classes found.
    EXPECT_EQ(cobrt::find_class("aa-appfactory"), cobrt::find_class("ombrels-adis-app-factory"));
    cobrt::PicX<100> answered;
    cobrt::invoke(Ref(factory), "getappname", answered.field());
    EXPECT_EQ(answered.z(), "ombrels-adis-lib");
    EXPECT_EQ(cobrt::invoke(Ref(factory), "getpreferredprotocol").int32(), 0x22000);

    // The programs run by name; the link programs do nothing.
    for (const char* program : {"ombrels-adis-link-adis", "OMBRELS-ADIS-LINK-LIB"})
        EXPECT_EQ(cobrt::call_program(program, nullptr), 0) << program;
    // These are only looked up and not run. The names are given in both upper and lower case, and
    // the lookup has to find each as written here.
    for (const char* program : {"OMBRELS-ADIS-ENTRY-LINK", "ombrels-adis-monitor", "OMBRELS-ADIS-DISPLAY-QUEUE"})
        EXPECT_NE(cobrt::find_entry(program), nullptr) << program;
    for (const char* alias : {"aa-app-bridge", "aa-app-threading"})
        EXPECT_TRUE(cobrt::find_class(alias)) << alias;

    // An entry whose target is null or stale does nothing and does not crash.
    uint32_t screen = 77;
    CobAdisScreenCreate(&screen, 1, "NAME");
    // 0 is the null reference and 0xFFFFFF an id that this test never obtained from a creating
    // entry. Nothing is compared after these calls; the test passes if each of them returns.
    CobAdisScreenDisplay(0);
    CobAdisScreenDestroy(0xFFFFFF);
    CobAdisSetKeyGroup(0, 0);
    CobAdisKeyGroupAddKey(0, "Enter");
}

} // namespace
