// "ombrels-list": a component whose items its support keeps.
#include "cobol/widgets/OmbrelsList.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Registers a list component whose item methods come from DefineItems. Its one setting of its own,
// the bool attribute sendpreview, is not copied into a field: the getter and the setter both go
// through attribute calls on self().
const cobrt::Registrar<OmbrelsList> gClass;

} // namespace

Ref OmbrelsList::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, window); }

void OmbrelsList::initialize(Ref placement, Ref window)
{
    InitializeOwner("S", placement, window);
    // Comes after InitializeOwner, which sets up the component that takes the attribute. A new
    // list thus starts with the flag at 1.
    cobrt::invoke(self(), "set-send-immediate-updates", Flag{1});
}

Flag OmbrelsList::get_send_immediate_updates()
{
    return cobrt::invoke(self(), "get-bool-attribute", "sendpreview", Flag{0}).flag();
}

void OmbrelsList::set_send_immediate_updates(Flag flag)
{
    cobrt::invoke(self(), "set-bool-attribute", "sendpreview", flag);
}

void OmbrelsList::define(cobrt::ClassDef<OmbrelsList>& c)
{
    using C = OmbrelsList;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("set-value", &C::set_value)
        .method("get-send-immediate-updates", &C::get_send_immediate_updates)
        .method("set-send-immediate-updates", &C::set_send_immediate_updates)
        .method("set-items", &C::set_items);
    DefineItems(c);
}
