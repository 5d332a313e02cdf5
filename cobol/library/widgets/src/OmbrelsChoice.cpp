// "ombrels-choice": items through its support, the first one selected.
#include "cobol/widgets/OmbrelsChoice.h"

using cobrt::Ref;

namespace {

OmbClassRef gParser("omb-protocol-parser");

const cobrt::Registrar<OmbrelsChoice> gClass;

} // namespace

Ref OmbrelsChoice::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, window); }

void OmbrelsChoice::initialize(Ref placement, Ref window)
{
    // The type "D" goes in first; the item handling shared with the class's base is set up by the
    // same call.
    InitializeOwner("D", placement, window);
}

// The support gets the list in every case, even null or empty, but then the method ends early and
// leaves the current value as it was.
void OmbrelsChoice::set_items(Ref items)
{
    // Done before the value is set, so that set-value below runs with the new items already in the
    // support.
    SetSupportItems(items);
    if (!items || cobrt::invoke(items, "size").int32() < 1)
        return;
    // Collections count from 1, so this is the first item; a null element there also leaves the
    // value alone.
    const Ref first = cobrt::invoke(items, "at", std::int32_t{1}).ref();
    if (!first)
        return;
    cobrt::PicX<100> value;
    cobrt::invoke(first, "getvaluez", value);
    // Through self, so a subclass's own "set-value" takes part in the selection.
    cobrt::invoke(self(), "set-value", value);
}

void OmbrelsChoice::set_items_from_string(std::string_view text)
{
    const Ref parser = cobrt::invoke(gParser.get(), "create").ref();
    // The text is handed over with "," as its separator.
    cobrt::invoke(parser, "set-protocol-str", text, ",");
    // The pieces outlive the parser: the support adopts them.
    cobrt::invoke(self(), "set-items", cobrt::invoke(parser, "get-string-array").ref());
    cobrt::invoke(parser, "finalize");
}

void OmbrelsChoice::define(cobrt::ClassDef<OmbrelsChoice>& c)
{
    using C = OmbrelsChoice;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("set-value", &C::set_value)
        .method("set-items", &C::set_items)
        .method("set-items-from-string", &C::set_items_from_string);
    DefineItems(c);
}
