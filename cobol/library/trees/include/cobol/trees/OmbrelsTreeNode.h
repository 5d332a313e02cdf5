// "ombrels-tree-node": one node of a tree component. A node in a tree (its
// root set) reports each change of its own to the root, which makes the tree
// send a node command; a node in no tree only keeps its state, which the tree
// reads when the node itself is added. Walks through a hierarchy are loops, so
// any depth is safe.
#pragma once

#include <cobol/foundation/OmbBase.h>

#include <string>
#include <vector>

class COBRT_API OmbrelsTreeNode : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-tree-node";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::PicX<100>& label, cobrt::Ref user_object,
                             std::int32_t image_index);
    // An image index below 0 is kept as -1.
    void initialize(cobrt::PicX<100>& label, cobrt::Ref user_object, std::int32_t image_index);

    void set_user_object(cobrt::Ref object) { FUserObject = object; }
    cobrt::Ref get_user_object() const { return FUserObject; }
    // Any value is kept; an equal one reports nothing.
    void set_image_index(std::int32_t index);
    std::int32_t get_image_index() const { return FImageIndex; }
    void get_label(cobrt::Field out) { OmbMoveText(FLabel, out); }
    // All 100 bytes compare; the no-label value is always overwritten.
    void set_label(cobrt::PicX<100>& label);
    cobrt::Flag is_checked() const { return FChecked; }
    void set_checked(cobrt::Flag checked);
    void set_check_box_visible(cobrt::Flag visible);
    cobrt::Flag get_check_box_visible() const { return FCheckBoxVisible; }

    // Appends the node; refused for a node with a parent, another tree's root,
    // this node and its ancestors. The second argument plays no part.
    void add(cobrt::Ref node, std::int32_t);
    // A position outside 1 to the count fails in the collection, before anything changes.
    void remove(std::int32_t position);
    void remove_all();
    cobrt::Ref get_parent() const { return FParent; }
    void set_parent(cobrt::Ref parent) { FParent = parent; }
    std::int32_t get_num_children();
    cobrt::Ref get_child_node(std::int32_t position);
    std::int32_t get_index();
    std::int32_t get_child_index(cobrt::Ref node);
    // The root of this node and its whole subtree.
    void set_root(cobrt::Ref root);
    cobrt::Flag is_in_tree(cobrt::Ref tree);
    // A new character array: the 0-based positions from the top, 9 digits each, joined by ",".
    cobrt::Ref get_coords_as_string();

    // C++ readers for the classes of the tree.
    cobrt::Ref Root() const { return FRoot; }
    std::string_view LabelText() const { return FLabel.z(); }
    // False for the no-label value.
    bool HasLabel() const;
    std::vector<cobrt::Ref> ChildNodes() const;
    std::string CoordsText();

    static void define(cobrt::ClassDef<OmbrelsTreeNode>& c);

protected:
    // The node's report to its root, when it is in a tree.
    template <class... A>
    void Report(std::string_view method, A&&... args)
    {
        if (FRoot)
            cobrt::invoke(FRoot, method, self(), std::forward<A>(args)...);
    }

private:
    cobrt::PicX<100> FLabel;
    cobrt::Ref FParent;
    cobrt::Ref FRoot;
    cobrt::Ref FChildren;
    cobrt::Ref FUserObject;
    std::int32_t FImageIndex = 0;
    cobrt::Flag FChecked = 0;
    cobrt::Flag FCheckBoxVisible = 0;
};
