// "ombrels-window-component": the component of type "WC" through which a
// window's own attributes and commands reach the client. The client's "FK"
// actions on it are the window's function keys.
#pragma once

#include "cobol/windows/OmbrelsComponent.h"

class COBRT_API OmbrelsWindowComponent : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-window-component";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref window);
    void initialize(cobrt::Ref window);
    void action(std::string_view command, std::string_view argument);
    void send_signal_attention_required();
    void send_play_sound(std::string_view sound);
    void set_title(std::string_view title);
    // "1" for a flag of exactly 1, else "0"; padded to 100 characters.
    void set_modal(cobrt::Flag modal);

    static void define(cobrt::ClassDef<OmbrelsWindowComponent>& c);

private:
    cobrt::Ref FOwner;
};
