// "ombrels-dialog": the window's initialisation with both flags clear, and
// the modal flag.
#include "cobol/windows/OmbrelsDialog.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsDialog> gClass;

} // namespace

Ref OmbrelsDialog::create(Ref cls, Ref application) { return create_instance(cls, application); }

// The two zeros are the main-window flag and the frame flag, in the order OmbrelsFrame passes
// them.
void OmbrelsDialog::initialize(Ref application) { OmbrelsWindow::initialize(application, 0, 0); }

// The flag is kept whether or not the window component exists yet. With a component it is
// forwarded at once; without one it waits in FModal for add_window_components.
void OmbrelsDialog::set_modal(Flag modal)
{
    FModal = modal;
    if (const Ref component = OmbrelsWindow::get_window_component())
        cobrt::invoke(component, "set-modal", FModal);
}

void OmbrelsDialog::add_window_components()
{
    OmbrelsWindow::add_window_components();
    // Replays a flag set before the component existed, so the base call above has to come first. A
    // flag of 0 is not sent.
    if (FModal == 1)
        cobrt::invoke(self(), "set-modal", FModal);
}

void OmbrelsDialog::define(cobrt::ClassDef<OmbrelsDialog>& c)
{
    c.factory("create", &OmbrelsDialog::create)
        .method("initialize", &OmbrelsDialog::initialize)
        .method("is-modal", &OmbrelsDialog::is_modal)
        .method("set-modal", &OmbrelsDialog::set_modal)
        .method("add-window-components", &OmbrelsDialog::add_window_components);
}
