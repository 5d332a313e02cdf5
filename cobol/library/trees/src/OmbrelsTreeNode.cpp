// "ombrels-tree-node": state, hierarchy and coordinates of a node.
#include "cobol/trees/OmbrelsTreeNode.h"

#include "TreesSupport.h"

#include <vector>

using cobrt::Flag;
using cobrt::Ref;
using omb_trees::Debug;

namespace {

// Holds one node's state and its place among parent and children, and reports changes to the root
// for the client. A node outside a tree has a null root and can be built up freely, with no add or
// remove reports. Adding it to a tree passes the root down its whole subtree, and removing it
// clears the root again. The coordinates that commands use are not stored but worked out from the
// parent links when needed, so they match the tree's shape at that moment.
const cobrt::Registrar<OmbrelsTreeNode> gClass;

const char kInTree[] = "Cannot add a node that is in a tree already";
const char kToItself[] = "Cannot add a node to itself";

Ref ParentOf(Ref node)
{
    const auto n = cobrt::pin<OmbrelsTreeNode>(node);
    return n ? n->get_parent() : Ref();
}

bool IsNoLabel(const cobrt::PicX<100>& label)
{
    static const cobrt::PicX<100> none = cobrt::PicX<100>::empty_text();
    return label.bytes() == none.bytes();
}

} // namespace

Ref OmbrelsTreeNode::create(Ref cls, cobrt::PicX<100>& label, Ref user_object, std::int32_t image_index)
{
    return create_instance(cls, label, user_object, image_index);
}

void OmbrelsTreeNode::initialize(cobrt::PicX<100>& label, Ref user_object, std::int32_t image_index)
{
    FChildren = omb_trees::NewList();
    FLabel = label;
    FUserObject = user_object;
    // All negative indexes become -1. The tree sends an image only from 1 up, so neither -1 nor 0
    // produces a command when the node is added.
    FImageIndex = image_index >= 0 ? image_index : -1;
}

void OmbrelsTreeNode::set_image_index(std::int32_t index)
{
    if (index == FImageIndex)
        return;
    FImageIndex = index;
    Report("send-set-image-index");
}

void OmbrelsTreeNode::set_label(cobrt::PicX<100>& label)
{
    // A node without a label skips this shortcut, so its first label is stored and reported
    // whatever it contains.
    if (!IsNoLabel(FLabel) && FLabel.bytes() == label.bytes())
        return;
    FLabel = label;
    Report("send-set-name");
}

void OmbrelsTreeNode::set_checked(Flag checked)
{
    if (checked == FChecked)
        return;
    FChecked = checked;
    Report("send-set-check-box-value", checked);
}

void OmbrelsTreeNode::set_check_box_visible(Flag visible)
{
    if (visible == FCheckBoxVisible)
        return;
    FCheckBoxVisible = visible;
    Report("send-set-check-box-visible", visible);
}

void OmbrelsTreeNode::add(Ref node, std::int32_t)
{
    const auto added = cobrt::pin<OmbrelsTreeNode>(node);
    if (!added)
        return;
    // A node has one parent at most; it must be removed from the old one before it can be added
    // here.
    if (cobrt::invoke(node, "get-parent").ref()) {
        Debug(kInTree);
        return;
    }
    // An ancestor would close a cycle.
    if (omb_trees::IsSelfOrAncestor(node, self(), ParentOf)) {
        Debug(kToItself);
        return;
    }
    // The root of another tree.
    if (added->Root() == node) {
        Debug(kInTree);
        return;
    }
    // The root goes to the node and all its descendants, and is null if this node is in no tree
    // yet. The report comes last, because the tree builds the coordinates from the parent link and
    // the position in FChildren.
    cobrt::invoke(node, "set-root", FRoot);
    cobrt::invoke(node, "set-parent", self());
    cobrt::invoke(FChildren, "add", node);
    if (FRoot)
        cobrt::invoke(FRoot, "send-add-node", node);
}

void OmbrelsTreeNode::remove(std::int32_t position)
{
    const Ref child = cobrt::invoke(self(), "get-child-node", position).ref();
    if (!child)
        return;
    // Reported while the child is still linked: afterwards its coordinates could not be worked
    // out, nor could the tree see that a selected node lies below it.
    if (FRoot)
        cobrt::invoke(FRoot, "send-remove-node", child);
    cobrt::invoke(child, "set-root", Ref());
    cobrt::invoke(child, "set-parent", Ref());
    cobrt::invoke(FChildren, "removeatindex", position);
}

