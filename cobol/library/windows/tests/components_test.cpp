// Components over the bridge: creation, identity, bounds, attributes as the
// host-side component records them, and listeners.
#include "windows_fixture.h"

#include <cobol/windows/OmbrelsComponent.h>

namespace {

using namespace windows_test;
using foundation_test::TGuarded;

using Components = TWindowsTest;

// Tags are handed out by the window in creation order: placed gets 0, unplaced gets 1, and loose
// gets its number only when it receives the window.
TEST_F(Components, CreationReachesTheBridgeWithThePlacementAndWindow)
{
    const Ref window = NewWindow();
    const Ref placed = NewComponent("L", Placement(2, 3, 1, 1), "Hello", window);
    const Ref unplaced = NewComponent("B", Ref(), "", window);
    // Joins what the bridge component holds into one string, so a single comparison covers type,
    // text, position and size. A component at column 2, row 3 reads "L:Hello:2,3:1,1".
    const auto cell = [](Ref c) {
        const TMfComponent* m = ComponentOf(c);
        return m->GetType() + ":" + m->GetArg() + ":" + std::to_string(m->GetX()) + "," + std::to_string(m->GetY()) +
               ":" + std::to_string(m->GetWidth()) + "," + std::to_string(m->GetHeight());
    };
    EXPECT_EQ(cell(placed), "L:Hello:2,3:1,1");
    // A null placement arrives as four zeros, and the empty text leaves nothing between its two
    // colons.
    EXPECT_EQ(cell(unplaced), "B::0,0:0,0");
    EXPECT_EQ(Tag(placed), "0");
    EXPECT_EQ(cobrt::invoke(placed, "get-window").ref(), window);

    // Without a window: no tag until set-window, which numbers it there.
    const Ref loose = NewComponent("B", Ref(), "", Ref());
    EXPECT_EQ(Tag(loose), "");
    cobrt::invoke(loose, "set-window", window);
    // The two components made before this one hold 0 and 1, so the late arrival is numbered 2.
    EXPECT_EQ(Tag(loose), "2");

    // Made but never initialised: no token.
    EXPECT_EQ(cobrt::invoke(cobrt::invoke(Cls("ombrels-component"), "new").ref(), "get-token").int32(), 0);
}

// The getters write into fields of a size the caller chose, so an over-long text has to be cut to
// fit together with its closing NUL. The canaries show whether a byte was written past a field.
TEST_F(Components, TextsFromTheBridgeEndWithANulInsideTheCallersField)
{
    const Ref window = NewWindow();
    const Ref c = NewComponent("B", Ref(), "", window);
    cobrt::invoke(Application, "add-window", window);
    cobrt::invoke(window, "add-component", c);
    // Longer than the largest tag or value field below, so the getters have to cut it.
    const std::string longText(150, 'x');
    cobrt::invoke(c, "set-tag", longText);
    cobrt::invoke(c, "set-value", longText);
    TGuarded<100> tag, value;
    TGuarded<10> small;
    cobrt::invoke(c, "get-tag", tag.field());
    cobrt::invoke(c, "get-value", value.field());
    cobrt::invoke(c, "get-tag", small.field());
    // A 100-byte field keeps 99 characters and the 10-byte field 9, because one byte goes to the
    // NUL.
    EXPECT_EQ(tag.z(), longText.substr(0, 99));
    EXPECT_EQ(value.z(), longText.substr(0, 99));
    EXPECT_EQ(small.z(), longText.substr(0, 9));
    EXPECT_TRUE(tag.canary_intact() && value.canary_intact() && small.canary_intact());

    // Thirty values of 150 characters come to 4500 characters before keys are counted, far more
    // than the 2000-byte field can take.
    for (int i = 0; i < 30; ++i)
        cobrt::invoke(c, "set-attribute", "k" + std::to_string(i), longText);
    TGuarded<2000> spec;
    cobrt::invoke(c, "get-specification", spec.field());
    // The same rule as for the short fields: 2000 bytes less one for the NUL.
    EXPECT_EQ(spec.z().size(), 1999u);
    EXPECT_TRUE(spec.canary_intact());
}

// Refused calls do not stop the test. They leave a line in the debug log, and the final comparison
// checks both the wording and the order of those lines.
TEST_F(Components, WindowAndParentMisuseIsLoggedAndTheFirstWindowStays)
{
    const Ref first = NewWindow(), second = NewWindow(false, true);
    const Ref c = NewComponent("B", Ref(), "", first);
    cobrt::invoke(c, "set-window", Ref());
    // The two calls with a real window add one "reset window" line between them, and get-window
    // still answers the first window afterwards.
    cobrt::invoke(c, "set-window", first);
    cobrt::invoke(c, "set-window", second);
    EXPECT_EQ(cobrt::invoke(c, "get-window").ref(), first);
    const Ref p1 = NewComponent("G", Ref(), "", first), p2 = NewComponent("G", Ref(), "", first);
    cobrt::invoke(c, "set-parent", p1);
    cobrt::invoke(c, "set-parent", p2);
    // With a parent already set, the null call breaks two rules and logs both, the "twice" line
    // before the null one. Together with the refusal of p2 that makes three lines for the parent
    // calls.
    cobrt::invoke(c, "set-parent", Ref());
    EXPECT_EQ(DebugLines(), (Strings{"ERROR: component.set-window NULL window", "ERROR: component.set-window reset window",
                                     "Illegal state: cannot set parent twice", "Illegal state: cannot set parent twice",
                                     "Illegal argument: parent cannot be null"}));
}

// The typed setters turn their values into text, and the table below reads that text back from the
// bridge component rather than through the COBOL getters.
TEST_F(Components, TypedAndNamedAttributesAsTheHostSideComponentKeepsThem)
{
    const Ref window = NewWindow();
    const Ref c = NewComponent("B", Ref(), "", window);
    const Ref button = NewComponent("B", Ref(), "", window);
    cobrt::invoke(Application, "add-window", window);
    cobrt::invoke(window, "add-component", c);
    // A flag other than 0 is stored as "1", so the 2 given here does not survive. set-visible
    // treats the integer 7 the same way.
    cobrt::invoke(c, "set-bool-attribute", "b2", Flag{2});
    // The extra text is a qualifier. It does not change the value read by key and shows up only in
    // the specification, as "$q$" before the 0.
    cobrt::invoke(c, "set-bool-attribute", "b0", Flag{0}, "q");
    cobrt::invoke(c, "set-int-attribute", "i", std::int32_t{-5});
    // Doubles are written with six decimals, so -0.2 is kept as "-0.200000".
    cobrt::invoke(c, "set-double-attribute", "d", -0.2);
    cobrt::invoke(c, "set-tool-tip", "tip");
    cobrt::invoke(c, "set-enabled", Flag{1});
    cobrt::invoke(c, "set-opaque", Flag{0});
    cobrt::invoke(c, "set-visible", std::int32_t{7});
    // The attribute holds the button's tag, not its reference. The button is the second component
    // of this window, hence "1" in the table.
    cobrt::invoke(c, "set-enter-button", button);
    cobrt::invoke(c, "set-font", cobrt::invoke(Cls("ombrels-font"), "create", "Dialog", "B", std::int32_t{12}).ref());
    cobrt::invoke(c, "set-fg-color", cobrt::invoke(Cls("ombrels-color"), "get-white").ref());
    cobrt::invoke(c, "set-bg-color", cobrt::invoke(Cls("ombrels-color"), "create", 1, 2, 3).ref());
    cobrt::invoke(c, "request-focus");
    TOmApplicationComponent* host = ComponentOf(c);
    // "<unset>" is the default handed to GetAttribute. For "rfoc" it is the expected answer: the
    // focus request leaves no value behind on the host side.
    const std::pair<const char*, const char*> table[] = {
        {"b2", "1"},      {"b0", "0"},       {"i", "-5"},           {"d", "-0.200000"}, {"ttip", "tip"},
        {"enabled", "1"}, {"opaque", "0"},   {"visible", "1"},      {"eb", "1"},        {"fn", "Dialog,B,12"},
        {"fc", "255,255,255"}, {"bc", "1,2,3"}, {"rfoc", "<unset>"}};
    for (const auto& [key, value] : table)
        EXPECT_EQ(host->GetAttribute(key, "<unset>"), value) << key;
    EXPECT_NE(host->GetSpecification().find("::A:b0:$q$0\n"), std::string::npos) << host->GetSpecification();

    // A null font is stored as the word "null". The attribute is not removed, or the empty default
    // would come back below.
    cobrt::invoke(c, "set-font", Ref());
    EXPECT_EQ(host->GetAttribute("fn", ""), "null");
}

// Values go in as plain text through set-attribute, and the typed getters convert them on reading.
// The fallback answers for a missing key and for text that is no number.
TEST_F(Components, TypedGettersFallBackToTheirDefaults)
{
    const Ref c = NewComponent("B", Ref(), "", NewWindow());
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"zero", "0"}, {"false", "false"}, {"n", "12.7"}, {"neg", "-3"}, {"bad", "1x2"}})
        cobrt::invoke(c, "set-attribute", key, value);
    const auto boolOf = [&](const char* key, Flag fallback) {
        return cobrt::invoke(c, "get-bool-attribute", key, fallback).flag();
    };
    EXPECT_EQ(boolOf("unset", 1), 1);
    EXPECT_EQ(boolOf("zero", 1), 0);
    // The word "false" reads as 1, even with a fallback of 0. The text "0" reads as 0.
    EXPECT_EQ(boolOf("false", 0), 1);
    EXPECT_EQ(cobrt::invoke(c, "get-bool-attribute", "unset", std::int32_t{1}).flag(), 1);
    const auto intOf = [&](const char* key) { return cobrt::invoke(c, "get-int-attribute", key, 42).int32(); };
    EXPECT_EQ(intOf("unset"), 42);
    // The fraction is dropped, so "12.7" gives 12. "1x2" is rejected as a whole and gives 42, not
    // the leading 1.
    EXPECT_EQ(intOf("n"), 12);
    EXPECT_EQ(intOf("neg"), -3);
    EXPECT_EQ(intOf("bad"), 42);
    double d = 0;
    cobrt::invoke(c, "get-double-attribute", "n", 1.5, cobrt::by_ref(d));
    EXPECT_DOUBLE_EQ(d, 12.7);
    // d still holds 12.7 from the call before, so 1.5 shows that the fallback was really written.
    cobrt::invoke(c, "get-double-attribute", "bad", 1.5, cobrt::by_ref(d));
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_EQ(cobrt::invoke(c, "get-opaque").flag(), 0);
    EXPECT_FALSE(cobrt::invoke(c, "get-color-attribute", "fc").ref());

    cobrt::PicX<100> fallback;
    fallback.set_padded("default text");
    TGuarded<100> out;
    cobrt::invoke(c, "get-string-attribute", "unset", fallback, out.field());
    // The fallback is copied as a full field, trailing spaces included, so the whole 100 bytes are
    // compared. A value that is set ends with a NUL instead, as the next check shows.
    EXPECT_EQ(out.bytes(), fallback.bytes());
    cobrt::invoke(c, "get-string-attribute", "n", fallback, out.field());
    EXPECT_EQ(out.z(), "12.7");

    // A wrong kind changes nothing.
    cobrt::invoke(c, "set-int-attribute", "n", "text");
    EXPECT_EQ(ComponentOf(c)->GetAttribute("n", ""), "12.7");
}

