// "ombrels-tool-bar-label-button": a label button with the tool bar's look: a
// light gray outline while up, raised under the pointer, sunken when
// pressed, its text moved 1 across and 1 down when pressed, ipad 6 by 4.
#pragma once

#include "cobol/widgets/OmbrelsLabelButton.h"

class COBRT_API OmbrelsToolBarLabelButton : public OmbrelsLabelButton {
public:
    using Super = OmbrelsLabelButton;
    static constexpr std::string_view cobol_name = "ombrels-tool-bar-label-button";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    void initialize(cobrt::Ref placement, cobrt::Ref window);

    static void define(cobrt::ClassDef<OmbrelsToolBarLabelButton>& c);
};
