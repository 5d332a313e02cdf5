// "ombrels-frame": the window's initialisation with the frame flag set.
#include "cobol/windows/OmbrelsFrame.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsFrame> gClass;

} // namespace

// The arguments have the same order as those of initialize; main_window is the caller's choice.
Ref OmbrelsFrame::create(Ref cls, Ref application, Flag main_window)
{
    return create_instance(cls, application, main_window);
}

void OmbrelsFrame::initialize(Ref application, Flag main_window)
{
    // The frame flag is fixed at 1 here, while main_window goes through unchanged. OmbrelsDialog
    // passes 0 for both.
    OmbrelsWindow::initialize(application, main_window, 1);
}

void OmbrelsFrame::define(cobrt::ClassDef<OmbrelsFrame>& c)
{
    c.factory("create", &OmbrelsFrame::create).method("initialize", &OmbrelsFrame::initialize);
}
