// The window base: the shared specification cache and its lock, creation on
// the client, host changes and grid cells, and closing.
#include "app_fixture.h"
#include "om/SystemLog.h"
#include "test_sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace framework_test {
namespace {

// Logs to the sandbox's system log.
class TypeCacheTest : public ApplicationTest {
protected:
    TypeCacheTest()
    {
        // The settings go into the sandbox before logging starts. The destructor's body runs
        // before the members are destroyed, so logging stops while the sandbox still exists.
        Sandbox.WriteRegistry(Sandbox.LogSettings());
        OmStartLogging("framework_test", true);
    }
    ~TypeCacheTest() override { OmStopLogging(); }
    // A window of the type whose label has the argument.
    TTestWindow* Labelled(TOmApplicationClass* application, const std::string& type, const std::string& text,
                          bool mainWindow = false)
    {
        auto* window = new TTestWindow(application, type, mainWindow);
        window->Label->SetArg(text);
        return window;
    }
    // The line a label contributes to its window's specification: Spec("0", "Another") gives
    // :0:Label:Another:1,2:3,4:L and a line feed. The text goes in as it stands, so callers write
    // out the escaped form they expect.
    static std::string Spec(const std::string& tag, const std::string& text)
    {
        return ":" + tag + ":Label:" + text + ":1,2:3,4:L\n";
    }

