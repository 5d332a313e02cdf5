// "ombrels-tree": node commands, coordinates, client events and listeners.
#include "cobol/trees/OmbrelsTree.h"

#include "cobol/trees/OmbrelsTreeNode.h"
#include "TreesSupport.h"

#include <optional>
#include <utility>
#include <vector>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;
using omb_trees::Debug;

namespace {

// Keeps a client's picture of a tree in step with the node objects, in both directions. Node
// changes arrive through the root node as send calls and leave as commands whose key is a base
// name, a dash and the node's coordinates. Client events enter at action, which hands the
// coordinates to a receive method; this finds the node, updates the selection or the expanded list
// where concerned, and tells the listeners. Coordinates are 0-based positions from the root down,
// joined by commas. They change with the tree's shape, so a key must be built while the node is
// still attached.
OmbClassRef gRootNode("ombrels-root-tree-node");
OmbClassRef gClickSupport("ombrels-clickable-support");
OmbClassRef gTreeEvent("ombrels-tree-event");
OmbClassRef gTreeClickEvent("ombrels-tree-click-event");

const cobrt::Registrar<OmbrelsTree> gClass;

const char kExpandedInvalid[] = "Client expanded an invalid tree node";
const char kSelectedInvalid[] = "Client selected an invalid tree node";

// A component of client coordinates as a 0-based position: digits only, else -1.
std::int64_t Position(std::string_view component)
{
    // An empty component, as in "1,,2" or after a trailing comma, must not pass for position 0.
    if (component.empty())
        return -1;
    std::int64_t n = 0;
    for (const char ch : component) {
        if (ch < '0' || ch > '9')
            return -1;
        // Beyond any child count: the same answer as "no such child".
        if (n > 0x7fffffff)
            return 0x80000000;
        // The test above runs before each multiplication, so n stays far inside 64 bits however
        // many digits come. "000000002" gives 2; leading zeros do no harm.
        n = n * 10 + (ch - '0');
    }
    return n;
}

// The parent's child that the component names, or null.
Ref ChildAt(Ref parent, std::string_view component)
{
    // The component comes from outside, so it is checked against the child count while still 64
    // bits wide; after that the cast cannot cut it. Positions are 0-based here and 1-based in the
    // child list: "000000002" asks for child 3 and is refused when the parent has just two.
    const std::int64_t n = Position(component);
    if (n < 0 || n >= cobrt::invoke(parent, "get-num-children").int32())
        return {};
    return cobrt::invoke(parent, "get-child-node", static_cast<std::int32_t>(n + 1)).ref();
}

Ref ParentOf(Ref node)
{
    // Gives null at the root and for an object of another class, which ends the walk up in
    // IsSelfOrAncestor.
    const auto n = cobrt::pin<OmbrelsTreeNode>(node);
    return n ? n->get_parent() : Ref();
}

} // namespace

Ref OmbrelsTree::create(Ref cls, Ref placement, std::string_view text, std::int32_t number, Ref window)
{
    return create_instance(cls, placement, text, number, window);
}

void OmbrelsTree::initialize_tree(Ref placement, std::string_view, std::int32_t, Ref window)
{
    FExpandedNodes = omb_trees::NewList();
    FSelectionListeners = omb_trees::NewList();
    FWillExpandListeners = omb_trees::NewList();
    OmbrelsComponent::initialize("TR", placement, "0.", window);
    // This value is the one HasLabel takes for "no label", so reset sends no "nn-" command for a
    // root that was never named. The root gets this tree as its owner and forwards node reports to
    // it.
    cobrt::PicX<100> noLabel = cobrt::PicX<100>::empty_text();
    FRootNode = cobrt::invoke(gRootNode.get(), "create", noLabel, self()).ref();
    FSelectedNode = Ref();
    FClickSupport = cobrt::invoke(gClickSupport.get(), "create", self()).ref();
}

// ---------------------------------------------------------------------------
// Node commands

void OmbrelsTree::check_started()
{
    if (FStarted == 0)
        Debug("need to implement for exception");
}

// Builds the key of a node command: the first child of the root with base "na" gives
// "na-000000000". The root has empty coordinates, so its key ends at the dash, as in "nn-"; a
// reference that is no tree node gives the same form. The coordinates also stay behind in
// FLastCoords.
std::string OmbrelsTree::CommandKey(std::string_view base, Ref node)
{
    const auto n = cobrt::pin<OmbrelsTreeNode>(node);
    FLastCoords = n ? n->CoordsText() : std::string();
    std::string key(base);
    key += '-';
    key += FLastCoords;
    return key;
}

