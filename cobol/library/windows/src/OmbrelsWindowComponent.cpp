// "ombrels-window-component": the window's attributes, commands and keys.
#include "cobol/windows/OmbrelsWindowComponent.h"

#include <string>

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsWindowComponent> gClass;

} // namespace

Ref OmbrelsWindowComponent::create(Ref cls, Ref window) { return create_instance(cls, window); }

void OmbrelsWindowComponent::initialize(Ref window)
{
    OmbrelsComponent::initialize("WC", Ref(), "", window);
    // Kept so that action can hand key presses back to the window.
    FOwner = window;
}

void OmbrelsWindowComponent::action(std::string_view command, std::string_view argument)
{
    // "FK" carries the key text as its argument and goes to the window, which builds the event and
    // notifies the listeners. Other commands are left to the base class.
    if (command == "FK")
        cobrt::invoke(FOwner, "fire-function-key-event-args", argument);
    else
        OmbrelsComponent::action(command, argument);
}

void OmbrelsWindowComponent::send_signal_attention_required() { SendCommandAttribute("sa", " "); }

void OmbrelsWindowComponent::send_play_sound(std::string_view sound) { SendCommandAttribute("ps", sound); }

// Sends the attribute only. The title that OmbrelsWindow::get_title answers is stored by the
// window's own set_title, so callers should go through that.
void OmbrelsWindowComponent::set_title(std::string_view title) { SetAttribute("t", title, ""); }

void OmbrelsWindowComponent::set_modal(cobrt::Flag modal)
{
    // The whole 100-character field, as the client has always received it.
    std::string value(100, ' ');
    // Only the first character carries the value: a modal of 1 gives "1" and 99 blanks, while
    // anything else gives "0" and 99 blanks.
    value[0] = modal == 1 ? '1' : '0';
    SetAttribute("modal", value, "");
}

void OmbrelsWindowComponent::define(cobrt::ClassDef<OmbrelsWindowComponent>& c)
{
    c.factory("create", &OmbrelsWindowComponent::create)
        .method("initialize", &OmbrelsWindowComponent::initialize)
        .method("action", &OmbrelsWindowComponent::action)
        .method("send-signal-attention-required", &OmbrelsWindowComponent::send_signal_attention_required)
        .method("send-play-sound", &OmbrelsWindowComponent::send_play_sound)
        .method("set-title", &OmbrelsWindowComponent::set_title)
        .method("set-modal", &OmbrelsWindowComponent::set_modal);
}
