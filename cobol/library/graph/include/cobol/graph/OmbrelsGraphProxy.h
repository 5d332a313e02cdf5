// "ombrels-graph-proxy": the renderer a graph makes, and the graph proxy that
// renderer talks through. As graph proxy it forwards to its target, the
// graph's component: the shown flag, the attributes, and the announcing of
// plots and annotations, which are handed the graph. A graph proxy itself
// holds no items and has no graph proxy, so telling it the shown flag leads
// nowhere.
#pragma once

#include "cobol/graph/OmbrelsGraphRenderer.h"

class COBRT_API OmbrelsGraphProxy : public OmbrelsGraphRenderer {
public:
    using Super = OmbrelsGraphRenderer;
    static constexpr std::string_view cobol_name = "ombrels-graph-proxy";

    // The object only: its maker initialises it.
    static cobrt::Ref create(cobrt::Ref cls) { return cobrt::invoke(cls, "new").ref(); }
    void set_target(cobrt::Ref target) { FTarget = target; }

    cobrt::Flag is_added_to_window();
    cobrt::Value set_string_attribute(cobrt::ArgSpan args);
    cobrt::Value get_string_attribute(cobrt::ArgSpan args);
    cobrt::Value get_bool_attribute(cobrt::ArgSpan args);
    // The extra text stays behind.
    cobrt::Value set_bool_attribute(cobrt::ArgSpan args);
    void notify_add_plot(cobrt::Ref plot) { Notify(plot); }
    void notify_add_annotation(cobrt::Ref annotation) { Notify(annotation); }

    static void define(cobrt::ClassDef<OmbrelsGraphProxy>& c);

private:
    // The item's "added-to-graph" with the target, while the target is shown.
    void Notify(cobrt::Ref item);

    cobrt::Ref FTarget;
};
