// "WG3": a label button, a tool-bar label button, the three image widgets, a
// tab strip and a tabbed panel, with listeners that write what they see into
// a label, and getters shown in labels.
#include "CobolDemos.h"

#include <cobol/foundation/OmbBase.h>

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Builds a window of buttons, image widgets and two kinds of tab widget, and sets their properties
// before the window is added to the application. It reads a number of getters into labels along
// the way, so those labels show the state during building. The listener receives the handles it
// needs when it is created, and is then registered by method name on some of the widgets. Later
// events end up as text in the transcript label, except for the push button, which drives the tab
// widgets: its first press replaces their tabs, and later presses set the panel's orientation.
Ref Cls(std::string_view name) { return cobrt::find_class(name); }

std::string Text(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

// Makes a new placement for every call, so widgets do not share one and each position can be
// chosen on its own. The last two arguments stay at 1.
Ref Placement(std::int32_t x, std::int32_t y)
{
    return cobrt::invoke(Cls("ombrels-layout-placement"), "create", x, y, std::int32_t{1}, std::int32_t{1}).ref();
}

// Elements are added in the order they are given, which makes the order in the braces the order of
// the tabs.
Ref List(std::initializer_list<Ref> elements)
{
    const Ref list = cobrt::invoke(Cls("ordrdcll"), "ofreferences", std::int32_t{2}).ref();
    for (const Ref element : elements)
        cobrt::invoke(list, "add", element);
    return list;
}

// A null mode gives the word "null" and is never asked for its text, so the labels can be put
// together without a check at each use.
std::string Mode(Ref mode) { return mode ? Text(mode, "to-string") : std::string("null"); }

// The listeners: each event becomes the transcript label's value.
class WG3Listener : public OmbBase {
public:
    using Super = OmbBase;
    // The builder finds the class by this name, so the two strings must stay equal.
    static constexpr std::string_view cobol_name = "wg3-listener";

    // Takes its arguments in the order in which create_instance is given them at the end of the
    // builder: window, transcript, strip, panel. All four are of type Ref, so the compiler would
    // not notice a swap.
    void initialize(Ref window, Ref transcript, Ref strip, Ref tabbed)
    {
        FWindow = window;
        FTranscript = transcript;
        FStrip = strip;
        FTabbed = tabbed;
    }
    void on_click(Ref event)
    {
        // A double click adds a word in the middle: "click double" and then the source's tag,
        // against "click" and the tag.
        Write(std::string("click") + (cobrt::invoke(event, "get-is-double-click").flag() ? " double" : "") + " " +
              Tag(cobrt::invoke(event, "get-source-component").ref()));
    }
    void on_action(Ref event)
    {
        Write("action " + Text(event, "get-action-command") + " " + Text(event, "get-args"));
    }
    void on_item(Ref event)
    {
        // The item may be null, in which case "none" stands in for its name.
        const Ref item = cobrt::invoke(event, "get-item").ref();
        Write("item " + (item ? Text(item, "get-name") : std::string("none")) + " " +
              std::to_string(cobrt::invoke(event, "get-state-change").int32()) + " " +
              Tag(cobrt::invoke(event, "get-item-selectable").ref()));
    }
    void on_value(Ref event)
    {
        Write("value " + Text(event, "get-new-value") + " " + Tag(cobrt::invoke(event, "get-source-component").ref()));
    }
    // The push button: first the tabs, then the orientation.
    void on_press(Ref)
    {
        // The count is tested before it goes up, so only the first press sees 0 and sets the tabs.
        // Each later press makes both orientation calls again.
        if (FPresses++ == 0)
            SetTabs();
        else {
            // The two calls use different spellings: the first has the "Tabs." form that the
            // builder also uses, the second is a bare word.
            cobrt::invoke(FTabbed, "set-orientation", "Tabs.BOTTOM", "");
            cobrt::invoke(FTabbed, "set-orientation", "TOPS", "");
        }
    }
    static void define(cobrt::ClassDef<WG3Listener>& c)
    {
        c.method("initialize", &WG3Listener::initialize)
            .method("on-click", &WG3Listener::on_click)
            .method("on-action", &WG3Listener::on_action)
            .method("on-item", &WG3Listener::on_item)
            .method("on-value", &WG3Listener::on_value)
            .method("on-press", &WG3Listener::on_press);
    }

private:
    static std::string Tag(Ref component) { return Text(component, "get-tag"); }
    // Sets the whole value each time, so when one user action raises several events the label is
    // left with the text of the last one.
    void Write(const std::string& text) { cobrt::invoke(FTranscript, "set-value", text); }
    // Runs from a button press, after the builder has set its own lists, so these lists take the
    // place of "Early" on the strip and "Before" on the panel.
    void SetTabs()
    {
        const Ref items = Cls("ombrels-tab-item");
        const Ref general = cobrt::invoke(items, "create-name-image", "General", "gen.gif").ref();
        const Ref extra = cobrt::invoke(items, "create-name-image-row", "Extra", "", std::int32_t{2}).ref();
        cobrt::invoke(FStrip, "set-tab-items", List({general, extra}));
        cobrt::invoke(FStrip, "set-selected-tab", general);
        // This item is made on the spot and is not in the strip's list. It is selected between two
        // selections of general, so the strip goes from a listed tab to an unlisted one and back.
        cobrt::invoke(FStrip, "set-selected-tab", cobrt::invoke(items, "create-with-name", "Stray").ref());
        cobrt::invoke(FStrip, "set-selected-tab", general);

        Ref tabs[2];
        const char* names[] = {"One", "Two"};
        for (int i = 0; i < 2; ++i) {
            // The page takes its name from a PicX buffer, while the tab item below takes the plain
            // C string; both come from the same names[i].
            cobrt::PicX<100> name;
            name.set_z(names[i]);
            const Ref page = cobrt::invoke(Cls("ombrels-binder-page"), "new").ref();
            // The page is made by a bare "new", so this call must come before the page is put into
            // a tab item.
            cobrt::invoke(page, "initialize-tab", FTabbed, name);
            tabs[i] = cobrt::invoke(items, "create-with-binder-page", names[i], page).ref();
        }
        // The list goes in first, so that the tab selected next is already one of the panel's
        // tabs.
        cobrt::invoke(FTabbed, "set-tab-items", List({tabs[0], tabs[1]}));
        cobrt::invoke(FTabbed, "set-selected-tab", tabs[0]);
    }

    Ref FWindow;
    Ref FTranscript;
    Ref FStrip;
    Ref FTabbed;
    // Only zero or not zero matters; the number itself is not shown.
    int FPresses = 0;
};

// The other demo has helpers and a registrar with the same names; the unnamed namespaces keep them
// apart when both are linked together.
const cobrt::Registrar<WG3Listener> gListener;

} // namespace

