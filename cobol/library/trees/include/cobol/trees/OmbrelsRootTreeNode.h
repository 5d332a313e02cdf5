// "ombrels-root-tree-node": the top of a tree component's hierarchy, made by
// the tree. It is its own root and forwards every report of a node to its tree.
#pragma once

#include "cobol/trees/OmbrelsTreeNode.h"

class COBRT_API OmbrelsRootTreeNode : public OmbrelsTreeNode {
public:
    using Super = OmbrelsTreeNode;
    static constexpr std::string_view cobol_name = "ombrels-root-tree-node";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::PicX<100>& label, cobrt::Ref tree);
    void initialize_root(cobrt::PicX<100>& label, cobrt::Ref tree);

    void send_add_node(cobrt::Ref node);
    void send_set_name(cobrt::Ref node);
    void send_remove_node(cobrt::Ref node);
    void send_set_image_index(cobrt::Ref node);
    void send_set_check_box_value(cobrt::Ref node, cobrt::Flag value);
    // Forwarded too, so that a later change of the visibility reaches the client.
    void send_set_check_box_visible(cobrt::Ref node, cobrt::Flag visible);

    static void define(cobrt::ClassDef<OmbrelsRootTreeNode>& c);

private:
    cobrt::Ref FOwnerTree;
};
