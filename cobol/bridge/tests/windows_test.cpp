// Windows and components through the bridge: the framework's hooks reach the
// doubles through the entries, the doubles drive the framework through the
// Base functions, and the session records what the client would get.
#include "bridge_fixture.h"

#include <cstring>
#include <vector>

namespace {

using namespace bridge_test;

using Windows = TBridgedApp;
using Components = TBridgedApp;

std::string Tag(Ref component) { return TBridgedApp::ComponentOf(component)->GetTag(); }

TEST_F(Windows, TokensOfMainWindowFramesAndDialogs)
{
    // The number in the name runs on across frames and dialogs: the dialog made after F1 is D2,
    // not D1.
    EXPECT_EQ(WindowOf(NewWindow(true, false))->GetName(), "MainWindow");
    EXPECT_EQ(WindowOf(NewWindow(false, true))->GetName(), "F1");
    EXPECT_EQ(WindowOf(NewWindow(false, false))->GetName(), "D2");
    EXPECT_EQ(Counter.Count("+TMfWindow"), 3u);
}

TEST_F(Windows, AddingAndSendingAWindowRunsTheCobolStepsInOrder)
{
    // The 2 asks for two components, which is why every component step appears twice in the calls
    // below.
    const Ref window = AddedWindow(true, false, "Form", 2);
    const uint32_t token = TokenOf(window);
    BaseLocate(token, 1, 2, 300, 400);
    BaseSetTitle(token, "Hello");
    App->Reset();
    // Each step is finished for both components before the next begins, and the type text is asked
    // for before the specifications. The numbers 100 and 2000 are the sizes of the fields COBOL
    // fills.
    EXPECT_EQ(Calls(), (Strings{"window:add-components", "component:set-added-to-window|1",
                                "component:set-added-to-window|1", "window:generate-type-string|100",
                                "component:get-specification|2000", "component:get-specification|2000",
                                "component:reset", "component:reset"}));
    const Strings sent = Session.Calls();
    // The lines below index into the list, so a wrong count has to end the test here.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].rfind("CreateWindowType|Form|", 0), 0u) << sent[0];
    EXPECT_EQ(sent[0], "CreateWindowType|Form|" + WindowOf(window)->GetSpec());
    EXPECT_EQ(sent[1], "CreateWindow|MainWindow|Form|1|2|300|400|Hello");
    EXPECT_EQ(sent[2], "SendPacket");

    // A title set afterwards waits for the next time the window is sent.
    Session.Clear();
    BaseSetTitle(token, "Later");
    EXPECT_TRUE(Session.Calls().empty());
    WindowOf(window)->Reset();
    // The bar at the end of the filter leaves out the CreateWindowType lines, whose name begins
    // the same way.
    EXPECT_EQ(Session.Calls("CreateWindow|")[0], "CreateWindow|MainWindow|Form|1|2|300|400|Later");
}

TEST_F(Windows, TheTypeTextEndsAtItsNulOrAfter99Characters)
{
    // The type field has 100 bytes. A text of 150 characters fills it without leaving a NUL, and
    // 99 of them are kept.
    const std::string longType(150, 't');
    const Ref window = AddedWindow(false, true, longType);
    App->Reset();
    EXPECT_EQ(WindowOf(window)->GetTypeString(), longType.substr(0, 99));
}

TEST_F(Windows, StartingFillsTheMainPanelAndAPageIsShownInItsBinder)
{
    const Ref holder = AddedWindow(true, false, "Holder");
    const Ref binder = NewComponent(TokenOf(holder), "test-panel");
    BaseAddComponent(TokenOf(holder), TokenOf(binder));
    uint32_t page = 0;
    // The COBOL object comes first and its id is passed in. BaseCreatePageWindow then makes the
    // native peer for it, tied to the holder window and the binder panel, and writes the new token
    // to page.
    const Ref pageWindow = cobrt::invoke(cobrt::find_class("test-window"), "new").ref();
    BaseCreatePageWindow(&page, pageWindow.id, AppToken(), "Page1", TokenOf(holder), TokenOf(binder));
    TMfWindow* mfPage = OmMfFromToken<TMfWindow>(page);
    EXPECT_EQ(mfPage->GetName(), "Page1");
    EXPECT_TRUE(mfPage->IsPage());
    mfPage->SetTypeString("PageType");
    // The page was made by hand, so it is also given its type and added to the application by
    // hand. The application must hold it before the Release below gives up the creator's
    // reference, because mfPage is used until the end of the test.
    App->AddWindow(static_cast<TOmApplicationWindow*>(mfPage));
    mfPage->Release();
    Session.Clear();
    mfPage->Reset();
    // A page is sent as CreatePage, with the window and the panel it sits in, and not as a window
    // of its own.
    EXPECT_EQ(Session.Calls("CreatePage"), Strings{"CreatePage|MainWindow|" + Tag(binder) + "|PageType|Page1"});
    EXPECT_TRUE(Session.Calls("CreateWindow|").empty());

    ClearCalls();
    App->Reset();
    // Both main panels are stretched by the start, but "visible" is set on the page's panel alone.
    // The holder's stays without it.
    App->Start();
    EXPECT_EQ(WindowOf(holder)->GetMainPanel()->GetAttribute("f", ""), "B");
    EXPECT_EQ(WindowOf(holder)->GetMainPanel()->GetAttribute("visible", ""), "");
    EXPECT_EQ(mfPage->GetMainPanel()->GetAttribute("f", ""), "B");
    EXPECT_EQ(mfPage->GetMainPanel()->GetAttribute("visible", ""), "1");
    EXPECT_EQ(Calls("window:start").size(), 2u);
}

TEST_F(Windows, AMainPanelFromCobolIsUsedAndTheDefaultHasNoCobolObject)
{
    const Ref window = NewWindow(true, false);
    const Ref panel = NewComponent(TokenOf(window), "test-panel");
    BaseAddComponent(TokenOf(window), TokenOf(panel));
    // COBOL hands over the token of a panel it has already added, and the window must then use
    // that very peer instead of making a default one.
    cobrt::invoke(window, "use-main-panel", static_cast<int32_t>(TokenOf(panel)));
    EXPECT_EQ(WindowOf(window)->GetMainPanel(), ComponentOf(panel));

    const Ref other = AddedWindow(false, true);
    // Starting from 99 shows that 0 was really written. The default panel does exist under the tag
    // MainPanel, but there is no COBOL object behind it whose id could be answered.
    uint32_t found = 99;
    BaseGetComponentByName(TokenOf(other), &found, "MainPanel");
    EXPECT_EQ(WindowOf(other)->GetMainPanel()->GetTag(), "MainPanel");
    EXPECT_EQ(found, 0u);
}

TEST_F(Windows, ComponentsAreFoundByTheirExactName)
{
    const Ref window = AddedWindow(true, false);
    const Ref component = NewComponent(TokenOf(window));
    BaseSetTag(TokenOf(component), "Okay");
    BaseAddComponent(TokenOf(window), TokenOf(component));
    // What comes back is the id of the COBOL object, not its token. A miss writes 0 over the 99,
    // and differing case or an empty name counts as a miss.
    for (const auto& [name, expected] : std::vector<std::pair<const char*, uint32_t>>{
             {"Okay", component.id}, {"okay", 0}, {"Other", 0}, {"", 0}}) {
        uint32_t found = 99;
        BaseGetComponentByName(TokenOf(window), &found, name);
        EXPECT_EQ(found, expected) << name;
    }
    // The field is 100 bytes, and the four behind it are guards that must still hold 'x' after the
    // call.
    char spec[100 + 4];
    std::memset(spec, 'x', sizeof spec);
    BaseGetSpec(TokenOf(window), spec);
    EXPECT_EQ(std::string(spec + 100, 4), "xxxx");
}

TEST_F(Windows, AFileReportReachesCobolOnceWithTheWindowItNames)
{
    AddedWindow(true, false, "Main");
    AddedWindow(false, true, "First");
    AddedWindow(false, true, "Second");
    // F2 is the second frame, the one added as "Second". All three windows are there when the
    // reports arrive, yet the expected calls hold one line per report, from F2.
    ASSERT_NE(Mf()->GetWindow("F2"), nullptr);
    App->ComponentAction("F2", "OpenDialog", "a.txt", "");
    App->ComponentAction("F2", "FileSent", "b.txt", "");
    EXPECT_EQ(Calls("window:file-"), (Strings{"window:file-chosen|Second|a.txt", "window:file-sent|Second|b.txt"}));
}

TEST_F(Windows, ClosingAWindowTellsCobolThenInvalidatesItOnce)
{
    AddedWindow(true, false, "Main");
    AddedWindow(false, true, "First");
    App->CloseWindow("F1");
    // COBOL hears of the closing while its window is still valid, and the invalidate follows.
    // After that the native peer is gone, as the count below shows.
    EXPECT_EQ(Calls(), (Strings{"window:on-close-internal", "window:invalidate|First"}));
    EXPECT_EQ(Counter.Count("-TMfWindow"), 1u);

    // Its listeners went with it.
    ClearCalls();
    App->ComponentAction("MainWindow", "OpenDialog", "a.txt", "");
    EXPECT_EQ(Calls(), Strings{"window:file-chosen|Main|a.txt"});
}

TEST_F(Windows, ComponentsMadeForAWindowGoWithItWhetherAWindowTookThemInOrNot)
{
    AddedWindow(true, false, "Main");
    const Ref first = AddedWindow(false, true, "First");
    const Ref taken = NewComponent(TokenOf(first));
    // The token is noted now because the peer can't be asked for it once the window is closed.
    // This component is made for the window but not added, and it must go all the same.
    const uint32_t stray = TokenOf(NewComponent(TokenOf(first)));
    BaseAddComponent(TokenOf(first), TokenOf(taken));
    App->CloseWindow("F1");
    EXPECT_EQ(Counter.Count("-TMfComponent"), 2u);
    EXPECT_EQ(TMfTokens::Find(stray, TMfComponent::TokenKind), nullptr);
}

// What COBOL never handed on goes with the application, tokens and all: components made without
// a window that no window took in, and windows never added. Enough of each to prune the lists.
TEST_F(Windows, PeersNoWindowOrApplicationTookInGoWithTheApplication)
{
    const Ref main = AddedWindow(true, false, "Main");
    const Ref taken = NewComponent(0);
    BaseAddComponent(TokenOf(main), TokenOf(taken));
    std::vector<uint32_t> components, windows;
    for (int i = 0; i < 150; ++i) {
        components.push_back(TokenOf(NewComponent(0)));
        windows.push_back(TokenOf(NewWindow(false, true, "Loose")));
        // Each round makes two components, one left loose and one taken in by the main window,
        // plus one window that is not added.
        BaseAddComponent(TokenOf(main), TokenOf(NewComponent(0)));
    }
    // However often the lists were pruned in those rounds, no peer may have been destroyed while
    // the application lives.
    EXPECT_EQ(Counter.Count("-TMfComponent"), 0u);
    ReleaseApp();
    for (const uint32_t token : components)
        EXPECT_EQ(TMfTokens::Find(token, TMfComponent::TokenKind), nullptr);
    for (const uint32_t token : windows)
        EXPECT_EQ(TMfTokens::Find(token, TMfWindow::TokenKind), nullptr);
    // Each once: the main window took in 151, the application 150 loose ones.
    EXPECT_EQ(Counter.Count("-TMfComponent"), 301u);
    EXPECT_EQ(Counter.Count("-TMfWindow"), 151u);
    EXPECT_EQ(Counter.Count("+TMfComponent"), Counter.Count("-TMfComponent"));
}

TEST_F(Windows, AWindowGoingDuringAnotherWindowsFileReportLeavesQuietly)
{
    AddedWindow(true, false, "Main");
    AddedWindow(false, true, "First");
    // Keeps the hook from closing F1 a second time if it is called again.
    bool once = true;
    // The hook holds references to locals of this test, so it has to be taken out before the test
    // returns.
    bridge_doubles::SetFileChosenHook([&] {
        if (!once)
            return;
        once = false;
        // Every window listens: F1's listener is not the one being notified.
        App->CloseWindow("F1");
        // The attempt to make a window in the middle of the report fails: it is reported on
        // stdout, and made keeps its 77. The count of two created windows further down confirms
        // that no third peer was left behind.
        uint32_t made = 77;
        testing::internal::CaptureStdout();
        BaseCreateWindow(&made, 0, AppToken(), 0, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exception in BaseCreateWindow()\n");
        EXPECT_EQ(made, 77u);
    });
    App->ComponentAction("MainWindow", "OpenDialog", "a.txt", "");
    bridge_doubles::SetFileChosenHook(nullptr);
    // First is closed from within Main's call. It gets its two closing calls but no file report,
    // although the notification was still under way.
    EXPECT_EQ(Calls("window:"),
              (Strings{"window:file-chosen|Main|a.txt", "window:on-close-internal", "window:invalidate|First"}));
    EXPECT_EQ(Counter.Count("+TMfWindow"), 2u);
    EXPECT_EQ(Counter.Count("-TMfWindow"), 1u);

    ClearCalls();
    App->ComponentAction("MainWindow", "OpenDialog", "b.txt", "");
    EXPECT_EQ(Calls(), Strings{"window:file-chosen|Main|b.txt"});
}

TEST_F(Windows, TheApplicationsEndInvalidatesEveryWindowAndComponentOnce)
{
    AddedWindow(true, false, "Main", 1);
    // Resetting and starting first puts the window in its running state, so its end also brings
    // window:stop, ahead of its invalidate. Clearing the calls afterwards leaves just the ending
    // to compare.
    App->Reset();
    App->Start();
    ClearCalls();
    ReleaseApp();
    // The application first, then the framework releases its windows.
    EXPECT_EQ(Calls(), (Strings{"app:invalidate", "window:stop", "window:invalidate|Main", "component:invalidate"}));
}

TEST_F(Components, TagsComeFromTheWindowAndArgumentsAreClientText)
{
    const Ref window = NewWindow(true, false);
    // The window numbers its components from 0 in the order they are made. A component made
    // without a window has an empty tag until BaseSetWindow gives it one, and then it takes the
    // next number, here 2.
    EXPECT_EQ(Tag(NewComponent(TokenOf(window))), "0");
    EXPECT_EQ(Tag(NewComponent(TokenOf(window))), "1");
    const Ref loose = NewComponent(0, "test-component", "\xFC");
    EXPECT_EQ(Tag(loose), "");
    // The COBOL byte FC is the letter u with two dots in Latin-1, and the client's text is UTF-8,
    // where the same letter takes the two bytes C3 BC.
    EXPECT_EQ(ComponentOf(loose)->GetArg(), "\xC3\xBC");
    BaseSetWindow(TokenOf(loose), TokenOf(window));
    EXPECT_EQ(Tag(loose), "2");
    EXPECT_EQ(Counter.Count("+TMfComponent"), 3u);
}

TEST_F(Components, ValuesAndAttributesCrossTheCharacterMap)
{
    const Ref window = AddedWindow(true, false);
    const Ref component = NewComponent(TokenOf(window));
    const uint32_t token = TokenOf(component);
    // The 7 is neither of the two answers, so both calls below must really write the flag: 1 when
    // the value is new, 0 when the same value is set again.
    uint8_t changed = 7;
    BaseSetValue(token, &changed, "\xFC", 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(ComponentOf(component)->GetValue(), "\xC3\xBC");
    BaseSetValue(token, &changed, "\xFC", 1);
    EXPECT_EQ(changed, 0);

    // A field of 100 bytes with four guard bytes behind it. Of the 150 characters set, 99 come
    // back with a NUL after them, and the guards stay.
    char text[100 + 4];
    std::memset(text, 'x', sizeof text);
    BaseSetValue(token, &changed, std::string(150, 'v').c_str(), 1);
    BaseGetValue(token, text);
    EXPECT_EQ(std::string(text, sizeof text), std::string(99, 'v') + '\0' + "xxxx");

    BaseSetAttribute(token, &changed, "n", "", "\xFC");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(ComponentOf(component)->GetAttribute("n", ""), "\xC3\xBC");
    // The value is mapped both ways: FC was stored as C3 BC and comes back as FC. The default is
    // used when the attribute is absent.
    BaseGetAttribute(token, text, "n", "none");
    EXPECT_STREQ(text, "\xFC");
    BaseGetAttribute(token, text, "absent", "none");
    EXPECT_STREQ(text, "none");
}

TEST_F(Components, ClientChangesAndActionsReachTheCobolComponent)
{
    const Ref window = AddedWindow(true, false);
    const Ref component = NewComponent(TokenOf(window));
    BaseAddComponent(TokenOf(window), TokenOf(component));
    const std::string tag = Tag(component);
    ClearCalls();
    App->ComponentValueChanged("MainWindow", tag.c_str(), "\xC3\xBC");
    // C3 alone is an incomplete UTF-8 sequence and reaches COBOL as a question mark. Of the other
    // texts only values are mapped: the attribute name and the action arrive with their bytes as
    // the client sent them.
    App->ComponentValueChanged("MainWindow", tag.c_str(), "\xC3");
    App->ComponentAttributeChanged("MainWindow", tag.c_str(), "n\xC3\xBC", "\xC3\xBC");
    App->ComponentAction("MainWindow", tag.c_str(), "press\xC3\xBC", "");
    App->ComponentAction("MainWindow", tag.c_str(), "press", "arg");
    EXPECT_EQ(Calls(), (Strings{"component:value-changed|\xFC", "component:value-changed|?",
                                "component:attribute-changed|n\xC3\xBC|\xFC", "component:action|press\xC3\xBC|",
                                "component:action|press|arg"}));
}

TEST_F(Components, SpecificationsInBothDirections)
{
    const Ref window = NewWindow(true, false);
    const Ref component = NewComponent(TokenOf(window));
    // One direction is a specification set in COBOL that the native side reads. The other, below,
    // is a native one copied into a COBOL field.
    cobrt::invoke(component, "set-own-specification", "OWN");
    EXPECT_EQ(ComponentOf(component)->GetSpecification(), "OWN");

    const Ref plain = NewComponent(TokenOf(window));
    BaseAddComponent(TokenOf(window), TokenOf(plain));
    uint8_t changed = 0;
    // An attribute of 2500 characters makes the specification longer than the 2000-byte field, so
    // 1999 characters and a NUL are stored and the four guards behind them stay.
    BaseSetAttribute(TokenOf(plain), &changed, "long", "", std::string(2500, 'a').c_str());
    std::vector<char> out(2000 + 4, 'x');
    BaseGetSpecification(TokenOf(plain), out.data());
    EXPECT_EQ(std::strlen(out.data()), 1999u);
    EXPECT_EQ(std::string(out.data() + 2000, 4), "xxxx");
}

TEST_F(Components, FlagsFromCobolCountOnlyOne)
{
    const Ref component = NewComponent(0);
    TMfComponent* mf = ComponentOf(component);
    // The byte 2 is the case that matters: a plain test for non-zero would take it as true, but
    // here it must count as false. In the other direction the native bool goes to COBOL as 1 or 0.
    for (const auto& [byte, expected] : std::vector<std::pair<Flag, bool>>{{0, false}, {1, true}, {2, false}}) {
        cobrt::invoke(component, "set-container", byte);
        cobrt::invoke(component, "set-added", byte);
        EXPECT_EQ(mf->IsContainer(), expected) << int(byte);
        EXPECT_EQ(mf->IsAddedToWindow(), expected) << int(byte);
    }
    ClearCalls();
    mf->SetAddedToWindow(true);
    mf->SetAddedToWindow(false);
    EXPECT_EQ(Calls(), (Strings{"component:set-added-to-window|1", "component:set-added-to-window|0"}));
    // Taken in as far as the application knows: the test plays the window that owns it.
    delete mf;
}

TEST_F(Components, OnlyContainersLearnTheirParentPanel)
{
    const Ref window = AddedWindow(true, false);
    const uint32_t w = TokenOf(window);
    const Ref outer = NewComponent(w, "test-panel");
    const Ref inner = NewComponent(w, "test-panel");
    const Ref leaf = NewComponent(w);
    BaseAddComponent(w, TokenOf(outer));
    // Adding the outer panel caused calls of its own, which are dropped so that the two additions
    // into it stand alone.
    ClearCalls();
    // The inner panel is a container, so it first gets the tag of its parent and then the added
    // flag. The leaf gets the flag and nothing about the panel.
    BaseAddComponentToPanel(w, TokenOf(outer), TokenOf(inner));
    BaseAddComponentToPanel(w, TokenOf(outer), TokenOf(leaf));
    EXPECT_EQ(Calls(), (Strings{"panel:setparentpanelbytag|" + Tag(outer), "panel:set-added-to-window|1",
                                "component:set-added-to-window|1"}));
}

TEST_F(Components, ItemListsGoWithTheSpecificationOrAsAnAttributeLine)
{
    // A type of its own: specifications are kept per type for the process.
    const Ref window = AddedWindow(true, false, "Items");
    const Ref component = NewComponent(TokenOf(window));
    const uint32_t token = TokenOf(component);
    BaseAddComponent(TokenOf(window), token);
    // The array has three places and the second stays unset, so the formatting also has to cope
    // with a missing item. The item "a,b" holds a comma itself, so simply joining the items would
    // not keep them apart.
    const Ref list = cobrt::invoke(cobrt::find_class("array"), "ofreferences", int32_t{3}).ref();
    const auto array = [](const char* text) { return cobrt::invoke(cobrt::find_class("chararry"), "withvalue", text).ref(); };
    cobrt::invoke(list, "atput", int32_t{1}, array("a,b"));
    cobrt::invoke(list, "atput", int32_t{3}, array("\xFC"));
    BaseSetItemListAttribute(token, "items", list.id);
    const std::string formatted = ComponentOf(component)->GetAttribute("items", "none");
    EXPECT_NE(formatted.find("\xFC"), std::string::npos) << "items pass unchanged";
    EXPECT_NE(formatted, "a,b,\xFC") << "items are escaped";
    App->Reset();
    EXPECT_NE(WindowOf(window)->GetSpec().find(formatted), std::string::npos);

    Session.Clear();
    // The window has been sent by now, so the change goes out at once as an attribute line instead
    // of waiting for a specification. List id 0 stands for no list and gives an empty value.
    BaseSetItemListAttribute(token, "items", 0);
    EXPECT_EQ(Session.Calls(), Strings{"SetComponentAttribute|MainWindow|" + Tag(component) + "|items|"});

    testing::internal::CaptureStdout();
    // A component without a window gets the exception line instead.
    BaseSetItemListAttribute(TokenOf(NewComponent(0)), "items", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exception in BaseSetItemListAttribute()\n");
}

TEST_F(Components, BadTokensAreReportedAndOutFieldsKept)
{
    const Ref window = NewWindow(true, false);
    const Ref component = NewComponent(TokenOf(window));
    // Flipping one bit gives a number that looks like a live token but does not lead to the peer.
    const uint32_t stale = TokenOf(component) ^ 0x100000u;
    // 7, 77 and the 'x' bytes are values the calls would not leave behind if they wrote to these
    // fields, so the checks at the end show that a failed entry keeps its out fields.
    uint8_t changed = 7;
    uint32_t handle = 77;
    char text[100];
    std::memset(text, 'x', sizeof text);
    testing::internal::CaptureStdout();
    BaseSetValue(stale, &changed, "v", 1);
    BaseGetValue(0, text);
    BaseAddComponent(TokenOf(window), 0);
    BaseCreateComponent(&handle, 1, "B", 0, 0, 0, 0, "", TokenOf(window) ^ 0x100000u);
    // A component token is not a window token.
    BaseLocate(TokenOf(component), 1, 2, 3, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Exception in BaseSetValue()\nException in BaseGetValue()\nException in BaseAddComponent()\n"
              "Exception in BaseCreateComponent()\nException in BaseLocate()\n");
    EXPECT_EQ(changed, 7);
    EXPECT_EQ(handle, 77u);
    EXPECT_EQ(std::string(text, sizeof text), std::string(100, 'x'));
}

} // namespace
