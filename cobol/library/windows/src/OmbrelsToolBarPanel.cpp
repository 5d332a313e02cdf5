// "ombrels-tool-bar-panel": sections, separators and tools on one placement.
#include "cobol/windows/OmbrelsToolBarPanel.h"

#include <cobol/BaseFunctions.h>

using cobrt::Ref;

namespace {

OmbClassRef gPanel("ombrels-panel");
OmbClassRef gInsets("ombrels-insets");
OmbClassRef gColor("ombrels-color");
OmbClassRef gBorders("ombrels-borders");

const cobrt::Registrar<OmbrelsToolBarPanel> gClass;

// Each side has a bit of its own, though the code here sets one side per call.
enum Side : std::int32_t { top = 1, left = 2, bottom = 4, right = 8 };

void Weights(Ref component, std::int32_t x, std::int32_t y)
{
    cobrt::invoke(component, "set-weight-y", y);
    cobrt::invoke(component, "set-weight-x", x);
}

} // namespace

// Makes the object bare and then calls "initialize" by name, so cls may be a derived class with
// its own version.
Ref OmbrelsToolBarPanel::create(Ref cls, Ref placement, Ref window)
{
    const Ref bar = cobrt::invoke(cls, "new").ref();
    BaseDebugMsg("inside create method");
    cobrt::invoke(bar, "initialize", placement, window);
    return bar;
}

void OmbrelsToolBarPanel::initialize(Ref placement, Ref window)
{
    BaseDebugMsg("inside initilaize method 11111");
    // The 0 means that no parent tag is stored here; the bar gets its parent when it is added to a
    // panel.
    OmbrelsPanel::initialize_typed_panel("G", 0, placement, Ref(), window);
    BaseDebugMsg("inside initilaize method 22222");
    OmbrelsComponent::set_weight_y(0);
    OmbrelsComponent::set_weight_x(100);
    cobrt::invoke(self(), "set-anchor", "NW");
    cobrt::invoke(self(), "set-fill", "H");
    BaseDebugMsg("inside initilaize method 3333");
    const Ref gray = cobrt::invoke(gColor.get(), "get-gray").ref();
    const Ref white = cobrt::invoke(gColor.get(), "get-white").ref();
    // Gray is the colour given for the border as a whole; the loop below then sets each side by
    // itself.
    FBorders = cobrt::invoke(gBorders.get(), "create", std::int32_t{1}, gray).ref();
    // White on top and left with gray on right and bottom makes the bar look raised.
    const struct {
        std::int32_t side;
        Ref colour;
    } sides[] = {{top, white}, {left, white}, {right, gray}, {bottom, gray}};
    for (const auto& s : sides)
        cobrt::invoke(FBorders, "set-border-sides", s.side, std::int32_t{1}, s.colour);
    cobrt::invoke(self(), "set-borders", FBorders);
    BaseDebugMsg("inside initialize method 44");
    FWindow = window;
    // The caller's own placement object is kept, not a new one, so the moves made by new_section
    // and add_tool show in the caller's placement too.
    FPlacement = placement;
}

// Uses the cell where the shared placement stands now, so any move has to be made before the call.
Ref OmbrelsToolBarPanel::NewPanel()
{
    return cobrt::invoke(gPanel.get(), "create2", FPlacement, FWindow).ref();
}

// The order is top, left, bottom, right, so only the left margin varies: 2 gives 1,2,1,1.
// FSectionInsets holds just the latest insets made.
void OmbrelsToolBarPanel::SetSectionInsets(Ref panel, std::int32_t left_inset)
{
    FSectionInsets = cobrt::invoke(gInsets.get(), "create", std::int32_t{1}, left_inset, std::int32_t{1},
                                   std::int32_t{1})
                         .ref();
    cobrt::invoke(panel, "set-insets", FSectionInsets);
}