void OmbrelsTree::create_node_protocol_command(std::string_view base, Ref node, Field out)
{
    OmbWriteZ(CommandKey(base, node), out);
}

void OmbrelsTree::SendNodeCommand(std::string_view base, Ref node, std::string_view value, bool checked)
{
    // Callers pass true when they have invoked check-started themselves, as send_add_node and
    // send_remove_node do before their other work.
    if (!checked)
        cobrt::invoke(self(), "check-started");
    cobrt::invoke(self(), "send-command-attribute", CommandKey(base, node), value);
}

void OmbrelsTree::send_add_node(Ref node)
{
    const auto n = cobrt::pin<OmbrelsTreeNode>(node);
    if (!n)
        return;
    cobrt::invoke(self(), "check-started");
    // The "na" command goes first: the ones below address the node by its coordinates, which the
    // client can resolve only once the node exists there. They are sent just for values that
    // differ from a plain node, so an image index of 0 or -1 sends nothing.
    SendNodeCommand("na", node, std::string(n->LabelText()), true);
    if (cobrt::invoke(node, "get-image-index").int32() >= 1)
        cobrt::invoke(self(), "send-set-image-index", node);
    if (cobrt::invoke(node, "is-checked").flag() == 1)
        cobrt::invoke(self(), "send-set-check-box-value-node", node, Flag{1});
    if (cobrt::invoke(node, "get-check-box-visible").flag() == 1)
        cobrt::invoke(self(), "send-set-check-box-visible-node", node, Flag{1});
}

// Sends what send_add_node sends, but with coordinates the caller has already worked out. This
// spares the walk up through the parents for each node, and it leaves FLastCoords and
// check-started out. A new property of a node has to be added in both methods, or it is lost after
// a reset.
void OmbrelsTree::SendAddCommands(const OmbrelsTreeNode& node, const std::string& coords)
{
    SendCommandAttribute("na-" + coords, node.LabelText());
    if (node.get_image_index() >= 1)
        SendCommandAttribute("tr_in-" + coords, cobrt::edited_integer(node.get_image_index()));
    if (node.is_checked() == 1)
        SendCommandAttribute("tr_cval-" + coords, "1");
    if (node.get_check_box_visible() == 1)
        SendCommandAttribute("tr_cvis-" + coords, "1");
}

void OmbrelsTree::reset()
{
    Super::reset();
    // What the node commands built goes again below; expansions stay queued.
    DropStoredCommands({"nn", "na", "nr", "tr_in", "tr_cval", "tr_cvis", "tr_sel", "tr_usel"});
    const auto root = cobrt::pin<OmbrelsTreeNode>(FRootNode);
    if (!root)
        return;
    // The root has no "na" command, since it is not a child of any node. Its name is the one thing
    // sent for it, and only if it has been given one.
    if (root->HasLabel())
        SendCommandAttribute("nn-", root->LabelText());
    // Parents before their children, siblings in order: each "na" names a
    // place next to what the client has already.
    std::vector<std::pair<Ref, std::string>> pending;
    const auto pushChildren = [&pending](const OmbrelsTreeNode& parent, const std::string& coords) {
        const std::vector<Ref> children = parent.ChildNodes();
        // Pushed last to first, so that the stack yields them first to last. With three children
        // the pushes are 2, 1, 0 and the pops 0, 1, 2. Counting down this way also copes with an
        // empty list, where the unsigned index must not go below 0. Child 1 of "000000000" gets
        // "000000000,000000001".
        for (std::size_t i = children.size(); i-- > 0;)
            pending.emplace_back(children[i], (coords.empty() ? "" : coords + ",") +
                                                  cobrt::pic9(static_cast<std::int64_t>(i), 9));
    };
    pushChildren(*root, "");
    // The root's coordinates are empty.
    std::optional<std::string> selected;
    // The optional tells a selected root, whose text is empty, from no selection at all.
    if (FSelectedNode == FRootNode)
        selected.emplace();
    while (!pending.empty()) {
        // Taken out before pop_back, which destroys the entry; the pushes further down may also
        // move the vector's storage.
        const auto [node, coords] = std::move(pending.back());
        pending.pop_back();
        const auto n = cobrt::pin<OmbrelsTreeNode>(node);
        if (!n)
            continue;
        SendAddCommands(*n, coords);
        // Noted here and sent after the loop. A selected node that the walk does not meet gets no
        // command.
        if (node == FSelectedNode)
            selected = coords;
        // These land on top of the remaining siblings, so a node's whole subtree is sent before
        // its next sibling.
        pushChildren(*n, coords);
    }
    // Last, because the client must know the node before it can select it.
    if (selected)
        SendCommandAttribute("tr_sel-" + *selected, " ");
}

