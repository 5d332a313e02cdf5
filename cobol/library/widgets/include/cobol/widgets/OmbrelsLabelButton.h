// "ombrels-label-button": a button that looks like a label (type "I", drawn
// from its value), with borders for the up, pointer-over and pressed states,
// a text displacement while pressed and an image set. Clicks go to the click
// listeners, then as the action command (the label while none is set) to the
// action listeners. The label's own settings stay.
#pragma once

#include "cobol/widgets/ButtonClicks.h"
#include "cobol/widgets/OmbrelsTextLabel.h"

class COBRT_API OmbrelsLabelButton : public OmbrelsTextLabel {
public:
    using Super = OmbrelsTextLabel;
    static constexpr std::string_view cobol_name = "ombrels-label-button";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    // Empty value, "drawValue" on, then the click support.
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    void get_label(cobrt::Field out);
    void set_label(std::string_view label);
    std::int32_t get_horizontal_displacement();
    void set_horizontal_displacement(std::int32_t offset);
    std::int32_t get_vertical_displacement();
    void set_vertical_displacement(std::int32_t offset);
    void set_text_displacement(std::int32_t horizontal, std::int32_t vertical);
    // The borders last set (their spec went out then); null before. A null
    // borders object sends nothing.
    cobrt::Ref get_up_borders() const { return FUpBorders; }
    void set_up_borders(cobrt::Ref borders);
    cobrt::Ref get_over_borders() const { return FOverBorders; }
    void set_over_borders(cobrt::Ref borders);
    cobrt::Ref get_down_borders() const { return FDownBorders; }
    void set_down_borders(cobrt::Ref borders);
    void get_image_set_name(cobrt::Field out);
    void set_image_set_name(std::string_view name);
    void get_action_command(cobrt::Field out);
    void set_action_command(std::string_view command);
    void action(std::string_view action, std::string_view args);
    cobrt::Ref add_click_listener(cobrt::Ref listener, std::string_view method);
    void remove_click_listener(cobrt::Ref callback);

    static void define(cobrt::ClassDef<OmbrelsLabelButton>& c);

private:
    void SetBorders(cobrt::Ref& kept, std::string_view key, cobrt::Ref borders);

    TOmbButtonClicks FClicks;
    cobrt::Ref FUpBorders;
    cobrt::Ref FOverBorders;
    cobrt::Ref FDownBorders;
};