// Adds a separator and then an empty section, each one cell further right. With the placement at
// left 3, the separator takes 4 and the section 5, where the placement stays. The placement is
// returned so the caller can go on from there.
Ref OmbrelsToolBarPanel::new_section()
{
    if (!cobrt::alive(FPlacement))
        return FPlacement;
    // The earlier section gives up its horizontal weight, so only the newest one takes the spare
    // width.
    if (cobrt::alive(FSection))
        cobrt::invoke(FSection, "set-weight-x", std::int32_t{0});
    cobrt::invoke(FPlacement, "next-cell-right");

    const Ref separator = NewPanel();
    cobrt::invoke(separator, "set-fill", "V");
    // Horizontal weight 0 keeps the separator narrow, while 100 vertically lets it use the height
    // of the bar.
    Weights(separator, 0, 100);
    cobrt::invoke(separator, "set-anchor", "W");
    SetSectionInsets(separator, 1);
    // The first colour for the border and the right edge, the second for the left.
    const Ref white = cobrt::invoke(gColor.get(), "get-white").ref();
    const Ref gray = cobrt::invoke(gColor.get(), "get-gray").ref();
    const Ref border = cobrt::invoke(gBorders.get(), "create", std::int32_t{1}, white).ref();
    // The sides are coloured the other way round from the bar's own outline, which has white on
    // the left and gray on the right, so the line looks sunken.
    cobrt::invoke(border, "set-border-sides", std::int32_t{left}, std::int32_t{1}, gray);
    cobrt::invoke(border, "set-border-sides", std::int32_t{right}, std::int32_t{1}, white);
    cobrt::invoke(separator, "set-borders", border);
    cobrt::invoke(self(), "add-component", separator);

    cobrt::invoke(FPlacement, "next-cell-right");
    // From here on add_tool puts its tools into this section.
    FSection = NewPanel();
    cobrt::invoke(FSection, "set-fill", "B");
    Weights(FSection, 100, 100);
    cobrt::invoke(FSection, "set-anchor", "W");
    SetSectionInsets(FSection, 1);
    cobrt::invoke(self(), "add-component", FSection);
    return FPlacement;
}

// Puts the tool into the current section and moves the placement one cell right. A null or
// finalised tool changes nothing and the placement comes back as it was.
Ref OmbrelsToolBarPanel::add_tool(Ref tool)
{
    if (!cobrt::alive(tool) || !cobrt::alive(FPlacement))
        return FPlacement;
    // The first tool makes the first section when new_section was not called before. It sits in
    // the current cell with no separator before it, and its left margin is 2 instead of 1.
    if (!FSection) {
        FSection = NewPanel();
        cobrt::invoke(FSection, "set-anchor", "W");
        cobrt::invoke(FSection, "set-weight-x", std::int32_t{100});
        cobrt::invoke(FSection, "set-weight-y", std::int32_t{100});
        cobrt::invoke(FSection, "set-fill", "B");
        SetSectionInsets(FSection, 2);
        cobrt::invoke(self(), "add-component", FSection);
    }
    // Only the newest tool keeps a horizontal weight, which leaves the spare width after the
    // earlier ones. FLastTool is not reset by new_section, so the first tool of a new section also
    // takes the weight from the last tool of the section before.
    if (cobrt::alive(FLastTool))
        cobrt::invoke(FLastTool, "set-weight-x", std::int32_t{0});
    FLastTool = tool;
    Weights(tool, 100, 0);
    cobrt::invoke(tool, "set-anchor", "W");
    cobrt::invoke(tool, "set-fill", "N");
    cobrt::invoke(FSection, "add-component", tool);
    // Moved after the tool is added, so the returned placement already names the cell for the next
    // one.
    cobrt::invoke(FPlacement, "next-cell-right");
    return FPlacement;
}

void OmbrelsToolBarPanel::define(cobrt::ClassDef<OmbrelsToolBarPanel>& c)
{
    c.factory("create", &OmbrelsToolBarPanel::create)
        .method("initialize", &OmbrelsToolBarPanel::initialize)
        .method("new-section", &OmbrelsToolBarPanel::new_section)
        .method("add-tool", &OmbrelsToolBarPanel::add_tool);
}
