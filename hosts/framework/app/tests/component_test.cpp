// Components, the main panel and the window that holds them, over an adapter
// on the recording session: specifications as the server formats them, live
// and queued changes, the order of a window's components, and a component's
// persisted record.
#include "om/ApplicationWindow.h"
#include "om/BinaryFileStream.h"
#include "om/FrameworkTexts.h"
#include "om/MainPanel.h"
#include "om/SessionAdapter.h"
#include "om/SystemLog.h"
#include "omtest/RecordingSession.h"
#include "test_sandbox.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using omtest::TRecordingSession;
using TLines = std::vector<std::string>;

// Components are made with plain new and handed to the window, which then owns them; a test
// deletes by hand just those it never added or has taken out again.
class ComponentTest : public ::testing::Test {
protected:
    ComponentTest()
        : Adapter(OmCreateSessionAdapter(&Session)), Window(new TOmApplicationWindow("W1", Adapter, nullptr, "T"))
    {
    }
    ~ComponentTest() override
    {
        // The window goes before the adapter it was built over. The count of 1 that must remain
        // shows that both gave back whatever references they took to the session, also after a
        // test has detached and bound it again.
        Window->Release();
        Adapter->Release();
        EXPECT_EQ(Session.RefCount(), 1);
    }
    // A component made with the window and taken in by it.
    TOmApplicationComponent* Add(const std::string& type = "Label", const std::string& argument = "")
    {
        // The window hands out the tag here, in the constructor, not in AddComponent: the first
        // component of a test gets "0", the next "1". The place and size 1, 2, 3, 4 come back in a
        // specification as "1,2:3,4".
        auto* component = new TOmApplicationComponent(type, 1, 2, 3, 4, argument, Window);
        Window->AddComponent(component);
        return component;
    }
    TLines Calls()
    {
        // Copies the record and then empties it, so an expectation covers just what was sent since
        // the previous call. A bare Calls() as a statement therefore discards what came before.
        TLines calls = Session.Calls();
        Session.Clear();
        return calls;
    }
    static TLines Tags(const std::vector<TOmApplicationComponent*>& components)
    {
        // Order tests compare tags instead of pointers, so a failure prints a readable sequence.
        TLines tags;
        for (TOmApplicationComponent* component : components)
            tags.push_back(component->GetTag());
        return tags;
    }

    // The order of these three fields matters: members are initialized as declared, and the
    // adapter needs the session's address just as the window needs the adapter.
    TRecordingSession Session;
    TOmSessionAdapter* Adapter;
    TOmApplicationWindow* Window;
};

TEST_F(ComponentTest, SpecificationIsTheSessionsDefinitionLineThenOneLinePerAttributeInNameOrder)
{
    // The argument holds a colon, the separator of the definition line, so it must come out
    // escaped as "Hi\:there".
    TOmApplicationComponent* label = Add("Label", "Hi:there");
    EXPECT_EQ(label->GetTag(), "0");
    EXPECT_EQ(Add()->GetTag(), "1");
    // Set in the order z, a, B but written as B, a, z: the names sort by character code, where
    // capitals come before small letters. The qualifier "q" goes in front of the value as "$q$".
    label->SetAttribute("z", "", "1");
    label->SetAttribute("a", "q", "2");
    label->SetAttribute("B", "", "3");
    // Asking for the specification is what turns the component live; from then on changes are
    // meant for the client and no longer for a later specification.
    EXPECT_FALSE(label->IsLive());
    EXPECT_EQ(label->GetSpecification(), ":0:Label:Hi\\:there:1,2:3,4:L\n::A:B:3\n::A:a:$q$2\n::A:z:1\n");
    EXPECT_TRUE(label->IsLive());
    EXPECT_FALSE(label->IsValueChanged());

    // A CellPanel has no definition line, so its argument shows up nowhere. Its attribute line
    // must name the component itself and carries the tag 2, where the label's attribute lines
    // leave that field empty.
    TOmApplicationComponent* cell = Add("CellPanel", "ignored");
    cell->SetAttribute("x", "", "y");
    EXPECT_EQ(cell->GetSpecification(), ":2:A:x:y\n");
    EXPECT_TRUE(Calls().empty());  // formatting sends nothing
}

