// "ombrels-radio-button-group": client type "P" at 0,0,0,0. Its value is the
// label of the selected member; it keeps its members in joining order as
// key/value entries (label, button). Labels compare up to their NUL, so one
// read back from the host side matches; an empty label matches no member.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsRadioButtonGroup : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-radio-button-group";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref window);
    // Whether a member holds the label (the last such member decides).
    cobrt::Flag is_valid_value(std::string_view label);
    void initialize(cobrt::Ref window);
    // The later of two members with one label; null when none has it.
    cobrt::Ref get_member_by_label(std::string_view label);
    // Any text: one that no member has selects none.
    void set_value(std::string_view value) { Super::set_value(value); }
    void add_member(cobrt::Ref button);

    static void define(cobrt::ClassDef<OmbrelsRadioButtonGroup>& c);

private:
    // Calls found(entry's button) for each member entry whose label is the label.
    template <class F>
    void ForEachMember(std::string_view label, F&& found);

    cobrt::Ref FMembers;
};
