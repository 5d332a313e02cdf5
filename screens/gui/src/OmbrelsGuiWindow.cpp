// "ombrels-gui-window": the page in which a GUI-syntax screen is shown, a
// page of its window's binder panel. Its name and type string carry a number
// handed out per process, so every page has a client type of its own.
#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsBinderPage.h>

#include <atomic>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gProtocolBuffer("ombrels-protocol-buffer");

// The first page is number 1; numbers are never reused.
std::atomic<std::int32_t> gPageCount{0};

class OmbrelsGuiWindow final : public OmbrelsBinderPage {
public:
    using Super = OmbrelsBinderPage;
    static constexpr std::string_view cobol_name = "ombrels-gui-window";

    static Ref create(Ref cls, Ref binderPanel, Ref screen)
    {
        return OmbBase::create_instance(cls, binderPanel, screen, ++gPageCount);
    }

    void initialize(Ref binderPanel, Ref screen, std::int32_t number)
    {
        FBinderPanel = binderPanel;
        FNumber = number;
        cobrt::PicX<100> name;
        const Ref buffer = cobrt::invoke(gProtocolBuffer.get(), "create").ref();
        cobrt::invoke(buffer, "append-z-string", "OMBGUI");
        cobrt::invoke(buffer, "append-integer", number);
        cobrt::invoke(buffer, "get-z-string", name.field());
        cobrt::invoke(buffer, "finalize");
        OmbrelsBinderPage::initialize(binderPanel, name.field());
        FScreen = screen;
    }

    // The screen keeps its page for its life.
    Ref finalize() override { return Ref(); }

    Flag is_window_type_cacheable() { return 0; }

    // What the base window writes, followed by the number.
    void generate_type_string(Field out)
    {
        cobrt::PicX<100> base;
        OmbrelsWindow::generate_type_string(base.field());
        const Ref buffer = cobrt::invoke(gProtocolBuffer.get(), "create").ref();
        cobrt::invoke(buffer, "append-z-string", base.z());
        cobrt::invoke(buffer, "append-integer", FNumber);
        cobrt::invoke(buffer, "get-z-string", out);
        cobrt::invoke(buffer, "finalize");
    }

    // The screen's panel, then what its window-definition file defines.
    void add_all_components()
    {
        cobrt::invoke(FScreen, "add-all-components", cobrt::invoke(self(), "get-main-panel").ref());
        cobrt::invoke(FScreen, "add-definition-components", self());
    }

    void start() { cobrt::invoke(cobrt::invoke(self(), "get-main-panel").ref(), "set-visible", Flag(1)); }
    void stop() {}
    void on_close() {}
    void do_display() {}
    void on_function_key(Ref key) { cobrt::invoke(FBinderPanel, "on-function-key", key); }

    static void define(cobrt::ClassDef<OmbrelsGuiWindow>& c)
    {
        using W = OmbrelsGuiWindow;
        c.alias("aa-gui-window")
            .factory("create", &W::create)
            .method("initialize", &W::initialize)
            .method("finalize", &W::finalize)
            .method("is-window-type-cacheable", &W::is_window_type_cacheable)
            .method("generate-type-string", &W::generate_type_string)
            .method("add-all-components", &W::add_all_components)
            .method("start", &W::start)
            .method("stop", &W::stop)
            .method("on-close", &W::on_close)
            .method("do-display", &W::do_display)
            .method("on-function-key", &W::on_function_key);
    }

private:
    Ref FScreen;
    std::int32_t FNumber = 0;
    Ref FBinderPanel;
};

const cobrt::Registrar<OmbrelsGuiWindow> gClass;

} // namespace
