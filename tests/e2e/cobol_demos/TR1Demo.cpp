// "TR1": the window class "order-window" builds the definition file
// "order.owd" of its working folder, adds a tree and hands itself the File
// menu bar; its type string names the file's time. The tree shows its nodes
// once the window is on the client. The listeners write what they hear into
// the transcript label's tool tip, so the client sees it.
#include "CobolDemos.h"

#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsWindow.h>

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Builds an order window with a tree, a File menu and a transcript label, calling the runtime by
// class and method name. BuildTR1Demo creates the window, adds it to the application and then
// refills the tree. The window's add_all_components makes the components and one TR1Listener, and
// add_window_components attaches that listener to the menu bar's component as well. Events reach
// the listener, which rewrites the transcript's tool tip, rebuilds or prunes the tree, or changes
// the Exit item. FHandler and FTree are set in add_all_components, so generate_type_string and
// fill_tree depend on it having run.
Ref Cls(std::string_view name) { return cobrt::find_class(name); }

Ref Placement(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    return cobrt::invoke(Cls("ombrels-layout-placement"), "create", left, top, width, height).ref();
}

// The image number defaults to -1; of the nodes made here, Nuts alone passes its own, 3.
Ref NewNode(std::string_view label, std::int32_t image = -1)
{
    return cobrt::invoke(Cls("ombrels-tree-node"), "create", label, Ref(), image).ref();
}

void Add(Ref parent, Ref node) { cobrt::invoke(parent, "add", node, std::int32_t{0}); }

// The worked example of node commands: the tree starts anew and takes its nodes.
void FillTree(Ref tree)
{
    const Ref root = cobrt::invoke(tree, "get-root").ref();
    // The root was fetched before this call and is used again after it, so the code counts on
    // start emptying the tree while keeping the same root node.
    cobrt::invoke(tree, "start");
    const Ref fruit = NewNode("Fruit"), pears = NewNode("Pears"), nuts = NewNode("Nuts", 3);
    Add(root, fruit);
    Add(fruit, NewNode("Berries"));
    Add(fruit, pears);
    // Pears is renamed after it has joined the tree, while Nuts gets its check state before it
    // joins, so both orders are exercised.
    cobrt::invoke(pears, "set-label", "Apples");
    cobrt::invoke(nuts, "set-checked", Flag{1});
    cobrt::invoke(nuts, "set-check-box-visible", Flag{1});
    Add(root, nuts);
    cobrt::invoke(root, "set-label", "Trees");
}

// What the listeners hear, and the commands they give the tree and the menus.
class TR1Listener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "tr1-listener";

    void initialize(Ref tree, Ref transcript, Ref exit)
    {
        FTree = tree;
        FTranscript = transcript;
        FExit = exit;
    }
    // "build": the worked example again; "remove": the selected node goes.
    void on_tree_action(Ref event)
    {
        const std::string action = DemoText(event, "get-action-command");
        if (action == "build") {
            FillTree(FTree);
        } else if (action == "remove") {
            const Ref selected = cobrt::invoke(FTree, "get-selected-node").ref();
            const Ref parent = cobrt::invoke(selected, "get-parent").ref();
            // The parent removes by position, so the index is asked for right before the removal;
            // an index kept from earlier could point at another node after a rebuild.
            cobrt::invoke(parent, "remove", cobrt::invoke(parent, "get-child-index", selected).int32());
        }
    }
    void on_selection(Ref event) { Say(TreeEvent(event)); }
    void on_will_expand(Ref event) { Say(TreeEvent(event)); }
    void on_click(Ref event)
    {
        Say("click " + Label(cobrt::invoke(event, "get-tree-node").ref()) + " " +
            std::to_string(cobrt::invoke(event, "get-is-double-click").flag()));
    }
    // Open, File and the bar share this method, so the text adds the class name of the source
    // component to tell them apart.
    void on_menu(Ref event)
    {
        Say(DemoText(event, "get-action-command") + " from " +
            cobrt::class_name_of(cobrt::invoke(event, "get-source-component").ref()));
    }
    void on_bar_component(Ref event)
    {
        Say(DemoText(event, "get-action-command") + " " + DemoText(event, "get-args"));
        // Changes a menu item after the menu has been built. Repeating the event sets the same
        // state and label again.
        cobrt::invoke(FExit, "set-enabled", Flag{0});
        cobrt::invoke(FExit, "set-label", "Quit");
    }
    // The names given here are the strings that the add-listener calls pass, so a rename has to be
    // made in both places.
    static void define(cobrt::ClassDef<TR1Listener>& c)
    {
        c.method("initialize", &TR1Listener::initialize)
            .method("on-tree-action", &TR1Listener::on_tree_action)
            .method("on-selection", &TR1Listener::on_selection)
            .method("on-will-expand", &TR1Listener::on_will_expand)
            .method("on-click", &TR1Listener::on_click)
            .method("on-menu", &TR1Listener::on_menu)
            .method("on-bar-component", &TR1Listener::on_bar_component);
    }

