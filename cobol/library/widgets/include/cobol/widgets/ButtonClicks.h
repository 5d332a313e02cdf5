// What the label button and the image button share with the push button: the
// click support that turns a client's "Click" and "DoubleClick" into click
// events, and the action command that stands in for the label while empty.
#pragma once

#include <cobol/foundation/OmbBase.h>

class TOmbButtonClicks {
public:
    // The button's own click support, kept for its life.
    void Make(cobrt::Ref button);
    cobrt::Ref AddListener(cobrt::Ref listener, std::string_view method);
    void RemoveListener(cobrt::Ref callback);
    void SetCommand(std::string_view command) { OmbStoreText(FCommand, command); }
    // The command, or the label (the button's value) while it is empty.
    void GetCommand(cobrt::Ref button, cobrt::Field out);
    // A click goes to the click listeners, then to the component's action as
    // the button's action command with the client's action name as arguments;
    // any other action goes there unchanged.
    template <class F>
    void Action(cobrt::Ref button, std::string_view action, std::string_view args, F&& componentAction)
    {
        if (cobrt::invoke(FSupport, "handle-action", action, args).flag() != 1) {
            componentAction(action, args);
            return;
        }
        cobrt::PicX<100> command;
        cobrt::invoke(button, "get-action-command", command);
        componentAction(command.z(), action);
    }

private:
    cobrt::Ref FSupport;
    cobrt::PicX<100> FCommand;
};