TEST_F(ComponentTest, LongTextsReachTheSpecificationWhole)
{
    // The 20,000 characters of the argument grow to 30,000 by escaping and the items add another
    // 20,000, so a fixed buffer or a cut along the way would show in the comparison.
    std::string argument;
    for (int i = 0; i < 10000; ++i)
        argument += "a:";  // every separator doubles when escaped
    TOmApplicationComponent* list = Add("List", argument);
    const std::string items(20000, 'i');
    list->SetAttribute("items", "", items);
    std::string escaped;
    for (int i = 0; i < 10000; ++i)
        escaped += "a\\:";
    EXPECT_EQ(list->GetSpecification(), ":0:List:" + escaped + ":1,2:3,4:L\n::A:items:" + items + "\n");
}

TEST_F(ComponentTest, BeforeTheSpecificationChangesAreStoredAndTheValueQueuedOnce)
{
    // Three changes leave one queue entry: the second value replaces the first, and the attribute
    // needs no entry because the specification carries it.
    TOmApplicationComponent* field = Add("TextField");
    EXPECT_TRUE(field->SetValue("first", 1));
    EXPECT_TRUE(field->SetValue("second", 1));
    EXPECT_TRUE(field->SetAttribute("c", "", "red"));
    EXPECT_TRUE(Calls().empty());
    ASSERT_EQ(field->StoredChanges().size(), 1u);
    field->GetSpecification();
    field->SendStoredChanges();
    // The last field is the second argument of SetValue, as the live test shows, where
    // SetValue("v", 0) ends in "1|0" instead of "1|1".
    EXPECT_EQ(Calls(), TLines{"SetComponentValue|W1|0|second|1|1"});
    EXPECT_TRUE(field->StoredChanges().empty());
}

TEST_F(ComponentTest, LiveAndConnectedEachRealChangeIsSentOnce)
{
    // The attribute set here travels with the specification, so setting "red" again afterwards is
    // no change: the setter answers false and nothing is sent.
    TOmApplicationComponent* field = Add("TextField");
    field->SetAttribute("c", "", "red");
    field->GetSpecification();
    EXPECT_FALSE(field->SetAttribute("c", "", "red"));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(field->SetAttribute("c", "", "blue"));
    EXPECT_TRUE(field->SetValue("v", 0));
    // The same value with the same flag answers false, so the list below holds one value call, not
    // two.
    EXPECT_FALSE(field->SetValue("v", 0));
    EXPECT_EQ(Calls(), (TLines{"SetComponentAttribute|W1|0|c|blue", "SetComponentValue|W1|0|v|1|0"}));
}

TEST_F(ComponentTest, LiveAndDetachedChangesWaitInOrderUntilASessionIsBound)
{
    TOmApplicationComponent* field = Add("TextField");
    field->GetSpecification();
    Adapter->Detach();
    // A is set twice. The second change drops the queued one and goes to the end, so the client
    // gets B=2 and then A=3, and never sees A=1.
    field->SetAttribute("A", "", "1");
    field->SetAttribute("B", "", "2");
    field->SetAttribute("A", "", "3");
    // Commands queue by name and value together: "cmd" with "x" twice is kept once, while "go"
    // with "1" and "go" with "2" both stay, in order. With B, A and the value that makes the six
    // entries counted below.
    field->SendCommandAttribute("cmd", "x");
    field->SendCommandAttribute("cmd", "x");
    field->SendCommandAttribute("go", "1");
    field->SendCommandAttribute("go", "2");
    field->SetValue("v", 1);
    field->SendStoredChanges();  // still detached: kept
    EXPECT_EQ(field->StoredChanges().size(), 6u);
    // Binding the session again sends nothing by itself; the queue leaves with the next
    // SendStoredChanges.
    Adapter->Rebind(&Session);
    EXPECT_TRUE(Calls().empty());
    field->SendStoredChanges();
    EXPECT_EQ(Calls(), (TLines{"SetComponentAttribute|W1|0|B|2", "SetComponentAttribute|W1|0|A|3",
                               "SetComponentAttribute|W1|0|cmd|x", "SetComponentAttribute|W1|0|go|1",
                               "SetComponentAttribute|W1|0|go|2", "SetComponentValue|W1|0|v|1|1"}));
    EXPECT_TRUE(field->StoredChanges().empty());
}

