// What the client's actions, values and attribute changes become: the push
// button's click path, the label's plain actions, the text field's preview
// and the check box's state, each entered through the bridge's entries.
#include "widgets_fixture.h"

namespace {

using namespace widgets_test;

using Events = TWidgetsTest;

// The callback that add-click-listener returns, not the listener itself, is what
// remove-click-listener takes later. Click listeners are told in the order they were added, and
// the action listener comes after all of them. The action carries the button's command and then
// the client's action name, so "OK" and "Click" appear in it and the argument "ignored" does not.
TEST_F(Events, AButtonClickReachesItsClickListenersInOrderThenOneActionEvent)
{
    const Ref button = Make("ombrels-button", Ref(), "OK", NewWindow());
    const std::string id = std::to_string(button.id);
    const Ref first = ClickListener("c1"), second = ClickListener("c2"), gone = ClickListener("gone");
    cobrt::invoke(button, "add-click-listener", first, "heard");
    // This method name ends in a blank and must still reach the listener's "heard". The listener
    // sits between the other two, so the expected list also shows its place in the order.
    const Ref goneCallback = cobrt::invoke(button, "add-click-listener", gone, "heard ").ref();
    cobrt::invoke(button, "add-click-listener", second, "heard");
    cobrt::invoke(button, "add-action-listener", ClickListener("a"), "heard");

    CobComponentAction(button.id, "Click", "ignored");
    EXPECT_EQ(Heard(), (Strings{"c1:click " + id + " single", "gone:click " + id + " single",
                                "c2:click " + id + " single", "a:action OK Click"}));

    // A removed listener hears nothing more; a set command is the action.
    ClearHeard();
    cobrt::invoke(button, "remove-click-listener", goneCallback);
    cobrt::invoke(button, "set-action-command", "do-go");
    // The command is now "do-go", while the second part of the action still tells which kind of
    // click came in.
    CobComponentAction(button.id, "DoubleClick", "");
    EXPECT_EQ(Heard(), (Strings{"c1:click " + id + " double", "c2:click " + id + " double",
                                "a:action do-go DoubleClick"}));

    // Any other name is an action as the client sent it, and no click.
    for (const char* name : {"Click ", "Press", "click", ""}) {
        // Each round starts from an empty list, so a click event left by one name cannot hide
        // behind another. The match on the name is exact: "Click " with its blank and "click" in
        // lower case both stay plain actions. These carry the client's own name and argument and
        // not the "do-go" set above, so "Press" gives "a:action Press xyz".
        ClearHeard();
        CobComponentAction(button.id, name, "xyz");
        EXPECT_EQ(Heard(), Strings{"a:action " + std::string(name) + " xyz"}) << name;
    }
}

// The label is looked up when the command is asked for, not copied at creation, so a changed label
// changes the command as long as none is set.
TEST_F(Events, AButtonsActionCommandIsItsLabelUntilOneIsSet)
{
    const Ref button = Make("ombrels-button", Ref(), "OK", NewWindow());
    EXPECT_EQ(Text(button, "get-action-command"), "OK");
    cobrt::invoke(button, "set-label", "Go");
    EXPECT_EQ(Text(button, "get-action-command"), "Go");
    EXPECT_EQ(ComponentOf(button)->GetValue(), "Go");
    // Three blanks are a command like any other. Only a text of length zero means that none is
    // set.
    cobrt::invoke(button, "set-action-command", "   ");
    EXPECT_EQ(Text(button, "get-action-command"), "   ");
    // The empty text gives the label back, also after a later label.
    cobrt::invoke(button, "set-action-command", "");
    cobrt::invoke(button, "set-label", "Later");
    EXPECT_EQ(Text(button, "get-action-command"), "Later");

    // With no click listener the action event still comes.
    cobrt::invoke(button, "add-action-listener", Listener("a"), "heard");
    // The command part is "Later", the label of the moment, because the set command was emptied
    // before.
    CobComponentAction(button.id, "Click", "");
    EXPECT_EQ(Heard(), Strings{"a:action Later Click"});
}

// A label has no click path: "Click" arrives as an action of that name. The empty argument still
// leaves the separating blank at the end of "a:action Click ".
TEST_F(Events, ALabelHandsEveryActionOnUnchangedAndIgnoresDragAndDrop)
{
    const Ref window = NewWindow();
    const Ref label = Make("ombrels-text-label", Ref(), "Hello", window);
    cobrt::invoke(label, "add-action-listener", ClickListener("a"), "heard");
    CobComponentAction(label.id, "Click", "");
    CobComponentAction(label.id, "Press", "x");
    EXPECT_EQ(Heard(), (Strings{"a:action Click ", "a:action Press x"}));

    // Emptied here so that the check at the end sees only what the drag and drop calls report. The
    // specification taken next is the yardstick for "nothing changed".
    Reports.clear();
    const std::string before = ComponentOf(label)->GetSpecification();
    const Ref colour = cobrt::invoke(Cls("ombrels-color"), "get-red").ref();
    cobrt::invoke(label, "set-drag-over-fg-color", colour, "x");
    cobrt::invoke(label, "set-drag-over-bg-color", colour, 1);
    cobrt::invoke(label, "create-drop-event-obj", 1, 2);
    cobrt::invoke(label, "add-accept-drop", "any");
    cobrt::invoke(label, "remove-accept-drop", colour);
    cobrt::invoke(label, "remove-drop-listener", colour);
    // No callback comes back, unlike from add-click-listener, so a caller has nothing to remove
    // the listener with.
    EXPECT_TRUE(cobrt::invoke(label, "add-drop-listener", Listener("d"), "heard").empty());
    EXPECT_TRUE(cobrt::invoke(label, "get-drag-over-fg-color").empty());
    EXPECT_EQ(cobrt::invoke(label, "is-focus-traversable-default").flag(), 0);
    EXPECT_EQ(ComponentOf(label)->GetSpecification(), before);
    EXPECT_TRUE(Reports.lines().empty()) << ::testing::PrintToString(Reports.lines());
}

// The name must be exactly "preview" to be held back. With a trailing blank it is an ordinary
// attribute and is passed on with that blank, which is why two blanks stand before the x in the
// expected text.
TEST_F(Events, ATextFieldKeepsPreviewToItselfAndPassesOtherChangesOn)
{
    const Ref field = Make("ombrels-text-field", Ref(), NewWindow());
    cobrt::invoke(field, "add-attribute-change-listener", Listener("f"), "heard");
    CobComponentAttributeChanged(field.id, "preview", "abc");
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(DebugLines(), Strings{"have to write the method fire preview event"});
    CobComponentAttributeChanged(field.id, "pwm", "0");
    CobComponentAttributeChanged(field.id, "preview ", "x");
    EXPECT_EQ(Heard(), (Strings{"f:attribute pwm 0", "f:attribute preview  x"}));
}

TEST_F(Events, ACheckBoxsStateIsItsValueBothWays)
{
    const Ref window = NewWindow();
    const Ref box = Make("ombrels-check-box", Ref(), "Agree", window);
    // The client's changes below enter through the window, which is given the component's tag, so
    // the box has to belong to it first.
    cobrt::invoke(window, "add-component", box);
    EXPECT_EQ(cobrt::invoke(box, "is-checked").flag(), 0);
    // Any flag other than zero is stored as "1": setting 5 gives the value "1" and reads back as
    // 1.
    const struct {
        cobrt::Flag set;
        const char* value;
    } sets[] = {{1, "1"}, {0, "0"}, {5, "1"}};
    for (const auto& s : sets) {
        cobrt::invoke(box, "set-checked", s.set);
        EXPECT_EQ(ComponentOf(box)->GetValue(), s.value);
        EXPECT_EQ(cobrt::invoke(box, "is-checked").flag(), s.value[0] == '1');
    }

    // The client's change: the host side keeps it, the listeners hear it.
    cobrt::invoke(box, "add-value-change-listener", Listener("v"), "heard");
    for (const char* value : {"0", "1", "yes", ""}) {
        // The listener gets the client's text as it came, while is-checked interprets it: "1" and
        // "yes" count as checked, "0" and the empty text do not.
        WindowOf(window)->ComponentValueChanged(Tag(box), value);
        EXPECT_EQ(cobrt::invoke(box, "is-checked").flag(), std::string(value) == "1" || std::string(value) == "yes")
            << value;
    }
    EXPECT_EQ(Heard(), (Strings{"v:value 0", "v:value 1", "v:value yes", "v:value "}));
}

} // namespace