// The root node calls this when a node was added somewhere below it; the work is done in
// send_add_node.
void OmbrelsTree::send_add_node_tree(Ref node) { cobrt::invoke(self(), "send-add-node", node); }

void OmbrelsTree::send_set_name(Ref node)
{
    const auto n = cobrt::pin<OmbrelsTreeNode>(node);
    if (n)
        SendNodeCommand("nn", node, std::string(n->LabelText()));
}

void OmbrelsTree::send_set_image_index(Ref node)
{
    // Unlike send_add_node, this sends 0 and negative values too: the client may hold an earlier
    // image that the new value has to replace.
    SendNodeCommand("tr_in", node, cobrt::edited_integer(cobrt::invoke(node, "get-image-index").int32()));
}

void OmbrelsTree::send_remove_node(Ref node)
{
    cobrt::invoke(self(), "check-started");
    // A selected node that goes, or lies below the node that goes, is unselected
    // first: its coordinates would soon name another node on the client.
    if (FSelectedNode && omb_trees::IsSelfOrAncestor(node, FSelectedNode, ParentOf))
        cobrt::invoke(self(), "clear-selected-node");
    // firstindexof counts from 1, so a result of 0 or less means the node was not expanded and
    // there is nothing to take out.
    if (const std::int32_t at = cobrt::invoke(FExpandedNodes, "firstindexof", node).int32(); at > 0)
        cobrt::invoke(FExpandedNodes, "removeatindex", at);
    // The key needs the node's place in its parent's list. OmbrelsTreeNode::remove therefore
    // reports before it detaches the child, and that order must stay.
    SendNodeCommand("nr", node, " ", true);
}

void OmbrelsTree::send_set_check_box_value_node(Ref node, Flag value)
{
    // The 0 has to be sent as well, to undo a 1 the client got earlier; on adding a node it is
    // left out.
    SendNodeCommand("tr_cval", node, value == 1 ? "1" : "0");
}

void OmbrelsTree::send_set_check_box_visible_node(Ref node, Flag visible)
{
    SendNodeCommand("tr_cvis", node, visible == 1 ? "1" : "0");
}

void OmbrelsTree::send_select_node(Ref node) { SendNodeCommand("tr_sel", node, " "); }
void OmbrelsTree::send_unselect_node(Ref node) { SendNodeCommand("tr_usel", node, " "); }
void OmbrelsTree::send_expand_node(Ref node) { SendNodeCommand("tr_exp", node, " "); }
void OmbrelsTree::send_collapse_node(Ref node) { SendNodeCommand("tr_col", node, " "); }

// One step of a walk along coordinates: takes the part before the first comma, or the whole text
// if there is none. With "2,0" it returns the third child of parent; get_next_coords then gives
// "0" for the next step.
Ref OmbrelsTree::get_child_node(Ref parent, Ref coords)
{
    if (!coords || !parent)
        return {};
    const std::string text = omb_trees::TextOf(coords);
    return ChildAt(parent, std::string_view(text).substr(0, text.find(',')));
}

Ref OmbrelsTree::get_next_coords(std::string_view coords)
{
    const std::size_t comma = coords.find(',');
    // Null marks the end of the walk: "2,0,1" leaves "0,1", and "1" leaves nothing.
    return comma == std::string_view::npos ? Ref() : omb_trees::NewArray(coords.substr(comma + 1));
}

// Walks from the root, one component a level. "000000001,000000000" goes to the root's second
// child, then to that node's first child. Empty text is the root itself. A component that is no
// number or names no child ends the walk with null, so a partly valid path never yields the node
// where it broke off.
Ref OmbrelsTree::get_node_from_coords(std::string_view coords)
{
    Ref node = FRootNode;
    if (coords.empty())
        return node;
    for (std::size_t from = 0;;) {
        const std::size_t comma = coords.find(',', from);
        // Without a further comma the length is npos, which takes the rest of the text.
        node = ChildAt(node, coords.substr(from, comma == std::string_view::npos ? comma : comma - from));
        if (!node || comma == std::string_view::npos)
            return node;
        from = comma + 1;
    }
}

