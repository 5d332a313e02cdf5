// The application object driven as the server drives it: attach, client
// events, failures of windows, authentication, services, stop and teardown.
#include "app_fixture.h"
#include "om/HostExports.h"
#include "om/SystemLog.h"
#include "om/TicketCrypto.h"
#include "test_sandbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace framework_test {
namespace {

// The definition text of the single label that each TTestWindow constructor adds: the 1, 2, 3, 4
// passed there come out as "1,2:3,4". Windows in these tests therefore share one specification and
// differ only by type name and token.
const std::string LabelSpec = ":0:Label:text:1,2:3,4:L\n";
// The same text is expected in the dialog's line and passed back as the parameter when the dialog
// is closed, so it has to match the framework's string letter for letter.
const std::string Fatal = "A fatal exception has occured in this Ombrel.";

// Base64 of the text's MD5, the form in which the CachedTypes attribute names a specification the
// client already holds.
std::string Digest(const std::string& text)
{
    unsigned char digest[16];
    MD5Bytes(digest, reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
             static_cast<unsigned int>(text.size()));
    // The 16 digest bytes become 24 Base64 characters, so 32 leaves room for the terminator that
    // the conversion to std::string on return relies on.
    char encoded[32];
    int length = 0;
    OmBase64Encode(encoded, &length, digest, sizeof digest);
    return encoded;
}

// Counts calls of the listeners and callbacks it hands out, and what the
// session context held while they ran.
struct TProbe {
    void Value(const char* value) { Seen.push_back(std::string("value:") + value); }
    // Records how many call scopes are open while the listener runs, so "poll:1" shows that it was
    // called inside exactly one.
    void Poll() { Seen.push_back("poll:" + std::to_string(Context->Handlers.load())); }
    void File(TOmApplicationWindow* window, std::string text) { Seen.push_back(window->GetName() + ":" + text); }
    void Dialog(int32_t result) { Seen.push_back("dialog:" + std::to_string(result)); }
    void Other(int32_t result) { Seen.push_back("other:" + std::to_string(result)); }
    // Also writes a line to the session when one is set, which places the callback in order among
    // the session's own calls.
    void Auth(int32_t code, const char* user)
    {
        Seen.push_back("auth:" + std::to_string(code) + ":" + user);
        if (Session != nullptr)
            Session->ServerError(("auth " + std::to_string(code)).c_str());
    }
    // Hands over what was seen and leaves the list empty, so each expectation covers only what
    // happened since the previous Take.
    TLines Take()
    {
        TLines seen;
        seen.swap(Seen);
        return seen;
    }
    TLines Seen;
    // Must be set before Poll is called, which dereferences it unchecked; the other callbacks do
    // without it.
    TCountingContext* Context = nullptr;
    omtest::TRecordingSession* Session = nullptr;
};

// Follows one client through attach, a disconnect and a full reset, to tell apart what Reset sends
// and what Start sends.
TEST_F(ApplicationTest, ResetCreatesEveryWindowAndStartSendsOnlyWhatChangedSince)
{
    TTestWindow* main = AddWindow(new TTestWindow(App, "T1", true));
    TTestWindow* dialog = AddWindow(new TTestWindow(App, "T2", false));
    EXPECT_EQ(dialog->GetName(), "D1");
    main->SetTitle("Main");
    main->Locate(5, 6, 70, 80);
    Attach();
    // Title and place set before the attach travel in the CreateWindow line. The dialog was never
    // located, so it goes out with -1, -1, 0, 0 and an empty title. Each window ends with a packet
    // of its own.
    EXPECT_EQ(Calls(), (TLines{"CreateWindowType|T1|" + LabelSpec, "CreateWindow|MainWindow|T1|5|6|70|80|Main",
                               "SendPacket", "CreateWindowType|T2|" + LabelSpec, "CreateWindow|D1|T2|-1|-1|0|0|",
                               "SendPacket"}));
    EXPECT_EQ(main->Marks, TLines{"OnStart|MainWindow"});
    EXPECT_EQ(dialog->Marks, TLines{"OnStart|D1"});

    // The client goes and comes back: what changed meanwhile, then the packet.
    App->SetSession(nullptr);
    // Set while no session is attached: the change is stored in the window and goes out with the
    // next Start.
    main->Label->SetValue("x", 1);
    App->SetSession(&Session);
    App->Start();
    // The dialog has no stored change and gets no packet at all; without a Reset no type or window
    // is sent again.
    EXPECT_EQ(Calls(), (TLines{"SetComponentValue|MainWindow|0|x|1|1", "SendPacket"}));
    // Coming back does not start a window twice: there is still the one mark from the first Start.
    EXPECT_EQ(main->Marks, TLines{"OnStart|MainWindow"});

    // A new client is told the types again, once each, and the value set since.
    App->Reset();
    // The type still carries the label's original definition, so the changed value has to follow
    // CreateWindow as a line of its own, before the packet is closed.
    EXPECT_EQ(Calls(), (TLines{"CreateWindowType|T1|" + LabelSpec, "CreateWindow|MainWindow|T1|5|6|70|80|Main",
                               "SetComponentValue|MainWindow|0|x|1|1", "SendPacket", "CreateWindowType|T2|" + LabelSpec,
                               "CreateWindow|D1|T2|-1|-1|0|0|", "SendPacket"}));
}

// CachedTypes is a tab-separated list of pairs, type name then digest. A type is left out only if
// its name stands in a name position and is followed by the digest of the same specification.
TEST_F(ApplicationTest, TheClientsCachedTypesDecideWhetherATypeIsSent)
{
    const std::string spec = LabelSpec;
    // SentFirst tells whether the first of two equal calls writes the type; the second must write
    // nothing in either case.
    struct TCase {
        std::string Cached;
        bool SentFirst;
    };
    // Position matters: in "U, digest, T" the T is a name without a digest, so the type is sent.
    // In the case with two leading tabs the empty fields form a pair of their own, which puts T
    // back in a name position. The megabyte of tabs has to be read through without a match.
    const std::vector<TCase> cases{
        {"", true},
        {"T\t" + Digest(spec), false},
        {"T\t" + Digest("other"), true},
        {"T\t" + Digest(spec) + "\tU", false},
        {"U\t" + Digest(spec) + "\tT", true},
        {"\t\tT\t" + Digest(spec), false},  // empty fields are fields
        {"T", true},
        {std::string(1 << 20, '\t'), true},
    };
    App->SetSession(&Session);
    App->SetAttributes(&Attributes);
    for (const TCase& test : cases) {
        Attributes.SetText("CachedTypes", test.Cached);
        // Reset makes the application forget which types it has told the client; otherwise the T
        // sent in one case would suppress it in the next.
        App->Reset();
        // Discards whatever the reset wrote, so that only the two calls below are compared.
        Calls();
        App->CreateWindowType("T", spec);
        App->CreateWindowType("T", spec);
        const TLines expected = test.SentFirst ? TLines{"CreateWindowType|T|" + spec} : TLines{};
        // The message shows at most 40 characters of the list, because one case is a megabyte
        // long.
        EXPECT_EQ(Calls(), expected) << test.Cached.substr(0, 40);
    }
    App->SetSession(nullptr);
    // Without a session this call throws, unlike the services such as ShowDocument, which do
    // nothing then.
    EXPECT_THROW(App->CreateWindowType("T", spec), EExLogic);
}

// Frames and dialogs draw their numbers from one counter, F1 and then D2, and the main window
// takes none.
TEST_F(ApplicationTest, WindowTokensAndTheReplacementOfAWindow)
{
    EXPECT_EQ(AddWindow(new TTestWindow(App, "T", true))->GetName(), "MainWindow");
    EXPECT_EQ(AddWindow(new TTestWindow(App, "T", false, true))->GetName(), "F1");
    EXPECT_EQ(AddWindow(new TTestWindow(App, "T", false))->GetName(), "D2");
    // Set by the window's destructor. The flag lives in the test because the old window itself
    // can't be read once it is gone.
    bool oldDeleted = false;
    TTestWindow* old = AddWindow(new TTestWindow(App, "T", "W"));
    old->Deleted = &oldDeleted;
    Attach();
    Calls();
    // AddWindow gave up the test's reference to the old window, so the application's was the last
    // one and replacing the window deletes it.
    TTestWindow* replacement = AddWindow(new TTestWindow(App, "T", "W"));
    EXPECT_TRUE(oldDeleted);
    EXPECT_EQ(App->GetWindow("W"), replacement);
    // The application is already attached and started, so the replacement is created and started
    // at once. Type T was told to the client before and is not repeated.
    EXPECT_EQ(Calls(), (TLines{"CreateWindow|W|T|-1|-1|0|0|", "SendPacket"}));
    EXPECT_EQ(replacement->Marks, TLines{"OnStart|W"});
}

TEST_F(ApplicationTest, ClientEventsReachComponentsListenersAndTheApplication)
{
    TProbe probe;
    probe.Context = &Context;
    TTestWindow* main = AddWindow(new TTestWindow(App, "T", true));
    // A window whose token is the empty string, to show that events sent to "" go to the
    // application and not to this window.
    TTestWindow* blank = AddWindow(new TTestWindow(App, "T", ""));
    main->Label->SetValueListener(OmMakeDelegate(&probe, &TProbe::Value));
    App->GetFileChosenEvent()->AddListener(OmMakeDelegate(&probe, &TProbe::File));
    App->GetFileSentEvent()->AddListener(OmMakeDelegate(&probe, &TProbe::File));
    App->AddPollTimerListener(OmMakeDelegate(&probe, &TProbe::Poll));
    Attach();

    // No component is called "new", but the value is kept and can be read back by that tag.
    App->ComponentValueChanged("MainWindow", "new", "kept");
    EXPECT_EQ(main->GetValue("new"), "kept");
    App->ComponentValueChanged("MainWindow", "0", "a");
    App->ComponentValueChanged("MainWindow", "0", "a");
    // The second "a" above equals the value held and is not reported. With this attribute set to
    // "1" an equal value is reported again, which makes two entries for three lines.
    main->Label->StoreAttribute("sr", "", "1");
    App->ComponentValueChanged("MainWindow", "0", "a");
    EXPECT_EQ(probe.Take(), (TLines{"value:a", "value:a"}));

    // A tag with slashes that matches no component goes to UnknownComponentAction under the part
    // before the first slash, "grid", with the full tag kept in the action. No component is made
    // for it, unlike for "new".
    App->ComponentValueChanged("MainWindow", "grid/2,1/x", "d");
    EXPECT_EQ(main->GetComponentByTag("grid/2,1/x"), nullptr);
    App->ComponentAttributeChanged("MainWindow", "grid/2,1/x", "c", "red");
    EXPECT_EQ(main->Marks, (TLines{"OnStart|MainWindow", "Unknown:grid:ValueChanged:grid/2,1/x:d|MainWindow",
                                   "Unknown:grid:AttributeChanged:grid/2,1/x:c:red|MainWindow"}));

    App->ComponentAction("", "c", "a", "p");
    EXPECT_EQ(App->Actions, TLines{"c|a|p"});
    // The blank window holds only its start mark: the action above did not reach it.
    EXPECT_EQ(blank->Marks, TLines{"OnStart|"});

    // For these two the component name selects the event, and the action field carries the file
    // name that the listener receives.
    App->ComponentAction("MainWindow", "OpenDialog", "chosen.txt", "");
    App->ComponentAction("MainWindow", "FileSent", "sent.txt", "");
    App->ComponentAction("", "PollTimer", "", "");
    EXPECT_EQ(probe.Take(), (TLines{"MainWindow:chosen.txt", "MainWindow:sent.txt", "poll:1"}));
    // The scope seen as "poll:1" has been given back by the time the call returns.
    EXPECT_EQ(Context.Handlers, 0);

    // Unknown windows, sources and actions are ignored.
    App->ComponentValueChanged("Nowhere", "x", "1");
    App->ComponentAction("Nowhere", "x", "a", "p");
    App->CloseWindow("Nowhere");
    App->ComponentAction("", "Nothing", "a", "p");
    EXPECT_TRUE(probe.Take().empty());
}

class FailureTest : public ApplicationTest {
protected:
    explicit FailureTest(uint32_t version = 0x10013) : ApplicationTest(version)
    {
        // The settings have to be in the sandbox registry before logging starts, so that the
        // entries end up where Errors() reads them.
        Sandbox.WriteRegistry(Sandbox.LogSettings());
        OmStartLogging("framework_test", true);
    }
    // This body runs before the sandbox member is destroyed and before the base class tears the
    // application down, so logging has ended by then.
    ~FailureTest() override { OmStopLogging(); }
    // Returns the log from its beginning and clears nothing, unlike Calls(), so a later check sees
    // the earlier entries too. Warnings are included.
    std::vector<om_test::TLogEntry> Errors() { return Sandbox.LogEntries(); }

