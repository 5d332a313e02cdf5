// "ombrels-panel": kept children and the parent's tag.
#include "cobol/windows/OmbrelsPanel.h"

#include "WindowArgs.h"

#include <cobol/BaseFunctions.h>

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gCollection("ordrdcll");

const cobrt::Registrar<OmbrelsPanel> gClass;

// Scroll bars shown as needed until the panel's look says otherwise.
constexpr std::int32_t kDefaultScrollBars = 3;

// Shared by the three factories. The object is made bare and then initialised by name with the
// type "G", so a derived class passed as cls can bring its own typed initialiser.
Ref MakePanel(Ref cls, Flag has_parent, Ref placement, Ref parent, Ref window)
{
    const Ref panel = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(panel, "initialize-typed-panel", "G", has_parent, placement, parent, window);
    return panel;
}

} // namespace

// With the parent flag at 0 no parent tag is stored; one can be given later through
// setparentpanelbytag or by adding the panel to another.
Ref OmbrelsPanel::createnoparent(Ref cls, Ref window) { return MakePanel(cls, 0, Ref(), Ref(), window); }

// The parent flag is 1 but the parent is null, which makes the initialiser use the main panel of
// the window.
Ref OmbrelsPanel::create2(Ref cls, Ref placement, Ref window) { return MakePanel(cls, 1, placement, Ref(), window); }

// An explicit parent wins over the main panel. A null one behaves as in create2.
Ref OmbrelsPanel::create3(Ref cls, Ref placement, Ref parent, Ref window)
{
    return MakePanel(cls, 1, placement, parent, window);
}

// Sets up the base component, then finds the parent and stores its tag. Only the tag is recorded
// here: the parent is not told of the new panel, so add_component on the parent is still needed.
void OmbrelsPanel::initialize_typed_panel(std::string_view type, Flag has_parent, Ref placement, Ref parent,
                                          Ref window)
{
    FScrollBars = kDefaultScrollBars;
    OmbrelsComponent::initialize(type, placement, "", window);
    if (has_parent == 1) {
        // The main panel is the fallback only when the caller named no parent and there is a
        // window to ask.
        if (!parent && window)
            parent = cobrt::invoke(window, "get-main-panel").ref();
        if (parent) {
            cobrt::PicX<100> tag;
            cobrt::invoke(parent, "get-tag", tag);
            // The parent must have its tag by now, because the text is copied at this point and a
            // later change of tag would not reach it.
            cobrt::invoke(self(), "set-arg", tag.z());
        } else
            BaseDebugMsg("ERROR: panel has no window");
    }
    // Holds the children added before this panel is in the window. Initialisation gets here even
    // when no parent was found above.
    FChildren = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{5}).ref();
}

// Takes one of two paths. A panel already in the window passes the component on at once; otherwise
// the component waits in FChildren until set_added_to_window hands it over.
void OmbrelsPanel::add_component(Ref component)
{
    // Done before either path, so the component knows its parent by the time the window receives
    // it.
    cobrt::invoke(component, "set-parent", self());
    if (cobrt::invoke(self(), "is-added-to-window").flag() == 1) {
        const Ref window = cobrt::invoke(self(), "get-window").ref();
        cobrt::invoke(window, "add-component-to-panel", self(), component);
        return;
    }
    // The list is missing when the typed initialiser has not run, so it is made on first use.
    if (!FChildren)
        FChildren = cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{5}).ref();
    cobrt::invoke(FChildren, "add", component);
}

// Setting the flag also hands the waiting children to the window, in list order. Clearing it only
// updates the base component.
void OmbrelsPanel::set_added_to_window(Flag added)
{
    // The base state is updated first, so that a component added to this panel during the handover
    // below goes to the window directly and not into the list.
    OmbrelsComponent::set_added_to_window(added);
    if (added != 1)
        return;
    const Ref window = cobrt::invoke(self(), "get-window").ref();
    // Without a window there is nobody to hand the children to.
    if (!window)
        return;
    // The children are copied out first, so the loop does not depend on the list staying unchanged
    // while the window is called. A null list leaves the copy empty.
    std::vector<Ref> children;
    if (auto list = cobrt::pin<cobrt::Sequence>(FChildren))
        children = list->elements();
    for (const Ref child : children)
        cobrt::invoke(window, "add-component-to-panel", self(), child);
}

// Stores the tag in the same argument the initialiser fills from a parent object, for callers that
// know only the tag.
void OmbrelsPanel::setparentpanelbytag(std::string_view tag) { cobrt::invoke(self(), "set-arg", tag); }

// ---------------------------------------------------------------------------
// Look