void OmbrelsTree::start()
{
    cobrt::invoke(FRootNode, "remove-all");
    FStarted = 1;
}

void OmbrelsTree::clear_selected_node()
{
    if (!FSelectedNode) {
        Debug("need to implement");
        return;
    }
    // Sent before the reference is cleared, since the command's key is made from the node. The
    // client is told, but the selection listeners are not: they hear of changes that come from the
    // client.
    cobrt::invoke(self(), "send-unselect-node", FSelectedNode);
    FSelectedNode = Ref();
}

// ---------------------------------------------------------------------------
// Client events

Ref OmbrelsTree::ClientNode(std::string_view coords, const char* invalid)
{
    // Client coordinates may name a node that is gone or never existed. Null is the answer then,
    // after a debug message, and the receive methods drop the event without changing any state.
    const Ref node = cobrt::invoke(self(), "get-node-from-coords", coords).ref();
    if (!node)
        Debug(invalid);
    return node;
}

// Makes one event, passes it to the notify method named by the caller and releases it. The factory
// name decides what kind of event it is. The event serves this one notification, so a listener
// should not count on it afterwards.
void OmbrelsTree::Tell(std::string_view factory, Ref node, std::string_view notify)
{
    const Ref event = cobrt::invoke(gTreeEvent.get(), factory, self(), node).ref();
    cobrt::invoke(self(), notify, event);
    omb_trees::Release(event);
}

void OmbrelsTree::action(std::string_view action, std::string_view value)
{
    // The click support decides which action names are clicks, so it is asked before the fixed
    // names are compared. For the events handled here value holds the node's coordinates; what is
    // left over goes to the base component.
    if (cobrt::invoke(FClickSupport, "is-click-event", action).flag() == 1)
        cobrt::invoke(self(), "receive-click-event", action, value, Flag{0});
    else if (cobrt::invoke(FClickSupport, "is-double-click-event", action).flag() == 1)
        cobrt::invoke(self(), "receive-click-event", action, value, Flag{1});
    else if (action == "tr_sel")
        cobrt::invoke(self(), "receive-node-selected", value);
    else if (action == "tr_usel")
        cobrt::invoke(self(), "receive-node-unselected", value);
    else if (action == "tr_wexp")
        cobrt::invoke(self(), "receive-node-will-expand", value);
    else if (action == "tr_wcol")
        cobrt::invoke(self(), "receive-node-will-collapse", value);
    else
        OmbrelsComponent::action(action, value);
}

void OmbrelsTree::receive_click_event(std::string_view, std::string_view coords, Flag double_click)
{
    const Ref node = ClientNode(coords, kExpandedInvalid);
    if (!node)
        return;
    // Clicks change neither the selection nor the expanded list. The click listeners live in
    // FClickSupport, so the event goes there and not through Tell.
    const Ref event = cobrt::invoke(gTreeClickEvent.get(), "create", self(), node, double_click).ref();
    cobrt::invoke(FClickSupport, "process-click-event", event);
    omb_trees::Release(event);
}

void OmbrelsTree::receive_node_selected(std::string_view coords)
{
    const Ref node = ClientNode(coords, kSelectedInvalid);
    if (!node)
        return;
    // A repeated selection sends no events, so listeners see one selected event for one change.
    if (node == FSelectedNode) {
        Debug(" m-selected-node == tree-node");
        return;
    }
    // The order matters to listeners that ask for the selected node. With A selected and B coming
    // in, the unselected event for A goes out while A is still in FSelectedNode; then B is stored,
    // and the selected event for B follows. No command goes back, as the client made the change
    // itself.
    if (FSelectedNode)
        Tell("create-unselected-event", FSelectedNode, "notify-selection-listeners");
    FSelectedNode = node;
    Tell("create-selected-event", node, "notify-selection-listeners");
}

void OmbrelsTree::receive_node_unselected(std::string_view coords)
{
    const Ref node = ClientNode(coords, kSelectedInvalid);
    if (!node)
        return;
    // A late or repeated message must not clear a selection that has moved to another node since.
    if (node != FSelectedNode) {
        Debug("Client unselected a tree node that was not selected");
        return;
    }
    // During this event get-selected-node still returns the node; it is cleared afterwards.
    Tell("create-unselected-event", node, "notify-selection-listeners");
    FSelectedNode = Ref();
}