// The hosts format an item list through the window's adapter and store it as
// an attribute: set while detached, the list reaches the client at the resume.
TEST_F(ComponentTest, AnItemListSetWhileDetachedIsSentAtTheResume)
{
    // The component is made live before the detach; otherwise the attribute would wait for the
    // specification instead of entering the queue.
    TOmApplicationComponent* list = Add("List");
    list->GetSpecification();
    Adapter->Detach();
    TOmItemList items;
    // This item contains the separator of the list, so it is escaped: the items "a,b" and "c"
    // become the text "a\,b,c", which a reader can split into two again.
    items.Append("a,b");
    items.Append("c");
    // Formatting needs no bound session. The text object is released before anything is sent, so
    // the queued change must not depend on it.
    IOmSharedText* formatted = Adapter->FormatItemList(&items);
    list->SetAttribute("items", "", formatted->GetText());
    formatted->Release();
    Adapter->Rebind(&Session);
    list->SendStoredChanges();
    EXPECT_EQ(Calls(), TLines{"SetComponentAttribute|W1|0|items|a\\,b,c"});
}

TEST_F(ComponentTest, ResetSendsTheValueBeforeTheChangedAttributesUnlessThereAreItems)
{
    // Without items the value leads. With them it comes last, after the attributes in name order,
    // so the list has its entries at the client before the value arrives.
    struct TCase {
        bool Items;
        TLines Expected;
    };
    const std::vector<TCase> cases{
        {false, {"SetComponentValue|W1|0|v|1|1", "SetComponentAttribute|W1|0|c|red"}},
        {true, {"SetComponentAttribute|W1|0|c|red", "SetComponentAttribute|W1|0|items|a,b",
                "SetComponentValue|W1|0|v|1|1"}},
    };
    for (const TCase& test : cases) {
        // The cases share one window, so the previous list has to go first: the component below is
        // made with the fixed tag "0", which both expectations name.
        Window->RemoveAllComponents();
        auto* list = new TOmApplicationComponent("0", "List", 0, 0, 1, 1, "", Window);
        Window->AddComponent(list);
        list->SetValue("v", 1);
        list->SetAttribute("c", "", "red");
        if (test.Items)
            list->SetAttribute("items", "", "a,b");
        // Drops whatever the setup may have sent, so that the comparison sees the calls of Reset
        // alone.
        Calls();
        list->Reset();
        EXPECT_EQ(Calls(), test.Expected) << test.Items;
    }
}

TEST_F(ComponentTest, CommandsAreNeverKeptAndNotSentBeforeTheComponentIsLive)
{
    TOmApplicationComponent* field = Add("TextField");
    // An older value under the name of the focus command must not survive either: the
    // specification below has no attribute line at all, although this line set one.
    field->SetAttribute("rfoc", "", "old");
    field->RequestFocus();
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(field->StoredChanges().empty());
    EXPECT_EQ(field->GetSpecification(), ":0:TextField::1,2:3,4:L\n");
    // Now that the component is live, the same request goes out at once, with an empty value.
    field->RequestFocus();
    EXPECT_EQ(Calls(), TLines{"SetComponentAttribute|W1|0|rfoc|"});
}

TEST_F(ComponentTest, AComponentMadeWithoutAWindowTakesItsTagAndItsQueueIntoOne)
{
    // Takes the tag "0", so that the loose component below has to receive "1" from the window and
    // not merely a first number.
    Add();
    auto* loose = new TOmApplicationComponent("TextField", 0, 0, 1, 1, "");
    EXPECT_EQ(loose->GetTag(), "");
    loose->SetValue("v", 1);
    // Marks the component live without formatting a specification. Without this step the attribute
    // below would just be stored, not queued.
    loose->MarkSent();
    loose->SetAttribute("c", "", "red");  // live, no adapter yet: queued
    loose->SetWindow(Window);
    EXPECT_EQ(loose->GetTag(), "1");
    Window->AddComponent(loose);
    // Both changes were queued while the tag was still empty, yet they leave under the window W1
    // and the tag "1", so they must not be fixed to the tag held when they were queued.
    loose->SendStoredChanges();
    EXPECT_EQ(Calls(), (TLines{"SetComponentValue|W1|1|v|1|1", "SetComponentAttribute|W1|1|c|red"}));
}

