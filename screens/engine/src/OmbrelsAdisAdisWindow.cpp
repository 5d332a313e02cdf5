// "ombrels-adis-adis-window": the page window of one screen, a page of the
// ADIS panel. Its screen fills it; each page has a type string of its own, the
// class name and a number handed out per process.
#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsBinderPage.h>

#include <atomic>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gProtocolBuffer("ombrels-protocol-buffer");

// Pages of every session of the process share it.
std::atomic<std::int32_t> gPageCounter{0};

} // namespace

class OmbrelsAdisAdisWindow : public OmbrelsBinderPage {
public:
    using Super = OmbrelsBinderPage;
    static constexpr std::string_view cobol_name = "ombrels-adis-adis-window";

    static Ref create(Ref cls, Ref panel, Ref screen, Field name)
    {
        const std::int32_t number = ++gPageCounter;
        return OmbBase::create_instance(cls, panel, screen, name, number);
    }

    void initialize(Ref panel, Ref screen, Field name, std::int32_t number)
    {
        FPanel = panel;
        FNumber = number;
        OmbrelsBinderPage::initialize(panel, name);
        FScreen = screen;
    }

    // Pages live as long as the session's application.
    Ref finalize() override { return Ref(); }

    Flag is_window_type_cacheable() { return 0; }

    void generate_type_string(Field out)
    {
        const Ref buffer = cobrt::invoke(gProtocolBuffer.get(), "create").ref();
        // The buffer takes the class name's array and releases it.
        cobrt::invoke(buffer, "append-char-array", cobrt::invoke(self(), "classname").ref());
        cobrt::invoke(buffer, "append-integer", FNumber);
        cobrt::invoke(buffer, "get-z-string", out);
        cobrt::invoke(buffer, "finalize");
    }

    void add_all_components()
    {
        cobrt::invoke(FScreen, "add-all-components", cobrt::invoke(self(), "get-main-panel").ref());
    }

    void start() { cobrt::invoke(cobrt::invoke(self(), "get-main-panel").ref(), "set-visible", Flag(1)); }
    void stop() {}
    // A client's close of a page changes nothing.
    void on_close() {}
    void do_display(Field) {}
    void on_function_key(Ref event) { cobrt::invoke(FPanel, "on-function-key", event); }

    static void define(cobrt::ClassDef<OmbrelsAdisAdisWindow>& c)
    {
        using W = OmbrelsAdisAdisWindow;
        c.alias("aa-app-window")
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
    Ref FPanel;
};

namespace {
const cobrt::Registrar<OmbrelsAdisAdisWindow> gClass;
} // namespace
