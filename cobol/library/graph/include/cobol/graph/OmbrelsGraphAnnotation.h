// "ombrels-graph-annotation": a legend text, colour, thickness with its unit,
// position and style shown over a graph. It keeps nothing but its renderer,
// made with it, and turns each get and set into one keyed call of that
// renderer; a setter's extra text, given or left out, goes on as it came.
// Without a renderer it does nothing.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsGraphAnnotation : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-graph-annotation";

    static cobrt::Ref create(cobrt::Ref cls, std::int32_t number, cobrt::Ref window);
    static cobrt::Ref create_with_graph(cobrt::Ref cls, std::int32_t number, cobrt::Ref graph_model);
    void initialize(std::int32_t number, cobrt::Ref window);
    void initialize_graph_model(std::int32_t number, cobrt::Ref graph_model);
    cobrt::Ref get_proxy() const { return FRenderer; }
    void added_to_graph(cobrt::Ref graph);

    void get_legend_text(cobrt::Field out);
    cobrt::Value set_legend_text(cobrt::ArgSpan args);
    cobrt::Value get_color();
    cobrt::Value set_color(cobrt::ArgSpan args);
    cobrt::Value get_thickness(cobrt::ArgSpan args);
    cobrt::Value set_thickness(cobrt::ArgSpan args);
    cobrt::Value get_thickness_unit();
    cobrt::Value set_thickness_unit(cobrt::ArgSpan args);
    cobrt::Value get_position(cobrt::ArgSpan args);
    cobrt::Value set_position(cobrt::ArgSpan args);
    cobrt::Value get_style();
    cobrt::Value set_style(cobrt::ArgSpan args);

    static void define(cobrt::ClassDef<OmbrelsGraphAnnotation>& c);

private:
    // The renderer's method with the leading arguments, then the caller's.
    template <class... A>
    cobrt::Value Render(std::string_view method, cobrt::ArgSpan args, A&&... lead);

    cobrt::Ref FRenderer;
};