TEST_F(ComponentTest, FlagsAndFillModesAreStoredAsTheirCodes)
{
    TOmApplicationComponent* c = Add();
    // Each row must count as a change. SetVisible(true) answers true although a missing attribute
    // already reads as visible, because the comparison is with the stored text. The qualifier "q"
    // in the last row is not part of the value read back.
    struct TCase {
        std::function<bool()> Set;
        const char* Name;
        const char* Value;
    };
    const std::vector<TCase> cases{
        {[c] { return c->SetVisible(true); }, "visible", "1"},  {[c] { return c->SetVisible(false); }, "visible", "0"},
        {[c] { return c->SetFill(0); }, "f", "N"},              {[c] { return c->SetFill(1); }, "f", "H"},
        {[c] { return c->SetFill(2); }, "f", "V"},              {[c] { return c->SetFill(3, "q"); }, "f", "B"},
    };
    for (const TCase& test : cases) {
        EXPECT_TRUE(test.Set()) << test.Name << test.Value;
        EXPECT_EQ(c->GetAttribute(test.Name, "none"), test.Value);
    }
    // The codes run from 0 to 3. One above and one below are refused, and the "B" of the last row
    // stays.
    EXPECT_FALSE(c->SetFill(4));
    EXPECT_FALSE(c->SetFill(-1));
    EXPECT_EQ(c->GetAttribute("f", ""), "B");
}

TEST_F(ComponentTest, ADropRequestIsLoggedAsIgnored)
{
    om_test::TRegistrySandbox sandbox;
    // The log settings must be in the sandbox's registry before logging starts, and logging is
    // stopped before the entries are read back.
    sandbox.WriteRegistry(sandbox.LogSettings());
    OmStartLogging("framework_test", true);
    Add()->DropRequest(1, "file");
    OmStopLogging();
    EXPECT_EQ(sandbox.LogEntries(), (std::vector<om_test::TLogEntry>{
                                        {"framework_test", "OmbrelAppApi", "WARNING",
                                         "Drop request handled in a default manner (i.e. ignored)."}}));
}

TEST_F(ComponentTest, ComponentsOfPanelsFollowTheirPanelAndContainersGoToTheEnd)
{
    TOmApplicationComponent* main = Window->GetMainPanel();
    // Tags follow the order of construction, so they are fixed before any placing below. The adds
    // then run in a different order, which keeps the two apart in the expected list.
    auto* p1 = new TOmMainPanel(0, 0, 1, 1, main, Window);       // tag 1
    auto* p2 = new TOmMainPanel(0, 0, 1, 1, main, Window);       // tag 2
    auto* a = new TOmApplicationComponent("L", 0, 0, 1, 1, "", Window);  // 3
    auto* b = new TOmApplicationComponent("L", 0, 0, 1, 1, "", Window);  // 4
    auto* c = new TOmApplicationComponent("L", 0, 0, 1, 1, "", Window);  // 5
    auto* d = new TOmApplicationComponent("L", 0, 0, 1, 1, "", Window);  // 6
    auto* stray = new TOmApplicationComponent("L", 0, 0, 1, 1, "", Window);  // 7
    auto* outside = new TOmMainPanel(0, 0, 1, 1, nullptr, Window);  // 8, never placed
    Window->AddComponentToPanel(main, a);
    Window->AddComponentToPanel(main, p1);
    Window->AddComponentToPanel(main, p2);
    Window->AddComponentToPanel(p1, b);
    Window->AddComponentToPanel(main, c);
    Window->AddComponentToPanel(p1, d);
    Window->AddComponentToPanel(outside, stray);
    // The main panel's own plain components come first, 3 and 5, although 5 was added after both
    // panels. Then comes panel 1 with its components 4 and 6, and panel 2 last. The stray 7 is
    // missing because its panel has no place.
    EXPECT_EQ(Tags(Window->GetComponents()), (TLines{"3", "5", "1", "4", "6", "2"}));
    // The stray component is still the window's: it can be found by tag and counts as added, it
    // merely has no position in the order.
    EXPECT_EQ(Window->GetComponentByTag("7"), stray);
    EXPECT_EQ(p2->GetArg(), "MainPanel");
    EXPECT_TRUE(stray->IsAddedToWindow());
    // This panel was never handed to the window, so the test deletes it.
    delete outside;
}

