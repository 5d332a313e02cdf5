// "ombrels-rich-text-display": an append-only text view. "append" (escaped,
// whole), "clear" and the text colour "textrgb" are commands, sent as they
// come while the window is on the client; the display keeps what they built
// since the last clear (the pieces and the colours between them) and each
// reset of the component (the window sent, or sent again) sends that once,
// in order. "autoscroll" is a stored attribute.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

#include <string>
#include <vector>

class COBRT_API OmbrelsRichTextDisplay : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-rich-text-display";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    // Type "RT" with an empty creation text.
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    void append(std::string_view text);
    void clear();
    void set_auto_scroll(cobrt::Flag flag);
    // The colour's spec text, exactly.
    void set_color(cobrt::Ref colour);
    void reset();

    static void define(cobrt::ClassDef<OmbrelsRichTextDisplay>& c);

private:
    struct TCommand {
        std::string_view Key;  // "append" or "textrgb"
        std::string Value;
    };
    std::vector<TCommand> FText;
};