void BuildWG3Demo(Ref application)
{
    const Ref w = cobrt::invoke(Cls("ombrels-window"), "create", application, Flag{1}, Flag{1}).ref();
    cobrt::invoke(w, "set-title", "WG3 demo");
    const Ref main = cobrt::invoke(w, "get-main-panel").ref();
    // Returns the component it adds, so one expression can create, add and name a widget.
    // Components therefore reach the panel in the order of these calls.
    const auto add = [&](Ref component) {
        cobrt::invoke(main, "add-component", component);
        return component;
    };
    const Ref colours = Cls("ombrels-color");

    const Ref lb = add(cobrt::invoke(Cls("ombrels-label-button"), "create", Placement(0, 0), w).ref());
    cobrt::invoke(lb, "set-label", "Go!");
    // The two arguments differ, so the horizontal displacement read further down shows which of
    // them it came from.
    cobrt::invoke(lb, "set-text-displacement", std::int32_t{1}, std::int32_t{2});
    cobrt::invoke(lb, "set-image-set-name", "tools");
    const Ref up =
        cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{1}, cobrt::invoke(colours, "get-gray").ref())
            .ref();
    cobrt::invoke(lb, "set-up-borders", up);
    add(cobrt::invoke(Cls("ombrels-tool-bar-label-button"), "create", Placement(1, 0), w).ref());

    const Ref modes = Cls("ombrels-image-mode");
    const Ref im = add(cobrt::invoke(Cls("ombrels-image-component"), "create", Placement(0, 1), "logo.gif", w).ref());
    cobrt::invoke(im, "set-image-mode", cobrt::invoke(modes, "get-image-fit").ref());
    cobrt::invoke(im, "set-image-url", "http://h/p.png", "q");
    const Ref il = add(cobrt::invoke(Cls("ombrels-image-link"), "create", Placement(1, 1), w).ref());
    cobrt::invoke(il, "set-target-url", "http://h/t");
    // Only the width is set; the label below reads width and height together, which puts the
    // explicit 0 beside a height that was left alone.
    cobrt::invoke(il, "set-width", std::int32_t{0});
    const Ref ib = add(cobrt::invoke(Cls("ombrels-image-button"), "create", Placement(2, 1), "arrow", w).ref());
    cobrt::invoke(ib, "set-action-command", "ok");
    cobrt::invoke(ib, "set-user-image-size", Flag{0});

    const Ref ts = add(cobrt::invoke(Cls("ombrels-tabs"), "create", Placement(0, 2), w).ref());
    cobrt::invoke(ts, "set-tab-color", cobrt::invoke(colours, "create", 255, 200, 0).ref(), "");
    // Lost: the window is not on the client yet.
    cobrt::invoke(ts, "send-custom-action", "init", "0");
    // Kept: the tab lists go out with the window.
    const Ref items = Cls("ombrels-tab-item");
    cobrt::invoke(ts, "set-tab-items", List({cobrt::invoke(items, "create-name-image", "Early", "e.gif").ref()}));
    const Ref tp = add(cobrt::invoke(Cls("ombrels-tabbed-panel"), "create", Placement(0, 3), "Tabs.TOP", w).ref());
    cobrt::invoke(tp, "set-tab-items", List({cobrt::invoke(items, "create-with-name", "Before").ref()}));
    const Ref pb = add(cobrt::invoke(Cls("ombrels-button"), "create", Placement(0, 4), "Tabs", w).ref());
    // Must exist before the listener is created, because the listener is handed this label at that
    // point.
    const Ref transcript = add(cobrt::invoke(Cls("ombrels-text-label"), "create", Placement(0, 5), "", w).ref());

    // The getters, in labels.
    const Ref fit = cobrt::invoke(im, "get-image-mode").ref();
    // Asks twice on purpose: the two handles are compared below.
    const Ref fresh1 = cobrt::invoke(modes, "get-default").ref(), fresh2 = cobrt::invoke(modes, "get-default").ref();
    // The comparisons are between handles, not texts, and print as 1 or 0. The first gives 1 when
    // the component returns the very object that get-image-fit hands out. The one after "default"
    // gives 1 only when both defaults are distinct objects and the first is not the shared centre
    // mode either.
    const std::string modesSeen =
        "fit " + std::to_string(fit == cobrt::invoke(modes, "get-image-fit").ref()) + " Center " +
        Mode(cobrt::invoke(modes, "from-string", "Center").ref()) + " default " + Mode(fresh1) + " " +
        std::to_string(fresh1 != fresh2 && fresh1 != cobrt::invoke(modes, "get-image-center").ref()) + " " +
        Mode(cobrt::invoke(modes, "get-image-tile").ref()) + " " +
        Mode(cobrt::invoke(modes, "get-image-tile-wrt-window").ref());
    add(cobrt::invoke(Cls("ombrels-text-label"), "create", Placement(1, 5), modesSeen, w).ref());

    // Made with a name and nothing else, so its row, page and image name are read as
    // create-with-name leaves them.
    const Ref item = cobrt::invoke(Cls("ombrels-tab-item"), "create-with-name", "I").ref();
    // The quotes around the image name keep an empty one visible, as ''.
    const std::string widgetsSeen =
        "link " + std::to_string(cobrt::invoke(il, "get-width").int32()) + "," +
        std::to_string(cobrt::invoke(il, "get-height").int32()) + " imgsz " +
        std::to_string(cobrt::invoke(ib, "get-use-image-size").flag()) + " disp " +
        std::to_string(cobrt::invoke(lb, "get-horizontal-displacement").int32()) + " item " +
        std::to_string(cobrt::invoke(item, "get-row").int32()) + "," +
        (cobrt::invoke(item, "get-binder-page").ref() ? "page" : "null") + ",'" + Text(item, "get-image-name") + "'";
    add(cobrt::invoke(Cls("ombrels-text-label"), "create", Placement(2, 5), widgetsSeen, w).ref());

    const Ref colour = cobrt::invoke(ts, "get-tab-color").ref();
    // get-borders is called twice and the handles compared, so 1 means that both calls gave the
    // same object. A missing colour prints as "null" and is not asked for its spec.
    const std::string tabsSeen =
        "strip " + Text(ts, "get-orientation") + " borders " +
        std::to_string(cobrt::invoke(ts, "get-borders").ref() == cobrt::invoke(ts, "get-borders").ref()) + " tab " +
        (colour ? Text(colour, "get-spec") : std::string("null")) + " sel " +
        (cobrt::invoke(ts, "get-selected-tab-color").ref() ? "colour" : "null") + " panel " +
        Text(tp, "get-orientation");
    add(cobrt::invoke(Cls("ombrels-text-label"), "create", Placement(3, 5), tabsSeen, w).ref());

    const Ref listener = OmbBase::create_instance(Cls("wg3-listener"), w, transcript, ts, tp);
    // Both buttons report clicks and actions to the same two methods. The tool-bar button and the
    // image link get no listener.
    for (const Ref button : {lb, ib}) {
        cobrt::invoke(button, "add-click-listener", listener, "on-click");
        cobrt::invoke(button, "add-action-listener", listener, "on-action");
    }
    for (const Ref tabs : {ts, tp}) {
        cobrt::invoke(tabs, "add-item-listener", listener, "on-item");
        cobrt::invoke(tabs, "add-value-change-listener", listener, "on-value");
    }
    cobrt::invoke(pb, "add-action-listener", listener, "on-press");
    // Comes last, so everything set above is in place before the application gets the window.
    cobrt::invoke(application, "add-window", w);
}