// A host may answer IsContainer from another language: an add asks the
// added component once and no other component, and a container that leaves
// hands its place to the components it led.
TEST_F(ComponentTest, AddingAsksOnlyTheAddedComponentWhetherItIsAContainer)
{
    // All instances of a test share one counter through the reference, so the total covers the
    // added component as well as those already in the window.
    struct TCounted : TOmApplicationComponent {
        TCounted(TOmApplicationWindow* window, bool container, int& asked)
            : TOmApplicationComponent("L", 0, 0, 1, 1, "", window), Container(container), Asked(asked)
        {
        }
        bool IsContainer() const override
        {
            ++Asked;
            return Container;
        }
        bool Container;
        int& Asked;
    };
    int asked = 0;
    TOmApplicationComponent* main = Window->GetMainPanel();
    auto* panel = new TCounted(Window, true, asked);  // tag 1
    Window->AddComponentToPanel(main, panel);
    // Large enough to make a scan visible: asking every component present at each add would take
    // about 4.5 million calls, where 3,001 are allowed.
    constexpr int Count = 3000;
    // Even turns go to the main panel and odd ones to the panel, 1,500 each. The panel has the tag
    // 1, so turn 0 makes tag 2 and turn 1 makes tag 3.
    for (int i = 0; i < Count; ++i)
        Window->AddComponentToPanel(i % 2 == 0 ? main : panel, new TCounted(Window, false, asked));
    EXPECT_EQ(asked, Count + 1);
    const std::vector<TOmApplicationComponent*> ordered = Window->GetComponents();
    ASSERT_EQ(ordered.size(), static_cast<size_t>(Count + 1));
    // The main panel's 1,500 components fill the places 0 to 1,499, the panel stands at 1,500, and
    // its own begin at 1,501 with tag 3.
    EXPECT_EQ(ordered[Count / 2], panel);
    EXPECT_EQ(ordered[0]->GetTag(), "2");
    EXPECT_EQ(ordered[Count / 2 + 1]->GetTag(), "3");

    // Without its container the panel's components follow the main panel's.
    auto* last = new TCounted(Window, false, asked);
    // With the panel gone, its 1,500 components belong to the main panel's stretch. A new
    // component of the main panel therefore lands behind them, at the very end.
    Window->RemoveComponent(panel);
    delete panel;
    Window->AddComponentToPanel(main, last);
    EXPECT_EQ(Window->GetComponents().back(), last);
    auto* next = new TCounted(Window, true, asked);
    Window->AddComponent(next);
    // A container at the end closes the main panel's stretch again: the component added here goes
    // in front of it, so "next" stays last.
    Window->AddComponentToPanel(main, new TCounted(Window, false, asked));
    EXPECT_EQ(Window->GetComponents().back(), next);
}

TEST_F(ComponentTest, TheDefaultMainPanelIsAddedAtOnceAndDescribesItself)
{
    TOmApplicationComponent* main = Window->GetMainPanel();
    // The panel is made on demand and then kept; asking twice must not make a second one.
    EXPECT_EQ(Window->GetMainPanel(), main);
    EXPECT_EQ(main->GetTag(), "MainPanel");
    EXPECT_TRUE(main->IsContainer());
    EXPECT_TRUE(main->IsAddedToWindow());
    EXPECT_EQ(main->GetAdapter(), Adapter);
    EXPECT_EQ(main->GetSpecification(), ":MainPanel:G:MainPanel:0,0:1,1:L\n");

    auto* parent = new TOmApplicationComponent("7", "G", 0, 0, 1, 1, "", Window);
    Window->AddComponent(parent);
    auto* panel = new TOmMainPanel(0, 0, 1, 1, parent, Window);
    // A panel's argument is the tag of its parent, here "7"; the main panel itself names
    // "MainPanel".
    EXPECT_EQ(panel->GetArg(), "7");
    Window->AddComponent(panel);
}

TEST_F(ComponentTest, AMainPanelHandsItsChildrenToTheWindowOnceWhenAdded)
{
    auto* panel = new TOmMainPanel(0, 0, 1, 1, nullptr, Window);  // tag 0
    Window->AddComponent(panel);
    // Clears the flag that AddComponent has just set, to get a panel that collects children while
    // it does not count as added.
    panel->SetAddedToWindow(false);
    std::vector<TOmApplicationComponent*> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(new TOmApplicationComponent("L", 0, 0, 1, 1, "", Window));
        panel->AddChild(children.back());
    }
    // The children are still with the panel; the window lists the panel alone.
    EXPECT_EQ(Tags(Window->GetComponents()), TLines{"0"});
    panel->SetAddedToWindow(true);
    EXPECT_EQ(Tags(Window->GetComponents()), (TLines{"0", "1", "2", "3"}));
    // Setting the flag a second time must not hand the children over again: the count stays at 4,
    // the panel and its three children.
    panel->SetAddedToWindow(true);
    EXPECT_EQ(Window->GetComponents().size(), 4u);
    auto* later = new TOmApplicationComponent("L", 0, 0, 1, 1, "", Window);
    // Once the panel counts as added, a new child goes straight through to the window.
    panel->AddChild(later);
    EXPECT_EQ(Tags(Window->GetComponents()), (TLines{"0", "1", "2", "3", "4"}));
}

