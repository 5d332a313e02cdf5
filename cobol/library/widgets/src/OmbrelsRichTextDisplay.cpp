// "ombrels-rich-text-display": the commands of the text view.
#include "cobol/widgets/OmbrelsRichTextDisplay.h"

#include "WidgetSupport.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsRichTextDisplay> gClass;

} // namespace

Ref OmbrelsRichTextDisplay::create(Ref cls, Ref placement, Ref window)
{
    return create_instance(cls, placement, window);
}

void OmbrelsRichTextDisplay::initialize(Ref placement, Ref window) { Super::initialize("RT", placement, "", window); }

void OmbrelsRichTextDisplay::append(std::string_view text)
{
    SendCommandAttribute("append", omb_widgets::Escaped(text));
}

void OmbrelsRichTextDisplay::clear() { SendCommandAttribute("clear", ""); }

void OmbrelsRichTextDisplay::set_auto_scroll(cobrt::Flag flag)
{
    cobrt::invoke(self(), "set-bool-attribute", "autoscroll", flag);
}

void OmbrelsRichTextDisplay::set_color(Ref colour)
{
    cobrt::PicX<100> spec;
    cobrt::invoke(colour, "get-spec", spec);
    cobrt::invoke(self(), "send-command-attribute", "textrgb", spec.z());
}

void OmbrelsRichTextDisplay::define(cobrt::ClassDef<OmbrelsRichTextDisplay>& c)
{
    using C = OmbrelsRichTextDisplay;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("append", &C::append)
        .method("clear", &C::clear)
        .method("set-auto-scroll", &C::set_auto_scroll)
        .method("set-color", &C::set_color);
}
