// Tree nodes and the tree component over the bridge: coordinates, node
// commands, refusals, client coordinates, client actions and the
// application's selection and expansion.
#include "trees_fixture.h"

#include <cobapi/cobapi.h>

namespace {

using namespace trees_test;

// Drives a tree through the bridge by method name and compares, as exact text, what reaches the
// client, the debug log and the listeners. Show puts the tree in a main window, starts the
// application and clears the recorded calls. From then on Commands piles up until Session.Clear,
// while TakeDebugLines gives just the lines since its last call, so a step must clear or take
// before the next is checked. Coordinates are zero-based child positions from the top, nine digits
// each and joined by commas; the root's are empty. Removal positions count from 1.
class Trees : public TTreesTest {
protected:
    // The tests here pass a null window. Those that check client commands hand the tree to Show
    // afterwards, which adds it to the window's main panel.
    Ref NewTree(Ref window, Ref placement = Ref())
    {
        return cobrt::invoke(Cls("ombrels-tree"), "create", placement, "", std::int32_t{0}, window).ref();
    }
    // An image of -1 means that adding the node sends no image command with it.
    static Ref Node(std::string_view label, std::int32_t image = -1)
    {
        return cobrt::invoke(Cls("ombrels-tree-node"), "create", label, Ref(), image).ref();
    }
    // With 0 as the last argument the node lands behind the children already there: the second
    // node added to A gets position 1.
    static void Add(Ref parent, Ref node) { cobrt::invoke(parent, "add", node, std::int32_t{0}); }
    static Ref Root(Ref tree) { return cobrt::invoke(tree, "get-root").ref(); }
    // The buffer of 200 characters holds 20 levels, as each takes nine digits and a comma: 20 * 10
    // - 1 = 199.
    static std::string Coords(Ref node)
    {
        const Ref array = cobrt::invoke(node, "get-coords-as-string").ref();
        cobrt::PicX<200> text;
        cobrt::invoke(array, "asparameter", text);
        // The text has been copied out by now, so the array object can go; without this each call
        // would leave one behind.
        cobrt::invoke(array, "finalize");
        return std::string(text.z());
    }
    // A started tree in a shown window: root R with A ("Fruit": B, C) and D ("Nuts": E).
    void Sample()
    {
        FTree = Show(Window(), NewTree(Ref()));
        // Start comes before the adds: it empties the tree, and commands sent before it leave a
        // debug line each.
        cobrt::invoke(FTree, "start");
        A = Node("Fruit");
        B = Node("Berries");
        C = Node("Pears");
        D = Node("Nuts");
        E = Node("Walnuts");
        Add(Root(FTree), A);
        Add(A, B);
        Add(A, C);
        Add(Root(FTree), D);
        Add(D, E);
        // Drops the five add commands, so that a test built on the sample sees what it causes
        // itself.
        Session.Clear();
        TakeDebugLines();
    }
    void Action(std::string_view name, std::string_view value)
    {
        // A string_view need not end in a null character, so both go through a std::string; the
        // temporaries live until the call returns.
        CobComponentAction(FTree.id, std::string(name).c_str(), std::string(value).c_str());
    }
    // Filled by Sample and null in tests that do not call it.
    Ref FTree, A, B, C, D, E;
};

TEST_F(Trees, CoordinatesFollowThePositionsFromTheTop)
{
    const Ref tree = Track(NewTree(Ref()));
    const Ref r = Root(tree), a = Node("A"), b = Node("B"), c = Node("C"), d = Node("D"), e = Node("E");
    // A hierarchy in no tree counts from its own top.
    Add(d, e);
    // D is the top here and adds no position of its own, so E is just child 0. Once D is the
    // root's second child, E reads 000000001,000000000.
    EXPECT_EQ(Coords(e), "000000000");
    Add(r, a);
    Add(r, d);
    Add(a, b);
    Add(a, c);
    // The root has no parent, yet it answers index 0, empty coordinates and that it is in the
    // tree.
    const struct {
        Ref node;
        std::int32_t index;
        const char* coords;
    } table[] = {{r, 0, ""},
                 {a, 0, "000000000"},
                 {b, 0, "000000000,000000000"},
                 {c, 1, "000000000,000000001"},
                 {d, 1, "000000001"},
                 {e, 0, "000000001,000000000"}};
    for (const auto& row : table) {
        EXPECT_EQ(Coords(row.node), row.coords);
        EXPECT_EQ(cobrt::invoke(row.node, "get-index").int32(), row.index);
        EXPECT_EQ(cobrt::invoke(row.node, "is-in-tree", tree).flag(), 1);
    }
    // E is a child of D, not of A; asking A for it answers 0 instead of failing.
    EXPECT_EQ(cobrt::invoke(a, "get-child-index", e).int32(), 0);
    // Position 1 is B, the first child. C moves from position 1 to 0, and B, now the top of its
    // own hierarchy, has empty coordinates.
    cobrt::invoke(a, "remove", std::int32_t{1});
    EXPECT_EQ(Coords(c), "000000000,000000000");
    EXPECT_EQ(Coords(b), "");
    EXPECT_EQ(cobrt::invoke(b, "is-in-tree", tree).flag(), 0);
}

TEST_F(Trees, DeepHierarchiesAreWalkedInLoops)
{
    const Ref tree = Track(NewTree(Ref()));
    // Deep enough that a walk calling itself once per level could exhaust the stack.
    constexpr int kDepth = 20000;
    // Built from the bottom up, so that each add is cheap; the one into the tree walks all.
    const Ref bottom = Node("n");
    Ref top = bottom;
    // Counts from 1 because the bottom node is already the first of the 20000.
    for (int i = 1; i < kDepth; ++i) {
        const Ref node = Node("n");
        Add(node, top);
        top = node;
    }
    Add(Root(tree), top);
    EXPECT_EQ(cobrt::invoke(bottom, "is-in-tree", tree).flag(), 1);
    const Ref array = cobrt::invoke(bottom, "get-coords-as-string").ref();
    // 20000 positions of nine digits and 19999 commas make 199999 characters. The size is asked of
    // the array because the text would not fit the buffer in Coords.
    EXPECT_EQ(cobrt::invoke(array, "size").int32(), kDepth * 10 - 1);
    cobrt::invoke(array, "finalize");
    std::string coords;
    // The lookup takes positions without leading zeros, so "0,0,0" and so on names the same node
    // as the padded form.
    for (int i = 0; i < kDepth; ++i)
        coords += i ? ",0" : "0";
    EXPECT_EQ(cobrt::invoke(tree, "get-node-from-coords", coords).ref(), bottom);
    // Just the topmost node is unlinked, yet the bottom must notice that it has left the tree.
    cobrt::invoke(Root(tree), "remove", std::int32_t{1});
    EXPECT_EQ(cobrt::invoke(bottom, "is-in-tree", tree).flag(), 0);
}

TEST_F(Trees, NodeCommandsOfTheWorkedExample)
{
    const Ref tree = Show(Window(), NewTree(Ref()));
    cobrt::invoke(tree, "start");
    const Ref a = Node("Fruit"), b = Node("Berries"), c = Node("Pears");
    Add(Root(tree), a);
    Add(a, b);
    Add(a, c);
    cobrt::invoke(c, "set-label", "Apples");
    cobrt::invoke(tree, "set-selected-node", c);
    cobrt::invoke(c, "set-checked", Flag{1});
    // Position 2 is C, which is at coordinate 1 and is the selected node. Its removal therefore
    // sends tr_usel before nr, while the coordinates still name it.
    cobrt::invoke(a, "remove", std::int32_t{2});
    cobrt::invoke(Root(tree), "set-label", "Trees");
    // The text behind the dash is the node's coordinates, empty for the root as in "nn- Trees".
    // The commands come in the order of the calls, each with the coordinates valid at that moment.
    EXPECT_EQ(Commands(tree), (Strings{"na-000000000 Fruit", "na-000000000,000000000 Berries",
                                       "na-000000000,000000001 Pears", "nn-000000000,000000001 Apples",
                                       "tr_sel-000000000,000000001  ", "tr_cval-000000000,000000001 1",
                                       "tr_usel-000000000,000000001  ", "nr-000000000,000000001  ", "nn- Trees"}));
    EXPECT_FALSE(cobrt::invoke(tree, "get-selected-node").ref());
    EXPECT_TRUE(DebugLines().empty()) << ::testing::PrintToString(DebugLines());
}

TEST_F(Trees, AnAddedNodeIsSentWithItsStateAndAloneAndChangesReportOnceInTheTree)
{
    const Ref tree = Show(Window(), NewTree(Ref()));
    cobrt::invoke(tree, "start");
    // Image 3 and flags of exactly 1 travel with the new node. Images 0 and -1 and flags of 0 or 2
    // are left out, so the last two rows send the bare add.
    const struct {
        std::int32_t image;
        Flag checked, visible;
        Strings sent;
    } table[] = {{3, 1, 1, {"na-000000000 n", "tr_in-000000000 3", "tr_cval-000000000 1", "tr_cvis-000000000 1"}},
                 {0, 2, 0, {"na-000000000 n"}},
                 {-1, 0, 2, {"na-000000000 n"}}};
    for (const auto& row : table) {
        const Ref n = Node("n", row.image);
        cobrt::invoke(n, "set-checked", row.checked);
        cobrt::invoke(n, "set-check-box-visible", row.visible);
        // Throws away the removal command of the previous row.
        Session.Clear();
        Add(Root(tree), n);
        EXPECT_EQ(Commands(tree), row.sent) << row.image;
        // Empties the tree again, so that the next row's node is at position 0 too.
        cobrt::invoke(Root(tree), "remove", std::int32_t{1});
    }

    // A subtree built first: its top only; later changes below report.
    const Ref top = Node("top"), below = Node("below");
    Add(top, below);
    Session.Clear();
    Add(Root(tree), top);
    cobrt::invoke(below, "set-label", "renamed");
    // The same label a second time sends nothing, and so does the repeated image index further
    // down; the expected list holds each change once.
    cobrt::invoke(below, "set-label", "renamed");
    cobrt::invoke(below, "set-check-box-visible", Flag{1});
    cobrt::invoke(below, "set-image-index", std::int32_t{-7});
    cobrt::invoke(below, "set-image-index", std::int32_t{-7});
    // The setter keeps -7 as given, unlike "create", which turns it into -1.
    EXPECT_EQ(cobrt::invoke(below, "get-image-index").int32(), -7);
    EXPECT_EQ(Commands(tree), (Strings{"na-000000000 top", "nn-000000000,000000000 renamed",
                                       "tr_cvis-000000000,000000000 1", "tr_in-000000000,000000000 -7"}));

    // Removed: nothing below reports, nothing is in the tree.
    Session.Clear();
    cobrt::invoke(Root(tree), "remove", std::int32_t{1});
    cobrt::invoke(top, "set-label", "x");
    cobrt::invoke(below, "set-checked", Flag{1});
    // The one removal command stands for the whole subtree. The label and check changes made
    // afterwards are missing because their nodes are no longer in a tree.
    EXPECT_EQ(Commands(tree), Strings{"nr-000000000  "});
    EXPECT_EQ(cobrt::invoke(top, "is-in-tree", tree).flag(), 0);
    EXPECT_EQ(cobrt::invoke(below, "is-in-tree", tree).flag(), 0);
}

TEST_F(Trees, ValuesLabelsAndRemovals)
{
    const Ref tree = Show(Window(), NewTree(Ref()));
    cobrt::invoke(tree, "start");
    // A negative image given at creation ends up as -1.
    EXPECT_EQ(cobrt::invoke(Node("x", -7), "get-image-index").int32(), -1);
    EXPECT_EQ(cobrt::invoke(Root(tree), "get-image-index").int32(), 0);
    // The root's no-label value is always overwritten and reported, an equal label never.
    cobrt::PicX<100> none = cobrt::PicX<100>::empty_text();
    cobrt::invoke(Root(tree), "set-label", none);
    cobrt::invoke(Root(tree), "set-label", none);
    cobrt::invoke(Root(tree), "set-label", "T");
    cobrt::invoke(Root(tree), "set-label", "T");
    EXPECT_EQ(Commands(tree), (Strings{"nn- ", "nn- ", "nn- T"}));

    for (const char* label : {"a", "b", "c"})
        Add(Root(tree), Node(label));
    Session.Clear();
    // Outside 1..n: fails in the collection before anything is sent.
    cobrt::invoke(Root(tree), "remove", std::int32_t{4});
    cobrt::invoke(Root(tree), "remove", std::int32_t{0});
    EXPECT_TRUE(Commands(tree).empty());
    EXPECT_EQ(cobrt::invoke(Root(tree), "get-num-children").int32(), 3);
    cobrt::invoke(Root(tree), "remove-all");
    // The three coordinates are equal because the first child goes each time and the others move
    // up: a, then b, then c is at position 0 when it is removed.
    EXPECT_EQ(Commands(tree), (Strings{"nr-000000000  ", "nr-000000000  ", "nr-000000000  "}));
    EXPECT_EQ(cobrt::invoke(Root(tree), "get-num-children").int32(), 0);
}

TEST_F(Trees, RefusedAddsChangeNothing)
{
    const Ref tree = Show(Window(), NewTree(Ref()));
    const Ref other = Track(NewTree(Ref()));
    cobrt::invoke(tree, "start");
    const Ref a = Node("a"), b = Node("b"), loose = Node("loose"), child = Node("child");
    Add(Root(tree), a);
    Add(a, b);
    Add(loose, child);
    // Starts the loop with no unread lines, since each row must yield exactly its own.
    TakeDebugLines();
    Session.Clear();
    // A node with a parent, or the root of another tree, is refused as being in a tree. Making a
    // node a child of itself or of its own descendant is refused as adding it to itself: LOOSE is
    // the parent of CHILD, and the tree's root is above B, so either add would close a cycle.
    const struct {
        Ref parent, node;
        const char* text;
    } table[] = {{Root(tree), b, "Cannot add a node that is in a tree already"},
                 // Its parent is in no tree.
                 {Root(tree), child, "Cannot add a node that is in a tree already"},
                 // A node with a parent is refused as such first.
                 {b, a, "Cannot add a node that is in a tree already"},
                 {loose, loose, "Cannot add a node to itself"},
                 {child, loose, "Cannot add a node to itself"},
                 {b, Root(tree), "Cannot add a node to itself"},
                 {b, Root(other), "Cannot add a node that is in a tree already"}};
    for (const auto& row : table) {
        Add(row.parent, row.node);
        EXPECT_EQ(TakeDebugLines(), Strings{row.text});
    }
    // A refusal must leave both sides alone: nothing is sent, the parent's child count stays and
    // the node gets no new parent.
    EXPECT_TRUE(Commands(tree).empty());
    EXPECT_EQ(Coords(b), "000000000,000000000");
    EXPECT_EQ(cobrt::invoke(b, "get-num-children").int32(), 0);
    EXPECT_EQ(cobrt::invoke(Root(other), "get-parent").ref(), Ref());
    EXPECT_EQ(cobrt::invoke(loose, "get-parent").ref(), Ref());
    EXPECT_EQ(cobrt::invoke(child, "get-num-children").int32(), 0);
}

TEST_F(Trees, CommandsBeforeStartAreSentWithADebugLineAndStartEmptiesTheTree)
{
    const Ref tree = Show(Window(), NewTree(Ref()));
    Add(Root(tree), Node("a"));
    Add(Root(tree), Node("b"));
    EXPECT_EQ(TakeDebugLines(), Strings(2, "need to implement for exception"));
    cobrt::invoke(tree, "start");
    // Start removes both nodes while the tree still counts as not started, so the two removal
    // commands leave a line each, just as the adds did.
    EXPECT_EQ(TakeDebugLines(), Strings(2, "need to implement for exception"));
    Add(Root(tree), Node("c"));
    cobrt::invoke(tree, "start");
    // The tree was started by the first call, so neither adding C nor the removal made by the
    // second start leaves a line.
    EXPECT_TRUE(TakeDebugLines().empty());
    EXPECT_EQ(Commands(tree), (Strings{"na-000000000 a", "na-000000001 b", "nr-000000000  ", "nr-000000000  ",
                                       "na-000000000 c", "nr-000000000  "}));
}

TEST_F(Trees, EveryResetSendsTheNodesAndTheSelectionOnceAsTheyAreNow)
{
    // Built before the window is on the client, never started.
    const Ref tree = NewTree(Ref());
    const Ref a = Node("Fruit"), b = Node("Berries"), c = Node("Pears", 3), d = Node("Nuts");
    cobrt::invoke(c, "set-checked", Flag{1});
    cobrt::invoke(c, "set-check-box-visible", Flag{1});
    Add(a, b);
    Add(a, c);
    Add(Root(tree), a);
    Add(Root(tree), d);
    cobrt::invoke(Root(tree), "set-label", "Trees");
    cobrt::invoke(tree, "set-selected-node", c);
    Show(Window(), tree);
    // Show cleared what the reset sent: a second reset sends it again.
    Build();
    // The rebuild goes from the top down, a parent before its children, with a node's image and
    // flags straight after its add. The selection comes last, when the node it names has been
    // sent.
    EXPECT_EQ(Commands(tree),
              (Strings{"nn- Trees", "na-000000000 Fruit", "na-000000000,000000000 Berries",
                       "na-000000000,000000001 Pears", "tr_in-000000000,000000001 3", "tr_cval-000000000,000000001 1",
                       "tr_cvis-000000000,000000001 1", "na-000000001 Nuts", "tr_sel-000000000,000000001  "}));

    // Live: one command each, as before.
    Session.Clear();
    Add(d, Node("Walnuts"));
    cobrt::invoke(c, "set-label", "Apples");
    cobrt::invoke(a, "remove", std::int32_t{1});
    // Pears is still at position 1 when it is renamed. Removing Berries then moves it to position
    // 0, which is where the next resets send it.
    EXPECT_EQ(Commands(tree), (Strings{"na-000000001,000000000 Walnuts", "nn-000000000,000000001 Apples",
                                       "nr-000000000,000000000  "}));

    // Resets in a loop: the tree as it is now, nothing more, no debug line.
    TakeDebugLines();
    // Several rounds show that a reset neither piles up commands nor changes the tree: the third
    // must send the same list as the first.
    for (int round = 0; round < 3; ++round) {
        Session.Clear();
        Build();
        EXPECT_EQ(Commands(tree), (Strings{"nn- Trees", "na-000000000 Fruit", "na-000000000,000000000 Apples",
                                           "tr_in-000000000,000000000 3", "tr_cval-000000000,000000000 1",
                                           "tr_cvis-000000000,000000000 1", "na-000000001 Nuts",
                                           "na-000000001,000000000 Walnuts", "tr_sel-000000000,000000000  "}))
            << round;
    }
    EXPECT_TRUE(TakeDebugLines().empty());

    // Changed while the client is away: the reset's rebuild carries the
    // nodes once; an expansion is no part of it and follows.
    WhileDetached([&] {
        Add(d, Node("Pecans"));
        cobrt::invoke(tree, "set-selected-node", d);
        cobrt::invoke(tree, "expand-node", d);
    });
    Session.Clear();
    Build();
    // Pecans appears once, inside the rebuild, and the new selection replaces the old one without
    // a tr_usel. The expansion stays a command of its own, so it comes after the nodes and the
    // selection.
    EXPECT_EQ(Commands(tree), (Strings{"nn- Trees", "na-000000000 Fruit", "na-000000000,000000000 Apples",
                                       "tr_in-000000000,000000000 3", "tr_cval-000000000,000000000 1",
                                       "tr_cvis-000000000,000000000 1", "na-000000001 Nuts",
                                       "na-000000001,000000000 Walnuts", "na-000000001,000000001 Pecans",
                                       "tr_sel-000000001  ", "tr_exp-000000001  "}));
}

TEST_F(Trees, ClientCoordinatesNameANodeOrNothing)
{
    Sample();
    // Empty text names the root, and "0,1" is the second child of the first child, C. Leading
    // zeros do not matter, so 300 zeros still mean position 0, A. Signs, spaces, letters, empty
    // parts, positions past the last child and a number of 20 digits, too large for 64 bits, name
    // nothing.
    const struct {
        std::string coords;
        Ref node;
    } table[] = {{"", Root(FTree)},
                 {"0,1", C},
                 {"000000000,000000001", C},
                 {"1,0", E},
                 {"2", Ref()},
                 {"0,2", Ref()},
                 {"0,1,0", Ref()},
                 {"-1", Ref()},
                 {"0,", Ref()},
                 {",0", Ref()},
                 {"0,,1", Ref()},
                 {"a", Ref()},
                 {"0x1", Ref()},
                 {" 1", Ref()},
                 {std::string(300, '0'), A},
                 {"99999999999999999999", Ref()}};
    for (const auto& row : table)
        EXPECT_EQ(cobrt::invoke(FTree, "get-node-from-coords", row.coords).ref(), row.node) << row.coords;
}

TEST_F(Trees, ClientActionsReachTheListenersInOrder)
{
    Sample();
    cobrt::invoke(FTree, "add-tree-selection-listener", Recorder("sel"), "heard");
    cobrt::invoke(FTree, "add-tree-will-expand-listener", Recorder("exp"), "heard");
    cobrt::invoke(FTree, "add-click-listener", Recorder("click"), "heard");
    // Gets the names the tree does not handle itself. Case matters: "Click" becomes a click event,
    // while "click" arrives here as a plain action.
    cobrt::invoke(FTree, "add-action-listener", Recorder("act"), "heard");
    cobrt::invoke(FTree, "add-attribute-change-listener", Recorder("attr"), "heard");
    // The rows run in order on one tree, so each builds on the selection left before it. Event
    // types read 0 selected, 1 unselected, 2 expanding, 3 collapsing. Selecting Nuts while Fruit
    // is selected gives type 1 for Fruit, with the tree still naming Fruit as selected, then type
    // 0 for Nuts. Selecting Nuts again, even with padded coordinates, gives a debug line and no
    // event.
    const struct {
        const char* name;
        const char* value;
        Strings heard;
        Strings debug;
    } table[] = {
        {"tr_sel", "0", {"sel:0 Fruit selected Fruit"}, {}},
        {"tr_sel", "1", {"sel:1 Fruit selected Fruit", "sel:0 Nuts selected Nuts"}, {}},
        {"tr_sel", "000000001", {}, {" m-selected-node == tree-node"}},
        {"tr_usel", "0", {}, {"Client unselected a tree node that was not selected"}},
        {"tr_usel", "1", {"sel:1 Nuts selected Nuts"}, {}},
        {"tr_usel", "1", {}, {"Client unselected a tree node that was not selected"}},
        {"tr_wexp", "0", {"exp:2 Fruit selected null"}, {}},
        {"tr_wexp", "0", {"exp:2 Fruit selected null"}, {}},
        {"tr_wcol", "1", {"exp:3 Nuts selected null"}, {}},
        {"Click", "0,1", {"click:click Pears double 0"}, {}},
        {"DoubleClick", "1,0", {"click:click Walnuts double 1"}, {}},
        {"tr_sel", "5", {}, {"Client selected an invalid tree node"}},
        {"tr_usel", "x", {}, {"Client selected an invalid tree node"}},
        {"tr_wexp", "0,9", {}, {"Client expanded an invalid tree node"}},
        {"tr_wcol", "-0", {}, {"Client expanded an invalid tree node"}},
        {"Click", "7", {}, {"Client expanded an invalid tree node"}},
        {"DoubleClick", "", {"click:click  double 1"}, {}},
        {"tr_exp", "0", {"act:action tr_exp 0 from ombrels-tree"}, {}},
        {"click", "0", {"act:action click 0 from ombrels-tree"}, {}},
    };
    for (const auto& row : table) {
        windows_test::ClearHeard();
        Action(row.name, row.value);
        EXPECT_EQ(windows_test::Heard(), row.heard) << row.name << " " << row.value;
        EXPECT_EQ(TakeDebugLines(), row.debug) << row.name << " " << row.value;
        // No listener keeps an event.
        EXPECT_FALSE(cobrt::alive(LastHeardEvent));
    }
    // Two expand actions and no collapse left A expanded; D was just collapsed.
    EXPECT_EQ(cobrt::invoke(FTree, "is-expanded", A).flag(), 1);
    EXPECT_EQ(cobrt::invoke(FTree, "is-expanded", D).flag(), 0);
    windows_test::ClearHeard();
    // An attribute change from the client reaches neither the attribute listener nor the others.
    CobComponentAttributeChanged(FTree.id, "x", "y");
    EXPECT_TRUE(windows_test::Heard().empty());
    // The client's own selections and expansions are not sent back to it as commands.
    EXPECT_TRUE(Commands(FTree).empty());
}

TEST_F(Trees, TheApplicationSelectsExpandsAndStylesTheTree)
{
    Sample();
    cobrt::invoke(FTree, "add-tree-selection-listener", Recorder("sel"), "heard");
    cobrt::invoke(FTree, "add-tree-will-expand-listener", Recorder("exp"), "heard");
    const Ref loose = Node("loose");
    // Gathers one call's effects in a fixed order, commands, then events, then debug lines. The
    // order within the result says nothing about which happened first.
    const auto run = [&](const char* method, Ref node) {
        windows_test::ClearHeard();
        Session.Clear();
        // This method takes no argument, so the node handed to run is ignored for it.
        if (std::string_view(method) == "clear-selected-node")
            cobrt::invoke(FTree, method);
        else
            cobrt::invoke(FTree, method, node);
        Strings all = Commands(FTree);
        for (const std::string& h : windows_test::Heard())
            all.push_back(h);
        for (const std::string& d : TakeDebugLines())
            all.push_back("debug " + d);
        return all;
    };
    // A selection made by the application sends a command but, unlike one from the client, no
    // event to the selection listener.
    EXPECT_EQ(run("set-selected-node", C), Strings{"tr_sel-000000000,000000001  "});
    EXPECT_EQ(run("set-selected-node", C), Strings{"debug need to implement"});
    EXPECT_EQ(run("set-selected-node", Ref()), Strings{"debug Cannot select a node that is not in the tree"});
    EXPECT_EQ(run("set-selected-node", loose), Strings{"debug Cannot select a node that is not in the tree"});
    EXPECT_EQ(cobrt::invoke(FTree, "is-selected", C).flag(), 1);
    EXPECT_EQ(cobrt::invoke(FTree, "is-selected", Ref()).flag(), 0);
    EXPECT_EQ(run("clear-selected-node", Ref()), Strings{"tr_usel-000000000,000000001  "});
    EXPECT_EQ(run("clear-selected-node", Ref()), Strings{"debug need to implement"});
    EXPECT_EQ(run("expand-node", A), (Strings{"tr_exp-000000000  ", "exp:2 Fruit selected null"}));
    // B has no children, yet it can be expanded and is remembered as such.
    EXPECT_EQ(run("expand-node", B), (Strings{"tr_exp-000000000,000000000  ", "exp:2 Berries selected null"}));
    EXPECT_EQ(cobrt::invoke(FTree, "is-expanded", A).flag(), 1);
    // Collapsing tells the listener but sends the client no command, whereas expanding does both.
    EXPECT_EQ(run("collapse-node", A), Strings{"exp:3 Fruit selected null"});
    EXPECT_EQ(cobrt::invoke(FTree, "is-expanded", A).flag(), 0);
    EXPECT_EQ(cobrt::invoke(FTree, "is-expanded", Ref()).flag(), 0);
    // Null and a node outside the tree have different messages here; for a selection they share
    // one.
    EXPECT_EQ(run("expand-node", Ref()), Strings{"debug Invalid node to expand"});
    EXPECT_EQ(run("expand-node", loose), Strings{"debug Cannot expand a node that is not in the tree"});
    EXPECT_EQ(run("collapse-node", Ref()), Strings{"debug Invalid node to collapse"});
    EXPECT_EQ(run("collapse-node", loose), Strings{"debug Cannot collapse a node that is not in the tree"});

    // Removing an expanded node drops its own record; the selection below it goes first.
    run("expand-node", A);
    run("set-selected-node", B);
    // Drops the selection command of B, so that the list below holds the removal alone.
    Session.Clear();
    cobrt::invoke(Root(FTree), "remove", std::int32_t{1});
    EXPECT_EQ(Commands(FTree), (Strings{"tr_usel-000000000,000000000  ", "nr-000000000  "}));
    EXPECT_FALSE(cobrt::invoke(FTree, "get-selected-node").ref());
    EXPECT_EQ(cobrt::invoke(FTree, "is-expanded", A).flag(), 0);
    // B was expanded earlier and left the tree as a child of A. Just the record of the removed
    // node itself is dropped, so B still answers 1.
    EXPECT_EQ(cobrt::invoke(FTree, "is-expanded", B).flag(), 1);

    cobrt::invoke(FTree, "set-selection-bg-color", cobrt::invoke(Cls("ombrels-color"), "create", 1, 2, 3).ref());
    cobrt::invoke(FTree, "set-selection-fg-color", cobrt::invoke(Cls("ombrels-color"), "create", 255, 0, 0).ref());
    cobrt::invoke(FTree, "set-scrollbar-display-mode", std::int32_t{-2});
    // The colours are kept as component attributes in decimal text, red, green and blue joined by
    // commas. The empty default would show up if one had not been stored.
    EXPECT_EQ(ComponentOf(FTree)->GetAttribute("tsbrgb", ""), "1,2,3");
    EXPECT_EQ(ComponentOf(FTree)->GetAttribute("tsfrgb", ""), "255,0,0");
    EXPECT_EQ(ComponentOf(FTree)->GetAttribute("sdm", ""), "-2");
    EXPECT_EQ(ComponentOf(FTree)->GetType(), "TR");
    EXPECT_EQ(ComponentOf(FTree)->GetArg(), "0.");
}

} // namespace
