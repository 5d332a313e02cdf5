// "ombrels-button": a push button whose label is its value. A client "Click"
// or "DoubleClick" goes first to the click listeners as a click event, then
// to the action listeners with the action command (the label while none is
// set) as the action and the client's action name as the arguments; any
// other action reaches the action listeners unchanged.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

class COBRT_API OmbrelsButton : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-button";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref placement, std::string_view label, cobrt::Ref window);
    // Type "B" with the label as creation text and as value; then the click support.
    void initialize(cobrt::Ref placement, std::string_view label, cobrt::Ref window);
    void action(std::string_view action, std::string_view args);
    // The command when one is set (spaces count as set), else the label.
    void get_action_command(cobrt::Field out);
    void set_action_command(std::string_view command);
    void set_label(std::string_view label);
    void get_label(cobrt::Field out);
    cobrt::Ref add_click_listener(cobrt::Ref listener, std::string_view method);
    void remove_click_listener(cobrt::Ref callback);

    static void define(cobrt::ClassDef<OmbrelsButton>& c);

private:
    cobrt::PicX<100> FActionCommand;
    cobrt::Ref FClickSupport;
};
