// "ombrels-list": a component whose items its support keeps.
#include "cobol/widgets/OmbrelsList.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gSupport("ombrels-item-list-support");

const cobrt::Registrar<OmbrelsList> gClass;

} // namespace

Ref OmbrelsList::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, window); }

void OmbrelsList::initialize(Ref placement, Ref window)
{
    Super::initialize("S", placement, "", window);
    FSupport = cobrt::invoke(gSupport.get(), "create", self()).ref();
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

Ref OmbrelsList::get_items() { return cobrt::invoke(FSupport, "get-items").ref(); }
void OmbrelsList::set_items(Ref items) { cobrt::invoke(FSupport, "set-items", items); }
Ref OmbrelsList::get_item_at(std::int32_t index) { return cobrt::invoke(FSupport, "get-item-at", index).ref(); }
std::int32_t OmbrelsList::get_item_count() { return cobrt::invoke(FSupport, "get-item-countable").int32(); }

void OmbrelsList::define(cobrt::ClassDef<OmbrelsList>& c)
{
    using C = OmbrelsList;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("set-value", &C::set_value)
        .method("get-send-immediate-updates", &C::get_send_immediate_updates)
        .method("set-send-immediate-updates", &C::set_send_immediate_updates)
        .method("get-items", &C::get_items)
        .method("set-items", &C::set_items)
        .method("get-item-at", &C::get_item_at)
        .method("get-item-count", &C::get_item_count);
}
