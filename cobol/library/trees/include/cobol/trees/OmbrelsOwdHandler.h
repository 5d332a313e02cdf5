// "ombrels-owd-handler": reads one window-definition file when it is made
// (through the program "ombrels-owd-parser") and turns its XML events into a
// tree of "ombrels-owd-builder" definitions; then builds that tree into a
// window, dumps it, and names the window's layout after the file's date.
// A file that cannot be read, or is not well formed, keeps what was read.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsOwdHandler : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-owd-handler";
    // Open "Panel" elements beyond this many end the reading.
    static constexpr std::int32_t kMaxPanelDepth = 64;

    static cobrt::Ref create(cobrt::Ref cls, std::string_view file_name);
    void initialize(std::string_view file_name);
    void add_all_components(cobrt::Ref window);
    void display();
    // The object's class name and the file's date and time,
    // "year-month-day-hours-minutes-seconds" without leading zeros.
    void generate_type_string(cobrt::Ref object, cobrt::Field out);
    // Recognised by name and logged; the window is never changed.
    void set_window_attribute(cobrt::Ref name, cobrt::Ref value);
    void xml_start_of_document();
    void xml_end_of_document();
    void xml_exception();
    void xml_start_of_element(std::int32_t& length, cobrt::Field text);
    void xml_end_of_element(std::int32_t& length, cobrt::Field text);
    void xml_attribute_name(std::int32_t& length, cobrt::Field text);
    void xml_attribute_value(std::int32_t& length, cobrt::Field text);
    void xml_no_op(std::int32_t& length, cobrt::Field text);

    static void define(cobrt::ClassDef<OmbrelsOwdHandler>& c);

private:
    cobrt::PicX<1000> FFileName;
    cobrt::Ref FRootDefinition;
    cobrt::Ref FCurrentContainer;
    cobrt::Ref FCurrentDefinition;
    cobrt::Flag FInComponents = 0;
    cobrt::Ref FOpenContainers;
    cobrt::Ref FPendingName;
    // The program's answer; nothing acts on it.
    std::int32_t FReturnCode = 0;
    // Set by a "Panel" nested too deeply: the rest of the file is ignored.
    bool FStopped = false;
};
