// The Base functions of the multi-application host alone, in-process over
// the configured build's static libraries, with the bridge tests' doubles of
// the COBOL window and component classes in front of real framework windows
// and components.
#include "bridge_fixture.h"

#include "cobol/HostBase.h"

#include "cobol/MfAppFactory.h"

#include <cobapi/cobapi.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bridge_test::Ref;
using bridge_test::TBridgedApp;

// The application made directly, as the configured host's creation makes it,
// with the doubles' application class.
class HostBase : public TBridgedApp {
protected:
    // Hands the host its object counter first, then makes the application and a COBOL application
    // object that is given the application's token. The assertion ends the set-up on a null
    // result, because the token is read from the application straight afterwards.
    void SetUp() override
    {
        OmAppPokeObjectCounter(&Counter);
        TMfApplication* application = OmMfCreateApplication(&Session, nullptr);
        ASSERT_NE(application, nullptr);
        App = application;
        Cobol = cobrt::invoke(cobrt::find_class("test-application"), "create",
                              static_cast<int32_t>(application->GetToken()))
                    .ref();
    }
    // What a call printed on standard output.
    template <class F>
    static std::string Printed(F&& call)
    {
        // Only one capture of standard output can be open at a time, so a call handed to this
        // helper must not use Printed itself.
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(HostBase, TitleIsCutToTheFieldAndTheProtocolVersionIsTheSessions)
{
    const uint32_t window = TokenOf(AddedWindow(true, false));
    BaseSetTitle(window, std::string(150, 't').c_str());
    // A 100-byte field with four guard bytes behind it. Of the 150 characters set, 99 and a
    // terminator may come back, and the last four bytes must still be '#'.
    char title[100 + 4];
    std::memset(title, '#', sizeof title);
    BaseGetTitle(window, title);
    EXPECT_EQ(std::string(title, sizeof title), std::string(99, 't') + '\0' + "####");

    int32_t version = -1;
    BaseGetWindowProtocolVersion(window, &version);
    EXPECT_EQ(version, static_cast<int32_t>(Session.GetProtocolVersion()));
}

TEST_F(HostBase, StringAttributesKeepTheirBytesAndStoredOnesAreNotSent)
{
    const Ref window = AddedWindow(true, false, "Form", 1);
    App->Reset();
    const uint32_t component = static_cast<uint32_t>(cobrt::invoke(window, "component-token", 0).int32());
    // Drops the calls recorded while the window was set up, since the comparison below expects
    // exactly two.
    Session.Clear();

    // 7 is neither 0 nor 1, so finding 1 afterwards proves that the call wrote the flag.
    uint8_t changed = 7;
    BaseSetAttribute(component, &changed, "hint", "", "caf\xE9");
    EXPECT_EQ(changed, 1);
    uint32_t string = 0;
    // The string object belongs to the test, which finalises it once the attribute has been set.
    CobStringCreateObject(&string, "tea\xE9");
    changed = 7;
    BaseSetStringAttribute(component, &changed, "hint", "", string);
    EXPECT_EQ(changed, 1);
    cobrt::invoke(Ref(string), "finalize");
    const std::string tag = OmMfFromToken<TMfComponent>(component)->GetTag();
    // The two ways of setting differ in their bytes: plain text has its E9 sent as the UTF-8 pair
    // C3 A9, while text from a string object goes out with the single byte E9 unchanged.
    EXPECT_EQ(Session.Calls("SetComponentAttribute"),
              (bridge_test::Strings{"SetComponentAttribute|MainWindow|" + tag + "|hint|caf\xC3\xA9",
                                    "SetComponentAttribute|MainWindow|" + tag + "|hint|tea\xE9"}));

    Session.Clear();
    changed = 7;
    // A stored attribute reports a change like a sent one and can be read back, but the session
    // must see no call at all.
    BaseStoreAttribute(component, &changed, "kept", "", "value");
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(Session.Calls().empty()) << testing::PrintToString(Session.Calls());
    EXPECT_EQ(OmMfFromToken<TMfComponent>(component)->GetAttribute("kept", ""), "value");
}

TEST_F(HostBase, ScriptingNamesFindTheLastComponentAndDeletingLeavesTheWindow)
{
    const Ref window = AddedWindow(true, false, "Form", 2);
    App->Reset();
    const uint32_t first = static_cast<uint32_t>(cobrt::invoke(window, "component-token", 0).int32());
    const uint32_t second = static_cast<uint32_t>(cobrt::invoke(window, "component-token", 1).int32());
    Session.Clear();
    BaseSetScriptingName(first, "total");
    // Gives both components the same name on purpose: the lookup by name must then answer the
    // second one.
    BaseSetScriptingName(second, "total");
    TMfWindow* mf = WindowOf(window);
    TMfComponent* secondComponent = OmMfFromToken<TMfComponent>(second);
    EXPECT_EQ(mf->GetComponentByName("total"), secondComponent);
    EXPECT_EQ(Session.Calls("SetComponentAttribute").back(),
              "SetComponentAttribute|MainWindow|" + secondComponent->GetTag() + "|$n|total");

    // Gone from the window's lists: the window's end deletes nothing twice.
    const size_t before = mf->GetComponents().size();
    EXPECT_EQ(Printed([&] { BaseDelete(second); }), "");
    EXPECT_EQ(mf->GetComponents().size(), before - 1);
    EXPECT_EQ(mf->GetComponentByName("total"), nullptr);
    // Token 0 is accepted in silence, unlike the stale token in the failure test below, which
    // makes BaseDelete print.
    EXPECT_EQ(Printed([] { BaseDelete(0); }), "");
}

TEST_F(HostBase, AnEntrysReplacedFactoryIsFinalised)
{
    // The entry below opens the same path, and the loader gives both users one mapping. The handle
    // put in through SetHandle is therefore the one that StoreHandle gives to the entry.
    void* library = ::dlopen(CELL_APP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    const auto setHandle = reinterpret_cast<void (*)(uint32_t)>(::dlsym(library, "SetHandle"));
    const Ref first = cobrt::invoke(cobrt::find_class("test-appfactory"), "create").ref();
    const Ref second = cobrt::invoke(cobrt::find_class("test-appfactory"), "create").ref();
    // Must come before the entry is built, because the entry has its COBOL factory as soon as it
    // is constructed.
    setHandle(first.id);
    {
        TMfAppFactory entry(CELL_APP_PATH, "StoreHandle");
        ASSERT_EQ(entry.GetCobolFactory(), first.id);
        // The entry travels as an address in an integer. The call finalises the first factory at
        // once, not at the entry's end.
        BaseAppFactorySetCobolReference(reinterpret_cast<uintptr_t>(&entry), second.id);
        EXPECT_EQ(entry.GetCobolFactory(), second.id);
        EXPECT_FALSE(cobrt::alive(first));
        EXPECT_TRUE(cobrt::alive(second));
    }
    // The entry's end finalises the factory it holds.
    EXPECT_FALSE(cobrt::alive(second));
    ::dlclose(library);
}

TEST_F(HostBase, FailuresPrintTheFunctionsNameAndLeaveTheOutputs)
{
    const uint32_t stale = 0x7fff0000;
    char title[100] = "kept";
    int32_t version = 5;
    uint8_t changed = 7;
    struct TCase {
        const char* Printed;
        std::function<void()> Call;
    };
    // This component is put into no window here. Its token is not the stale one, yet giving it a
    // scripting name must still fail.
    const Ref loose = NewComponent(0);
    // The printed name is part of what is checked: a failing BaseGetWindowProtocolVersion
    // announces itself as BaseGetProtocolVersion. The lambdas hold the locals by reference, so
    // they have to run inside this test.
    const std::vector<TCase> cases = {
        {"Exception in BaseGetTitle()\n", [&] { BaseGetTitle(stale, title); }},
        {"Exception in BaseGetProtocolVersion()\n", [&] { BaseGetWindowProtocolVersion(stale, &version); }},
        {"Exception in BaseSetStringAttribute()\n", [&] { BaseSetStringAttribute(stale, &changed, "a", "", 0); }},
        {"Exception in BaseStoreAttribute()\n", [&] { BaseStoreAttribute(stale, &changed, "a", "", "v"); }},
        {"Exception in BaseSetScriptingName()\n", [&] { BaseSetScriptingName(TokenOf(loose), "name"); }},
        {"Exception in BaseDelete()\n", [&] { BaseDelete(stale); }},
        {"Exception in BaseAppFactorySetCobolReference()\n", [&] { BaseAppFactorySetCobolReference(0, 1); }},
        {"Exception in BaseSetAppReference()\n", [&] { BaseSetAppReference(stale, 1); }},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Printed(c.Call), c.Printed);
    // Checked after all cases have run, so that no failing call may have touched the title, the
    // version or the flag.
    EXPECT_STREQ(title, "kept");
    EXPECT_EQ(version, 5);
    EXPECT_EQ(changed, 7);
}

} // namespace
