// "ombrels-plot-proxy": the component that stands for a plot in the client's
// window, at cell 0,0,1,1. Flags and integers reach the client without an
// extra text. Commands go out as they come while the window is on the
// client; the proxy keeps the points that "gdp" and "gradp" leave, and each
// reset of the component (the window sent, or sent again) sends them once,
// in order, so the client's chart is rebuilt whatever it missed.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

#include <string>
#include <vector>

class COBRT_API OmbrelsPlotProxy : public OmbrelsComponent {
public:
    using Super = OmbrelsComponent;
    static constexpr std::string_view cobol_name = "ombrels-plot-proxy";

    // The object only: the renderer initialises it.
    static cobrt::Ref create(cobrt::Ref cls) { return cobrt::invoke(cls, "new").ref(); }
    void initialize(std::string_view type, cobrt::Ref placement, cobrt::Ref window);

    // The attribute's text as it stands; the default is not used.
    void get_string_attribute(std::string_view key, cobrt::Field, cobrt::Field out) { get_attribute(key, out); }
    cobrt::Value set_string_attribute(cobrt::ArgSpan args) { return set_attribute(args); }
    cobrt::Value set_bool_attribute(cobrt::ArgSpan args);
    cobrt::Value set_int_attribute(cobrt::ArgSpan args);
    // A colour from the attribute's "r,g,b"; null when there is none.
    cobrt::Ref get_color_attribute(std::string_view key);
    void send_command_attribute(std::string_view key, std::string_view value);
    void remove_all_data_points();
    void reset();

    static void define(cobrt::ClassDef<OmbrelsPlotProxy>& c);

private:
    // What the command does to the points: "gdp" appends a point or, as
    // "index\tpoint", replaces the one at that 0-based index; "gradp" clears.
    void Keep(std::string_view key, std::string_view value);

    std::vector<std::string> FPoints;
};
