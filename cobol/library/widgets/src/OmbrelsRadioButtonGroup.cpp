// "ombrels-radio-button-group": members by label, the selection as the value.
#include "cobol/widgets/OmbrelsRadioButtonGroup.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Keeps the buttons of a group as entries in an ordered collection, with the label as key and the
// button as value. Buttons add themselves through add_member while they are initialized, and both
// lookups by label run through ForEachMember.
OmbClassRef gCollection("ordrdcll");
OmbClassRef gEntry("omb-hash-map");
OmbClassRef gPlacement("ombrels-layout-placement");

const cobrt::Registrar<OmbrelsRadioButtonGroup> gClass;

} // namespace

Ref OmbrelsRadioButtonGroup::create(Ref cls, Ref window) { return create_instance(cls, window); }

void OmbrelsRadioButtonGroup::initialize(Ref window)
{
    const Ref placement = cobrt::invoke(gPlacement.get(), "create0").ref();
    Super::initialize("P", placement, "", window);
    // The component read the cell once.
    cobrt::invoke(placement, "finalize");
    // Must exist before the first button is created for this group, because the button calls
    // add-member at once.
    FMembers = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
}

// Calls found for every entry whose key equals the label, in the order of the collection and
// without a stop at the first match. Positions run from 1 to size. An empty label matches nothing.
template <class F>
void OmbrelsRadioButtonGroup::ForEachMember(std::string_view label, F&& found)
{
    if (label.empty())
        return;
    const std::int32_t count = cobrt::invoke(FMembers, "size").int32();
    for (std::int32_t i = 1; i <= count; ++i) {
        const Ref entry = cobrt::invoke(FMembers, "at", i).ref();
        cobrt::PicX<100> key;
        cobrt::invoke(entry, "get-key", key);
        if (key.z() == label)
            found(cobrt::invoke(entry, "get-value").ref());
    }
}

Flag OmbrelsRadioButtonGroup::is_valid_value(std::string_view label)
{
    Flag valid = 0;
    // Where two buttons share a label, the last entry decides, here and in get_member_by_label.
    ForEachMember(label, [&](Ref button) { valid = button ? 1 : 0; });
    return valid;
}

Ref OmbrelsRadioButtonGroup::get_member_by_label(std::string_view label)
{
    Ref member;
    ForEachMember(label, [&](Ref button) { member = button; });
    return member;
}

void OmbrelsRadioButtonGroup::add_member(Ref button)
{
    // The key is the label at the time of joining. A label already in use is not turned down; it
    // gets a second entry.
    cobrt::PicX<100> label;
    cobrt::invoke(button, "get-label", label);
    const Ref entry = cobrt::invoke(gEntry.get(), "create").ref();
    cobrt::invoke(entry, "set-key", label);
    cobrt::invoke(entry, "set-value", button);
    cobrt::invoke(FMembers, "add", entry);
}

void OmbrelsRadioButtonGroup::define(cobrt::ClassDef<OmbrelsRadioButtonGroup>& c)
{
    using C = OmbrelsRadioButtonGroup;
    c.factory("create", &C::create)
        .method("is-valid-value", &C::is_valid_value)
        .method("initialize", &C::initialize)
        .method("get-member-by-label", &C::get_member_by_label)
        .method("set-value", &C::set_value)
        .method("add-member", &C::add_member);
}
