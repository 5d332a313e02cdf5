// The label button, the tool-bar label button and the image button: their
// attributes and their clicks.
#include "images_tabs_fixture.h"

#include <cobapi/cobapi.h>

namespace {

using namespace widgets_test;

using LabelButtons = TImagesTabsTest;

// Attributes are read back directly while the button is not yet shown. After Show the test reads
// Sent instead, the attribute changes that went to the client.
TEST_F(LabelButtons, ANewLabelButtonIsAnEmptyLabelThatDrawsItsValue)
{
    const Ref button = Make("ombrels-label-button", Placement(1, 0, 1, 1), Window);
    EXPECT_EQ(Described(button), "I::");
    EXPECT_EQ(Attr(button, "drawValue"), "1");
    EXPECT_EQ(cobrt::invoke(button, "get-horizontal-displacement").int32(), 0);
    EXPECT_EQ(cobrt::invoke(button, "get-vertical-displacement").int32(), 0);
    EXPECT_EQ(Text(button, "get-action-command"), "");
    EXPECT_EQ(Text(button, "get-alignment"), "L");
    EXPECT_EQ(cobrt::invoke(button, "get-shadow").flag(), 1);
    EXPECT_EQ(cobrt::invoke(button, "is-focus-traversable-default").flag(), 0);
    EXPECT_FALSE(cobrt::invoke(button, "get-up-borders").ref());

    Show({button});
    cobrt::invoke(button, "set-label", "Go!");
    cobrt::invoke(button, "set-text-displacement", std::int32_t{1}, std::int32_t{2});
    cobrt::invoke(button, "set-image-set-name", "tools");
    // One call with two displacements goes out as two attributes, X first and then Y. The new
    // label leaves no entry in this list, so it must be checked through get-label.
    EXPECT_EQ(Sent(button), (Strings{"downOffX=1", "downOffY=2", "imagename=tools"}));
    EXPECT_EQ(Qualifier(button, "imagename"), "");
    EXPECT_EQ(Text(button, "get-label"), "Go!");
    EXPECT_EQ(Text(button, "get-image-set-name"), "tools");
    EXPECT_EQ(cobrt::invoke(button, "get-vertical-displacement").int32(), 2);
    // No command was ever set here, so the label answers in its place. Before set-label the same
    // call gave "".
    EXPECT_EQ(Text(button, "get-action-command"), "Go!");
}

// The buttons drawn from a label or an image click as the push button does.
class ButtonClicks : public TImagesTabsTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Both classes get the label "Arrow" through set-label, so the expected action command is the
    // same for either parameter.
    Ref NewButton()
    {
        const std::string cls = GetParam();
        // The image button takes an image name between the placement and the window, which the
        // label button's create has no place for.
        const Ref button = cls == "ombrels-label-button" ? Make(cls, Ref(), Window) : Make(cls, Ref(), "arrow", Window);
        cobrt::invoke(button, "set-label", "Arrow");
        return button;
    }
};

TEST_P(ButtonClicks, ClicksReachTheClickListenersFirstThenTheActionListeners)
{
    const Ref button = NewButton();
    const Ref first = Recorder("click1"), second = Recorder("click2");
    cobrt::invoke(button, "add-click-listener", first, "heard");
    // Removal takes the callback that add-click-listener returns, not the listener object, so it
    // has to be kept here.
    const Ref removed = cobrt::invoke(button, "add-click-listener", second, "heard").ref();
    cobrt::invoke(button, "add-action-listener", Recorder("act"), "heard");
    const std::string from = " from " + Tag(button);

    // For a click the action event carries the button's own command, here the label "Arrow",
    // followed by the kind of click. The text passed in is dropped.
    CobComponentAction(button.id, "Click", "ignored");
    EXPECT_EQ(Heard(), (Strings{"click1:click" + from, "click2:click" + from, "act:action Arrow Click"}));

    ClearHeard();
    cobrt::invoke(button, "set-action-command", "ok");
    cobrt::invoke(button, "remove-click-listener", removed);
    CobComponentAction(button.id, "DoubleClick", "");
    // The trailing blank makes this another action than "Click", so the click listener stays
    // silent. The event then carries the action name and the text: "Click " plus a separating
    // blank plus "x" gives the two blanks expected below.
    CobComponentAction(button.id, "Click ", "x");
    CobComponentAction(button.id, "Press", "y");
    EXPECT_EQ(Heard(), (Strings{"click1:click double" + from, "act:action ok DoubleClick", "act:action Click  x",
                                "act:action Press y"}));
    EXPECT_EQ(Text(button, "get-action-command"), "ok");
    // An empty command takes the set one away and the label answers again, while a command of two
    // blanks counts as set and is kept as it is.
    cobrt::invoke(button, "set-action-command", "");
    EXPECT_EQ(Text(button, "get-action-command"), "Arrow");
    cobrt::invoke(button, "set-action-command", "  ");
    EXPECT_EQ(Text(button, "get-action-command"), "  ");
}