// Counts its destructions, so a component deleted twice or never shows.
class TCounted final : public TOmApplicationComponent {
public:
    // Takes the tag from the caller, so that two components can be given the same one.
    TCounted(const std::string& tag, TOmApplicationWindow* window, int& deleted)
        : TOmApplicationComponent(tag, "L", 0, 0, 1, 1, "", window), FDeleted(deleted)
    {
    }
    ~TCounted() override { ++FDeleted; }

private:
    // Refers to a counter in the test's body, so the component has to be destroyed before that
    // body ends.
    int& FDeleted;
};

TEST_F(ComponentTest, TheWindowDeletesEveryComponentItTookInOnce)
{
    int deleted = 0;
    Window->AddComponent(new TCounted("x", Window, deleted));
    Window->AddComponent(new TCounted("x", Window, deleted));  // replaces the first in the tag map
    TOmApplicationComponent* main = Window->GetMainPanel();
    // The window now reaches its main panel in two ways, as the main panel and by tag, and must
    // still delete it once.
    Window->AddComponent(main);  // the main panel in the tag map as well
    // Called within the test, while the counter still exists, instead of leaving the deletion to
    // the fixture's destructor.
    Window->RemoveAllComponents();
    // The first "x" can no longer be found by its tag but still belongs to the window, so both
    // must be gone.
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(Window->GetComponents().empty());
    EXPECT_EQ(Window->GetComponentByTag("x"), nullptr);
    EXPECT_NE(Window->GetMainPanel(), nullptr);  // made again
}

// ---- The persisted record ----

