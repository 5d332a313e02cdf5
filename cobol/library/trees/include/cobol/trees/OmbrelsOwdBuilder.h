// "ombrels-owd-builder": one node of a window definition read from a file: a
// component definition (type, grid cell, "Value", "Name", further attribute
// pairs), a panel definition around the component definition of a "Panel"
// element, or the main-panel definition of the "components" element. The tree
// builds new components into a window on every "build" and dumps itself to
// the debug log.
#pragma once

#include <cobol/foundation/OmbBase.h>

#include <string>

class COBRT_API OmbrelsOwdBuilder : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-owd-builder";

    static cobrt::Ref create_component(cobrt::Ref cls, cobrt::Ref type_name);
    static cobrt::Ref create_panel(cobrt::Ref cls, cobrt::Ref component);
    static cobrt::Ref create_main_panel(cobrt::Ref cls);
    void initialize_component(cobrt::Ref type_name);
    void initialize_panel(cobrt::Ref component);

    void build(cobrt::Ref window);
    // The built component; null for a type that is not built.
    cobrt::Ref build_internal(cobrt::Ref window);
    cobrt::Ref build_panel(cobrt::Ref window);
    cobrt::Ref build_component(cobrt::Ref window);
    void assign_attributes(cobrt::Ref component);
    // Further attributes are kept and visited; none changes the component.
    void assign_attribute(cobrt::Ref, std::string_view, std::string_view) {}
    // Takes both arrays over: those that the definition does not keep are finalized.
    void set_attribute(cobrt::Ref name, cobrt::Ref value);
    void add_component(cobrt::Ref definition);
    // The format with the array's text up to its first NUL; a null array as empty.
    void display_string(std::string_view format, cobrt::Ref array);
    void display();
    void display_panel();
    void display_component();
    void display_attributes();

    static void define(cobrt::ClassDef<OmbrelsOwdBuilder>& c);

private:
    cobrt::Ref FDefinitionName;
    cobrt::Ref FPlacement;
    cobrt::Ref FDefinitionValue;
    cobrt::Ref FTypeName;
    cobrt::Ref FAttributeNames;
    cobrt::Ref FAttributeValues;
    cobrt::Ref FPanelComponent;
    cobrt::Ref FChildren;
};