    om_test::TRegistrySandbox Sandbox;
};

TEST_F(FailureTest, AFailingWindowIsLoggedAndTheOthersGoOn)
{
    TTestWindow* main = AddWindow(new TTestWindow(App, "T", true));
    TTestWindow* other = AddWindow(new TTestWindow(App, "T", false));
    App->SetSession(&Session);
    App->SetAttributes(&Attributes);
    App->Reset();
    // Set between Reset and Start, so that the window is created normally and only the sending in
    // Start fails.
    other->Label->FailSending = true;
    App->Start();
    // The failure does not keep the window from being started: it has its OnStart mark like the
    // main window.
    EXPECT_EQ(other->Marks, TLines{"OnStart|D1"});
    EXPECT_EQ(main->Marks, TLines{"OnStart|MainWindow"});
    EXPECT_EQ(Errors(), (std::vector<om_test::TLogEntry>{
                            {"framework_test", "TestApp", "ERROR",
                             "Unhandled exception in TOmApplicationClass::Start while trying to execute "
                             "OmApplicationWindow::SendStoredChanges.  cannot send"}}));
    // These lines all stem from Reset. The second window of type T needs no type line of its own.
    EXPECT_EQ(Calls(), (TLines{"CreateWindowType|T|" + LabelSpec, "CreateWindow|MainWindow|T|-1|-1|0|0|",
                               "SendPacket", "CreateWindow|D1|T|-1|-1|0|0|", "SendPacket"}));
}

TEST_F(FailureTest, AFailingMainWindowEndsTheSessionWhenTheDialogIsClosed)
{
    TTestWindow* main = AddWindow(new TTestWindow(App, "T", true));
    main->FailReset = true;
    Attributes.SetText("AppName", "");
    // Without attributes there is no application name to log under, which is why the entry below
    // stands under "Unknown App".
    App->SetAttributes(nullptr);
    App->SetSession(&Session);
    App->Reset();
    EXPECT_EQ(Calls(), TLines{"ShowErrorDialog|" + Fatal});
    // The closed dialog is recognized by its text, which the client sends back as the parameter.
    // Exit is written only then, so the message stays up until the user has dismissed it.
    App->ComponentAction("", "ErrorDlg", "Closed", Fatal.c_str());
    EXPECT_EQ(Calls(), TLines{"Exit"});
    EXPECT_EQ(Errors(), (std::vector<om_test::TLogEntry>{
                            {"framework_test", "Unknown App", "ERROR",
                             "Unhandled exception in TOmApplicationClass::Reset while trying to execute "
                             "TOmApplicationWindow::Reset on MainWindow.  cannot reset; Terminating connection to "
                             "client."}}));

    // Detached: logged, but no dialog and no exit.
    App->SetSession(nullptr);
    App->Reset();
    EXPECT_TRUE(Calls().empty());
    // One entry from each of the two resets, since the log is read from its beginning.
    EXPECT_EQ(Errors().size(), 2u);
}

// A client that names a million made-up tags makes at most a thousand
// components in a window; known components and other windows go on as before.
TEST_F(FailureTest, ClientLinesForMadeUpTagsAndAttributesAreBoundedPerWindow)
{
    TTestWindow* main = AddWindow(new TTestWindow(App, "T", true));
    TTestWindow* other = AddWindow(new TTestWindow(App, "T", false));
    Attach();
    Calls();
    // Components the window had of its own don't count against the limit, so the check below adds
    // the limit to this number.
    const std::size_t before = main->GetComponents().size();
    const std::string value(50, 'v');
    // Value and attribute lines alternate, and each names a new tag. The limit of a thousand is
    // therefore used up after 500 rounds, half of it by each kind.
    for (int k = 0; k < 500000; ++k) {
        App->ComponentValueChanged("MainWindow", ("tag" + std::to_string(k)).c_str(), value.c_str());
        App->ComponentAttributeChanged("MainWindow", ("attr" + std::to_string(k)).c_str(), "c", value.c_str());
    }
    EXPECT_EQ(main->GetComponents().size(), before + TOmApplicationWindow::MaxClientComponents);
    EXPECT_EQ(main->GetValue("tag0"), value);
    EXPECT_EQ(main->GetComponentByTag("tag999999"), nullptr);

    // New attribute names on a known component are bounded too; what it holds still changes.
    const std::size_t own = main->Label->Attributes().size();
    // Of these 20000 names only the first 500, a0 to a499, still fit. That is why a0 exists and
    // can be changed to "y" below.
    for (int k = 0; k < 20000; ++k)
        App->ComponentAttributeChanged("MainWindow", "0", ("a" + std::to_string(k)).c_str(), "x");
    // The made-up components took half the thousand with an attribute each.
    EXPECT_EQ(main->Label->Attributes().size(), own + TOmApplicationWindow::MaxClientAttributes - 500);
    App->ComponentAttributeChanged("MainWindow", "0", "a0", "y");
    EXPECT_EQ(main->GetAttribute("0", "a0", ""), "y");
    App->ComponentValueChanged("MainWindow", "0", "known");
    EXPECT_EQ(main->GetValue("0"), "known");

    // The limits are counted per window: the dialog still accepts a new tag after the main window
    // has used up its share.
    App->ComponentValueChanged(other->GetName().c_str(), "fresh", "1");
    EXPECT_EQ(other->GetValue("fresh"), "1");
    // Nothing the client reported is sent back to it.
    EXPECT_TRUE(Calls().empty());
    // One warning stands for all the ignored lines, those over the component limit and those over
    // the attribute limit together.
    EXPECT_EQ(Errors(), (std::vector<om_test::TLogEntry>{
                            {"framework_test", "OmbrelAppApi", "WARNING",
                             "Client lines for unknown components or attributes are ignored from now on in window "
                             "MainWindow"}}));
}

class OldClientFailureTest : public FailureTest {
protected:
    OldClientFailureTest() : FailureTest(0x1000C) {}
};

// At this version a dialog callback is called at once instead of waiting for "Closed", as the test
// of the dialog keys also shows. The Exit it causes therefore precedes the dialog's line.
TEST_F(OldClientFailureTest, AClientTooOldForTheDialogCallbackIsToldToExitAtOnce)
{
    AddWindow(new TTestWindow(App, "T", true))->FailReset = true;
    Attach();
    EXPECT_EQ(Calls(), (TLines{"Exit", "ShowErrorDialog|" + Fatal}));
}

TEST_F(ApplicationTest, VersionsModelAndPollTime)
{
    EXPECT_EQ(App->QueryVersion(1), App);
    EXPECT_EQ(App->QueryVersion(2), App);
    // Versions 1 and 2 are the same object; a version that is not supported gives null and does
    // not throw.
    EXPECT_EQ(App->QueryVersion(3), nullptr);
    EXPECT_EQ(App->GetModel(), 2);
    EXPECT_EQ(App->GetPollTime(), -1);
    App->SetPollTime(30);
    EXPECT_EQ(App->GetPollTime(), 30);
    EXPECT_EQ(App->GetSession(), static_cast<IOmHostSession*>(App->GetSessionAdapter()));
}

TEST_F(ApplicationTest, ASecondAuthenticationRequestEndsTheFirst)
{
    TProbe first;
    TProbe second;
    // Lets the callback write to the session, so that the expected lines show when it ran relative
    // to the requests.
    first.Session = &Session;
    App->SetSession(&Session);
    App->RequestAuthentication("please", OmMakeDelegate(&first, &TProbe::Auth));
    App->OnAuthentication(true, "ann");
    EXPECT_EQ(App->GetAuthenticatedUserName(), "ann");
    App->RequestAuthentication("again", OmMakeDelegate(&second, &TProbe::Auth));
    // The acceptance calls the first callback with 2. The second request then ends that callback
    // with 0, before its own request line is written.
    EXPECT_EQ(Calls(), (TLines{"RequestAuthentication||please", "ServerError|auth 2", "ServerError|auth 0",
                               "RequestAuthentication||again"}));
    EXPECT_EQ(first.Take(), (TLines{"auth:2:ann", "auth:0:"}));
    // A refusal is reported as 1 without the name, although "bob" was passed, and it clears the
    // authenticated user.
    App->OnAuthentication(false, "bob");
    EXPECT_EQ(second.Take(), TLines{"auth:1:"});
    EXPECT_EQ(App->GetAuthenticatedUserName(), "");
}

// A runnable that counts its references and runs.
class TWork final : public IOmRunnable {
public:
    int32_t AddRef() override { return ++References; }
    int32_t Release() override { return --References; }
    void Run() override { ++Runs; }
    // The one reference is the test's own. Release does not delete, because the object lives on
    // the stack, so a final count of 1 shows that nobody kept or dropped one too many.
    int32_t References = 1;
    int Runs = 0;
};

TEST_F(ApplicationTest, StopEndsDialogsAndWindowsAndPostedWorkGoesToThePoster)
{
    TProbe probe;
    TTestWindow* main = AddWindow(new TTestWindow(App, "T", true));
    Attach();
    App->ShowErrorDialogWithCallback("e", OmMakeDelegate(&probe, &TProbe::Dialog));
    App->MessageBoxWithCallback("t", "m", OmMakeDelegate(&probe, &TProbe::Other));
    App->Stop();
    // Stop answers every open dialog with 1, in the order in which they were shown.
    EXPECT_EQ(probe.Take(), (TLines{"dialog:1", "other:1"}));
    EXPECT_EQ(main->Marks, (TLines{"OnStart|MainWindow", "OnStop|MainWindow"}));
    // The callback was removed when Stop called it, so a late "Closed" from the client finds
    // nothing to call.
    App->ComponentAction("", "ErrorDlg", "Closed", "e");
    EXPECT_TRUE(probe.Take().empty());

    TWork work;
    App->PostEvent(&work);
    ASSERT_EQ(Poster.Posted.size(), 1u);
    EXPECT_TRUE(App->HasApplicationLock());
    Poster.RunAll();
    EXPECT_EQ(work.Runs, 1);
    App->SetUserData(nullptr);
    // Clearing the user data takes the poster away: the event is refused, and no reference to it
    // may remain.
    EXPECT_FALSE(App->PostEvent(&work));
    EXPECT_TRUE(Poster.Posted.empty());
    EXPECT_EQ(work.References, 1);
}

// A callable posted from any thread through the application's poster runs as
// the application's call, which catches what it throws; once the session has
// ended it is dropped.
TEST_F(ApplicationTest, CallablesArePostedUntilTheSessionEnds)
{
    AddWindow(new TTestWindow(App, "T", true));
    Attach();
    // Taken while the session is alive and used again after its end: the copy must notice that the
    // application no longer has a poster.
    const TOmPoster poster = App->GetPoster();
    int runs = 0;
    // Joined at once, because the recording poster keeps its list in a plain vector without a
    // lock.
    std::thread([&] { EXPECT_TRUE(poster.Post([&] { ++runs; })); }).join();
    // Accepted like any other callable; the exception has to be caught inside Run, or RunAll would
    // stop before it clears its list.
    EXPECT_TRUE(App->Post([] { throw EExLogic("broken"); }));
    ASSERT_EQ(Poster.Posted.size(), 2u);
    Poster.RunAll();
    EXPECT_EQ(runs, 1);
    App->SetUserData(nullptr);
    EXPECT_FALSE(poster.Post([&] { ++runs; }));
    // A poster that belongs to no application refuses everything.
    EXPECT_FALSE(TOmPoster().Post([] {}));
    EXPECT_TRUE(Poster.Posted.empty());
}

// Runs one table twice, connected and disconnected: first each call must write exactly its own
// line, then none.
TEST_F(ApplicationTest, EachServiceWritesItsLineOnlyWhileConnected)
{
    TProbe probe;
    TTestWindow* main = AddWindow(new TTestWindow(App, "T", true));
    const TOmDelegate callback = OmMakeDelegate(&probe, &TProbe::Dialog);
    struct TCase {
        std::function<void()> Call;
        std::string Line;
    };
    // Message boxes have no line of their own: they travel as a ServerError whose text is
    // "MsgBox:", the title, a colon and the text.
    const std::vector<TCase> cases{
        {[&] { App->MessageBox("T", "x"); }, "ServerError|MsgBox:T:x"},
        {[&] { App->MessageBoxWithCallback("T", "x", callback); }, "ServerError|MsgBox:T:x"},
        {[&] { App->ReportServerError("e"); }, "ServerError|e"},
        {[&] { App->ShowErrorDialog("e"); }, "ShowErrorDialog|e"},
        {[&] { App->ShowErrorDialogWithCallback("e", callback); }, "ShowErrorDialog|e"},
        {[&] { App->ShowWorkingDialog("t", "x", 1); }, "ShowWorkingDialog|t|x|1"},
        {[&] { App->CloseWorkingDialog(); }, "CloseWorkingDialog"},
        {[&] { App->ShowDocument("u", "t"); }, "ShowDocument|u|t"},
        {[&] { App->SaveUrlToFile("u", "f"); }, "SaveUrlToFile|u|f"},
        {[&] { App->ShowOpenDialog(main); }, "OpenDialog|MainWindow"},
        {[&] { App->SendFile(main, "a", 2, "b"); }, "SendFile|MainWindow|a|2|b"},
        {[&] { App->StartOmbrel("a", 1, "b", "c", "d", "e"); }, "StartOmbrel|a|1|b|c|d|e"},
        {[&] { App->ExecuteOmbrelMenuItem("Skin"); }, "ExecuteMenuItem|Skin"},
        {[&] { App->Exit(); }, "Exit"},
    };
    App->SetSession(&Session);
    for (const TCase& test : cases) {
        Calls();
        test.Call();
        EXPECT_EQ(Calls(), TLines{test.Line});
    }
    App->SetSession(nullptr);
    for (const TCase& test : cases) {
        test.Call();
        EXPECT_TRUE(Calls().empty()) << test.Line;
    }
    App->Stop();
    EXPECT_EQ(probe.Take(), (TLines{"dialog:1", "dialog:1"}));  // only those stored while connected
}

TEST_F(ApplicationTest, DialogCallbacksAreCalledByTheirKeysInOrder)
{
    TProbe probe;
    App->SetSession(&Session);
    App->ShowErrorDialogWithCallback("e", OmMakeDelegate(&probe, &TProbe::Dialog));
    // The same text twice gives two callbacks under one key; each "Closed" takes the oldest one.
    App->ShowErrorDialogWithCallback("e", OmMakeDelegate(&probe, &TProbe::Other));
    App->MessageBoxWithCallback("Title", "Text", OmMakeDelegate(&probe, &TProbe::Dialog));
    App->ComponentAction("", "ErrorDlg", "Closed", "e");
    EXPECT_EQ(probe.Take(), TLines{"dialog:1"});
    App->ComponentAction("", "ErrorDlg", "Closed", "e");
    EXPECT_EQ(probe.Take(), TLines{"other:1"});
    // The key of a message box is title and text joined without a separator, so "Title:Text" finds
    // nothing and "TitleText" does, although the line sent to the client has a colon there.
    App->ComponentAction("", "MsgDlg", "Closed", "Title:Text");
    EXPECT_TRUE(probe.Take().empty());
    App->ComponentAction("", "MsgDlg", "Closed", "TitleText");
    EXPECT_EQ(probe.Take(), TLines{"dialog:1"});

    // This client can't report a closed dialog, so the callback is not stored but called
    // immediately with 0.
    Session.SetClientVersion(0x1000C);
    App->ShowErrorDialogWithCallback("old", OmMakeDelegate(&probe, &TProbe::Dialog));
    EXPECT_EQ(probe.Take(), TLines{"dialog:0"});
}

TEST_F(ApplicationTest, ServerPushForwardsFromItsVersionAndHandsChannelEventsToListeners)
{
    TOmSeeplineEvents& push = App->GetSeeplineEvents();
    App->SetSession(&Session);
    // Kept as callables so that the same eight calls can be repeated at the older client version
    // below.
    const std::vector<std::function<void()>> forwards{
        [&] { push.OmSeeplineRegisterChannel("a", "b", "c", "d", "e", 1); },
        [&] { push.OmSeeplineAlertWithIcon("a", "b", "c", "d", "e"); },
        [&] { push.OmSeeplineAlertWithAnimatedIcons("a", "b", 2, "c", "d", "e"); },
        [&] { push.OmSeeplineHideIcon("a"); },
        [&] { push.OmSeeplineAlertWithPopup("a", "b", "c", "d", 3, "e", "f"); },
        [&] { push.OmSeeplineAlertWithBringToFront("a", "b"); },
        [&] { push.OmSeeplineShowIcon("a", "b", "c", "d"); },
        [&] { push.OmSeeplineSetChannelToken("ch", "tok"); },
    };
    for (const auto& forward : forwards)
        forward();
    EXPECT_EQ(Calls(), (TLines{"RegisterSeeplineChannel|a|b|c|d|e|1", "AlertWithIcon|a|b|c|d|e",
                               "AlertWithAnimatedIcons|a|b|2|c|d|e", "HideIcon|a", "AlertWithPopup|a|b|c|d|3|e|f",
                               "AlertWithBringToFront|a|b", "ShowIcon|a|b|c|d", "SetSeeplineChannelToken|ch|tok"}));
    // At 0x1000D nothing is written, while the fixture's 0x10013 gets every line, so the version
    // needed lies above the first and not above the second.
    Session.SetClientVersion(0x1000D);
    for (const auto& forward : forwards)
        forward();
    EXPECT_TRUE(Calls().empty());

    struct TChannels {
        void Token(std::string channel, std::string token) { Seen.push_back("token:" + channel + "=" + token); }
        void Invoke(std::string channel, std::string text) { Seen.push_back("invoke:" + channel + "=" + text); }
        TLines Seen;
    } channels;
    // Token changes are listened to per channel, invocations for all channels together. The token
    // for ch2 below therefore reaches nobody, while the invocation for ch2 does.
    push.GetChannelEvent("ch1")->AddListener(OmMakeDelegate(&channels, &TChannels::Token));
    push.GetInvokeEvent()->AddListener(OmMakeDelegate(&channels, &TChannels::Invoke));
    App->ComponentAction("", "Seepline", "TokenChange", "ch1\ntok");
    App->ComponentAction("", "Seepline", "TokenChange", "ch2\ntok");
    // Only the first line break separates the channel from the text, so "run\nmore" arrives whole.
    // A parameter without a break, such as "alone", is a channel with an empty text.
    App->ComponentAction("", "Seepline", "Invoke", "ch2\nrun\nmore");
    App->ComponentAction("", "Seepline", "Invoke", "alone");
    App->ComponentAction("", "Seepline", "Other", "ch1\nx");
    EXPECT_EQ(channels.Seen, (TLines{"token:ch1=tok", "invoke:ch2=run\nmore", "invoke:alone="}));
}

// The settings a host reads through OmAppInitialize2's configuration, of
// any length, or the default.
TEST(AppSetting, ReadsTheWholeValueOrTheDefault)
{
    class TSettings final : public IOmConfiguration {
    public:
        // The object lives on the stack of the test, so its references are not counted.
        int32_t AddRef() override { return 1; }
        int32_t Release() override { return 1; }
        int GetAppValueText(const char* application, const char* key, const char* defaultValue, uint8_t expand,
                            char* buffer, int bufferSize) override
        {
            EXPECT_STREQ(application, "Tasks");
            EXPECT_EQ(expand, 1);
            const std::string value = std::string(key) == "Long" ? std::string(300, 'x') + "y"
                                      : std::string(key) == "Set" ? "set"
                                                                   : defaultValue;
            if (bufferSize > 0) {
                // Copies what fits and keeps one place for the terminator: with a buffer of 100,
                // 99 of the 301 characters of "Long".
                const size_t copied = std::min(value.size(), static_cast<size_t>(bufferSize) - 1);
                value.copy(buffer, copied);
                buffer[copied] = '\0';
            }
            // Returns the size the whole value needs with its terminator, 302 for "Long", even if
            // less was copied. That tells the caller that the value was cut and how much room it
            // takes.
            return static_cast<int>(value.size()) + 1;
        }
        void OnStart() override {}
    } settings;
    EXPECT_EQ(OmAppSetting(&settings, "Tasks", "Set", "default"), "set");
    EXPECT_EQ(OmAppSetting(&settings, "Tasks", "Missing", "default"), "default");
    // The "y" at the end would be missing if the value had been cut anywhere.
    EXPECT_EQ(OmAppSetting(&settings, "Tasks", "Long", ""), std::string(300, 'x') + "y");
    // Without a configuration the default is returned, even for a key that is set elsewhere.
    EXPECT_EQ(OmAppSetting(nullptr, "Tasks", "Set", "default"), "default");
}

}  // namespace
}  // namespace framework_test