private:
    static std::string Label(Ref node)
    {
        // get-label fills the field handed to it instead of returning the text, so the label is
        // read from the field after the call.
        cobrt::PicX<100> label;
        cobrt::invoke(node, "get-label", label);
        return std::string(label.z());
    }
    static std::string TreeEvent(Ref event)
    {
        // The event type is the index into this table, so the order of the texts matters. Type 2
        // on the node Fruit gives "will expand Fruit"; a type outside 0 to 3 gives "? Fruit"
        // instead of reading past the table.
        static const char* const kTypes[] = {"selected", "unselected", "will expand", "will collapse"};
        const std::int32_t type = cobrt::invoke(event, "get-event-type").int32();
        return std::string(type >= 0 && type < 4 ? kTypes[type] : "?") + " " +
               Label(cobrt::invoke(event, "get-tree-node").ref());
    }
    // Sets the whole tool tip each time, so it holds the latest text and not a log.
    void Say(const std::string& text) { cobrt::invoke(FTranscript, "set-tool-tip", text); }

    Ref FTree;
    Ref FTranscript;
    Ref FExit;
};

// The window of the definition file.
class OrderWindow : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    static constexpr std::string_view cobol_name = "order-window";

    void add_all_components()
    {
        FHandler = cobrt::invoke(Cls("ombrels-owd-handler"), "create", "order.owd").ref();
        cobrt::invoke(FHandler, "add-all-components", self());
        const Ref main = cobrt::invoke(self(), "get-main-panel").ref();
        // With top 7 and height 3 the tree takes rows 7 to 9; the transcript starts at row 11.
        const Ref tree = cobrt::invoke(Cls("ombrels-tree"), "create", Placement(0, 7, 2, 3), "", std::int32_t{0},
                                       self()).ref();
        cobrt::invoke(main, "add-component", tree);
        // Removed again by the tree's start.
        Add(cobrt::invoke(tree, "get-root").ref(), NewNode("Early"));
        const Ref transcript =
            cobrt::invoke(Cls("ombrels-text-label"), "create", Placement(0, 11, 2, 1), "Transcript", self()).ref();
        cobrt::invoke(main, "add-component", transcript);

        const Ref bar = cobrt::invoke(Cls("ombrels-menu-bar"), "create").ref();
        const Ref file = cobrt::invoke(Cls("ombrels-menu"), "create", "File").ref();
        cobrt::invoke(bar, "add", file);
        const Ref open = cobrt::invoke(file, "add-menu-item-with-lab-comm", "Open", "open-file").ref();
        cobrt::invoke(file, "add-separator");
        const Ref exit = cobrt::invoke(file, "add-menu-item-with-string", "Exit").ref();
        cobrt::invoke(self(), "set-menu-bar", bar);

        // Created after the tree, the transcript and the Exit item because initialize takes all
        // three, in this order.
        const Ref listener = OmbBase::create_instance(Cls("tr1-listener"), tree, transcript, exit);
        FTree = tree;
        cobrt::invoke(tree, "add-action-listener", listener, "on-tree-action");
        cobrt::invoke(tree, "add-tree-selection-listener", listener, "on-selection");
        cobrt::invoke(tree, "add-tree-will-expand-listener", listener, "on-will-expand");
        cobrt::invoke(tree, "add-click-listener", listener, "on-click");
        // Exit is left out of this loop and gets no listener of its own.
        for (const Ref component : {open, file, bar})
            cobrt::invoke(component, "add-action-listener", listener, "on-menu");
        FBarListener = listener;
    }
    // The bar's component exists once the window's components are added.
    void add_window_components()
    {
        OmbrelsWindow::add_window_components();
        const Ref component = cobrt::invoke(cobrt::invoke(self(), "get-menu-bar").ref(), "get-menu-bar-component").ref();
        cobrt::invoke(component, "add-action-listener", FBarListener, "on-bar-component");
    }
    void generate_type_string(cobrt::Field out) { cobrt::invoke(FHandler, "generate-type-string", self(), out); }
    void fill_tree() { FillTree(FTree); }

    static void define(cobrt::ClassDef<OrderWindow>& c)
    {
        c.method("add-all-components", &OrderWindow::add_all_components)
            .method("add-window-components", &OrderWindow::add_window_components)
            .method("generate-type-string", &OrderWindow::generate_type_string)
            .method("fill-tree", &OrderWindow::fill_tree);
    }

private:
    Ref FHandler;
    Ref FTree;
    Ref FBarListener;
};

const cobrt::Registrar<TR1Listener> gListener;
const cobrt::Registrar<OrderWindow> gWindow;

} // namespace

void BuildTR1Demo(Ref application)
{
    const Ref window = cobrt::invoke(Cls("order-window"), "create", application, Flag{1}, Flag{1}).ref();
    cobrt::invoke(application, "add-window", window);
    // Reads FTree through fill_tree, so the window's components must have been built by now.
    cobrt::invoke(window, "fill-tree");
}