// Delivery has to cope with a list that changes while it is being walked: one listener takes
// another off, and one puts a new one on.
TEST_F(Components, HookFirstThenListenersInOrderAndEachEventReleased)
{
    const Ref c = NewComponent("B", Ref(), "", NewWindow());
    const Ref a = Listener("a"), b = Listener("b"), late = Listener("late"), gone = Listener("gone");
    cobrt::invoke(c, "add-action-listener", a, "heard");
    cobrt::invoke(c, "add-action-listener", a, "heard ");  // the same pair twice: told twice
    const Ref goneCallback = cobrt::invoke(c, "add-action-listener", gone, "heard").ref();
    cobrt::invoke(c, "add-action-listener", b, "heard");
    // Arms a to remove the callback of gone as soon as a hears something. gone stands behind both
    // entries of a, so it is off the list before its turn comes.
    cobrt::invoke(a, "then-remove", c, goneCallback);
    // late joins during the first action and is not told of that one. It appears at the end of the
    // second round.
    cobrt::invoke(b, "then-add", c, late);
    cobrt::invoke(c, "add-value-change-listener", a, "heard");
    cobrt::invoke(c, "add-attribute-change-listener", b, "heard");

    cobrt::invoke(c, "action", "go", "x");
    cobrt::invoke(c, "value-changed", "new");
    cobrt::invoke(c, "attribute-changed", "color", "red");
    EXPECT_EQ(Heard(), (Strings{"a:action go x", "a:action go x", "b:action go x", "a:value new",
                                "b:attribute color red"}));
    ClearHeard();
    cobrt::invoke(c, "action", "again", "");
    EXPECT_EQ(Heard(), (Strings{"a:action again ", "a:action again ", "b:action again ", "late:action again "}));
}

