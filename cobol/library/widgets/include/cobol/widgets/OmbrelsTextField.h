// "ombrels-text-field": a one-line input whose text is its value. Width "w",
// height "h", "sendpreview", password mode "pwm" and "maxlength" are stored
// attributes (0 and false until set), "autocomplete" and the escaped pattern
// "pat" go to the client, and the selections are one-shot commands, lost
// while the window is not on the client. A client "preview" is not handled.
// The typed fields extend it.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsTextField : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-text-field";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, cobrt::Ref window);
    // Type "E" with an empty creation text.
    void initialize(cobrt::Ref placement, cobrt::Ref window);
    std::int32_t get_width();
    // (width[, qualifier]) and the same for the next three setters.
    cobrt::Value set_width(cobrt::ArgSpan args);
    std::int32_t get_height();
    cobrt::Value set_height(cobrt::ArgSpan args);
    cobrt::Flag get_send_preview();
    cobrt::Value set_send_preview(cobrt::ArgSpan args);
    cobrt::Flag get_password_mode();
    cobrt::Value set_password_mode(cobrt::ArgSpan args);
    std::int32_t get_max_length();
    void set_max_length(std::int32_t length);
    // Stored as given, with an empty qualifier.
    void auto_complete(std::string_view text);
    void select_all();
    // "seltxt" "first,second", neither checked nor ordered.
    void select_only(std::int32_t first, std::int32_t second);
    // "pat": the pattern escaped for a protocol line, whole.
    void set_valid_pattern(std::string_view pattern);
    // "preview" only writes a debug line; any other key goes to the component.
    void attribute_changed(std::string_view key, std::string_view value);

    static void define(cobrt::ClassDef<OmbrelsTextField>& c);
};
