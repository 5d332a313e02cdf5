// Image modes, the image component, link and button, and the custom
// component, through the real host-side component.
#include "images_tabs_fixture.h"

#include <cobol/MfComponent.h>
#include <cobapi/cobapi.h>

#include <functional>

namespace {

using namespace widgets_test;

using Images = TImagesTabsTest;

std::string ModeName(Ref mode)
{
    cobrt::PicX<100> name;
    cobrt::invoke(mode, "to-string", name);
    return std::string(name.z());
}

// Constants are compared by identity, so a mode fetched by its getter and one found by its name
// must be the same object. The search takes the name as it stands: neither other capitals nor a
// trailing blank are forgiven.
TEST_F(Images, ModeConstantsAreSharedAndFoundOnlyByTheirExactName)
{
    const Ref modes = Cls("ombrels-image-mode");
    // The texts do not always follow the getters' names: get-image-tile answers "ltile", and
    // "tile" belongs to get-image-tile-wrt-window.
    const std::pair<const char*, const char*> constants[] = {
        {"get-image-center", "center"},      {"get-image-tile", "ltile"},         {"get-image-tile-wrt-window", "tile"},
        {"get-image-scale-both", "scale"},   {"get-image-scale-up", "scaleup"},   {"get-image-scale-down", "scaledown"},
        {"get-image-fit", "fit"}};
    for (const auto& [factory, name] : constants) {
        const Ref constant = cobrt::invoke(modes, factory).ref();
        EXPECT_EQ(ModeName(constant), name) << factory;
        EXPECT_EQ(cobrt::invoke(modes, factory).ref(), constant) << factory;
        EXPECT_EQ(cobrt::invoke(modes, "from-string", name).ref(), constant) << factory;
    }
    for (const char* unknown : {"Center", "center ", "", "stretch", "zoom"})
        EXPECT_FALSE(cobrt::invoke(modes, "from-string", unknown).ref()) << '"' << unknown << '"';

    const Ref center = cobrt::invoke(modes, "get-image-center").ref();
    // Each get-default call makes a new object named "center". It matches the constant by its text
    // and never by identity, so code that tells modes apart must compare names here.
    const Ref first = cobrt::invoke(modes, "get-default").ref(), second = cobrt::invoke(modes, "get-default").ref();
    EXPECT_NE(first, second);
    EXPECT_NE(first, center);
    EXPECT_EQ(ModeName(first), "center");
    // create accepts any name, even "zoom", which from-string does not find.
    EXPECT_EQ(ModeName(cobrt::invoke(modes, "create", "zoom").ref()), "zoom");
}

// One setter call on a fresh widget and the attribute it leaves.
struct TSetCase {
    const char* Cls;
    // Holding the call as a function lets setters with different numbers and kinds of arguments
    // share one table.
    std::function<void(Ref)> Set;
    const char* Key;
    const char* Value;
    const char* Qualifier;
};

TEST_F(Images, EachSetterStoresOneAttributeWithItsQualifier)
{
    const Ref fit = cobrt::invoke(Cls("ombrels-image-mode"), "get-image-fit").ref();
    // Packs the arguments by value into a function that still needs its widget, so a table row can
    // be written before the widget exists. The first argument is the method's name.
    const auto call = [](auto... args) { return [=](Ref w) { cobrt::invoke(w, args...); }; };
    // The same setter name may store under a different key in each class: set-redirector-url
    // writes "imager" on the component and "imageredirectorurl" on the link. Flags are reduced to
    // 0 or 1, so 7 becomes "1", while sizes are stored as given, even 0 and -3. A second argument
    // becomes the qualifier for the URL setters but has no effect on set-image-mode.
    const TSetCase cases[] = {
        {"ombrels-image-component", call("set-image-set-name", "set1"), "imagef", "set1", ""},
        {"ombrels-image-component", call("set-image-url", "http://h/p.png"), "imageu", "http://h/p.png", ""},
        {"ombrels-image-component", call("set-image-url", "http://h/p.png", "q"), "imageu", "http://h/p.png", "q"},
        {"ombrels-image-component", call("set-redirector-url", "r", "q"), "imager", "r", "q"},
        {"ombrels-image-component", call("set-image-mode", fit), "imagem", "fit", ""},
        {"ombrels-image-component", call("set-image-mode", fit, "unused"), "imagem", "fit", ""},
        {"ombrels-image-component", call("set-save-on-double-click", Flag{2}), "clicksave", "1", ""},
        {"ombrels-image-component", call("set-is-resize-handle", Flag{0}), "resize", "0", ""},
        {"ombrels-image-link", call("set-image-name", "n"), "imagef", "n", ""},
        {"ombrels-image-link", call("set-image-url", "u"), "imageu", "u", ""},
        {"ombrels-image-link", call("set-redirector-url", "r", "q"), "imageredirectorurl", "r", "q"},
        {"ombrels-image-link", call("set-target-url", "t"), "linktourl", "t", ""},
        {"ombrels-image-link", call("set-force-use-redirector", Flag{7}), "forceuseredirector", "1", ""},
        {"ombrels-image-link", call("set-use-image-size", Flag{0}), "useimgsz", "0", ""},
        {"ombrels-image-link", call("set-width", std::int32_t{0}), "w", "0", ""},
        {"ombrels-image-link", call("set-height", std::int32_t{-3}), "h", "-3", ""},
        {"ombrels-image-button", call("set-image-set-name", "other"), "image-name", "other", ""},
        {"ombrels-image-button", call("set-user-image-size", Flag{0}), "useimgsz", "0", ""},
        {"ombrels-image-button", call("set-width", std::int32_t{40}), "w", "40", ""},
        {"ombrels-image-button", call("set-height", std::int32_t{5}), "h", "5", ""},
    };
    for (const TSetCase& c : cases) {
        const std::string cls = c.Cls;
        // The link takes no image name at creation, while the other two classes need one before
        // the window.
        const Ref widget = cls == "ombrels-image-link"   ? Make(cls, Ref(), Window)
                           : cls == "ombrels-image-button" ? Make(cls, Ref(), "arrow", Window)
                                                           : Make(cls, Ref(), "logo.gif", Window);
        c.Set(widget);
        EXPECT_EQ(Attr(widget, c.Key), c.Value) << cls << " " << c.Key;
        EXPECT_EQ(Qualifier(widget, c.Key), c.Qualifier) << cls << " " << c.Key;
    }
}

TEST_F(Images, CreationRegistersTheTypeAndOnlyTheInitialAttributes)
{
    const Ref image = Make("ombrels-image-component", Placement(1, 2, 1, 1), "logo.gif", Window);
    const Ref link = Make("ombrels-image-link", Ref(), Window);
    const Ref button = Make("ombrels-image-button", Ref(), "arrow", Window);
    // Writes out type, argument, value and every stored attribute as key=value$qualifier, so one
    // attribute too many fails the comparison as surely as a missing one. In "IM:logo.gif:
    // imagesize=1$" both the value and the qualifier are empty.
    const auto described = [](Ref c) {
        const TMfComponent* m = ComponentOf(c);
        std::string keys;
        for (const auto& [key, attribute] : m->Attributes())
            keys += " " + key + "=" + attribute->Value() + "$" + attribute->Qualifier();
        return m->GetType() + ":" + m->GetArg() + ":" + m->GetValue() + keys;
    };
    EXPECT_EQ(described(image), "IM:logo.gif: imagesize=1$");
    EXPECT_EQ(described(link), "IL::");
    EXPECT_EQ(described(button), "I:arrow: image-name=arrow$");
}

TEST_F(Images, GettersReadTheStoredAttributesWithTheirDefaults)
{
    const Ref image = Make("ombrels-image-component", Ref(), "logo.gif", Window);
    const Ref link = Make("ombrels-image-link", Ref(), Window);
    const Ref button = Make("ombrels-image-button", Ref(), "arrow", Window);
    const auto number = [](Ref w, const char* getter) { return cobrt::invoke(w, getter).int32(); };
    const auto flag = [](Ref w, const char* getter) { return int(cobrt::invoke(w, getter).flag()); };

    // The joined text is empty only if each of the three getters answers an empty text.
    EXPECT_EQ(Text(image, "get-image-set-name") + Text(image, "get-image-url") + Text(image, "get-redirector-url"), "");
    EXPECT_EQ(flag(image, "get-save-on-double-click") + flag(image, "get-is-resize-handle"), 0);
    // -1 stands for a size that was not set, which leaves 0 free as a real width, as the later
    // check after set-width shows.
    EXPECT_EQ(number(link, "get-width"), -1);
    EXPECT_EQ(number(link, "get-height"), -1);
    // This flag reads as 1 when nothing is stored, unlike the others here, so a stored "0" has to
    // be told apart from a missing attribute.
    EXPECT_EQ(flag(link, "get-use-image-size"), 1);
    EXPECT_EQ(flag(link, "get-force-use-redirector"), 0);
    EXPECT_EQ(flag(link, "is-focus-traversable-default"), 0);
    EXPECT_EQ(number(button, "get-width"), -1);
    EXPECT_EQ(flag(button, "get-use-image-size"), 1);
    EXPECT_EQ(Text(button, "get-image-set-name"), "arrow");

    cobrt::invoke(image, "set-image-set-name", "s");
    cobrt::invoke(image, "set-image-url", "u", "q");
    cobrt::invoke(image, "set-redirector-url", "r");
    cobrt::invoke(image, "set-save-on-double-click", Flag{1});
    cobrt::invoke(link, "set-width", std::int32_t{0});
    cobrt::invoke(link, "set-use-image-size", Flag{0});
    // 150 characters are more than the 100-byte field used for reading can hold. 99 of them come
    // back, with the last byte left for the NUL.
    cobrt::invoke(link, "set-target-url", std::string(150, 't'));
    cobrt::invoke(button, "set-user-image-size", Flag{0});
    // Each text has its own letter, so "sur" also shows that no getter reads another one's
    // attribute.
    EXPECT_EQ(Text(image, "get-image-set-name") + Text(image, "get-image-url") + Text(image, "get-redirector-url"),
              "sur");
    EXPECT_EQ(flag(image, "get-save-on-double-click"), 1);
    EXPECT_EQ(number(link, "get-width"), 0);
    EXPECT_EQ(number(link, "get-height"), -1);
    EXPECT_EQ(flag(link, "get-use-image-size"), 0);
    EXPECT_EQ(Text(link, "get-target-url"), std::string(99, 't'));
    EXPECT_EQ(flag(button, "get-use-image-size"), 0);
}

// The component keeps only the mode's name. The getter turns that name back into the shared
// constant, which is why the identical object returns for "fit".
TEST_F(Images, TheImageModeReadsBackAsTheConstantOfItsName)
{
    const Ref modes = Cls("ombrels-image-mode");
    const Ref image = Make("ombrels-image-component", Ref(), "logo.gif", Window);
    const Ref center = cobrt::invoke(modes, "get-image-center").ref();
    // With nothing stored, each call answers a new default mode, so two calls differ from each
    // other and from the constant although both are named "center".
    const Ref unset1 = cobrt::invoke(image, "get-image-mode").ref();
    const Ref unset2 = cobrt::invoke(image, "get-image-mode").ref();
    EXPECT_EQ(ModeName(unset1), "center");
    EXPECT_NE(unset1, unset2);
    EXPECT_NE(unset1, center);

    const Ref fit = cobrt::invoke(modes, "get-image-fit").ref();
    cobrt::invoke(image, "set-image-mode", fit);
    EXPECT_EQ(cobrt::invoke(image, "get-image-mode").ref(), fit);
    // A null mode sends nothing; the fit mode stays.
    cobrt::invoke(image, "set-image-mode", Ref());
    EXPECT_EQ(Attr(image, "imagem"), "fit");
    // Any name can be stored and sent, but this one belongs to no constant, so the getter below
    // answers null and its callers must be ready for that.
    cobrt::invoke(image, "set-image-mode", cobrt::invoke(modes, "create", "zoom").ref());
    EXPECT_EQ(Attr(image, "imagem"), "zoom");
    EXPECT_FALSE(cobrt::invoke(image, "get-image-mode").ref());

    // A wrong kind of argument changes nothing.
    Reports.clear();
    // A text where a mode object is expected, and then a number where a text is expected: the
    // stored mode stays "zoom" and no URL attribute appears.
    cobrt::invoke(image, "set-image-mode", "fit");
    cobrt::invoke(image, "set-image-url", std::int32_t{1});
    EXPECT_EQ(Attr(image, "imagem"), "zoom");
    EXPECT_EQ(Attr(image, "imageu"), "<unset>");
}

using Custom = TImagesTabsTest;

// A custom component of a test adapter, with or without a value attribute.
Ref NewCustom(Ref window, std::string_view valueAttribute)
{
    const Ref custom = cobrt::invoke(cobrt::find_class("ombrels-custom-component"), "new").ref();
    if (valueAttribute.empty())
        cobrt::invoke(custom, "initialize-custom-component", Ref(), "a.zip", "x.Adapter", window);
    else
        cobrt::invoke(custom, "initialize-custom-with-attrib", Ref(), "a.zip", "x.Adapter", valueAttribute, window);
    return custom;
}

TEST_F(Custom, AttributesGoUnderCAndActionsUnderX)
{
    const Ref custom = Track(NewCustom(Window, ""));
    // The two texts given at creation are joined by a comma into one argument.
    EXPECT_EQ(ComponentOf(custom)->GetType() + ":" + ComponentOf(custom)->GetArg(), "CC:a.zip,x.Adapter");
    // Shown before the attributes are set, so that each setter's command is sent to the client and
    // can be read back through Sent.
    Show({custom});
    cobrt::PicX<100> padded;
    // The key must end at the NUL: the blanks behind it would otherwise become part of "C-txt".
    padded.set_z("txt");  // the name's NUL, then blanks
    cobrt::invoke(custom, "set-string-custom-attribute", padded, "v", "q");
    cobrt::invoke(custom, "set-int-custom-attribute", "sel", std::int32_t{-1});
    cobrt::invoke(custom, "set-bool-custom-attribute", "on", Flag{2});
    // A double is sent with six decimals, so 1.5 becomes "1.500000".
    cobrt::invoke(custom, "set-double-custom-attribute", "d", 1.5, "");
    cobrt::invoke(custom, "set-color-custom-attribute", "rgb", cobrt::invoke(Cls("ombrels-color"), "create", 255, 200,
                                                                             0).ref(), "");
    // A null colour sends nothing, so no "C-none" appears in the list below.
    cobrt::invoke(custom, "set-color-custom-attribute", "none", Ref(), "");
    // The same action twice must be sent twice. An action is a command and not a state, so it is
    // neither compared with an earlier one nor stored, as the check on "X-init" confirms.
    cobrt::invoke(custom, "send-custom-action", "init", "3");
    cobrt::invoke(custom, "send-custom-action", "init", "3");
    EXPECT_EQ(Sent(custom), (Strings{"C-txt=v", "C-sel=-1", "C-on=1", "C-d=1.500000", "C-rgb=255,200,0", "X-init=3",
                                     "X-init=3"}));
    EXPECT_EQ(Qualifier(custom, "C-txt"), "q");
    EXPECT_EQ(Attr(custom, "X-init"), "<unset>");

    // The getters read what is stored, else their default.
    cobrt::PicX<100> fallback;
    fallback.set_z("dflt");
    // The getters take the bare name and add the "C-" themselves, just as the setters do.
    EXPECT_EQ(TextWith(custom, "get-string-custom-attribute", "txt", fallback), "v");
    EXPECT_EQ(TextWith(custom, "get-string-custom-attribute", "absent", fallback), "dflt");
    EXPECT_EQ(cobrt::invoke(custom, "get-int-custom-attribute", "sel", std::int32_t{5}).int32(), -1);
    EXPECT_EQ(cobrt::invoke(custom, "get-int-custom-attribute", "absent", std::int32_t{5}).int32(), 5);
    EXPECT_EQ(cobrt::invoke(custom, "get-bool-custom-attribute", "on", Flag{0}).flag(), 1);
    double d = 0;
    // The result comes back through the by_ref argument and not as a return value. The default
    // passed is 0.0, so 1.5 can only come from the stored attribute.
    cobrt::invoke(custom, "get-double-custom-attribute", "d", 0.0, cobrt::by_ref(d));
    EXPECT_DOUBLE_EQ(d, 1.5);
}

TEST_F(Custom, AColourReadsBackFromThreeDecimalFieldsOnly)
{
    const Ref custom = Track(NewCustom(Window, ""));
    const Ref fallback = cobrt::invoke(Cls("ombrels-color"), "get-white").ref();
    // Stores the raw text with the string setter, which lets malformed colours in, and reads it
    // back without and with a fallback. If the first read is null, the second must answer the
    // fallback object itself; "?" marks any other answer and fails the comparison.
    const auto colour = [&](const char* stored) {
        cobrt::invoke(custom, "set-string-custom-attribute", "c", stored, "");
        const Ref one = cobrt::invoke(custom, "get-color-custom-attribute", "c").ref();
        const Ref two = cobrt::invoke(custom, "get-color-custom-attribute", "c", fallback).ref();
        if (!one)
            return std::string(two == fallback ? "default" : "?");
        cobrt::PicX<100> spec;
        cobrt::invoke(one, "get-spec", spec);
        return std::string(spec.z());
    };
    EXPECT_EQ(colour("255,200,0"), "255,200,0");
    // Exactly three fields of digits are required. An empty field, a fourth field, a blank after a
    // comma or a trailing letter each make the whole text invalid, and no partial colour is built.
    for (const char* bad : {"", "1,2", "1,2,3,4", "1,,3", "a,b,c", "1, 2,3", "1,2,3x"})
        EXPECT_EQ(colour(bad), "default") << bad;
}

TEST_F(Custom, WithoutAValueAttributeTheValueIsADebugLineAndNothingElse)
{
    const Ref plain = Track(NewCustom(Window, ""));
    // The guarded field shows whether the getter wrote anything: all 100 of its "#" bytes must
    // still be there afterwards.
    foundation_test::TGuarded<100> value;
    cobrt::invoke(plain, "set-value", "v");
    cobrt::invoke(plain, "get-value", value.field());
    EXPECT_EQ(value.bytes(), std::string(100, '#'));
    // One line comes from set-value and one from get-value.
    EXPECT_EQ(DebugLines(), (Strings{"throws exception in custom component", "throws exception in custom component"}));
    EXPECT_EQ(ComponentOf(plain)->Attributes().size(), 0u);

    cobrt::PicX<100> name;
    name.set_z("val");
    // All 100 bytes are passed, NUL and padding included, as a COBOL caller would pass its field.
    // The key must still come out as "C-val".
    const Ref valued = Track(NewCustom(Window, std::string_view(name.data(), 100)));
    // The additional argument is accepted and changes neither the key nor the stored value.
    cobrt::invoke(valued, "set-value", "v1", "unused");
    EXPECT_EQ(Attr(valued, "C-val"), "v1");
    EXPECT_EQ(Text(valued, "get-value"), "v1");

    // Five arguments to initialize register nothing.
    const Ref unregistered = cobrt::invoke(Cls("ombrels-custom-component"), "new").ref();
    // The call with five arguments returns without registering the component, and the token of 0
    // read next is how that shows.
    cobrt::invoke(unregistered, "initialize", Ref(), "a", "b", "c", Window);
    EXPECT_EQ(cobrt::invoke(unregistered, "get-token").int32(), 0);
}

} // namespace
