// "ombrels-item-list-support": the items of a list box or a choice, a run-time
// collection of character arrays in display order. Replacing the items hands
// the collection to the owner's item-list attribute "items" first, then adopts
// that very collection; nothing else is ever sent.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsItemListSupport : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-item-list-support";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref owner);
    void initialize(cobrt::Ref owner);
    cobrt::Ref get_items() const { return FItems; }
    // A null collection sends an empty list and leaves a new empty collection.
    void set_items(cobrt::Ref items);
    std::int32_t get_item_countable();
    // A bad index is the collection's index error; the answer is then null.
    cobrt::Ref get_item_at(std::int32_t index);
    // Byte for byte against every item; a null or empty text only matches an
    // empty list.
    cobrt::Flag is_in_menu(cobrt::Ref text);

    static void define(cobrt::ClassDef<OmbrelsItemListSupport>& c);

private:
    cobrt::Ref FOwner;
    cobrt::Ref FItems;
};
