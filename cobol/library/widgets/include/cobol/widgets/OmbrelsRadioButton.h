// "ombrels-radio-button": one option of a group, client type "O", creation
// text "<group tag>,<label>". It keeps no selection of its own: it is selected
// while the group's value is its label. A button with an empty label is never
// selected and never found by label.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsRadioButton : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-radio-button";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::string_view label, cobrt::Ref group,
                             cobrt::Ref window);
    cobrt::Flag is_selected();
    // Registers the component, then joins the group.
    void initialize(cobrt::Ref placement, std::string_view label, cobrt::Ref group, cobrt::Ref window);
    // All 100 bytes: the label, a NUL, blanks.
    void get_label(cobrt::Field out) { OmbMoveText(FLabel, out); }
    cobrt::Ref get_group() const { return FGroup; }
    void radio_select();

    static void define(cobrt::ClassDef<OmbrelsRadioButton>& c);

private:
    cobrt::PicX<100> FLabel = cobrt::PicX<100>::empty_text();
    cobrt::Ref FGroup;
};
