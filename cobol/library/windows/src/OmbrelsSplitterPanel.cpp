// "ombrels-splitter-panel": two panes, orientation and ratio.
#include "cobol/windows/OmbrelsSplitterPanel.h"

#include "WindowArgs.h"

using cobrt::Ref;
using cobrt::Value;

namespace {

OmbClassRef gPanel("ombrels-panel");
OmbClassRef gPlacement("ombrels-layout-placement");

const cobrt::Registrar<OmbrelsSplitterPanel> gClass;

} // namespace

Ref OmbrelsSplitterPanel::create(Ref cls, Ref placement, Ref window)
{
    return create_instance(cls, placement, window);
}

void OmbrelsSplitterPanel::initialize(Ref placement, Ref window)
{
    // The parent flag is 1 with a null parent, so the splitter takes the main panel of the window
    // as its parent.
    initialize_typed_panel("SpP", 1, placement, Ref(), window);
    // One placement serves both panes. It starts at left 0, top 0 with an extent of 1 by 1.
    const Ref cell = cobrt::invoke(gPlacement.get(), "create", 0, 0, 1, 1).ref();
    FPanelA = cobrt::invoke(gPanel.get(), "create2", cell, window).ref();
    // The public "add-component" of this class raises an assertion, so the panes have to go in
    // through this separate method. Adding also makes the splitter their parent in place of the
    // main panel that create2 chose.
    cobrt::invoke(self(), "super-add-component", FPanelA);
    // Has to stay between the two creations: it moves the cell from top 0 to top 1, which gives
    // the second pane its own cell.
    cobrt::invoke(cell, "next-cell-down");
    FPanelB = cobrt::invoke(gPanel.get(), "create2", cell, window).ref();
    cobrt::invoke(self(), "super-add-component", FPanelB);
    // The cell was made here for the two panes alone, so it is ended here, once both have been
    // created and added.
    cobrt::invoke(cell, "finalize");
}

// Calls the OmbrelsPanel version directly, past the override below. A null or finalised component
// is ignored.
void OmbrelsSplitterPanel::super_add_component(Ref component)
{
    if (cobrt::alive(component))
        OmbrelsPanel::add_component(component);
}

// Takes any arguments, so every attempt to add directly to the splitter ends in the assertion.
// Callers add to the panels from get-panel-a and get-panel-b instead.
Value OmbrelsSplitterPanel::add_component(cobrt::ArgSpan)
{
    cobrt::invoke(self(), "raise-assert", "Add components to panel a or b only");
    return {};
}

Value OmbrelsSplitterPanel::set_orientation(cobrt::ArgSpan args)
{
    std::string_view orientation, qualifier;
    if (args.empty() || args.size() > 2 || !omb_windows::ArgText(args[0], orientation) ||
        (args.size() == 2 && !omb_windows::ArgText(args[1], qualifier))) {
        omb_windows::WrongArguments(self(), "set-orientation");
        return {};
    }
    // The qualifier is sent even when the caller gave none, and is then empty; set_ratio below
    // leaves it out instead.
    cobrt::invoke(self(), "set-attribute", "orient", orientation, qualifier);
    return {};
}

Value OmbrelsSplitterPanel::set_ratio(cobrt::ArgSpan args)
{
    // As in the other setters, an empty argument stands in for a missing one, so nothing is read
    // before the count is checked.
    const cobrt::detail::ScalarParam<double> ratio(args.empty() ? cobrt::Arg{} : args[0]);
    std::string_view qualifier;
    if (args.empty() || args.size() > 2 || !ratio.ok ||
        (args.size() == 2 && !omb_windows::ArgText(args[1], qualifier))) {
        omb_windows::WrongArguments(self(), "set-ratio");
        return {};
    }
    if (args.size() == 2)
        cobrt::invoke(self(), "set-double-attribute", "ratio", ratio.v, qualifier);
    else
        cobrt::invoke(self(), "set-double-attribute", "ratio", ratio.v);
    return {};
}

void OmbrelsSplitterPanel::get_ratio(double& ratio)
{
    // The result comes back through the reference, in the caller's own variable.
    cobrt::invoke(self(), "get-double-attribute", "ratio", 1.0, cobrt::by_ref(ratio));
}

// Turns a change of "ratio" into an action event of the same name, so listeners hear of a moved
// split. Other keys pass without an event, and the result is 0 in each case.
cobrt::Flag OmbrelsSplitterPanel::attribute_changed_hook(std::string_view key, std::string_view)
{
    if (key == "ratio")
        cobrt::invoke(self(), "fire-action-event", "ratio", "");
    return 0;
}

void OmbrelsSplitterPanel::define(cobrt::ClassDef<OmbrelsSplitterPanel>& c)
{
    using S = OmbrelsSplitterPanel;
    c.factory("create", &S::create)
        .method("initialize", &S::initialize)
        .method("get-panel-a", &S::get_panel_a)
        .method("get-panel-b", &S::get_panel_b)
        .method("super-add-component", &S::super_add_component)
        .method("add-component", &S::add_component)
        .method("set-orientation", &S::set_orientation)
        .method("set-ratio", &S::set_ratio)
        .method("get-ratio", &S::get_ratio)
        .method("attribute-changed-hook", &S::attribute_changed_hook);
}
