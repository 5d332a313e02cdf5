// "ombrels-check-box": a check box with a label; its state is its value, "1"
// checked and "0" not. The client reports a change as a new value.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsCheckBox : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-check-box";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::string_view label, cobrt::Ref window);
    // An empty value (never set) and "0" read unchecked, any other value checked.
    cobrt::Flag is_checked();
    void set_checked(cobrt::Flag checked);
    // Type "C" with the label as creation text; no value.
    void initialize(cobrt::Ref placement, std::string_view label, cobrt::Ref window);

    static void define(cobrt::ClassDef<OmbrelsCheckBox>& c);
};