void OmbrelsTreeNode::remove_all()
{
    // Takes the first child each time, as the others move up by one. Each goes through remove, so
    // the client hears of every one.
    while (cobrt::invoke(self(), "get-num-children").int32() != 0)
        cobrt::invoke(self(), "remove", std::int32_t{1});
}

std::int32_t OmbrelsTreeNode::get_num_children() { return cobrt::invoke(FChildren, "size").int32(); }

Ref OmbrelsTreeNode::get_child_node(std::int32_t position) { return cobrt::invoke(FChildren, "at", position).ref(); }

std::int32_t OmbrelsTreeNode::get_index()
{
    if (!FParent)
        return 0;
    // The list counts from 1 and coordinates from 0: the first child has list position 1 and index
    // 0. A node without a parent also answers 0.
    return cobrt::invoke(FParent, "get-child-index", self()).int32() - 1;
}

std::int32_t OmbrelsTreeNode::get_child_index(Ref node)
{
    return cobrt::invoke(FChildren, "firstindexof", node).int32();
}

void OmbrelsTreeNode::set_root(Ref root)
{
    // Uses a stack of its own in place of recursion, so a deep tree cannot exhaust the call stack.
    // A node that has this root already is skipped together with its subtree, which relies on
    // descendants sharing their ancestor's root.
    std::vector<Ref> pending{self()};
    while (!pending.empty()) {
        const auto node = cobrt::pin<OmbrelsTreeNode>(pending.back());
        pending.pop_back();
        if (!node || node->FRoot == root)
            continue;
        node->FRoot = root;
        if (const auto children = cobrt::pin<cobrt::Sequence>(node->FChildren))
            for (const Ref child : children->elements())
                pending.push_back(child);
    }
}

Flag OmbrelsTreeNode::is_in_tree(Ref tree)
{
    // A node with no root is in no tree, and the tree is not asked then.
    return FRoot && cobrt::invoke(tree, "get-root").ref() == FRoot ? 1 : 0;
}

std::string OmbrelsTreeNode::CoordsText()
{
    std::vector<std::int32_t> positions;
    for (Ref node = self(), parent = FParent; parent;) {
        const auto p = cobrt::pin<OmbrelsTreeNode>(parent);
        if (!p)
            break;
        // Collected from the node upward and written in reverse. For the third child of the root's
        // first child the loop stores 2, then 0, and the text is "000000000,000000002". The root
        // has no parent, so its text is empty.
        positions.push_back(p->get_child_index(node) - 1);
        node = parent;
        parent = p->FParent;
    }
    std::string text;
    text.reserve(positions.size() * 10);
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        if (!text.empty())
            text += ',';
        text += cobrt::pic9(*it, 9);
    }
    return text;
}

bool OmbrelsTreeNode::HasLabel() const { return !IsNoLabel(FLabel); }

std::vector<Ref> OmbrelsTreeNode::ChildNodes() const
{
    const auto children = cobrt::pin<cobrt::Sequence>(FChildren);
    return children ? children->elements() : std::vector<Ref>();
}

Ref OmbrelsTreeNode::get_coords_as_string() { return omb_trees::NewArray(CoordsText()); }

void OmbrelsTreeNode::define(cobrt::ClassDef<OmbrelsTreeNode>& c)
{
    using N = OmbrelsTreeNode;
    c.factory("create", &N::create)
        .method("initialize", &N::initialize)
        .method("set-user-object", &N::set_user_object)
        .method("get-user-object", &N::get_user_object)
        .method("set-image-index", &N::set_image_index)
        .method("get-image-index", &N::get_image_index)
        .method("get-label", &N::get_label)
        .method("set-label", &N::set_label)
        .method("is-checked", &N::is_checked)
        .method("set-checked", &N::set_checked)
        .method("set-check-box-visible", &N::set_check_box_visible)
        .method("get-check-box-visible", &N::get_check_box_visible)
        .method("add", &N::add)
        .method("remove", &N::remove)
        .method("remove-all", &N::remove_all)
        .method("get-parent", &N::get_parent)
        .method("set-parent", &N::set_parent)
        .method("get-num-children", &N::get_num_children)
        .method("get-child-node", &N::get_child_node)
        .method("get-index", &N::get_index)
        .method("get-child-index", &N::get_child_index)
        .method("set-root", &N::set_root)
        .method("is-in-tree", &N::is_in_tree)
        .method("get-coords-as-string", &N::get_coords_as_string);
}
