// "ombrels-rich-text-display": an append-only text view whose text lives on
// the client alone. "append" (escaped, whole), "clear" and the text colour
// "textrgb" are one-shot commands, lost while the window is not on the
// client; "autoscroll" is a stored attribute.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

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

    static void define(cobrt::ClassDef<OmbrelsRichTextDisplay>& c);
};
