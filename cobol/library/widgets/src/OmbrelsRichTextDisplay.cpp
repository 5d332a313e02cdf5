// "ombrels-rich-text-display": the commands of the text view.
#include "cobol/widgets/OmbrelsRichTextDisplay.h"

#include "WidgetSupport.h"

#include <algorithm>
#include <utility>

using cobrt::Ref;

namespace {

// Sends the commands of a text view and records them in FText, so that reset can play them again.
// The record holds texts and colours in the order given, while clear cuts it down to the last
// colour at most. Auto scroll is a plain attribute and stays out of the record.
const cobrt::Registrar<OmbrelsRichTextDisplay> gClass;

constexpr std::string_view kAppend = "append";
constexpr std::string_view kColour = "textrgb";

} // namespace

Ref OmbrelsRichTextDisplay::create(Ref cls, Ref placement, Ref window)
{
    return create_instance(cls, placement, window);
}

void OmbrelsRichTextDisplay::initialize(Ref placement, Ref window) { Super::initialize("RT", placement, "", window); }

void OmbrelsRichTextDisplay::append(std::string_view text)
{
    // Escaped before it is stored, so the replay sends the same string as the live call.
    FText.push_back({kAppend, omb_widgets::Escaped(text)});
    SendCommandAttribute(kAppend, FText.back().Value);
}

void OmbrelsRichTextDisplay::clear()
{
    // The text goes; the colour set last stays for what comes next.
    const auto colour =
        std::find_if(FText.rbegin(), FText.rend(), [](const TCommand& command) { return command.Key == kColour; });
    std::vector<TCommand> kept;
    if (colour != FText.rend())
        kept.push_back(std::move(*colour));
    // After red, "a", blue, "b" only blue is left; without a colour the record ends up empty.
    FText.swap(kept);
    SendCommandAttribute("clear", "");
}

void OmbrelsRichTextDisplay::set_auto_scroll(cobrt::Flag flag)
{
    cobrt::invoke(self(), "set-bool-attribute", "autoscroll", flag);
}

void OmbrelsRichTextDisplay::set_color(Ref colour)
{
    cobrt::PicX<100> spec;
    cobrt::invoke(colour, "get-spec", spec);
    // A colour that no text followed yet is replaced.
    if (!FText.empty() && FText.back().Key == kColour)
        FText.back().Value = spec.z();
    else
        FText.push_back({kColour, std::string(spec.z())});
    // Sent each time, even if the record only had its last entry replaced: red then blue with no
    // text between sends both now, but a replay sends blue alone.
    cobrt::invoke(self(), "send-command-attribute", kColour, spec.z());
}

void OmbrelsRichTextDisplay::reset()
{
    Super::reset();
    // These commands go before the loop sends the record, or the view would get them twice.
    // "clear" needs no replay, as FText already shows its effect.
    DropStoredCommands({kAppend, kColour, "clear"});
    for (const TCommand& command : FText)
        SendCommandAttribute(command.Key, command.Value);
}

void OmbrelsRichTextDisplay::define(cobrt::ClassDef<OmbrelsRichTextDisplay>& c)
{
    using C = OmbrelsRichTextDisplay;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("append", &C::append)
        .method("clear", &C::clear)
        .method("set-auto-scroll", &C::set_auto_scroll)
        .method("set-color", &C::set_color)
        .method("reset", &C::reset);
}