std::vector<uint8_t> Field(uint16_t number, const std::string& bytes)
{
    // A field is its number in two bytes, the length in four and then the bytes themselves, low
    // byte first. Field(3, "n") gives 03 00, 01 00 00 00, 6E.
    std::vector<uint8_t> field{static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
    const auto length = static_cast<uint32_t>(bytes.size());
    for (int shift = 0; shift < 32; shift += 8)
        field.push_back(static_cast<uint8_t>(length >> shift));
    field.insert(field.end(), bytes.begin(), bytes.end());
    return field;
}

std::string Number(uint32_t value)
{
    // Four bytes, low byte first: 1001, which is 0x3E9, becomes E9 03 00 00.
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

std::string Bytes(const std::vector<std::vector<uint8_t>>& fields)
{
    std::string bytes;
    for (const auto& field : fields)
        bytes.append(field.begin(), field.end());
    return bytes;
}

class RecordTest : public ComponentTest {
protected:
    std::string Path() const { return Sandbox.Dir() + "/component.ser"; }
    void WriteFields(const std::vector<std::vector<uint8_t>>& fields) const { om_test::WriteFile(Path(), Bytes(fields)); }
    bool RetreiveInto(TOmApplicationComponent* component) const
    {
        // A new reader for each call, so every attempt starts at the beginning of the file.
        TOmBinaryFileReader reader(Path());
        return component->Retreive(&reader);
    }
    TOmApplicationComponent* Named(const std::string& name)
    {
        TOmApplicationComponent* component = Add("TextField");
        // The attribute "$n" holds the name that a stored record is matched against when it is
        // read.
        component->SetAttribute("$n", "", name);
        return component;
    }

    om_test::TRegistrySandbox Sandbox;
};

TEST_F(RecordTest, StoresItsNameValueAndAttributesAndReadsThemBack)
{
    TOmApplicationComponent* stored = Named("name");
    stored->SetValue("Ann", 1);
    stored->SetAttribute("c", "", "red");
    {
        // The inner block ends the writer's life before the file is read back.
        TOmBinaryFileWriter writer(Path());
        EXPECT_TRUE(stored->Store(&writer));
    }
    // Name, value and the count 2 come first, then two fields per attribute in name order; the
    // name itself is among them as "$n". The end marker is field 1001 with the number 1001 as its
    // content.
    EXPECT_EQ(om_test::ReadFile(Path()),
              Bytes({Field(3, "name"), Field(4, "Ann"), Field(5, Number(2)), Field(1, "$n"), Field(2, "name"),
                     Field(1, "c"), Field(2, "red"), Field(1001, Number(1001))}));

    TOmApplicationComponent* restored = Named("name");
    EXPECT_TRUE(RetreiveInto(restored));
    EXPECT_EQ(restored->GetValue(), "Ann");
    EXPECT_EQ(restored->GetAttribute("c", ""), "red");

    // A component of another name refuses the record before taking anything from it: its value
    // stays and no attribute appears.
    TOmApplicationComponent* other = Named("other");
    other->SetValue("kept", 1);
    EXPECT_FALSE(RetreiveInto(other));
    EXPECT_EQ(other->GetValue(), "kept");
    EXPECT_EQ(other->GetAttribute("c", "none"), "none");
}

TEST_F(RecordTest, MalformedRecordsAnswerFalseAndKeepWhatWasRead)
{
    struct TCase {
        const char* Name;
        std::vector<std::vector<uint8_t>> Fields;
        bool Answer;
    };
    const auto name = Field(3, "n");
    const auto value = Field(4, "v");
    const auto end = Field(1001, Number(1001));
    // A count must be exactly four bytes, and as many pairs must follow: a count of 2 with one
    // pair meets the end marker too early. 0xFFFFFFFF reads as -1 and, like zero, means no
    // attributes, which is still a sound record.
    const std::vector<TCase> cases{
        {"count of 3 bytes",
         {name, value, Field(5, std::string("\1\0\0", 3)), Field(1, "a"), Field(2, "1"), end},
         false},
        {"count of 5 bytes", {name, value, Field(5, Number(1) + "x"), Field(1, "a"), Field(2, "1"), end}, false},
        {"count beyond the pairs", {name, value, Field(5, Number(2)), Field(1, "a"), Field(2, "1"), end}, false},
        {"ends before the value", {name}, false},
        {"no end marker", {name, value, Field(5, Number(0))}, false},
        {"negative count", {name, value, Field(5, Number(0xffffffffu)), end}, true},
        {"zero count", {name, value, Field(5, Number(0)), end}, true},
    };
    for (const TCase& test : cases) {
        WriteFields(test.Fields);
        TOmApplicationComponent* component = Named("n");
        EXPECT_EQ(RetreiveInto(component), test.Answer) << test.Name;
        // Whatever the answer, the value was read before the faulty part and is kept. The record
        // with a single field ends before a value, so it has none to compare.
        if (test.Fields.size() > 1) {
            EXPECT_EQ(component->GetValue(), "v") << test.Name;
        }
    }
}

}  // namespace

TEST_F(ComponentTest, TypedAccessorsKeepTheirAttributesInTextForm)
{
    auto* component = new TOmApplicationComponent("Label", 2, 3, 4, 1, "", Window);
    Window->AddComponent(component);
    // The cell: the initial place until set, and again after -1.
    EXPECT_EQ(component->GetGridX(), 2);
    EXPECT_EQ(component->GetGridHeight(), 1);
    // Typed accessors work on the same attributes as SetAttribute: the number is stored as text,
    // and the constructor's 2 stays underneath as the fallback.
    component->SetIntAttribute("gridx", 5);
    EXPECT_EQ(component->GetGridX(), 5);
    component->SetIntAttribute("gridx", -1);
    EXPECT_EQ(component->GetGridX(), 2);

    // A null text stands for a missing attribute, so these rows show the defaults: fill 0, anchor
    // 4, visible but not movable, and the font Dialog,P,11. Numbers are read leniently: "  -7x"
    // gives -7, while "DEFAULT" has no digits and yields the caller's 9.
    struct TCase {
        const char* Key;
        const char* Text;  // stored as the attribute
        std::function<std::string(const TOmApplicationComponent&)> Read;
        std::string Expected;
    };
    const auto text = [](auto value) { return std::to_string(value); };
    const TCase cases[] = {
        {"ipadx", nullptr, [&](const auto& c) { return text(c.GetIntAttribute("ipadx", 0)); }, "0"},
        {"wx", "  -7x", [&](const auto& c) { return text(c.GetIntAttribute("wx", 0)); }, "-7"},
        {"wy", "DEFAULT", [&](const auto& c) { return text(c.GetIntAttribute("wy", 9)); }, "9"},
        {"f", nullptr, [&](const auto& c) { return text(c.GetFill()); }, "0"},
        {"f", "V", [&](const auto& c) { return text(c.GetFill()); }, "2"},
        {"a", nullptr, [&](const auto& c) { return text(c.GetAnchor()); }, "4"},
        {"a", "c", [&](const auto& c) { return text(c.GetAnchor()); }, "4"},
        {"a", "SE", [&](const auto& c) { return text(c.GetAnchor()); }, "8"},
        {"visible", nullptr, [&](const auto& c) { return text(c.IsVisible()); }, "1"},
        {"enabled", "0", [&](const auto& c) { return text(c.IsEnabled()); }, "0"},
        {"move", nullptr, [&](const auto& c) { return text(c.IsMovable()); }, "0"},
        {"in", "1,2,3,4", [&](const auto& c) { return text(c.GetInsets()[3]); }, "4"},
        {"fc", nullptr, [&](const auto& c) { return text(c.GetColor("fc")[0]); }, "0"},
        {"fn", nullptr,
         [&](const auto& c) {
             const auto font = c.GetFont();
             return font.Family + "," + font.Style + "," + text(font.Size);
         },
         "Dialog,P,11"},
    };
    // Texts are stored directly, past the typed setters, because those would not write forms such
    // as "  -7x". Each row sets or removes its own attribute first, so repeated keys do not
    // disturb one another.
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + "=" + (c.Text ? c.Text : "(absent)"));
        if (c.Text)
            component->StoreAttribute(c.Key, "", c.Text);
        else
            component->RemoveAttribute(c.Key);
        EXPECT_EQ(c.Read(*component), c.Expected);
    }

    // Setters write the text forms; codes outside their tables store nothing.
    EXPECT_TRUE(component->SetColor("hc", {10, 20, 30}));
    EXPECT_EQ(component->GetAttribute("hc", ""), "10,20,30");
    EXPECT_EQ(component->GetColor("hc"), (std::array<int32_t, 3>{10, 20, 30}));
    // Neither setting "hc" nor reading the default of "fc" in the table above may store "fc".
    EXPECT_EQ(component->GetAttribute("fc", "absent"), "absent");
    EXPECT_TRUE(component->SetFont({"Serif", 'B', 14}));
    EXPECT_EQ(component->GetAttribute("fn", ""), "Serif,B,14");
    EXPECT_TRUE(component->SetInsets({1, 2, 3, 5}));
    EXPECT_EQ(component->GetAttribute("in", ""), "1,2,3,5");
    EXPECT_TRUE(component->SetVisible(false));
    EXPECT_FALSE(component->IsVisible());
    EXPECT_TRUE(component->SetAnchor(2));
    EXPECT_EQ(component->GetAttribute("a", ""), "NE");
    // The anchor codes run from 0 to 8, with 8 for "SE" as in the table; these two lie just
    // outside, and the "NE" from before must remain.
    for (const int32_t outside : {-1, 9})
        EXPECT_FALSE(component->SetAnchor(outside));
    EXPECT_FALSE(component->SetFill(4));
    EXPECT_EQ(component->GetAttribute("a", ""), "NE");
}