cobrt::Value OmbrelsPanel::set_borders(cobrt::ArgSpan args)
{
    const cobrt::detail::ScalarParam<Ref> borders(args.empty() ? cobrt::Arg{} : args[0]);
    // The optional second argument must be text for the call to be accepted, but its value is not
    // used.
    std::string_view unused;
    if (args.empty() || args.size() > 2 || !borders.ok ||
        (args.size() == 2 && !omb_windows::ArgText(args[1], unused))) {
        omb_windows::WrongArguments(self(), "set-borders");
        return {};
    }
    OmbrelsComponent::set_borders_attribute("borders", borders.v);
    return {};
}

// Common body of the four image setters: one text value and an optional second one. The method
// name serves only the wrong-arguments report, while key selects the attribute.
cobrt::Value OmbrelsPanel::SetImageAttribute(cobrt::ArgSpan args, std::string_view key, std::string_view method)
{
    std::string_view value, second;
    if (args.empty() || args.size() > 2 || !omb_windows::ArgText(args[0], value) ||
        (args.size() == 2 && !omb_windows::ArgText(args[1], second))) {
        omb_windows::WrongArguments(self(), method);
        return {};
    }
    // Three arguments are sent in both cases; a missing second text goes as an empty one.
    cobrt::invoke(self(), "set-attribute", key, value, second);
    return {};
}

cobrt::Value OmbrelsPanel::set_image_name(cobrt::ArgSpan args)
{
    return SetImageAttribute(args, "imagef", "set-image-name");
}

cobrt::Value OmbrelsPanel::set_image_url(cobrt::ArgSpan args)
{
    return SetImageAttribute(args, "imageu", "set-image-url");
}

cobrt::Value OmbrelsPanel::set_image_redirector(cobrt::ArgSpan args)
{
    return SetImageAttribute(args, "imager", "set-image-redirector");
}

cobrt::Value OmbrelsPanel::set_image_mode(cobrt::ArgSpan args)
{
    return SetImageAttribute(args, "imagem", "set-image-mode");
}

void OmbrelsPanel::set_size_to_image(Flag flag) { cobrt::invoke(self(), "set-bool-attribute", "imagesize", flag); }

void OmbrelsPanel::set_is_move_handle(Flag flag) { cobrt::invoke(self(), "set-bool-attribute", "move", flag); }

// Switching off sends 0 but leaves FScrollBars alone, so switching on again brings back the last
// chosen value. With the default, on sends 3, off sends 0 and on sends 3 again.
void OmbrelsPanel::set_is_scroll_panel_enabled(Flag flag)
{
    cobrt::invoke(self(), "set-int-attribute", "sb", flag == 1 ? FScrollBars : std::int32_t{0});
}

void OmbrelsPanel::set_scrollbar_visibility(std::int32_t visibility)
{
    FScrollBars = visibility;
    // A visibility of 0 is remembered but not sent, so the attribute keeps its earlier value until
    // set_is_scroll_panel_enabled is next called.
    if (visibility != 0)
        cobrt::invoke(self(), "set-int-attribute", "sb", visibility);
}

void OmbrelsPanel::set_min_scroll_content_width(std::int32_t width)
{
    cobrt::invoke(self(), "set-int-attribute", "sx", width);
}

void OmbrelsPanel::set_min_scroll_content_height(std::int32_t height)
{
    cobrt::invoke(self(), "set-int-attribute", "sy", height);
}

void OmbrelsPanel::define(cobrt::ClassDef<OmbrelsPanel>& c)
{
    c.factory("createnoparent", &OmbrelsPanel::createnoparent)
        .factory("create2", &OmbrelsPanel::create2)
        .factory("create3", &OmbrelsPanel::create3)
        .method("initialize-typed-panel", &OmbrelsPanel::initialize_typed_panel)
        .method("add-component", &OmbrelsPanel::add_component)
        .method("set-added-to-window", &OmbrelsPanel::set_added_to_window)
        .method("is-container", &OmbrelsPanel::is_container)
        .method("setparentpanelbytag", &OmbrelsPanel::setparentpanelbytag)
        .method("set-borders", &OmbrelsPanel::set_borders)
        .method("set-image-name", &OmbrelsPanel::set_image_name)
        .method("set-image-url", &OmbrelsPanel::set_image_url)
        .method("set-image-redirector", &OmbrelsPanel::set_image_redirector)
        .method("set-image-mode", &OmbrelsPanel::set_image_mode)
        .method("set-size-to-image", &OmbrelsPanel::set_size_to_image)
        .method("set-is-move-handle", &OmbrelsPanel::set_is_move_handle)
        .method("set-is-scroll-panel-enabled", &OmbrelsPanel::set_is_scroll_panel_enabled)
        .method("set-scrollbar-visibility", &OmbrelsPanel::set_scrollbar_visibility)
        .method("set-min-scroll-content-width", &OmbrelsPanel::set_min_scroll_content_width)
        .method("set-min-scroll-content-height", &OmbrelsPanel::set_min_scroll_content_height);
}
