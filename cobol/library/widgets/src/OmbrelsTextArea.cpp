// "ombrels-text-area": dimensions, size attributes and selection commands.
#include "cobol/widgets/OmbrelsTextArea.h"

#include "WidgetSupport.h"

using cobrt::Ref;
using cobrt::Value;
using omb_widgets::CallComponent;
using omb_widgets::JoinedIntegers;
using omb_widgets::WithOptionalText;

namespace {

// Registers the text area under its COBOL class name and turns its methods into component
// attributes and one-shot commands. The two numbers given at creation travel as the creation text,
// while later sizes live in the attributes "w" and "h" that the getters read. Selections go out as
// commands and leave no stored attribute.
const cobrt::Registrar<OmbrelsTextArea> gClass;

} // namespace

Ref OmbrelsTextArea::create(Ref cls, Ref placement, std::int32_t first, std::int32_t second, Ref window)
{
    return create_instance(cls, placement, first, second, window);
}

void OmbrelsTextArea::initialize(Ref placement, std::int32_t first, std::int32_t second, Ref window)
{
    // Sizes 40 and 5 become the text "40,5". They do not set "w" or "h", so get-width still
    // answers 0 until set-width is called.
    Super::initialize("T", placement, JoinedIntegers(first, second), window);
}

std::int32_t OmbrelsTextArea::get_width() { return Super::get_int_attribute("w", 0); }

Value OmbrelsTextArea::set_width(cobrt::ArgSpan args)
{
    // The optional text is accepted but dropped: 30 with "whatever" is stored as plain 30, with no
    // qualifier.
    return WithOptionalText<std::int32_t>(self(), "set-width", args, [&](std::int32_t width, std::string_view) {
        CallComponent(*this, &Super::set_int_attribute, "w", width);
    });
}

std::int32_t OmbrelsTextArea::get_height() { return Super::get_int_attribute("h", 0); }

Value OmbrelsTextArea::set_height(cobrt::ArgSpan args)
{
    return WithOptionalText<std::int32_t>(self(), "set-height", args, [&](std::int32_t height, std::string_view) {
        CallComponent(*this, &Super::set_int_attribute, "h", height);
    });
}

void OmbrelsTextArea::select_all() { SendCommandAttribute("selatxt", ""); }

void OmbrelsTextArea::select_text(std::int32_t first, std::int32_t second)
{
    // The two positions go out in the order given, so 9 and 2 send "9,2" without being swapped.
    SendCommandAttribute("seltxt", JoinedIntegers(first, second));
}

void OmbrelsTextArea::define(cobrt::ClassDef<OmbrelsTextArea>& c)
{
    using C = OmbrelsTextArea;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("get-width", &C::get_width)
        .method("set-width", &C::set_width)
        .method("get-height", &C::get_height)
        .method("set-height", &C::set_height)
        .method("select-all", &C::select_all)
        .method("select-text", &C::select_text);
}
