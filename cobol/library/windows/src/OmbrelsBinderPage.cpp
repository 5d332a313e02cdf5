// "ombrels-binder-page": the page key, the page window and its holder.
#include "cobol/windows/OmbrelsBinderPage.h"

#include "cobol/windows/OmbrelsBinderPanel.h"

using cobrt::Field;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsBinderPage> gClass;

} // namespace

// The binder is asked of the tabbed panel. If that panel is gone, a null binder is passed on and
// initialize takes its short path.
void OmbrelsBinderPage::initialize_tab(Ref tabbed_panel, Field name)
{
    const Ref binder = cobrt::alive(tabbed_panel) ? cobrt::invoke(tabbed_panel, "get-binder-panel").ref() : Ref();
    cobrt::invoke(self(), "initialize", binder, name);
}

void OmbrelsBinderPage::initialize(Ref binder_panel, Field name)
{
    FName.set_padded(name.bytes());
    FBinderPanel = binder_panel;
    // Without a live binder the page has its name and its lists, but no key is computed and no
    // holder window learns of it.
    if (!cobrt::alive(binder_panel)) {
        MakeLists();
        return;
    }
    cobrt::PicX<100> prefix;
    cobrt::invoke(binder_panel, "get-page-prefix", prefix);
    // A prefix of "X000000001" and a name of "orders" give the key "X000000001orders".
    // OmbrelsBinderPanel::show_page builds its key with the same function, so the two agree.
    FKey.set_padded(OmbrelsBinderPanel::PageKey(prefix.bytes(), FName.bytes()));
    cobrt::invoke(self(), "initialize-binder-page", FKey.upto_space(), binder_panel);
    // Registration comes after initialize-binder-page, so the holder is given a page that already
    // has its key.
    const Ref holder = cobrt::invoke(binder_panel, "get-window").ref();
    if (cobrt::alive(holder))
        cobrt::invoke(holder, "register-embedded-window", self());
}

// Only the name is sent, and the binder puts its own prefix in front of it. Once the binder is
// gone the call does nothing.
void OmbrelsBinderPage::activate()
{
    if (cobrt::alive(FBinderPanel))
        cobrt::invoke(FBinderPanel, "show-page", FName);
}

void OmbrelsBinderPage::get_name(Field out) const { out.set_padded(FName.bytes()); }

void OmbrelsBinderPage::get_page_key(Field out) const { out.set_padded(FKey.bytes()); }

// The page answers with the window component of the window that holds the binder, or null when the
// binder or that window is no longer alive.
Ref OmbrelsBinderPage::get_window_component()
{
    if (!cobrt::alive(FBinderPanel))
        return {};
    const Ref holder = cobrt::invoke(FBinderPanel, "get-window").ref();
    return cobrt::alive(holder) ? cobrt::invoke(holder, "get-window-component").ref() : Ref();
}

void OmbrelsBinderPage::define(cobrt::ClassDef<OmbrelsBinderPage>& c)
{
    using P = OmbrelsBinderPage;
    c.method("initialize-tab", &P::initialize_tab)
        .method("initialize", &P::initialize)
        .method("activate", &P::activate)
        .method("get-name", &P::get_name)
        .method("get-window-component", &P::get_window_component)
        .method("get-page-key", &P::get_page_key);
}
