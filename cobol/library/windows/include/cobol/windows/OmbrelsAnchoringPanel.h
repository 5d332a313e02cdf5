// "ombrels-anchoring-panel": a panel of client type "Ap" that starts with an
// initial width and height ("iw", "ih"). Made without a parent: it is added
// to its container like any component.
#pragma once

#include "cobol/windows/OmbrelsPanel.h"

class COBRT_API OmbrelsAnchoringPanel : public OmbrelsPanel {
public:
    using Super = OmbrelsPanel;
    static constexpr std::string_view cobol_name = "ombrels-anchoring-panel";

    // Anything but an "ombrels-window" as the window is taken as no window.
    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window, std::int32_t width,
                             std::int32_t height);
    // "iw", then "ih", sent unchanged.
    void set_initial_size(std::int32_t width, std::int32_t height);

    static void define(cobrt::ClassDef<OmbrelsAnchoringPanel>& c);
};
