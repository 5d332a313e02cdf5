// "ombrels-owd-builder": recording attributes, building and dumping.
#include "cobol/trees/OmbrelsOwdBuilder.h"

#include "TreesSupport.h"

#include <vector>

using cobrt::Ref;
using omb_trees::TextOf;

namespace {

// Holds one definition of a window layout, either a single component or a panel with child
// definitions, and turns it into real components or a debug dump. The initialize method used
// decides the kind: a panel has a child list, a component has none, and building and dumping
// choose their path by that. Attributes are recorded on a component definition first; building
// then creates the component from type, placement and value and assigns the remaining attributes
// in recorded order.
OmbClassRef gPlacement("ombrels-layout-placement");
OmbClassRef gPanel("ombrels-panel");
OmbClassRef gButton("ombrels-button");
OmbClassRef gLabel("ombrels-text-label");

const cobrt::Registrar<OmbrelsOwdBuilder> gClass;

// Texts of 100 characters or more do not fit the fields they were read into.
constexpr std::size_t kTextField = 100;

std::vector<Ref> Elements(Ref list)
{
    const auto l = cobrt::pin<cobrt::Sequence>(list);
    return l ? l->elements() : std::vector<Ref>();
}

// The text as a NUL-terminated text reads it.
std::string ZText(Ref array)
{
    std::string text = TextOf(array);
    // Cuts at the first NUL and keeps the full length when there is none: the bytes a, b, NUL, c
    // give "ab".
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

} // namespace

Ref OmbrelsOwdBuilder::create_component(Ref cls, Ref type_name)
{
    // One class serves both kinds of definition, so the factories send "new" and then the
    // initialize method of their kind.
    const Ref definition = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(definition, "initialize-component", type_name);
    return definition;
}

Ref OmbrelsOwdBuilder::create_panel(Ref cls, Ref component)
{
    const Ref definition = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(definition, "initialize-panel", component);
    return definition;
}

// The empty component is the mark of the main panel, which build-panel and display-panel test for.
Ref OmbrelsOwdBuilder::create_main_panel(Ref cls) { return create_panel(cls, Ref()); }

void OmbrelsOwdBuilder::initialize_component(Ref type_name)
{
    FTypeName = type_name;
    // This placement holds unless Grid attributes change it later through its setters.
    FPlacement = cobrt::invoke(gPlacement.get(), "create", 0, 0, 1, 1).ref();
    // Two parallel lists: a name and its value share a position, so an entry must go into both or
    // neither.
    FAttributeNames = cobrt::OrderedCollection::make(5);
    FAttributeValues = cobrt::OrderedCollection::make(5);
    FPanelComponent = Ref();
    FChildren = Ref();
}

void OmbrelsOwdBuilder::initialize_panel(Ref component)
{
    FPanelComponent = component;
    FChildren = cobrt::OrderedCollection::make(5);
    // Without these lists set-attribute drops what it gets. The attributes of a panel belong to
    // the component definition it wraps.
    FAttributeNames = FAttributeValues = Ref();
}

// ---------------------------------------------------------------------------
// Recording

void OmbrelsOwdBuilder::set_attribute(Ref name, Ref value)
{
    const std::string key = TextOf(name);
    // This method takes both arrays over, so each path has to release them or keep them. A name of
    // 100 characters or more, or a definition without attribute lists, drops the pair here.
    if (key.size() >= kTextField || !FAttributeNames) {
        omb_trees::Release(name);
        omb_trees::Release(value);
        return;
    }
    std::string text = TextOf(value);
    if (text.size() >= kTextField) {
        cobrt::invoke(self(), "display-string", "ERROR: Value too large: %s", value);
        text.clear();
    }
    const struct {
        const char* name;
        const char* setter;
    } grid[] = {{"GridX", "set-left"}, {"GridY", "set-top"}, {"GridWidth", "set-width"}, {"GridHeight", "set-height"}};
    // Grid attributes go straight into the placement and not into the lists, so assign-attributes
    // does not meet them. GridX with "3" calls set-left with 3. Names must match exactly, case
    // included.
    for (const auto& g : grid)
        if (key == g.name) {
            cobrt::invoke(FPlacement, g.setter, cobrt::numval_int32(text));
            omb_trees::Release(name);
            omb_trees::Release(value);
            return;
        }
    if (key == "Value" || key == "Name") {
        // A second Value or Name replaces the first, whose array is released before the new one is
        // kept. Both stay out of the lists, as the value is an argument when a button or label is
        // created.
        Ref& kept = key == "Value" ? FDefinitionValue : FDefinitionName;
        omb_trees::Release(kept);
        kept = value;
        omb_trees::Release(name);
        return;
    }
    cobrt::invoke(FAttributeNames, "add", name);
    cobrt::invoke(FAttributeValues, "add", value);
}

void OmbrelsOwdBuilder::add_component(Ref definition)
{
    // A component definition has no child list, so adding to it does nothing.
    if (FChildren && definition)
        cobrt::invoke(FChildren, "add", definition);
}

// ---------------------------------------------------------------------------
// Building

void OmbrelsOwdBuilder::build(Ref window) { cobrt::invoke(self(), "build-internal", window); }

Ref OmbrelsOwdBuilder::build_internal(Ref window)
{
    // The presence of the list decides, not its size, so a panel without children is still built
    // as a panel. Unlike build, this answers the component, which the panel above needs in order
    // to add it.
    return cobrt::invoke(self(), FChildren ? "build-panel" : "build-component", window).ref();
}

Ref OmbrelsOwdBuilder::build_panel(Ref window)
{
    // The main panel comes ready from the window. Another panel is built from its own component
    // definition, and in both cases it exists before its children are built.
    const Ref panel = FPanelComponent ? cobrt::invoke(FPanelComponent, "build-internal", window).ref()
                                      : cobrt::invoke(window, "get-main-panel").ref();
    if (!panel)
        return {};
    // A child that gives no component, such as one of unknown type, is left out and the rest are
    // still added. Nested panels come back here through build-internal, so the call depth grows
    // with the nesting.
    for (const Ref child : Elements(FChildren))
        if (const Ref component = cobrt::invoke(child, "build-internal", window).ref())
            cobrt::invoke(panel, "add-component", component);
    return panel;
}

Ref OmbrelsOwdBuilder::build_component(Ref window)
{
    const std::string type = ZText(FTypeName);
    const std::string value = ZText(FDefinitionValue);
    Ref component;
    // The placement already contains the recorded Grid attributes. A panel takes no value text; a
    // recorded one plays no part in its creation.
    if (type == "Panel")
        component = cobrt::invoke(gPanel.get(), "create2", FPlacement, window).ref();
    else if (type == "Button")
        component = cobrt::invoke(gButton.get(), "create", FPlacement, value, window).ref();
    else if (type == "Label")
        component = cobrt::invoke(gLabel.get(), "create", FPlacement, value, window).ref();
    else {
        omb_trees::DebugFmt("Unknown type: %s", type);
        return {};
    }
    // The listed attributes are set on the finished component, so they come after its creation.
    if (component)
        cobrt::invoke(self(), "assign-attributes", component);
    return component;
}

void OmbrelsOwdBuilder::assign_attributes(Ref component)
{
    const std::vector<Ref> names = Elements(FAttributeNames), values = Elements(FAttributeValues);
    // Pairs go out in recorded order. A name recorded twice is sent twice, the later value last.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        cobrt::invoke(self(), "assign-attribute", component, ZText(names[i]), ZText(values[i]));
}

// ---------------------------------------------------------------------------
// Dumping

void OmbrelsOwdBuilder::display_string(std::string_view format, Ref array)
{
    // The format is copied into a string because a string_view need not end in the NUL that c_str
    // promises. The text of the array fills its %s.
    omb_trees::DebugFmt(std::string(format).c_str(), ZText(array));
}

void OmbrelsOwdBuilder::display() { cobrt::invoke(self(), FChildren ? "display-panel" : "display-component"); }

void OmbrelsOwdBuilder::display_panel()
{
    // The panel's own definition comes before its children, the same order in which build-panel
    // creates them.
    if (FPanelComponent)
        cobrt::invoke(FPanelComponent, "display");
    else
        omb_trees::Debug("Main Panel");
    for (const Ref child : Elements(FChildren))
        cobrt::invoke(child, "display");
}

void OmbrelsOwdBuilder::display_component()
{
    cobrt::invoke(self(), "display-string", "Component: %s", FTypeName);
    cobrt::invoke(self(), "display-string", "    Name: %s", FDefinitionName);
    cobrt::invoke(self(), "display-string", "    Value: %s", FDefinitionValue);
    cobrt::invoke(self(), "display-attributes");
}

void OmbrelsOwdBuilder::display_attributes()
{
    const std::vector<Ref> names = Elements(FAttributeNames), values = Elements(FAttributeValues);
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        // Name and value go out as two messages, since display-string takes one array at a time.
        cobrt::invoke(self(), "display-string", "    Attribute: %s = ", names[i]);
        cobrt::invoke(self(), "display-string", "    Value: %s", values[i]);
    }
}

void OmbrelsOwdBuilder::define(cobrt::ClassDef<OmbrelsOwdBuilder>& c)
{
    using B = OmbrelsOwdBuilder;
    c.factory("create-component", &B::create_component)
        .factory("create-panel", &B::create_panel)
        .factory("create-main-panel", &B::create_main_panel)
        .method("initialize-component", &B::initialize_component)
        .method("initialize-panel", &B::initialize_panel)
        .method("build", &B::build)
        .method("build-internal", &B::build_internal)
        .method("build-panel", &B::build_panel)
        .method("build-component", &B::build_component)
        .method("assign-attributes", &B::assign_attributes)
        .method("assign-attribute", &B::assign_attribute)
        .method("set-attribute", &B::set_attribute)
        .method("add-component", &B::add_component)
        .method("display-string", &B::display_string)
        .method("display", &B::display)
        .method("display-panel", &B::display_panel)
        .method("display-component", &B::display_component)
        .method("display-attributes", &B::display_attributes);
}
