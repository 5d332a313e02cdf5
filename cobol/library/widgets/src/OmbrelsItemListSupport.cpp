// "ombrels-item-list-support": items kept as the caller's collection.
#include "cobol/widgets/OmbrelsItemListSupport.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Holds a list of items for an owner and answers questions about it. The caller's collection is
// held by reference, so later changes to it show here, and a new collection stands in when there
// is none.
OmbClassRef gCollection("ordrdcll");

const cobrt::Registrar<OmbrelsItemListSupport> gClass;

Ref NewCollection() { return cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref(); }

} // namespace

Ref OmbrelsItemListSupport::create(Ref cls, Ref owner) { return create_instance(cls, owner); }

void OmbrelsItemListSupport::initialize(Ref owner)
{
    FOwner = owner;
    FItems = NewCollection();
}

void OmbrelsItemListSupport::set_items(Ref items)
{
    // The owner gets items as given, null included, while FItems gets a new collection for null,
    // because the methods below call it unchecked.
    cobrt::invoke(FOwner, "set-item-list-attribute", "items", items);
    // The collection held before is left to whoever made it.
    FItems = items ? items : NewCollection();
}

std::int32_t OmbrelsItemListSupport::get_item_countable() { return cobrt::invoke(FItems, "size").int32(); }

Ref OmbrelsItemListSupport::get_item_at(std::int32_t index) { return cobrt::invoke(FItems, "at", index).ref(); }

Flag OmbrelsItemListSupport::is_in_menu(Ref text)
{
    // Asked of self, so a subclass's count is used.
    const std::int32_t count = cobrt::invoke(self(), "get-item-countable").int32();
    const std::int32_t length = text ? cobrt::invoke(text, "size").int32() : 0;
    // Null or empty text counts as in the menu only when the list is empty.
    if (length == 0)
        return count == 0 ? 1 : 0;
    // Positions run from 1 to count, and null items are passed over.
    for (std::int32_t i = 1; i <= count; ++i) {
        const Ref item = cobrt::invoke(FItems, "at", i).ref();
        if (item && cobrt::invoke(item, "equal", text).flag() == 1)
            return 1;
    }
    return 0;
}

void OmbrelsItemListSupport::define(cobrt::ClassDef<OmbrelsItemListSupport>& c)
{
    using C = OmbrelsItemListSupport;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("get-items", &C::get_items)
        .method("set-items", &C::set_items)
        .method("get-item-countable", &C::get_item_countable)
        .method("get-item-at", &C::get_item_at)
        .method("is-in-menu", &C::is_in_menu);
}
