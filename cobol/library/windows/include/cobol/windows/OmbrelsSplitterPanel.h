// "ombrels-splitter-panel": a container of client type "SpP" shown as two
// panes with a divider. It makes its panes (plain panels at 0,0 and 0,1 of
// its grid) itself and refuses other children; the application fills the
// panes. "orient" and "ratio" are its client attributes, and a ratio the
// client reports is passed on as the action "ratio" before the attribute
// change.
#pragma once

#include "cobol/windows/OmbrelsPanel.h"

class COBRT_API OmbrelsSplitterPanel : public OmbrelsPanel {
public:
    using Super = OmbrelsPanel;
    static constexpr std::string_view cobol_name = "ombrels-splitter-panel";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    cobrt::Ref get_panel_a() const { return FPanelA; }
    cobrt::Ref get_panel_b() const { return FPanelB; }
    // The panel's own add-component: a child beside the panes.
    void super_add_component(cobrt::Ref component);
    // Refused with the assertion "Add components to panel a or b only".
    cobrt::Value add_component(cobrt::ArgSpan args);
    // (orientation[, qualifier]) and (ratio[, qualifier]).
    cobrt::Value set_orientation(cobrt::ArgSpan args);
    cobrt::Value set_ratio(cobrt::ArgSpan args);
    // 1 while the ratio was never set or is no number.
    void get_ratio(double& ratio);
    cobrt::Flag attribute_changed_hook(std::string_view key, std::string_view value);

    static void define(cobrt::ClassDef<OmbrelsSplitterPanel>& c);

private:
    cobrt::Ref FPanelA;
    cobrt::Ref FPanelB;
};
