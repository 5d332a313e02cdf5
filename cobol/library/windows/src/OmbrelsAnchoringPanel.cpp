// "ombrels-anchoring-panel": the typed panel and its initial size.
#include "cobol/windows/OmbrelsAnchoringPanel.h"

using cobrt::Ref;

namespace {

OmbClassRef gWindow("ombrels-window");

const cobrt::Registrar<OmbrelsAnchoringPanel> gClass;

} // namespace

// The panel is made with "new" and then initialized by name, and the size is set last because it
// is stored as attributes of a panel that must already be initialized.
Ref OmbrelsAnchoringPanel::create(Ref cls, Ref placement, Ref window, std::int32_t width, std::int32_t height)
{
    // A window that does not test as an "ombrels-window" is replaced by a null reference, so the
    // panel is still built, only without a window.
    if (window && cobrt::is_type_of(window, gWindow.get()) != 1)
        window = Ref();
    const Ref panel = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(panel, "initialize-typed-panel", "Ap", cobrt::Flag{0}, placement, Ref(), window);
    cobrt::invoke(panel, "set-initial-size", width, height);
    return panel;
}

void OmbrelsAnchoringPanel::set_initial_size(std::int32_t width, std::int32_t height)
{
    cobrt::invoke(self(), "set-int-attribute", "iw", width);
    cobrt::invoke(self(), "set-int-attribute", "ih", height);
}

void OmbrelsAnchoringPanel::define(cobrt::ClassDef<OmbrelsAnchoringPanel>& c)
{
    c.factory("create", &OmbrelsAnchoringPanel::create)
        .method("set-initial-size", &OmbrelsAnchoringPanel::set_initial_size);
}
