// "ombrels-root-tree-node": the tree's own node, forwarding reports.
#include "cobol/trees/OmbrelsRootTreeNode.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Links the nodes of a tree to the tree object. A node reports a change to the object it holds as
// its root, which is an instance of this class, and the report goes on to FOwnerTree by method
// name. The node argument travels unchanged, so the tree can still work out where the changed node
// stands.
const cobrt::Registrar<OmbrelsRootTreeNode> gClass;

} // namespace

Ref OmbrelsRootTreeNode::create(Ref cls, cobrt::PicX<100>& label, Ref tree)
{
    return create_instance(cls, label, tree);
}

void OmbrelsRootTreeNode::initialize_root(cobrt::PicX<100>& label, Ref tree)
{
    OmbrelsTreeNode::initialize(label, Ref(), 0);
    FOwnerTree = tree;
    // The node becomes its own root, after the base has made the child list that set_root walks.
    // From here add hands this reference down to new nodes, and is-in-tree compares with it.
    OmbrelsTreeNode::set_root(self());
}

void OmbrelsRootTreeNode::send_add_node(Ref node) { cobrt::invoke(FOwnerTree, "send-add-node-tree", node); }
void OmbrelsRootTreeNode::send_set_name(Ref node) { cobrt::invoke(FOwnerTree, "send-set-name", node); }
void OmbrelsRootTreeNode::send_remove_node(Ref node) { cobrt::invoke(FOwnerTree, "send-remove-node", node); }
void OmbrelsRootTreeNode::send_set_image_index(Ref node) { cobrt::invoke(FOwnerTree, "send-set-image-index", node); }

void OmbrelsRootTreeNode::send_set_check_box_value(Ref node, Flag value)
{
    cobrt::invoke(FOwnerTree, "send-set-check-box-value-node", node, value);
}

void OmbrelsRootTreeNode::send_set_check_box_visible(Ref node, Flag visible)
{
    cobrt::invoke(FOwnerTree, "send-set-check-box-visible-node", node, visible);
}

void OmbrelsRootTreeNode::define(cobrt::ClassDef<OmbrelsRootTreeNode>& c)
{
    using R = OmbrelsRootTreeNode;
    c.factory("create", &R::create)
        .method("initialize", &R::initialize_root)
        .method("send-add-node", &R::send_add_node)
        .method("send-set-name", &R::send_set_name)
        .method("send-remove-node", &R::send_remove_node)
        .method("send-set-image-index", &R::send_set_image_index)
        .method("send-set-check-box-value", &R::send_set_check_box_value)
        .method("send-set-check-box-visible", &R::send_set_check_box_visible);
}
