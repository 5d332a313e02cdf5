// "ombrels-main-panel": a window's root panel, tagged "MainPanel" and in its
// window from the start. It carries the window's tab order.
#pragma once

#include "cobol/windows/OmbrelsPanel.h"

class COBRT_API OmbrelsMainPanel : public OmbrelsPanel {
public:
    using Super = OmbrelsPanel;
    static constexpr std::string_view cobol_name = "ombrels-main-panel";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref window);
    void initialize(cobrt::Ref window);
    // (components[, qualifier]): "tbor" set to the components' tags.
    cobrt::Value set_tab_order(cobrt::ArgSpan args);
    // Tags joined by commas, cut after the last whole tag within 99 characters.
    void tab_order_array_to_string(cobrt::Ref components, cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsMainPanel>& c);
};
