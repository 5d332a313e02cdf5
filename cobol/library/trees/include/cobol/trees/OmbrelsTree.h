// "ombrels-tree": the tree component ("TR"). It owns the root of its nodes and
// turns each node's report into one command attribute, keyed by the command
// and the node's coordinates; the client's clicks, selections and expansions
// name nodes by coordinates and reach the tree's listeners. Every event is
// finalized after its last listener returns. The nodes and the selection are
// the tree's state: each reset of the component (the window sent, or sent
// again) sends the commands that build them on the client, once.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

#include <string>

class OmbrelsTreeNode;

class COBRT_API OmbrelsTree : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-tree";

    // The text and the number play no part.
    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::string_view text, std::int32_t number,
                             cobrt::Ref window);
    void initialize_tree(cobrt::Ref placement, std::string_view text, std::int32_t number, cobrt::Ref window);

    // Node commands (each after check-started; keys are base "-" coordinates, whole)
    void check_started();
    // The key, cut to the area.
    void create_node_protocol_command(std::string_view base, cobrt::Ref node, cobrt::Field out);
    void clear_last_coords() { FLastCoords.clear(); }
    void send_add_node(cobrt::Ref node);
    void send_add_node_tree(cobrt::Ref node);
    void send_set_name(cobrt::Ref node);
    void send_set_image_index(cobrt::Ref node);
    // Also clears the selection when it is the node or lies below it.
    void send_remove_node(cobrt::Ref node);
    void send_set_check_box_value_node(cobrt::Ref node, cobrt::Flag value);
    void send_set_check_box_visible_node(cobrt::Ref node, cobrt::Flag visible);
    void send_select_node(cobrt::Ref node);
    void send_unselect_node(cobrt::Ref node);
    void send_expand_node(cobrt::Ref node);
    void send_collapse_node(cobrt::Ref node);
    // The parent's child at the position of the first component, or null.
    cobrt::Ref get_child_node(cobrt::Ref parent, cobrt::Ref coords);
    // A new array of the coordinates after the first ",", or null.
    cobrt::Ref get_next_coords(std::string_view coords);
    // Null unless every component is digits naming an existing child.
    cobrt::Ref get_node_from_coords(std::string_view coords);
    void start();
    void clear_selected_node();
    cobrt::Ref get_root() const { return FRootNode; }
    // The root's label, every node top down with what its addition sends,
    // then the selection; no debug line when the tree was never started.
    void reset();

    // Client events
    void receive_node_selected(std::string_view coords);
    void receive_node_unselected(std::string_view coords);
    void receive_node_will_expand(std::string_view coords);
    void receive_node_will_collapse(std::string_view coords);
    void receive_click_event(std::string_view action, std::string_view coords, cobrt::Flag double_click);
    void action(std::string_view action, std::string_view value);
    // The client's attribute changes of a tree are ignored.
    void attribute_changed(std::string_view, std::string_view) {}

    // Selection, expansion, display
    cobrt::Ref get_selected_node() const { return FSelectedNode; }
    void set_selected_node(cobrt::Ref node);
    cobrt::Flag is_selected(cobrt::Ref node) const { return node && node == FSelectedNode ? 1 : 0; }
    void expand_node(cobrt::Ref node);
    void collapse_node(cobrt::Ref node);
    cobrt::Flag is_expanded(cobrt::Ref node);
    void set_selection_bg_color(cobrt::Ref colour);
    void set_selection_fg_color(cobrt::Ref colour);
    void set_scrollbar_display_mode(std::int32_t mode);

    // Listeners
    cobrt::Ref add_click_listener(cobrt::Ref listener, std::string_view method);
    void remove_click_listener(cobrt::Ref callback);
    cobrt::Ref add_tree_selection_listener(cobrt::Ref listener, std::string_view method);
    void remove_tree_selection_listener(cobrt::Ref callback);
    void notify_selection_listeners(cobrt::Ref event);
    cobrt::Ref add_tree_will_expand_listener(cobrt::Ref listener, std::string_view method);
    void remove_will_expand_listener(cobrt::Ref callback);
    void notify_will_expand_listeners(cobrt::Ref event);
    cobrt::Flag is_string_equal(std::string_view a, std::string_view b) { return a == b ? 1 : 0; }

    static void define(cobrt::ClassDef<OmbrelsTree>& c);

private:
    std::string CommandKey(std::string_view base, cobrt::Ref node);
    // What adding the node sends, for a node at these coordinates.
    void SendAddCommands(const OmbrelsTreeNode& node, const std::string& coords);
    // After check-started, unless the caller ran it already.
    void SendNodeCommand(std::string_view base, cobrt::Ref node, std::string_view value, bool checked = false);
    // The tree event of that factory for the node, to the list, then finalized.
    void Tell(std::string_view factory, cobrt::Ref node, std::string_view notify);
    bool Expanded(cobrt::Ref node);
    // The node that client coordinates name; null after the debug line.
    cobrt::Ref ClientNode(std::string_view coords, const char* invalid);
    // False after the matching debug line for null or a node outside this tree.
    bool InThisTree(cobrt::Ref node, const char* null_text, const char* outside_text);

    cobrt::Ref FRootNode;
    cobrt::Ref FSelectedNode;
    cobrt::Ref FExpandedNodes;
    cobrt::Flag FStarted = 0;
    cobrt::Ref FClickSupport;
    std::string FLastCoords;
    cobrt::Ref FSelectionListeners;
    cobrt::Ref FWillExpandListeners;
};
