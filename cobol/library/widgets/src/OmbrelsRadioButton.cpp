// "ombrels-radio-button": a label in a group, selected through the group's value.
#include "cobol/widgets/OmbrelsRadioButton.h"

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Ties a button to its group by label: initialize sends the group's tag with the label and then
// joins the group. The button keeps no selected state; it asks the group for its value and
// compares.
const cobrt::Registrar<OmbrelsRadioButton> gClass;

} // namespace

Ref OmbrelsRadioButton::create(Ref cls, Ref placement, std::string_view label, Ref group, Ref window)
{
    return create_instance(cls, placement, label, group, window);
}

void OmbrelsRadioButton::initialize(Ref placement, std::string_view label, Ref group, Ref window)
{
    cobrt::PicX<100> tag;
    cobrt::invoke(group, "get-tag", tag);
    // FLabel must be filled before the base call, which sends it (tag G and label Red give
    // "G,Red"), and before add-member, in which the group asks for it.
    OmbStoreText(FLabel, label);
    Super::initialize("O", placement, std::string(tag.z()) + "," + std::string(FLabel.z()), window);
    FGroup = group;
    cobrt::invoke(group, "add-member", self());
}

Flag OmbrelsRadioButton::is_selected()
{
    // An empty label would otherwise match a group whose value is empty.
    if (FLabel.is_empty())
        return 0;
    cobrt::PicX<100> value;
    cobrt::invoke(FGroup, "get-value", value);
    return value.z() == FLabel.z() ? 1 : 0;
}

void OmbrelsRadioButton::radio_select() { cobrt::invoke(FGroup, "set-value", FLabel); }

void OmbrelsRadioButton::define(cobrt::ClassDef<OmbrelsRadioButton>& c)
{
    using C = OmbrelsRadioButton;
    c.factory("create", &C::create)
        .method("is-selected", &C::is_selected)
        .method("initialize", &C::initialize)
        .method("get-label", &C::get_label)
        .method("get-group", &C::get_group)
        .method("radio-select", &C::radio_select);
}
