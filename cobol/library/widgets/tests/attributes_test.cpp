// Widgets as the host-side component keeps them: type, creation text and
// value when made, and each setter's attribute with the getter's answer
// before and after.
#include "widgets_fixture.h"

#include <optional>

namespace {

using namespace widgets_test;
using foundation_test::TGuarded;
using foundation_test::TRecordingHandler;
using cobrt::Value;

using Attributes = TWidgetsTest;

// These tests drive the widgets through cobrt::invoke, as a COBOL caller would, and then inspect
// the host-side component behind each one. They follow a value from the setter to the stored
// attribute, back through the getter, and into the specification text made for the client. Wrong
// arguments, null references and fields without a NUL are tried as well. Each test makes its own
// widgets, and those that read a specification first add the widgets to the window.
TEST_F(Attributes, EachWidgetIsMadeWithItsTypeCreationTextAndValue)
{
    const Ref window = NewWindow();
    const Ref cell = Placement(2, 3, 1, 1);
    const struct {
        Ref widget;
        // Type, creation text and value joined by colons. "C:Agree:" therefore means that the
        // check box's text is not its value, while the button's text is both.
        const char* described;
    } made[] = {
        {Make("ombrels-button", cell, "OK", window), "B:OK:OK"},
        {Make("ombrels-text-label", cell, "Hello", window), "L:Hello:Hello"},
        {Make("ombrels-text-field", cell, window), "E::"},
        {Make("ombrels-check-box", cell, "Agree", window), "C:Agree:"},
        {Make("ombrels-text-area", cell, 40, 5, window), "T:40,5:"},
        {Make("ombrels-text-area", Ref(), 0, 0, window), "T:0,0:"},
        {Make("ombrels-text-area", Ref(), -1, 7, window), "T:-1,7:"},
        {Make("ombrels-rich-text-display", cell, window), "RT::"},
    };
    for (const auto& m : made) {
        EXPECT_EQ(Described(m.widget), m.described);
        // The window is checked for every widget, including those made with a null placement.
        EXPECT_EQ(cobrt::invoke(m.widget, "get-window").ref(), window) << m.described;
    }
    // The cell was made at column 2, so this shows that the placement reached the component.
    EXPECT_EQ(ComponentOf(made[0].widget)->GetX(), 2);
    EXPECT_EQ(Text(made[0].widget, "get-label"), "OK");

    // A subclass's label: its own type, no creation text and no value.
    const Ref typed = Track(cobrt::invoke(Cls("ombrels-text-label"), "new").ref());
    // Made with "new" and initialized by hand, because "create" would run the label's ordinary
    // initialize and give it type "L".
    cobrt::invoke(typed, "initialize-type", "I", cell, window);
    EXPECT_EQ(Described(typed), "I::");
    // The export form of the class names finds the same classes.
    EXPECT_EQ(Cls("ombrels0check0box"), Cls("ombrels-check-box"));
    // Zeros stand for hyphens and the case of the letters does not matter in this form.
    EXPECT_EQ(Cls("OMBRELS0RICH0TEXT0DISPLAY"), Cls("ombrels-rich-text-display"));
}

// A getter's answer as text: numbers and flags in decimal.
std::string Answer(const Value& v)
{
    // The kind decides which accessor is read; anything that is not a flag is taken as a 32-bit
    // integer.
    return v.kind() == cobrt::Kind::flag ? std::to_string(v.flag()) : std::to_string(v.int32());
}

TEST_F(Attributes, SettersStoreTheirKeysAndGettersReadThemBackOrTheirDefaults)
{
    const Ref window = NewWindow();
    const Ref label = Make("ombrels-text-label", Ref(), "L", window);
    const Ref field = Make("ombrels-text-field", Ref(), window);
    const Ref area = Make("ombrels-text-area", Ref(), 1, 1, window);
    const Ref rich = Make("ombrels-rich-text-display", Ref(), window);
    // One row per setter: the argument, the key and text it must store, and the getter's answer
    // before and after. Flags given as 2 must come back as 1, which shows that they are normalized
    // and not copied. The shadow row sets 0 because its default is already 1.
    const struct Row {
        Ref widget;
        const char* setter;
        Value argument;
        const char* key;
        const char* stored;
        const char* getter;  // none for attributes only the client reads
        const char* before;
        const char* after;
    } rows[] = {
        {label, "set-width", Value::of_int32(250), "w", "250", "get-width", "0", "250"},
        {label, "set-shadow", Value::of_flag(0), "shadow", "0", "get-shadow", "1", "0"},
        {label, "set-margin", Value::of_int32(-4), "margin", "-4", "get-margin", "0", "-4"},
        {label, "set-is-move-handle", Value::of_flag(2), "move", "1", "get-is-move-handle", "0", "1"},
        {field, "set-width", Value::of_int32(40), "w", "40", "get-width", "0", "40"},
        {field, "set-height", Value::of_int32(3), "h", "3", "get-height", "0", "3"},
        {field, "set-send-preview", Value::of_flag(2), "sendpreview", "1", "get-send-preview", "0", "1"},
        {field, "set-password-mode", Value::of_flag(2), "pwm", "1", "get-password-mode", "0", "1"},
        {field, "set-max-length", Value::of_int32(0), "maxlength", "0", "get-max-length", "0", "0"},
        {area, "set-width", Value::of_int32(30), "w", "30", "get-width", "0", "30"},
        {area, "set-height", Value::of_int32(4), "h", "4", "get-height", "0", "4"},
        {rich, "set-auto-scroll", Value::of_flag(1), "autoscroll", "1", nullptr, "", ""},
    };
    for (const Row& r : rows) {
        const std::string what = std::string(r.setter) + " " + r.key;
        // Without a getter the answer is the empty text, which matches the empty before and after
        // columns of the auto-scroll row.
        const auto answer = [&] { return r.getter ? Answer(cobrt::invoke(r.widget, r.getter)) : ""; };
        // Must run before the setter, since it checks the default of a key not yet stored. Rows
        // share widgets, so no widget may have the same key in two rows.
        EXPECT_EQ(answer(), r.before) << what;
        cobrt::invoke(r.widget, r.setter, r.argument);
        // The fallback "<unset>" tells a missing key from a stored "0". For set-max-length with 0
        // the getter answers 0 both times, so only this check proves that the setter stored
        // anything.
        EXPECT_EQ(ComponentOf(r.widget)->GetAttribute(r.key, "<unset>"), r.stored) << what;
        EXPECT_EQ(answer(), r.after) << what;
    }
    // Width and height are apart: the area's height left "w" as it was.
    EXPECT_EQ(ComponentOf(area)->GetAttribute("w", ""), "30");

    // Texts: the alignment, whose default is "L", and the auto-complete text,
    // stored as given.
    EXPECT_EQ(Text(label, "get-alignment"), "L");
    // Called without a qualifier, which also covers the case where the trailing text is left out.
    cobrt::invoke(label, "set-alignment", "C");
    EXPECT_EQ(Text(label, "get-alignment"), "C");
    cobrt::invoke(field, "auto-complete", "x,y\nz");
    EXPECT_EQ(ComponentOf(field)->GetAttribute("autocomplete", ""), "x,y\nz");
}

TEST_F(Attributes, QualifiersArePassedOnAndMayBeLeftOut)
{
    const Ref window = NewWindow();
    const Ref label = Make("ombrels-text-label", Ref(), "L", window);
    const Ref field = Make("ombrels-text-field", Ref(), window);
    const Ref area = Make("ombrels-text-area", Ref(), 1, 1, window);
    cobrt::invoke(label, "set-alignment", "R", "q");
    cobrt::invoke(field, "set-width", 12, "q");
    cobrt::invoke(field, "set-password-mode", cobrt::Flag{1}, "p");
    cobrt::invoke(area, "set-width", 30, "whatever");
    // The widgets join the window before their specifications are read below.
    AddAll(window, {label, field, area});
    const std::string label_spec = ComponentOf(label)->GetSpecification();
    const std::string field_spec = ComponentOf(field)->GetSpecification();
    // In a specification line the qualifier stands between dollar signs, directly before the
    // value.
    EXPECT_NE(label_spec.find("::A:j:$q$R\n"), std::string::npos) << label_spec;
    EXPECT_NE(field_spec.find("::A:w:$q$12\n"), std::string::npos) << field_spec;
    EXPECT_NE(field_spec.find("::A:pwm:$p$1\n"), std::string::npos) << field_spec;
    // The text area's text is not a qualifier.
    EXPECT_NE(ComponentOf(area)->GetSpecification().find("::A:w:30\n"), std::string::npos);
}

TEST_F(Attributes, WrongArgumentsGetTheRunTimesExceptionAndChangeNothing)
{
    const Ref window = NewWindow();
    const Ref label = Make("ombrels-text-label", Ref(), "L", window);
    const Ref field = Make("ombrels-text-field", Ref(), window);
    const Ref box = Make("ombrels-check-box", Ref(), "Agree", window);
    AddAll(window, {label, field, box});
    // The handler has to exist before the calls below so that it records their exceptions.
    TRecordingHandler handler;
    cobrt::invoke(field, "set-width", "wide");
    // Three arguments are one too many even though the first two would fit, so the width 1 must
    // not be stored.
    cobrt::invoke(field, "set-width", 1, "q", "extra");
    // With no arguments at all the lead is missing; only the trailing text may be left out.
    cobrt::invoke(field, "set-width");
    cobrt::invoke(field, "set-password-mode", 1);  // a number, not a flag
    cobrt::invoke(label, "set-alignment", 3);
    // The label's set-width takes a plain integer and does not use WithOptionalText, yet it must
    // raise the same message.
    cobrt::invoke(label, "set-width", "w");
    cobrt::invoke(box, "set-checked", "1");
    std::vector<std::string> texts;
    // The first text of each recorded exception is its message.
    for (const auto& raise : handler.raises())
        texts.push_back(raise.texts.at(0));
    Strings expected;
    // One method name per call above, in call order; adding a call means adding its name here at
    // the same place.
    for (const char* method : {"set-width", "set-width", "set-width", "set-password-mode", "set-alignment",
                               "set-width", "set-checked"})
        expected.push_back("Wrong arguments for method \"" + std::string(method) + "\"");
    EXPECT_EQ(texts, expected);
    for (const Ref widget : {label, field, box}) {
        const std::string spec = ComponentOf(widget)->GetSpecification();
        // An attribute line contains "::A:", so its absence shows that none of the refused calls
        // stored anything.
        EXPECT_EQ(spec.find("::A:"), std::string::npos) << spec;
        // An empty specification would pass the check above without proving anything.
        EXPECT_FALSE(spec.empty());
    }
    // The checked state is looked for in the value, which must still be empty after the refused
    // set-checked.
    EXPECT_EQ(ComponentOf(box)->GetValue(), "");
}

TEST_F(Attributes, NullPlacementsWindowsAndUnendedTextsAreSafe)
{
    // A label text that fills its field without a NUL is read to the field's end.
    TGuarded<100> unended('x');
    // All 100 characters are "x" with no NUL, and both placement and window are null.
    const Ref label = Make("ombrels-text-label", Ref(), unended.field(), Ref());
    EXPECT_EQ(ComponentOf(label)->GetArg(), std::string(100, 'x'));
    EXPECT_TRUE(unended.canary_intact());
    // Getters fill the caller's field, never past it.
    TGuarded<4> small;
    // The alignment was never set, so its default "L" is written into a field of only four
    // characters.
    cobrt::invoke(label, "get-alignment", small.field());
    EXPECT_EQ(small.z(), "L");
    EXPECT_TRUE(small.canary_intact());
    const Ref button = Make("ombrels-button", Ref(), std::string(300, 'b'), Ref());
    cobrt::invoke(button, "set-action-command", std::string(300, 'c'));
    TGuarded<100> command;
    cobrt::invoke(button, "get-action-command", command.field());
    // The 300-character command is cut to 100 and fills the whole field, leaving no room for a
    // NUL, so the raw bytes are compared.
    EXPECT_EQ(command.bytes(), std::string(100, 'c'));
    EXPECT_TRUE(command.canary_intact());
    cobrt::invoke(button, "get-label", small.field());
    // The label is cut differently: of the four characters three hold text, so it still reads as
    // an ended text.
    EXPECT_EQ(small.z(), "bbb");
    EXPECT_TRUE(small.canary_intact());
    // A null colour or font: no crash; the font goes as "null".
    const Ref rich = Make("ombrels-rich-text-display", Ref(), Ref());
    cobrt::invoke(rich, "set-color", Ref());
    cobrt::invoke(label, "set-font", Ref());
    EXPECT_EQ(ComponentOf(label)->GetAttribute("fn", ""), "null");
}

} // namespace
