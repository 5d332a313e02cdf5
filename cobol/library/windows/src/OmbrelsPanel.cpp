// "ombrels-panel": kept children and the parent's tag.
#include "cobol/windows/OmbrelsPanel.h"

#include <cobol/BaseFunctions.h>

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gCollection("ordrdcll");

const cobrt::Registrar<OmbrelsPanel> gClass;

// Scroll bars shown as needed until the panel's look says otherwise.
constexpr std::int32_t kDefaultScrollBars = 3;

Ref MakePanel(Ref cls, Flag has_parent, Ref placement, Ref parent, Ref window)
{
    const Ref panel = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(panel, "initialize-typed-panel", "G", has_parent, placement, parent, window);
    return panel;
}

} // namespace

Ref OmbrelsPanel::createnoparent(Ref cls, Ref window) { return MakePanel(cls, 0, Ref(), Ref(), window); }

Ref OmbrelsPanel::create2(Ref cls, Ref placement, Ref window) { return MakePanel(cls, 1, placement, Ref(), window); }

Ref OmbrelsPanel::create3(Ref cls, Ref placement, Ref parent, Ref window)
{
    return MakePanel(cls, 1, placement, parent, window);
}

void OmbrelsPanel::initialize_typed_panel(std::string_view type, Flag has_parent, Ref placement, Ref parent,
                                          Ref window)
{
    FScrollBars = kDefaultScrollBars;
    OmbrelsComponent::initialize(type, placement, "", window);
    if (has_parent == 1) {
        if (!parent && window)
            parent = cobrt::invoke(window, "get-main-panel").ref();
        if (parent) {
            cobrt::PicX<100> tag;
            cobrt::invoke(parent, "get-tag", tag);
            cobrt::invoke(self(), "set-arg", tag.z());
        } else
            BaseDebugMsg("ERROR: panel has no window");
    }
    FChildren = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{5}).ref();
}

void OmbrelsPanel::add_component(Ref component)
{
    cobrt::invoke(component, "set-parent", self());
    if (cobrt::invoke(self(), "is-added-to-window").flag() == 1) {
        const Ref window = cobrt::invoke(self(), "get-window").ref();
        cobrt::invoke(window, "add-component-to-panel", self(), component);
        return;
    }
    if (!FChildren)
        FChildren = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{5}).ref();
    cobrt::invoke(FChildren, "add", component);
}

void OmbrelsPanel::set_added_to_window(Flag added)
{
    OmbrelsComponent::set_added_to_window(added);
    if (added != 1)
        return;
    const Ref window = cobrt::invoke(self(), "get-window").ref();
    // Without a window there is nobody to hand the children to.
    if (!window)
        return;
    std::vector<Ref> children;
    if (auto list = cobrt::pin<cobrt::Sequence>(FChildren))
        children = list->elements();
    for (const Ref child : children)
        cobrt::invoke(window, "add-component-to-panel", self(), child);
}

void OmbrelsPanel::setparentpanelbytag(std::string_view tag) { cobrt::invoke(self(), "set-arg", tag); }

void OmbrelsPanel::define(cobrt::ClassDef<OmbrelsPanel>& c)
{
    c.factory("createnoparent", &OmbrelsPanel::createnoparent)
        .factory("create2", &OmbrelsPanel::create2)
        .factory("create3", &OmbrelsPanel::create3)
        .method("initialize-typed-panel", &OmbrelsPanel::initialize_typed_panel)
        .method("add-component", &OmbrelsPanel::add_component)
        .method("set-added-to-window", &OmbrelsPanel::set_added_to_window)
        .method("is-container", &OmbrelsPanel::is_container)
        .method("setparentpanelbytag", &OmbrelsPanel::setparentpanelbytag);
}
