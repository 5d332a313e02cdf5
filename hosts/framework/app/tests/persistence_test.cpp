// An application and its windows stored through the server's store classes
// into a real file and restored into a fresh application.
#include "app_fixture.h"
#include "om/BinaryFileStream.h"
#include "test_sandbox.h"

#include <gtest/gtest.h>

namespace framework_test {
namespace {

using TFields = std::vector<std::string>;

std::string Field(uint16_t number, const std::string& bytes)
{
    // The number takes two bytes and the length four, low byte first, with the content behind
    // them. The header of six bytes is what the cut position in the malformed records counts on.
    std::string field{static_cast<char>(number), static_cast<char>(number >> 8)};
    const auto length = static_cast<uint32_t>(bytes.size());
    for (int shift = 0; shift < 32; shift += 8)
        field += static_cast<char>(length >> shift);
    return field + bytes;
}

std::string Number(int32_t value)
{
    // Shifting is done on the unsigned form, so a negative number keeps its bits: the -1 of a
    // window that was never placed becomes FF FF FF FF.
    const auto raw = static_cast<uint32_t>(value);
    return {static_cast<char>(raw), static_cast<char>(raw >> 8), static_cast<char>(raw >> 16),
            static_cast<char>(raw >> 24)};
}

// Must stay above the constant for the main panel's record: namespace-level objects of a file are
// initialized in order, and that one is built with this marker.
const std::string End = Field(1001, Number(1001));

// A component's record: its scripting name, value and attributes (name, value) in order.
std::string ComponentRecord(const std::string& name, const std::string& value,
                            const std::vector<std::pair<std::string, std::string>>& attributes)
{
    // The count is the number of pairs, and each pair adds two fields. The record closes with its
    // own end marker, apart from those of the window and the application.
    std::string record = Field(3, name) + Field(4, value) + Field(5, Number(static_cast<int32_t>(attributes.size())));
    for (const auto& [key, text] : attributes)
        record += Field(1, key) + Field(2, text);
    return record + End;
}

// A main panel without a name, value or attributes still has a complete record: two empty fields,
// a count of zero and the end.
const std::string MainPanelRecord = ComponentRecord("", "", {});

std::string WindowHead(const std::string& token, const std::string& type, const std::string& title, int32_t x,
                       int32_t y, int32_t width, int32_t height)
{
    // The fields are not in numerical order: the title, number 9, stands between the type and the
    // position.
    return Field(1, token) + Field(2, type) + Field(9, title) + Field(3, Number(x)) + Field(4, Number(y)) +
           Field(5, Number(width)) + Field(6, Number(height));
}

// A window whose label carries the scripting name "label" and is registered under it.
TTestWindow* Named(TTestWindow* window)
{
    // Both steps are needed for a round trip: the attribute names the component in the record, and
    // the registration lets the window find it by that name when the record is read.
    window->Label->SetAttribute("$n", "", "label");
    window->RegisterComponentName("label", window->Label);
    return window;
}

TOmApplicationWindow* MakeDialog(TOmApplicationClass* application, const char* token, const char* type)
{
    // The factory is given the token before the type, while the window's constructor takes the
    // type first.
    return Named(new TTestWindow(application, type, token));
}

class PersistenceTest : public ApplicationTest {
protected:
    std::string Path() const { return Sandbox.Dir() + "/app.ser"; }
    bool StoreApp(TOmApplicationClass* application)
    {
        // The writer lives just for this call, so the file can be read as soon as the function
        // returns.
        TOmBinaryFileWriter writer(Path());
        return application->Store(&writer);
    }
    std::string Stored() const { return om_test::ReadFile(Path()); }
    bool RetreiveInto(TOmApplicationClass* application)
    {
        TOmBinaryFileReader reader(Path());
        return application->Retreive(&reader);
    }
    // A fresh application with a main window of the type "Main" and a
    // factory for the others.
    TTestApp* Fresh(bool registered = true)
    {
        // Works on its own session, so the calls recorded after a restore are not mixed with those
        // of the application that was stored.
        auto* fresh = new TTestApp(&FreshSession, nullptr);
        auto* main = new TTestWindow(fresh, "Main", true);
        // Without the registration the label still carries its name, but the window cannot find
        // it. That is the one difference between the two forms.
        if (registered)
            Named(main);
        else
            main->Label->SetAttribute("$n", "", "label");
        fresh->AddWindow(main);
        // The application holds the window by its own reference from AddWindow on; this gives back
        // the creator's.
        main->Release();
        fresh->SetWindowFactory(OmMakeDelegate(&MakeDialog));
        return fresh;
    }

