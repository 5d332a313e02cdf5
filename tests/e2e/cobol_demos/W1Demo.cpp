// "W1": a window with a tree of panels, a label with attributes, a colour
// and a font, and listeners that answer the client through the window.
#include "CobolDemos.h"

#include <cobol/foundation/OmbBase.h>

#include <string>

using cobrt::Ref;

namespace {

// Builds a window with nested panels around one label, and a listener that answers through that
// label's tool tip. BuildW1Demo puts the panels together while they are still detached, sets the
// look and attributes, registers the listeners, and then adds the outer panel to the main panel
// and the window to the application. The label's action, value and attribute events reach
// W1Listener, which holds the window, the outer panel and the label so that its first action can
// also change the title, tab order and focus.
Ref Cls(std::string_view name) { return cobrt::find_class(name); }

// The listeners of the label.
class W1Listener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "w1-listener";

    void initialize(Ref window, Ref panel, Ref label)
    {
        FWindow = window;
        FPanel = panel;
        FLabel = label;
    }
    void on_action_one(Ref event)
    {
        Tip(event, "L1");
        cobrt::invoke(FWindow, "set-title", "Renamed");
        // A collection made for this one event, with room for the two references added below. It
        // is finalized after set-tab-order has received it and must not be used from then on.
        const Ref order = cobrt::invoke(Cls("ordrdcll"), "ofreferences", std::int32_t{2}).ref();
        cobrt::invoke(order, "add", FLabel);
        cobrt::invoke(order, "add", FPanel);
        cobrt::invoke(cobrt::invoke(FWindow, "get-main-panel").ref(), "set-tab-order", order);
        cobrt::invoke(order, "finalize");
        cobrt::invoke(FLabel, "request-focus");
        cobrt::invoke(FWindow, "printwindow", "report");
    }
    // Answers the same action as on_action_one. Both set the whole tool tip, so the text of
    // whichever ran last remains.
    void on_action_two(Ref event) { Tip(event, "L2"); }
    // Registered and then removed again in BuildW1Demo, so "L3" in the tool tip would mean that
    // the removal did not work.
    void on_action_three(Ref event) { Tip(event, "L3"); }
    // Leaves the event unused and asks the label itself for its value.
    void on_value(Ref) { cobrt::invoke(FLabel, "set-tool-tip", "VC " + DemoText(FLabel, "get-value")); }
    void on_attribute(Ref event)
    {
        // A new value "z" for the attribute "hint" reads "AC hint z".
        cobrt::invoke(FLabel, "set-tool-tip",
                      "AC " + DemoText(event, "get-attribute-name") + " " + DemoText(event, "get-new-value"));
    }
    static void define(cobrt::ClassDef<W1Listener>& c)
    {
        c.method("initialize", &W1Listener::initialize)
            .method("on-action-one", &W1Listener::on_action_one)
            .method("on-action-two", &W1Listener::on_action_two)
            .method("on-action-three", &W1Listener::on_action_three)
            .method("on-value", &W1Listener::on_value)
            .method("on-attribute", &W1Listener::on_attribute);
    }

private:
    void Tip(Ref event, const std::string& who)
    {
        cobrt::invoke(FLabel, "set-tool-tip",
                      who + " " + DemoText(event, "get-action-command") + " " + DemoText(event, "get-args"));
    }
    Ref FWindow;
    Ref FPanel;
    Ref FLabel;
};

const cobrt::Registrar<W1Listener> gListener;

} // namespace

void BuildW1Demo(Ref application)
{
    const Ref w = cobrt::invoke(Cls("ombrels-window"), "create", application, cobrt::Flag{1}, cobrt::Flag{1}).ref();
    cobrt::invoke(w, "set-title", "W1 demo");
    cobrt::invoke(w, "locate", 10, 20, 300, 200);

    // One placement serves the outer panel, the inner panel and the label. It is moved on between
    // their creations, so the code counts on each creation using the position it has at that
    // moment.
    const Ref p = cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 0, 1, 1).ref();
    const Ref o = cobrt::invoke(Cls("ombrels-panel"), "create2", p, w).ref();
    cobrt::invoke(p, "next-row");
    const Ref i = cobrt::invoke(Cls("ombrels-panel"), "create3", p, o, w).ref();
    cobrt::invoke(p, "next-cell-right");
    const Ref c = cobrt::invoke(Cls("ombrels-component"), "create-do-not-use", "L", p, "Hello", w).ref();
    const Ref n = cobrt::invoke(Cls("ombrels-panel"), "createnoparent", w).ref();

    // None is in the window yet: the panels keep them.
    cobrt::invoke(i, "add-component", c);
    // The nesting is built from the inside out: the label is already in the inner panel when that
    // panel goes into the outer one.
    cobrt::invoke(o, "add-component", i);
    cobrt::invoke(o, "add-component", n);
    cobrt::invoke(c, "set-tool-tip", "Greeting");
    cobrt::invoke(c, "set-fg-color", cobrt::invoke(Cls("ombrels-color"), "get-white"));
    cobrt::invoke(c, "set-font", cobrt::invoke(Cls("ombrels-font"), "create", "Dialog", "B", std::int32_t{12}));
    cobrt::invoke(c, "set-attribute", "hint", "v", "q");
    // The value 2 is neither 0 nor 1, so this covers a flag outside the usual pair.
    cobrt::invoke(o, "set-bool-attribute", "opaque", cobrt::Flag{2});
    cobrt::invoke(o, "set-double-attribute", "ratio", 0.25);
    cobrt::invoke(i, "set-int-attribute", "sx", std::int32_t{-5});

    const Ref listener = OmbBase::create_instance(Cls("w1-listener"), w, o, c);
    cobrt::invoke(c, "add-action-listener", listener, "on-action-one");
    // The name ends in a blank, as a padded COBOL field would, while define registers it without
    // one. This listener depends on the lookup ignoring that blank.
    cobrt::invoke(c, "add-action-listener", listener, "on-action-two ");
    // The reference returned by the registration is what remove-action-listener needs to find the
    // entry again.
    const Ref third = cobrt::invoke(c, "add-action-listener", listener, "on-action-three").ref();
    cobrt::invoke(c, "remove-action-listener", third);
    cobrt::invoke(c, "add-value-change-listener", listener, "on-value");
    cobrt::invoke(c, "add-attribute-change-listener", listener, "on-attribute");

    cobrt::invoke(cobrt::invoke(w, "get-main-panel").ref(), "add-component", o);
    cobrt::invoke(application, "add-window", w);
}