bool OmbrelsTree::Expanded(Ref node) { return cobrt::invoke(FExpandedNodes, "firstindexof", node).int32() > 0; }

void OmbrelsTree::receive_node_will_expand(std::string_view coords)
{
    const Ref node = ClientNode(coords, kExpandedInvalid);
    if (!node)
        return;
    // Keeps a node in the list at most once, so that a single remove on collapse is enough. The
    // event below goes out even when the node was listed already.
    if (!Expanded(node))
        cobrt::invoke(FExpandedNodes, "add", node);
    Tell("create-will-expand-event", node, "notify-will-expand-listeners");
}

void OmbrelsTree::receive_node_will_collapse(std::string_view coords)
{
    const Ref node = ClientNode(coords, kExpandedInvalid);
    if (!node)
        return;
    cobrt::invoke(FExpandedNodes, "remove", node);
    Tell("create-will-collapse-event", node, "notify-will-expand-listeners");
}

// ---------------------------------------------------------------------------
// Selection, expansion, display

void OmbrelsTree::set_selected_node(Ref node)
{
    // Null is tested first because the second test invokes a method on the node. A node of another
    // tree must not get in: its coordinates would address an unrelated node on this client.
    if (!node || cobrt::invoke(node, "is-in-tree", self()).flag() != 1) {
        Debug("Cannot select a node that is not in the tree");
        return;
    }
    if (node == FSelectedNode) {
        Debug("need to implement");
        return;
    }
    // Only the command for the new node goes out, with no event for the selection listeners. They
    // are told in receive_node_selected.
    FSelectedNode = node;
    cobrt::invoke(self(), "send-select-node", node);
}

// Guards the program's own expand and collapse calls. The two texts let the debug output tell a
// null node from one that is outside this tree; in both cases the caller returns with nothing
// changed.
bool OmbrelsTree::InThisTree(Ref node, const char* null_text, const char* outside_text)
{
    if (!node) {
        Debug(null_text);
        return false;
    }
    if (cobrt::invoke(node, "is-in-tree", self()).flag() != 1) {
        Debug(outside_text);
        return false;
    }
    return true;
}

void OmbrelsTree::expand_node(Ref node)
{
    if (!InThisTree(node, "Invalid node to expand", "Cannot expand a node that is not in the tree"))
        return;
    if (!Expanded(node))
        cobrt::invoke(FExpandedNodes, "add", node);
    // Needed here and not in receive_node_will_expand, where the client has expanded the node by
    // itself. Listeners get the same event on both paths.
    cobrt::invoke(self(), "send-expand-node", node);
    Tell("create-will-expand-event", node, "notify-will-expand-listeners");
}

void OmbrelsTree::collapse_node(Ref node)
{
    if (!InThisTree(node, "Invalid node to collapse", "Cannot collapse a node that is not in the tree"))
        return;
    cobrt::invoke(FExpandedNodes, "remove", node);
    Tell("create-will-collapse-event", node, "notify-will-expand-listeners");
}

// Null gives 0 without a search of the list.
Flag OmbrelsTree::is_expanded(Ref node) { return node && Expanded(node) ? 1 : 0; }

void OmbrelsTree::set_selection_bg_color(Ref colour) { cobrt::invoke(self(), "set-color-attribute", "tsbrgb", colour); }
void OmbrelsTree::set_selection_fg_color(Ref colour) { cobrt::invoke(self(), "set-color-attribute", "tsfrgb", colour); }

void OmbrelsTree::set_scrollbar_display_mode(std::int32_t mode)
{
    cobrt::invoke(self(), "set-int-attribute", "sdm", mode);
}

// ---------------------------------------------------------------------------
// Listeners

Ref OmbrelsTree::add_click_listener(Ref listener, std::string_view method)
{
    // Click listeners are kept by the click support, which also tells them; the two lists in this
    // class serve selection and expansion.
    return cobrt::invoke(FClickSupport, "add-click-listener", listener, method).ref();
}

void OmbrelsTree::remove_click_listener(Ref callback) { cobrt::invoke(FClickSupport, "remove-click-listener", callback); }

