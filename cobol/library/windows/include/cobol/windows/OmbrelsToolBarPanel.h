// "ombrels-tool-bar-panel": a panel that lays tools out left to right in one
// row, grouped in sections (panels of their own), a separator panel before
// each section that new-section makes. It shares one layout placement with
// the application: each tool is created with the placement the tool bar
// hands back, which moves one column right per tool and two per new section.
// Only the newest tool and the newest section carry weight-x 100.
#pragma once

#include "cobol/windows/OmbrelsPanel.h"

class COBRT_API OmbrelsToolBarPanel : public OmbrelsPanel {
public:
    using Super = OmbrelsPanel;
    static constexpr std::string_view cobol_name = "ombrels-tool-bar-panel";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    // No parent at creation; its constraints and its raised border (white
    // top and left, gray bottom and right).
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    // A separator (white border, gray left edge), then a new current section.
    cobrt::Ref new_section();
    // The tool at the end of the current section, made first when there is
    // none. A null or finalized tool is left alone.
    cobrt::Ref add_tool(cobrt::Ref tool);

    static void define(cobrt::ClassDef<OmbrelsToolBarPanel>& c);

private:
    // A panel at the placement in the stored window.
    cobrt::Ref NewPanel();
    // Insets made for a section or separator, kept, and set on it.
    void SetSectionInsets(cobrt::Ref panel, std::int32_t left);

    cobrt::Ref FWindow;
    cobrt::Ref FSection;
    cobrt::Ref FLastTool;
    cobrt::Ref FPlacement;
    cobrt::Ref FSectionInsets;
    cobrt::Ref FBorders;
};