// A component whose hook takes every action for itself.
class ClaimingComponent : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "windows-test-claiming-component";
    // The answer decides whether the listeners are told: 2 for "mine" keeps them out, 0 for other
    // actions lets them run.
    Flag action_hook(std::string_view action, std::string_view)
    {
        Hear("hook " + std::string(action));
        return action == "mine" ? 2 : 0;
    }
    static void define(cobrt::ClassDef<ClaimingComponent>& c)
    {
        // The method must be registered under this name for the "action" call to reach it.
        c.method("action-hook", &ClaimingComponent::action_hook);
    }
};
const cobrt::Registrar<ClaimingComponent> gClaiming;

// "mine" leaves only the hook's own entry, while "yours" is heard by the hook first and then by
// the listener.
TEST_F(Components, AClaimingHookKeepsTheListenersOutAndNoEventOutlivesItsDelivery)
{
    const Ref c = Track(cobrt::invoke(Cls("windows-test-claiming-component"), "create-do-not-use", "B", Ref(), "",
                                      NewWindow())
                            .ref());
    cobrt::invoke(c, "add-action-listener", Listener("a"), "heard");
    cobrt::invoke(c, "action", "mine", "");
    cobrt::invoke(c, "action", "yours", "");
    EXPECT_EQ(Heard(), (Strings{"hook mine", "hook yours", "a:action yours "}));
    // Makes sure that an event was recorded at all before asking whether it is gone.
    ASSERT_TRUE(LastEvent());
    EXPECT_FALSE(cobrt::alive(LastEvent()));
}

} // namespace
