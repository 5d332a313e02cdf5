// "ombrels-gui-frame": a further window of a GUI-syntax program. Its only
// content is the bridge's binder panel, filling it, whose pages are the
// program's screens.
#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsFrame.h>

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gPlacement("ombrels-layout-placement");
OmbClassRef gAdisPanel("ombrels-adis-panel");

class OmbrelsGuiFrame final : public OmbrelsFrame {
public:
    using Super = OmbrelsFrame;
    static constexpr std::string_view cobol_name = "ombrels-gui-frame";

    static Ref create(Ref cls, Ref application) { return OmbBase::create_instance(cls, application); }

    void initialize(Ref application) { OmbrelsFrame::initialize(application, Flag(0)); }

    // The frame lives as long as its application.
    Ref finalize() override { return Ref(); }

    void add_all_components()
    {
        const Ref root = cobrt::invoke(self(), "get-main-panel").ref();
        const Ref placement = cobrt::invoke(gPlacement.get(), "create", 0, 0, 1, 1).ref();
        FBinderPanel = cobrt::invoke(gAdisPanel.get(), "create", placement, root, self()).ref();
        cobrt::invoke(FBinderPanel, "set-anchor", "C");
        cobrt::invoke(FBinderPanel, "set-weight-y", std::int32_t{100});
        cobrt::invoke(FBinderPanel, "set-weight-x", std::int32_t{100});
        cobrt::invoke(FBinderPanel, "set-fill", "B");
        cobrt::invoke(root, "add-component", FBinderPanel);
        cobrt::invoke(placement, "finalize");
    }

    Ref get_binder_panel() const { return FBinderPanel; }

    void start() { cobrt::invoke(cobrt::invoke(self(), "get-main-panel").ref(), "set-visible", Flag(1)); }

    void stop() {}

    static void define(cobrt::ClassDef<OmbrelsGuiFrame>& c)
    {
        using F = OmbrelsGuiFrame;
        c.alias("aa-gui-frame")
            .factory("create", &F::create)
            .method("initialize", &F::initialize)
            .method("finalize", &F::finalize)
            .method("add-all-components", &F::add_all_components)
            .method("get-binder-panel", &F::get_binder_panel)
            .method("start", &F::start)
            .method("stop", &F::stop);
    }

private:
    Ref FBinderPanel;
};

const cobrt::Registrar<OmbrelsGuiFrame> gClass;

} // namespace
