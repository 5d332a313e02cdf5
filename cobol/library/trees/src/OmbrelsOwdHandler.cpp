// "ombrels-owd-handler": the definition tree from XML events, building,
// dumping and the type string.
#include "cobol/trees/OmbrelsOwdHandler.h"

#include "cobol/trees/OmbrelsOwdParser.h"
#include "TreesSupport.h"

#include <algorithm>
#include <utility>

using cobrt::Field;
using cobrt::Ref;
using omb_trees::Debug;

namespace {

// Reads a window definition file into a tree of builder definitions, from which the components are
// later built or dumped. The parse runs inside initialize: the parser program gets this object and
// the XML events arrive at its methods. They share a stack of open panels, the current container,
// the current definition and a pending attribute name. An element start adds a definition to the
// current container, attribute events fill it, and the end of a Panel goes back to the container
// around it.
OmbClassRef gBuilder("ombrels-owd-builder");

const cobrt::Registrar<OmbrelsOwdHandler> gClass;

// An event's text: `length` bytes of the field, never past it.
std::string_view EventText(std::int32_t length, Field text)
{
    // The clamp works in 64 bits and bounds both ends: a length of -1 gives an empty text, and a
    // length of 12 on a field of 10 bytes gives 10.
    return text.bytes().substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, text.size())));
}

} // namespace

Ref OmbrelsOwdHandler::create(Ref cls, std::string_view file_name) { return create_instance(cls, file_name); }

void OmbrelsOwdHandler::initialize(std::string_view file_name)
{
    OmbStoreText(FFileName, file_name);
    FRootDefinition = Ref();
    // The root and the stack must be ready before the parser is called, because the events use
    // them during that call.
    FOpenContainers = cobrt::OrderedCollection::make(5);
    OmbrelsOwdParserUsing parameters{FFileName.data(), self()};
    // A call that yields no return code is recorded as -1.
    FReturnCode = cobrt::call_program("ombrels-owd-parser", &parameters).value_or(-1);
    // A name whose value did not arrive is still held after the parse. The exchange empties the
    // field, so it does not keep pointing at a released array.
    omb_trees::Release(std::exchange(FPendingName, Ref()));
}

void OmbrelsOwdHandler::add_all_components(Ref window)
{
    if (FRootDefinition)
        cobrt::invoke(FRootDefinition, "build", window);
}

void OmbrelsOwdHandler::display()
{
    if (FRootDefinition)
        cobrt::invoke(FRootDefinition, "display");
}

void OmbrelsOwdHandler::generate_type_string(Ref object, Field out)
{
    cobrt::FileDetails file;
    // A file that is gone gives zeros.
    if (cobrt::check_file_exist(FFileName.z(), file) != 0)
        file = cobrt::FileDetails();
    // The file's time becomes part of the type string, so a changed file time gives another
    // string. Class win-a with a missing file gives win-a0-0-0-0-0-0; the hyphen after the last
    // number is taken off.
    std::string type = cobrt::class_name_of(object);
    for (const int part : {int(file.year), int(file.month), int(file.day), int(file.hours), int(file.minutes),
                           int(file.seconds)}) {
        type += cobrt::edited_integer(part);
        type += '-';
    }
    type.pop_back();
    OmbWriteZ(type, out);
    Debug(type);
}

void OmbrelsOwdHandler::set_window_attribute(Ref name, Ref value)
{
    (void)value;
    // Window attributes are just reported. Neither array is kept or released here; that stays with
    // the caller.
    const std::string text = omb_trees::TextOf(name);
    if (text.size() >= 100)
        return;
    if (text == "width")
        Debug("Got window width");
    else if (text == "height")
        Debug("Got window height");
    else {
        Debug("Got unknown window attribute: ");
        BaseDebugMsgLen(text.data(), static_cast<std::int32_t>(text.size()));
    }
}

// ---------------------------------------------------------------------------
// XML events

void OmbrelsOwdHandler::xml_start_of_document() { Debug("xml-start-of-document"); }
void OmbrelsOwdHandler::xml_end_of_document() { Debug("xml-end-of-document"); }
void OmbrelsOwdHandler::xml_exception() { Debug("xml-exception"); }