TEST_F(ComponentTest, AScriptingNameBelongsToItsLastHolder)
{
    TOmApplicationComponent* first = Add();
    TOmApplicationComponent* second = Add();
    first->SetScriptingName("n");
    second->SetScriptingName("n");
    // The window's lookup follows the last registration, while the first component still reports
    // the name as its own.
    EXPECT_EQ(Window->GetComponentByName("n"), second);
    EXPECT_EQ(first->GetName(), "n");
    EXPECT_EQ(second->GetName(), "n");
}

// A component taken out of its window is the caller's to delete: the window
// forgets it everywhere and never deletes it.
TEST_F(ComponentTest, ARemovedComponentLeavesTheWindow)
{
    TOmApplicationComponent* kept = Add();
    TOmApplicationComponent* removed = Add();
    removed->SetScriptingName("n");
    Window->RemoveComponent(removed);
    // The removed component still exists, so its tag can be read to show that the window no longer
    // knows it.
    EXPECT_EQ(Window->GetComponentByTag(removed->GetTag()), nullptr);
    EXPECT_EQ(Window->GetComponentByName("n"), nullptr);
    EXPECT_EQ(Tags(Window->GetComponents()), TLines{kept->GetTag()});
    delete removed;

    TOmApplicationComponent* panel = Window->GetMainPanel();
    Window->RemoveComponent(panel);
    // Compared while the old panel is still alive. Deleted first, its address could be reused for
    // the new panel, and the two pointers might be equal by chance.
    EXPECT_NE(Window->GetMainPanel(), panel);
    delete panel;
}