Ref OmbrelsTree::add_tree_selection_listener(Ref listener, std::string_view method)
{
    return omb_trees::AddListener(FSelectionListeners, listener, method);
}

void OmbrelsTree::remove_tree_selection_listener(Ref callback)
{
    // Takes the callback, not the listener and method that were given on adding, so a caller that
    // wants to remove it later must keep it.
    cobrt::invoke(FSelectionListeners, "remove", callback);
}

void OmbrelsTree::notify_selection_listeners(Ref event) { cobrt::notify(FSelectionListeners, event); }

// One list serves both expanding and collapsing. A listener is called for either and has to tell
// them apart by the event.
Ref OmbrelsTree::add_tree_will_expand_listener(Ref listener, std::string_view method)
{
    return omb_trees::AddListener(FWillExpandListeners, listener, method);
}

void OmbrelsTree::remove_will_expand_listener(Ref callback) { cobrt::invoke(FWillExpandListeners, "remove", callback); }

void OmbrelsTree::notify_will_expand_listeners(Ref event) { cobrt::notify(FWillExpandListeners, event); }

void OmbrelsTree::define(cobrt::ClassDef<OmbrelsTree>& c)
{
    using T = OmbrelsTree;
    // Calls between these classes go by the text names, so the compiler does not notice a changed
    // one. OmbrelsRootTreeNode relies on "send-add-node-tree" and the other send names, and
    // OmbrelsTreeNode::is_in_tree on "get-root". Some names differ from their method, such as
    // "initialize" for initialize_tree.
    c.factory("create", &T::create)
        .method("initialize", &T::initialize_tree)
        .method("check-started", &T::check_started)
        .method("create-node-protocol-command", &T::create_node_protocol_command)
        .method("clear-last-coords", &T::clear_last_coords)
        .method("send-add-node", &T::send_add_node)
        .method("send-add-node-tree", &T::send_add_node_tree)
        .method("send-set-name", &T::send_set_name)
        .method("send-set-image-index", &T::send_set_image_index)
        .method("send-remove-node", &T::send_remove_node)
        .method("send-set-check-box-value-node", &T::send_set_check_box_value_node)
        .method("send-set-check-box-visible-node", &T::send_set_check_box_visible_node)
        .method("send-select-node", &T::send_select_node)
        .method("send-unselect-node", &T::send_unselect_node)
        .method("send-expand-node", &T::send_expand_node)
        .method("send-collapse-node", &T::send_collapse_node)
        .method("get-child-node", &T::get_child_node)
        .method("get-next-coords", &T::get_next_coords)
        .method("get-node-from-coords", &T::get_node_from_coords)
        .method("receive-node-selected", &T::receive_node_selected)
        .method("receive-node-unselected", &T::receive_node_unselected)
        .method("receive-node-will-expand", &T::receive_node_will_expand)
        .method("receive-node-will-collapse", &T::receive_node_will_collapse)
        .method("receive-click-event", &T::receive_click_event)
        .method("action", &T::action)
        .method("attribute-changed", &T::attribute_changed)
        .method("start", &T::start)
        .method("reset", &T::reset)
        .method("get-root", &T::get_root)
        .method("get-selected-node", &T::get_selected_node)
        .method("set-selected-node", &T::set_selected_node)
        .method("is-selected", &T::is_selected)
        .method("clear-selected-node", &T::clear_selected_node)
        .method("expand-node", &T::expand_node)
        .method("collapse-node", &T::collapse_node)
        .method("is-expanded", &T::is_expanded)
        .method("set-selection-bg-color", &T::set_selection_bg_color)
        .method("set-selection-fg-color", &T::set_selection_fg_color)
        .method("set-scrollbar-display-mode", &T::set_scrollbar_display_mode)
        .method("add-click-listener", &T::add_click_listener)
        .method("remove-click-listener", &T::remove_click_listener)
        .method("add-tree-selection-listener", &T::add_tree_selection_listener)
        .method("remove-tree-selection-listener", &T::remove_tree_selection_listener)
        .method("notify-selection-listeners", &T::notify_selection_listeners)
        .method("add-tree-will-expand-listener", &T::add_tree_will_expand_listener)
        .method("remove-will-expand-listener", &T::remove_will_expand_listener)
        .method("notify-will-expand-listeners", &T::notify_will_expand_listeners)
        .method("is-string-equal", &T::is_string_equal);
}