void OmbrelsOwdHandler::xml_start_of_element(std::int32_t& length, Field text)
{
    const std::string_view name = EventText(length, text);
    // After a stop, element and attribute events add nothing more, and the tree read so far stays
    // in place.
    if (FStopped)
        return;
    if (name == "components") {
        // A "components" element starts a new tree with the main panel at the bottom of the stack,
        // so a second one in the same file replaces the first root.
        FInComponents = 1;
        cobrt::invoke(FOpenContainers, "clear");
        FRootDefinition = cobrt::invoke(gBuilder.get(), "create-main-panel").ref();
        cobrt::invoke(FOpenContainers, "add", FRootDefinition);
        FCurrentContainer = FRootDefinition;
        FCurrentDefinition = Ref();
        return;
    }
    // Elements outside "components" get no definition; their attributes go to
    // set-window-attribute.
    if (FInComponents != 1)
        return;
    const bool panel = name == "Panel";
    // The size includes the main panel. With a limit of 3, the main panel and three open panels
    // make 4, and the fourth nested panel is refused.
    if (panel && cobrt::invoke(FOpenContainers, "size").int32() > kMaxPanelDepth) {
        // Building and dumping take a stack frame per level: deeper files are hostile or broken.
        Debug("ERROR: Panels nested too deeply.");
        FStopped = true;
        FCurrentDefinition = Ref();
        return;
    }
    // An element name is not checked here. An unknown one still becomes a definition and is
    // reported when build-component meets it.
    FCurrentDefinition = cobrt::invoke(gBuilder.get(), "create-component", omb_trees::NewArray(name)).ref();
    if (panel) {
        // A panel needs two definitions: the component one takes the attributes, and this one
        // wraps it and takes the children. It must be added to the outer container before it
        // becomes the current one itself.
        const Ref definition = cobrt::invoke(gBuilder.get(), "create-panel", FCurrentDefinition).ref();
        cobrt::invoke(FCurrentContainer, "add-component", definition);
        cobrt::invoke(FOpenContainers, "add", definition);
        FCurrentContainer = definition;
    } else
        cobrt::invoke(FCurrentContainer, "add-component", FCurrentDefinition);
}

void OmbrelsOwdHandler::xml_end_of_element(std::int32_t& length, Field text)
{
    const std::string_view name = EventText(length, text);
    // An ended element takes no more attributes, whatever its name.
    FCurrentDefinition = Ref();
    if (FStopped)
        return;
    if (name == "components")
        FInComponents = 0;
    // The main panel at the bottom stays.
    else if (name == "Panel" && FInComponents == 1 && cobrt::invoke(FOpenContainers, "size").int32() > 1) {
        cobrt::invoke(FOpenContainers, "removelast");
        // Positions count from 1, so the size is the position of the last entry. With main, A and
        // B open, the end of B leaves size 2 and makes A current again.
        FCurrentContainer = cobrt::invoke(FOpenContainers, "at", cobrt::invoke(FOpenContainers, "size").int32()).ref();
    }
}

void OmbrelsOwdHandler::xml_attribute_name(std::int32_t& length, Field text)
{
    if (FStopped)
        return;
    // Two names in a row mean the first got no value; it is released before the new one takes its
    // place.
    if (FPendingName) {
        Debug("ERROR: Unused attribute name.");
        omb_trees::Release(FPendingName);
    }
    FPendingName = omb_trees::NewArray(EventText(length, text));
}

void OmbrelsOwdHandler::xml_attribute_value(std::int32_t& length, Field text)
{
    if (FStopped)
        return;
    if (!FPendingName) {
        Debug("ERROR:Setting attribute value with no name.");
        return;
    }
    // Emptying the field makes this method the owner of the name, and the next name event does not
    // take it for an unused one.
    const Ref name = std::exchange(FPendingName, Ref());
    const Ref value = omb_trees::NewArray(EventText(length, text));
    if (FInComponents == 1 && FCurrentDefinition) {
        // The definition takes both over.
        cobrt::invoke(FCurrentDefinition, "set-attribute", name, value);
        return;
    }
    // Attributes of "components" itself have no definition to go to.
    if (FInComponents != 1)
        cobrt::invoke(self(), "set-window-attribute", name, value);
    // On this path nothing has taken the arrays over, as set-window-attribute keeps neither, so
    // both are released here.
    omb_trees::Release(name);
    omb_trees::Release(value);
}

void OmbrelsOwdHandler::xml_no_op(std::int32_t& length, Field text)
{
    const std::string_view line = EventText(length, text);
    // The length goes along because the text is a slice of the field and need not end in NUL.
    BaseDebugMsgLen(line.data(), static_cast<std::int32_t>(line.size()));
}

void OmbrelsOwdHandler::define(cobrt::ClassDef<OmbrelsOwdHandler>& c)
{
    using H = OmbrelsOwdHandler;
    c.factory("create", &H::create)
        .method("initialize", &H::initialize)
        .method("add-all-components", &H::add_all_components)
        .method("display", &H::display)
        .method("generate-type-string", &H::generate_type_string)
        .method("set-window-attribute", &H::set_window_attribute)
        .method("xml-start-of-document", &H::xml_start_of_document)
        .method("xml-end-of-document", &H::xml_end_of_document)
        .method("xml-exception", &H::xml_exception)
        .method("xml-start-of-element", &H::xml_start_of_element)
        .method("xml-end-of-element", &H::xml_end_of_element)
        .method("xml-attribute-name", &H::xml_attribute_name)
        .method("xml-attribute-value", &H::xml_attribute_value)
        .method("xml-no-op", &H::xml_no_op);
}
