// The clicks and the action command of the buttons drawn from labels and images.
#include "cobol/widgets/ButtonClicks.h"

namespace {

OmbClassRef gClickSupport("ombrels-clickable-support");

} // namespace

void TOmbButtonClicks::Make(cobrt::Ref button)
{
    FSupport = cobrt::invoke(gClickSupport.get(), "create", button).ref();
}

cobrt::Ref TOmbButtonClicks::AddListener(cobrt::Ref listener, std::string_view method)
{
    return cobrt::invoke(FSupport, "add-click-listener", listener, method).ref();
}

void TOmbButtonClicks::RemoveListener(cobrt::Ref callback)
{
    cobrt::invoke(FSupport, "remove-click-listener", callback);
}

void TOmbButtonClicks::GetCommand(cobrt::Ref button, cobrt::Field out)
{
    if (FCommand.is_empty())
        cobrt::invoke(button, "get-value", out);
    else
        OmbMoveText(FCommand, out);
}
