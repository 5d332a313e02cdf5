// "ombrels-text-area": a multi-line text whose text is its value, created with
// its two dimensions "first,second" as creation text; width "w" and height
// "h" are stored attributes, the selections one-shot commands.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsTextArea : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-text-area";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::int32_t first, std::int32_t second,
                             cobrt::Ref window);
    void initialize(cobrt::Ref placement, std::int32_t first, std::int32_t second, cobrt::Ref window);
    // 0 until set.
    std::int32_t get_width();
    // (width[, text]): the text changes nothing that is sent.
    cobrt::Value set_width(cobrt::ArgSpan args);
    std::int32_t get_height();
    cobrt::Value set_height(cobrt::ArgSpan args);
    void select_all();
    void select_text(std::int32_t first, std::int32_t second);

    static void define(cobrt::ClassDef<OmbrelsTextArea>& c);
};