INSTANTIATE_TEST_SUITE_P(LabelAndImage, ButtonClicks,
                         ::testing::Values("ombrels-label-button", "ombrels-image-button"));

TEST_F(LabelButtons, OnAPlainTextLabelAClickIsOnlyAnAction)
{
    const Ref label = Make("ombrels-text-label", Ref(), "Hello", Window);
    cobrt::invoke(label, "add-action-listener", Recorder("act"), "heard");
    // The expected text ends in a blank because the action name "Click" is followed by a separator
    // and the empty text.
    CobComponentAction(label.id, "Click", "");
    EXPECT_EQ(Heard(), Strings{"act:action Click "});
}

TEST_F(LabelButtons, TheToolBarLookIsOneBordersObjectReshapedForEachState)
{
    const Ref button = Make("ombrels-tool-bar-label-button", Placement(2, 0, 1, 1), Window);
    const std::pair<const char*, const char*> table[] = {
        {"upb", "N,1,192,192,192,S,1,192,192,192,E,1,192,192,192,W,1,192,192,192"},
        {"ovb", "N,1,255,255,255,S,1,128,128,128,E,1,128,128,128,W,1,255,255,255"},
        {"dnb", "N,1,128,128,128,S,1,255,255,255,E,1,255,255,255,W,1,128,128,128"},
        {"downOffX", "1"}, {"downOffY", "1"}, {"ipadx", "6"}, {"ipady", "4"}, {"drawValue", "1"}};
    // Each border text lists the four sides as letter, width, red, green and blue. "dnb" is "ovb"
    // with its light and dark sides exchanged.
    for (const auto& [key, value] : table)
        EXPECT_EQ(Attr(button, key), value) << key;
    EXPECT_EQ(Described(button), "I::");
    const Ref up = cobrt::invoke(button, "get-up-borders").ref();
    EXPECT_TRUE(up);
    // One object answers for both states although "upb" and "dnb" differ. Each attribute therefore
    // keeps the text written when it was set, and the object's present sides do not tell what an
    // earlier state looks like.
    EXPECT_EQ(cobrt::invoke(button, "get-down-borders").ref(), up);
}

TEST_F(LabelButtons, BordersGoOutAsTheirSpecWhenSet)
{
    const Ref button = Make("ombrels-label-button", Ref(), Window);
    const Ref borders = cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{1},
                                      cobrt::invoke(Cls("ombrels-color"), "get-gray").ref())
                            .ref();
    cobrt::invoke(button, "set-up-borders", borders);
    cobrt::invoke(button, "set-over-borders", borders);
    // A later change reaches the client only when set again.
    cobrt::invoke(borders, "set-border-sides", std::int32_t{1}, std::int32_t{3},
                  cobrt::invoke(Cls("ombrels-color"), "get-white").ref());
    // The change above touched side 1 with width 3 in white, so only the "N" part of this text
    // differs from the gray one.
    cobrt::invoke(button, "set-down-borders", borders);
    // A null takes the borders object away from the button, but "ovb" keeps the text that was last
    // written.
    cobrt::invoke(button, "set-over-borders", Ref());
    const std::string gray = "N,1,128,128,128,S,1,128,128,128,E,1,128,128,128,W,1,128,128,128";
    EXPECT_EQ(Attr(button, "upb"), gray);
    EXPECT_EQ(Attr(button, "ovb"), gray);
    EXPECT_EQ(Attr(button, "dnb"), "N,3,255,255,255,S,1,128,128,128,E,1,128,128,128,W,1,128,128,128");
    EXPECT_EQ(cobrt::invoke(button, "get-up-borders").ref(), borders);
    EXPECT_FALSE(cobrt::invoke(button, "get-over-borders").ref());
}

} // namespace