    om_test::TRegistrySandbox Sandbox;
};

TEST_F(TypeCacheTest, EveryWindowOfATypeIsDescribedByItsOwnComponents)
{
    TTestWindow* first = AddWindow(Labelled(App, "Shared", "Window number 1", true));
    TTestWindow* second = AddWindow(Labelled(App, "Shared", "Window number 1"));
    Attach();
    // Each label is asked once, the second too, although its type is already known: that is how a
    // differing window can be noticed.
    EXPECT_EQ(first->Label->Specifications, 1);
    EXPECT_EQ(second->Label->Specifications, 1);
    EXPECT_EQ(second->GetSpec(), first->GetSpec());
    // One layout: the client is told the type once.
    EXPECT_EQ(Session.Calls("CreateWindowType|").size(), 1u);
    Calls();

    // A window of the type that differs is sent with its own; the client's
    // copy is replaced, and replaced back for a window like the first.
    AddWindow(Labelled(App, "Shared", "Window number 2"));
    AddWindow(Labelled(App, "Shared", "Window number 3"));
    AddWindow(Labelled(App, "Shared", "Window number 1"));
    AddWindow(Labelled(App, "Shared", "Window number 1"));
    // The client holds number 1 at first. Windows 2, 3 and 1 each differ from the copy it holds
    // then, so each sends the type; the last 1 matches and sends nothing but its CreateWindow.
    // That makes three types for four windows.
    EXPECT_EQ(Session.Calls("CreateWindowType|"),
              (TLines{"CreateWindowType|Shared|" + Spec("0", "Window number 2"),
                      "CreateWindowType|Shared|" + Spec("0", "Window number 3"),
                      "CreateWindowType|Shared|" + Spec("0", "Window number 1")}));
    EXPECT_EQ(Session.Calls("CreateWindow|"),
              (TLines{"CreateWindow|D2|Shared|-1|-1|0|0|", "CreateWindow|D3|Shared|-1|-1|0|0|",
                      "CreateWindow|D4|Shared|-1|-1|0|0|", "CreateWindow|D5|Shared|-1|-1|0|0|"}));
    // One line for the type, however many windows differ.
    EXPECT_EQ(Sandbox.LogEntries(),
              (std::vector<om_test::TLogEntry>{
                  {"framework_test", "TestApp", "WARNING", "windows of type Shared differ: give them distinct type names"}}));

    // A type without a specification is built each time and never cached.
    for (int i = 0; i < 2; ++i) {
        auto* window = new TTestWindow(App, "EmptyType", false);
        auto* cell = new TTestComponent("CellPanel", 0, 0, 1, 1, "", window);
        window->RemoveAllComponents();
        window->AddComponent(cell);
        AddWindow(window);
        // Each pass makes a new cell, so the count of 1 in the second pass shows that the empty
        // specification of the first did not stand in for it.
        EXPECT_EQ(cell->Specifications, 1) << i;
        EXPECT_EQ(window->GetSpec(), "");
    }
}

// Applications of one host, and clients on either side of 1.7, which escape
// definitions differently: none is given another's specification, and none is
// reported for it.
TEST_F(TypeCacheTest, ApplicationsAndClientEscapingsKeepTheirOwnSpecifications)
{
    // A further application beside the fixture's, with a session of its own for a chosen client
    // version. The name decides whether it counts as the same application as the fixture's
    // TestApp.
    struct TOther {
        TOther(uint32_t version, const std::string& name) : Session(version)
        {
            App = new TTestApp(&Session, nullptr);
            Attributes.SetText("AppName", name);
            App->SetSession(&Session);
            App->SetAttributes(&Attributes);
        }
        // The application is unhooked from the session and the attributes before its release, as
        // both are members that go away right after this body.
        ~TOther()
        {
            App->SetSession(nullptr);
            App->SetAttributes(nullptr);
            App->Release();
        }
        omtest::TRecordingSession Session;
        TOmAttributeMap Attributes;
        TTestApp* App;
    };
    Attach();
    AddWindow(Labelled(App, "Kept", "Time: now", true));
    // The first shares the fixture's application name but is a 1.6 client; the second has the
    // newer escaping but another name. Each thus differs from the fixture's in one of the two
    // respects.
    TOther older(0x10006, "TestApp");
    TOther other(0x10013, "OtherApp");
    for (TOther* next : {&older, &other}) {
        next->App->Reset();
        TTestWindow* window = Labelled(next->App, "Kept", next == &older ? "Time: now" : "Another", true);
        next->App->AddWindow(window);
        window->Release();
    }
    // The colon separates fields: the newer form escapes it with a backslash, while the 1.6 form
    // drops it, giving "Time now".
    EXPECT_EQ(Session.Calls("CreateWindowType|"), TLines{"CreateWindowType|Kept|" + Spec("0", "Time\\: now")});
    EXPECT_EQ(older.Session.Calls("CreateWindowType|"), TLines{"CreateWindowType|Kept|" + Spec("0", "Time now")});
    EXPECT_EQ(other.Session.Calls("CreateWindowType|"), TLines{"CreateWindowType|Kept|" + Spec("0", "Another")});
    EXPECT_TRUE(Sandbox.LogEntries().empty());
}

TEST_F(ApplicationTest, AnUntypedWindowIsCreatedWithItsSpecificationInline)
{
    AddWindow(new TTestWindow(App, "", "Inline"));
    Attach();
    // Without a type there is nothing for the client to reuse, so the specification travels in
    // EndOfFields, and neither CreateWindowType nor CreateWindow appears.
    EXPECT_EQ(Calls(), (TLines{"EndOfFields|Inline|:0:Label:text:1,2:3,4:L\n|-1|-1|0|0|", "SendPacket"}));
}

TEST_F(ApplicationTest, HostChangesAreSentOnlyOnAChangeAndOnlyWhileConnected)
{
    TTestWindow* window = AddWindow(new TTestWindow(App, "T", true));
    Attach();
    Calls();
    // A repeated value or attribute still answers true but leaves no second line among the
    // recorded calls.
    EXPECT_TRUE(window->SetValue("0", "a", 0));
    EXPECT_TRUE(window->SetValue("0", "a", 0));
    EXPECT_TRUE(window->SetAttribute("0", "c", "red"));
    EXPECT_TRUE(window->SetAttribute("0", "c", "red"));
    EXPECT_TRUE(window->SetComponentValue(window->Label, "b"));
    EXPECT_TRUE(window->SetValueAt("grid", 1, 2, "x", "v"));
    EXPECT_TRUE(window->SetAttributeAt("grid", 1, 2, "x", "c", "blue"));
    EXPECT_EQ(window->GetValueAt("grid", 1, 2, "x"), "v");
    EXPECT_EQ(window->GetAttributeAt("grid", 1, 2, "x", "c", ""), "blue");
    // The path puts the two cell numbers the other way round: the cell set with 1, 2 is read back
    // as grid/2,1/x.
    EXPECT_EQ(window->GetValue("grid/2,1/x"), "v");
    EXPECT_EQ(Calls(), (TLines{"SetComponentValue|MainWindow|0|a|1|0", "SetComponentAttribute|MainWindow|0|c|red",
                               "SetComponentValue|MainWindow|0|b|1|1",
                               "SetComponentValueAt|MainWindow|grid|x|v|1|1|1|2",
                               "SetComponentAttributeAt|MainWindow|grid|x|c|blue|1|2"}));

    // Without a session the setters answer false and change nothing, which the last line of the
    // test confirms for the value: it is still "b", not "z".
    App->SetSession(nullptr);
    EXPECT_FALSE(window->SetValue("0", "z", 1));
    EXPECT_FALSE(window->SetAttribute("0", "c", "z"));
    EXPECT_FALSE(window->SetValueAt("grid", 1, 2, "x", "z"));
    try {
        window->GetValueAt("grid", 1, 2, "x");
        ADD_FAILURE() << "no exception";
    } catch (const EExLogic& e) {
        EXPECT_STREQ(e.Message(), "Cannot query grids when disconnected.");
    }
    EXPECT_THROW(window->GetAttributeAt("grid", 1, 2, "x", "c", ""), EExLogic);
    window->Flush();
    window->Close();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(window->GetValue("0"), "b");
}

TEST_F(ApplicationTest, CloseDestroysTheWindowThenClosesItInTheApplication)
{
    struct TClosed {
        void On(TOmApplicationWindow* window) { Seen.push_back(window->GetName()); }
        TLines Seen;
    } closed;
    TTestWindow* window = AddWindow(new TTestWindow(App, "T", false));
    // Close takes the window out of the application, so the test needs a reference of its own to
    // look at it afterwards. The final release answering 0 shows that no other holder is left.
    window->AddRef();
    window->GetOnCloseEvent()->AddListener(OmMakeDelegate(&closed, &TClosed::On));
    Attach();
    Calls();
    window->Close();
    EXPECT_EQ(Calls(), TLines{"DestroyWindow|D1"});
    EXPECT_EQ(App->GetWindow("D1"), nullptr);
    EXPECT_EQ(window->Marks, (TLines{"OnStart|D1", "OnStop|D1", "OnClose|D1"}));
    EXPECT_EQ(closed.Seen, TLines{"D1"});
    EXPECT_EQ(window->Release(), 0);
}

// Waits, without sleeping, until the condition holds.
void Until(const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::yield();
}

// Each thread waits for a stated queue or entry before it moves on, so the order of entry is
// forced, not left to timing. The expected order is the writer as 1, the two readers as 2 and 3 in
// either order, and the second writer as 4.
TEST(ReadersWriterLock, AWaitingWriterHoldsBackNewReadersAndAFinishingWriterAdmitsAllWaitingReaders)
{
    TOmReadersWriterLock lock;
    std::atomic<int> order{0};
    std::atomic<int> writerAt{0}, laterReaderAt{0}, secondReaderAt{0}, secondWriterAt{0};

    lock.AcquireRead();
    std::thread writer([&] {
        lock.AcquireWrite();
        writerAt = ++order;
        Until([&] { return lock.WaitingReaders() == 2 && lock.WaitingWriters() == 1; });
        lock.ReleaseWrite();
    });
    Until([&] { return lock.WaitingWriters() == 1; });
    std::thread laterReader([&] {
        lock.AcquireRead();
        laterReaderAt = ++order;
        // Each reader stays inside until the other has entered, so a lock admitting one at a time
        // would never finish.
        Until([&] { return secondReaderAt != 0; });
        lock.ReleaseRead();
    });
    Until([&] { return lock.WaitingReaders() == 1; });
    EXPECT_EQ(laterReaderAt, 0);  // behind the waiting writer
    lock.ReleaseRead();
    Until([&] { return writerAt != 0; });

    std::thread secondWriter([&] {
        lock.AcquireWrite();
        secondWriterAt = ++order;
        lock.ReleaseWrite();
    });
    std::thread secondReader([&] {
        // Joins the queue after the second writer, and yet must be admitted ahead of it. The first
        // writer holds the lock by now and no longer counts as waiting.
        Until([&] { return lock.WaitingWriters() == 1; });
        lock.AcquireRead();
        secondReaderAt = ++order;
        Until([&] { return laterReaderAt != 0; });
        lock.ReleaseRead();
    });
    for (std::thread* thread : {&writer, &laterReader, &secondWriter, &secondReader})
        thread->join();
    EXPECT_EQ(writerAt, 1);
    // Both readers that waited went in before the second writer.
    EXPECT_GT(secondWriterAt, laterReaderAt);
    EXPECT_GT(secondWriterAt, secondReaderAt);
    EXPECT_EQ(secondWriterAt, 4);
}

// A window that sets what it shows once its components are described (as a
// host's window does when its specification is built): each attribute and
// value reaches the client once, after the window exists there.
class TLateWindow final : public TTestWindow {
public:
    using TTestWindow::TTestWindow;
    void AfterInitializeWindow() override
    {
        Label->SetAttribute("c", "", "red");
        Label->SetValue("late", 1);
    }
};

TEST_F(ApplicationTest, WhatAWindowSetsBeforeItExistsOnTheClientIsSentOnceAfterItsCreation)
{
    AddWindow(new TLateWindow(App, "Late", true));
    Attach();
    // The definition still has the label's own text, and the changes follow the window's creation.
    // The value comes before the attribute, although the window set them the other way round.
    EXPECT_EQ(Calls(), (TLines{"CreateWindowType|Late|:0:Label:text:1,2:3,4:L\n",
                               "CreateWindow|MainWindow|Late|-1|-1|0|0|", "SetComponentValue|MainWindow|0|late|1|1",
                               "SetComponentAttribute|MainWindow|0|c|red", "SendPacket"}));
}

class TModalWindow final : public TTestWindow {
public:
    TModalWindow(TOmApplicationClass* application, const std::string& type, bool main)
        : TTestWindow(application, type, main)
    {
        // Set in the constructor, hence before the window is described, so the flag becomes part
        // of the definition.
        SetModal(true);
    }
};

// A modal window carries the flag on its window component, with its
// definition; ending the modality is sent at once.
TEST_F(ApplicationTest, AModalWindowSaysSoWithItsDefinition)
{
    auto* window = static_cast<TModalWindow*>(AddWindow(new TModalWindow(App, "Modal", true)));
    Attach();
    const TLines created = Calls();
    ASSERT_FALSE(created.empty());
    // The window component is numbered 1, after the label's 0, and carries the flag as an
    // attribute line. The later change addresses the same number.
    EXPECT_EQ(created.front(), "CreateWindowType|Modal|:0:Label:text:1,2:3,4:L\n:1:WC::0,0:0,0:L\n::A:modal:1\n");
    EXPECT_TRUE(window->IsModal());
    window->SetModal(false);
    EXPECT_FALSE(window->IsModal());
    EXPECT_EQ(Calls(), (TLines{"SetComponentAttribute|MainWindow|1|modal|0"}));
}

}  // namespace
}  // namespace framework_test