    om_test::TRegistrySandbox Sandbox;
    omtest::TRecordingSession FreshSession;
};

TEST_F(PersistenceTest, AnEmptyApplicationStoresItsNumberItsCountAndTheEnd)
{
    EXPECT_TRUE(StoreApp(App));
    // The last used window number comes first as field 4, then the count of windows as field 1.
    EXPECT_EQ(Stored(), Field(4, Number(0)) + Field(1, Number(0)) + End);
    TTestApp* fresh = new TTestApp(&FreshSession, nullptr);
    EXPECT_TRUE(RetreiveInto(fresh));
    fresh->Release();
}

TEST_F(PersistenceTest, WindowsAreStoredAndRestoredWithTheirComponents)
{
    TTestWindow* main = Named(AddWindow(new TTestWindow(App, "Main", true)));
    TTestWindow* dialog = Named(AddWindow(new TTestWindow(App, "Dialog", false)));
    main->SetTitle("Main title");
    main->Locate(10, 20, 300, 200);
    dialog->SetTitle("Dialog title");
    main->Label->SetValue("hello", 1);
    dialog->Label->SetValue("there", 1);
    App->Initialize();  // the windows learn their types
    ASSERT_TRUE(StoreApp(App));
    // First come the number 1 and the count 2 with a token and type for each window, then each
    // window's token again with its record. The components end at a marker text, and the main
    // panel's record follows without a name in front. Of the two end markers at the close, one is
    // the dialog's and one the application's.
    EXPECT_EQ(Stored(), Field(4, Number(1)) + Field(1, Number(2)) + Field(2, "MainWindow") + Field(3, "Main") +
                            Field(2, "D1") + Field(3, "Dialog") + Field(2, "MainWindow") +
                            WindowHead("MainWindow", "Main", "Main title", 10, 20, 300, 200) + Field(8, "label") +
                            ComponentRecord("label", "hello", {{"$n", "label"}}) + Field(8, "END:OF:COMPONENTS") +
                            MainPanelRecord + End + Field(2, "D1") +
                            WindowHead("D1", "Dialog", "Dialog title", -1, -1, 0, 0) + Field(8, "label") +
                            ComponentRecord("label", "there", {{"$n", "label"}}) + Field(8, "END:OF:COMPONENTS") +
                            MainPanelRecord + End + End);

    TTestApp* fresh = Fresh();
    // The record is read before a session is set; Reset then creates the restored windows at the
    // client and sends their values.
    ASSERT_TRUE(RetreiveInto(fresh));
    fresh->SetSession(&FreshSession);
    fresh->Reset();
    const TLines calls = FreshSession.Calls();
    EXPECT_EQ(
        TLines(calls.begin() + 1, calls.begin() + 3),
        (TLines{"CreateWindow|MainWindow|Main|10|20|300|200|Main title", "SetComponentValue|MainWindow|0|hello|1|1"}));
    EXPECT_EQ(TLines(calls.end() - 3, calls.end()),
              (TLines{"CreateWindow|D1|Dialog|-1|-1|0|0|Dialog title", "SetComponentValue|D1|0|there|1|1",
                      "SendPacket"}));
    // The stored number was 1, used up by "D1". Counting goes on from there, so a new window
    // cannot take the token of a restored one.
    EXPECT_EQ(fresh->NextWindowNumber(), 2);
    fresh->Release();
}

// Components without a scripting name have no record: after the end, one
// record per window says so, and a reader of the records passes over it.
TEST_F(PersistenceTest, WhatCannotBeStoredIsSaidAfterTheEnd)
{
    TTestWindow* main = AddWindow(new TTestWindow(App, "Main", true));
    // Together with the window's own unnamed label this makes the two components reported below.
    // The dialog's label has a name, so no record is written for that window.
    main->AddComponent(new TTestComponent("Label", 1, 2, 3, 4, "more", main));
    Named(AddWindow(new TTestWindow(App, "Dialog", false)));
    App->Initialize();
    ASSERT_TRUE(StoreApp(App));
    const std::string notStored = Field(OmNotStoredTag, "the state of 2 components that have no scripting name "
                                                        "(window MainWindow)");
    const std::string stored = Stored();
    // Keeps the subtraction below from wrapping around when the stored text is too short.
    ASSERT_GE(stored.size(), End.size() + notStored.size());
    EXPECT_EQ(stored.substr(stored.size() - End.size() - notStored.size()), End + notStored);
    TTestApp* fresh = Fresh();
    EXPECT_TRUE(RetreiveInto(fresh));
    fresh->Release();
}

TEST_F(PersistenceTest, UnregisteredComponentsAreSkippedAndAnotherTypeRefusesTheRecord)
{
    TTestWindow* main = Named(AddWindow(new TTestWindow(App, "Main", true)));
    main->SetTitle("Kept");
    main->Locate(1, 2, 3, 4);
    main->Label->SetValue("lost", 1);
    App->Initialize();
    ASSERT_TRUE(StoreApp(App));

    // The stored label cannot be matched here, so its record is passed over and its value stays
    // empty. Reading goes on past it, and the title and height still arrive.
    TTestApp* unregistered = Fresh(false);
    EXPECT_TRUE(RetreiveInto(unregistered));
    const TOmApplicationWindow* window = unregistered->GetWindow("MainWindow");
    EXPECT_EQ(window->GetTitle(), "Kept");
    EXPECT_EQ(window->GetHeight(), 4);
    EXPECT_EQ(static_cast<const TTestWindow*>(window)->Label->GetValue(), "");
    unregistered->Release();

    // The stored window has the type "Main" and the one present "Other", which refuses the whole
    // record.
    auto* other = new TTestApp(&FreshSession, nullptr);
    auto* typed = new TTestWindow(other, "Other", true);
    other->AddWindow(typed);
    typed->Release();
    EXPECT_FALSE(RetreiveInto(other));
    other->Release();
}

TEST_F(PersistenceTest, AComponentThatCannotStoreEndsItsWindowsRecordOnly)
{
    TTestWindow* main = AddWindow(new TTestWindow(App, "Main", true));
    main->Label->SetAttribute("$n", "", "a");
    std::vector<TTestComponent*> more;
    // Three named components, a, b and c, with the failing one in the middle, to tell what was
    // written before the failure from what would follow.
    for (const char* name : {"b", "c"}) {
        more.push_back(new TTestComponent("Label", 0, 0, 1, 1, "", main));
        main->AddComponent(more.back());
        more.back()->SetAttribute("$n", "", name);
    }
    more[0]->FailStoring = true;
    App->Initialize();
    {
        TOmBinaryFileWriter writer(Sandbox.Dir() + "/window.ser");
        EXPECT_FALSE(main->Store(&writer));
    }
    ASSERT_TRUE(StoreApp(App));  // the window's answer does not count
    // The record of "a" is complete. Of "b" just the name is there, "c" is missing, and so is the
    // main panel's record. The marker text still closes the components, and one end marker follows
    // instead of the usual two.
    EXPECT_EQ(Stored(), Field(4, Number(0)) + Field(1, Number(1)) + Field(2, "MainWindow") + Field(3, "Main") +
                            Field(2, "MainWindow") + WindowHead("MainWindow", "Main", "", -1, -1, 0, 0) +
                            Field(8, "a") + ComponentRecord("a", "", {{"$n", "a"}}) + Field(8, "b") +
                            Field(8, "END:OF:COMPONENTS") + End);
}

class TRefusingHook final : public TOmPersistenceHook {
public:
    // The answers before an operation refuse and those after it agree, so a failure can come from
    // the first step alone.
    bool BeforeStore(IOmSessionDataWriter*) override { return false; }
    bool AfterStore(IOmSessionDataWriter*) override { return true; }
    bool BeforeRetreive(IOmSessionDataReader*) override { return false; }
    bool AfterRetreive(IOmSessionDataReader*) override { return true; }
};

TEST_F(PersistenceTest, AHookThatRefusesStopsStoreAndRetreive)
{
    App->SetPersistenceHook(std::make_unique<TRefusingHook>());
    EXPECT_FALSE(StoreApp(App));
    EXPECT_EQ(Stored(), "");
    // A sound record, the same as an empty application stores, so the refusal below can be due to
    // nothing but the hook.
    om_test::WriteFile(Path(), Field(4, Number(0)) + Field(1, Number(0)) + End);
    EXPECT_FALSE(RetreiveInto(App));
}

TEST_F(PersistenceTest, MalformedRecordsAreRefused)
{
    const std::string pair = Field(2, "MainWindow") + Field(3, "Main");
    const std::string head = WindowHead("MainWindow", "Main", "t", 1, 2, 3, 4);
    const std::string tail = Field(8, "END:OF:COMPONENTS") + MainPanelRecord + End;
    struct TCase {
        const char* Name;
        std::string Bytes;
        bool Answer;
    };
    // The whole record comes first, to prove that the shared parts are sound. In the last case
    // number, count and pair take 10, 10 and 26 bytes and the next token field 16, up to byte 62,
    // so a cut at 60 loses the last two letters of "MainWindow".
    const std::vector<TCase> cases{
        {"whole", Field(4, Number(0)) + Field(1, Number(1)) + pair + Field(2, "MainWindow") + head + tail + End, true},
        {"no window number", Field(1, Number(1)) + pair + Field(2, "MainWindow") + head + tail + End, false},
        {"count of 2 bytes", Field(4, Number(0)) + Field(1, "\1\0") + pair, false},
        {"count beyond the windows",
         Field(4, Number(0)) + Field(1, Number(2)) + pair + Field(2, "MainWindow") + head + tail + End, false},
        {"x of 2 bytes",
         Field(4, Number(0)) + Field(1, Number(1)) + pair + Field(2, "MainWindow") + Field(1, "MainWindow") +
             Field(2, "Main") + Field(9, "t") + Field(3, "\1\0") + Field(4, Number(2)) + Field(5, Number(3)) +
             Field(6, Number(4)) + tail + End,
         false},
        {"no end marker",
         Field(4, Number(0)) + Field(1, Number(1)) + pair + Field(2, "MainWindow") + head +
             Field(8, "END:OF:COMPONENTS") + MainPanelRecord,
         false},
        {"cut inside a field",
         (Field(4, Number(0)) + Field(1, Number(1)) + pair + Field(2, "MainWindow") + head).substr(0, 60), false},
    };
    for (const TCase& test : cases) {
        om_test::WriteFile(Path(), test.Bytes);
        // Each case starts from a new application, so what a refused record has already changed
        // cannot reach the next one.
        TTestApp* fresh = Fresh();
        EXPECT_EQ(RetreiveInto(fresh), test.Answer) << test.Name;
        fresh->Release();
    }
}

}  // namespace
}  // namespace framework_test
