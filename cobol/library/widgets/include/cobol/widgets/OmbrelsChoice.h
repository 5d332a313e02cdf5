// "ombrels-choice": the drop-down choice, client type "D". Its items live in an
// item list support; replacing them with a non-empty list selects the first,
// through the choice's own "set-value". The items may come from one text cut
// at its commas.
#pragma once

#include "cobol/widgets/OmbItemListOwner.h"

class COBRT_API OmbrelsChoice : public OmbItemListOwner {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-choice";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    void set_value(std::string_view value) { Super::set_value(value); }
    // An empty or null collection leaves the value; a first item longer than
    // a value selects its first 99 bytes.
    void set_items(cobrt::Ref items);
    // Every comma ends an item, blanks stay: "a, b" gives "a" and " b".
    void set_items_from_string(std::string_view text);

    static void define(cobrt::ClassDef<OmbrelsChoice>& c);
};
