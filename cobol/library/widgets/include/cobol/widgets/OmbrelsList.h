// "ombrels-list": the list box, client type "S". Its items live in an item
// list support; its value is the selected item, a text it does not interpret.
// It asks the client for immediate value updates ("sendpreview") from the start.
#pragma once

#include "cobol/widgets/OmbItemListOwner.h"

class COBRT_API OmbrelsList : public OmbItemListOwner {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-list";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    void set_value(std::string_view value) { Super::set_value(value); }
    // The stored "sendpreview" flag, false when never set.
    cobrt::Flag get_send_immediate_updates();
    void set_send_immediate_updates(cobrt::Flag flag);
    void set_items(cobrt::Ref items) { SetSupportItems(items); }

    static void define(cobrt::ClassDef<OmbrelsList>& c);
};
