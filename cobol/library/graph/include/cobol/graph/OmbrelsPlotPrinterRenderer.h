// "ombrels-plot-printer-renderer": a plot renderer for printing. Attributes go
// to its attribute store (flags without their extra text); command values
// are kept in order until the data points are removed.
#pragma once

#include "cobol/graph/OmbrelsPlotRenderer.h"

#include <string>
#include <vector>

// Records what a plot is told, in two places that are filled separately. Attribute calls pass
// through ToStore to the store object, while command values gather in a list held here. The plot
// and its type come in through initialize and are handed out by the plain accessors, together with
// the store and the commands.
class COBRT_API OmbrelsPlotPrinterRenderer : public OmbrelsPlotRenderer {
public:
    using Super = OmbrelsPlotRenderer;
    static constexpr std::string_view cobol_name = "ombrels-plot-printer-renderer";

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref plot, std::string_view type);
    void initialize(cobrt::Ref plot, std::string_view type);

    cobrt::Value set_string_attribute(cobrt::ArgSpan args) { return ToStore("set-string-attribute", args); }
    cobrt::Value get_string_attribute(cobrt::ArgSpan args) { return ToStore("get-string-attribute", args); }
    cobrt::Value set_bool_attribute(cobrt::ArgSpan args);
    cobrt::Value get_bool_attribute(cobrt::ArgSpan args) { return ToStore("get-bool-attribute", args); }
    cobrt::Value get_int_attribute(cobrt::ArgSpan args) { return ToStore("get-int-attribute", args); }
    cobrt::Value set_int_attribute(cobrt::ArgSpan args) { return ToStore("set-int-attribute", args); }
    cobrt::Value get_color_attribute(cobrt::ArgSpan args) { return ToStore("get-color-attribute", args); }
    // The value alone is kept.
    void send_command_attribute(std::string_view, std::string_view value) { FCommands.emplace_back(value); }
    // Only the command values go; attributes already in the store stay as they were.
    void remove_all_data_points() { FCommands.clear(); }

    cobrt::Ref Plot() const { return FPlot; }
    const std::string& Type() const { return FType; }
    cobrt::Ref Store() const { return FStore; }
    // This is the live list, not a copy: a later command or removal changes it and can invalidate
    // iterators a caller still holds.
    const std::vector<std::string>& Commands() const { return FCommands; }

    static void define(cobrt::ClassDef<OmbrelsPlotPrinterRenderer>& c);

private:
    cobrt::Value ToStore(std::string_view method, cobrt::ArgSpan args);

    cobrt::Ref FPlot;
    // An owned string, since the type arrives as a view whose text need not outlive the call.
    std::string FType;
    cobrt::Ref FStore;
    std::vector<std::string> FCommands;
};
