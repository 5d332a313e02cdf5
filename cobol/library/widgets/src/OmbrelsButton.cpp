// "ombrels-button": label, action command and the click path.
#include "cobol/widgets/OmbrelsButton.h"

using cobrt::Ref;

namespace {

OmbClassRef gClickSupport("ombrels-clickable-support");

const cobrt::Registrar<OmbrelsButton> gClass;

} // namespace

// Runs on the class that was invoked, so cls decides which class the instance gets; the arguments
// go on to "initialize".
Ref OmbrelsButton::create(Ref cls, Ref placement, std::string_view label, Ref window)
{
    return create_instance(cls, placement, label, window);
}

void OmbrelsButton::initialize(Ref placement, std::string_view label, Ref window)
{
    // Super is set up first because the value stored next and the click support made from self
    // both build on an initialized component.
    Super::initialize("B", placement, label, window);
    // The label is the value: get-label and an unset command read it there.
    Super::set_value(label);
    // Action and both listener methods go through this object, so none of them may be called
    // before initialize has reached this point.
    FClickSupport = cobrt::invoke(gClickSupport.get(), "create", self()).ref();
}

// The click support sees each action first. When it answers 1, the command takes the place of the
// action name and the original name moves into the argument, so the original args are dropped:
// with the command "SAVE", a claimed "Click" reaches Super as ("SAVE", "Click"). Any other answer
// passes both texts on as they came.
void OmbrelsButton::action(std::string_view action, std::string_view args)
{
    if (cobrt::invoke(FClickSupport, "handle-action", action, args).flag() == 1) {
        cobrt::PicX<100> command;
        // Asked through self, so a subclass that registers its own "get-action-command" decides
        // the command.
        cobrt::invoke(self(), "get-action-command", command);
        Super::action(command.z(), action);
    } else {
        Super::action(action, args);
    }
}

// The fallback is read at each call, not stored: while no command is set, a later set-label
// changes the command too.
void OmbrelsButton::get_action_command(cobrt::Field out)
{
    if (FActionCommand.is_empty())
        Super::get_value(out);
    else
        OmbMoveText(FActionCommand, out);
}

void OmbrelsButton::set_action_command(std::string_view command) { OmbStoreText(FActionCommand, command); }

// Calls Super directly, so a "set-value" registered by a subclass is not run for a label change.
void OmbrelsButton::set_label(std::string_view label) { Super::set_value(label); }

void OmbrelsButton::get_label(cobrt::Field out) { Super::get_value(out); }

Ref OmbrelsButton::add_click_listener(Ref listener, std::string_view method)
{
    return cobrt::invoke(FClickSupport, "add-click-listener", listener, method).ref();
}

void OmbrelsButton::remove_click_listener(Ref callback)
{
    cobrt::invoke(FClickSupport, "remove-click-listener", callback);
}

void OmbrelsButton::define(cobrt::ClassDef<OmbrelsButton>& c)
{
    using C = OmbrelsButton;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("action", &C::action)
        .method("get-action-command", &C::get_action_command)
        .method("set-action-command", &C::set_action_command)
        .method("set-label", &C::set_label)
        .method("get-label", &C::get_label)
        .method("add-click-listener", &C::add_click_listener)
        .method("remove-click-listener", &C::remove_click_listener);
}
