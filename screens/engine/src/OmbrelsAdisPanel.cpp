// "ombrels-adis-panel": the binder panel of a window that holds the pages.
// In the session's main window it makes the session's ADIS application and
// passes the window's function keys, close and log callback to it; in any
// other window it hands the window's function keys to the main window's
// panel and leaves the window's close alone.
#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsBinderPanel.h>

using cobrt::Field;
using cobrt::Ref;

namespace {

OmbClassRef gAdisApplication("ombrels-adis-application");
OmbClassRef gPageWindow("ombrels-adis-adis-window");

} // namespace

class OmbrelsAdisPanel : public OmbrelsBinderPanel {
public:
    using Super = OmbrelsBinderPanel;
    static constexpr std::string_view cobol_name = "ombrels-adis-panel";

    // The window argument decides the panel's role: initialize tests it and makes an ADIS
    // application for the main window alone.
    static Ref create(Ref cls, Ref placement, Ref parent, Ref window)
    {
        return OmbBase::create_instance(cls, placement, parent, window);
    }

    void initialize(Ref placement, Ref parent, Ref window)
    {
        OmbrelsBinderPanel::initialize(placement, parent, window);
        // Kept in either role, because on_function_key starts from this window to find the main
        // one.
        FWindow = window;
        // Outside the main window FAdisApplication stays null, and on_function_key uses exactly
        // that to tell the two roles apart. The close listener is added only here because its
        // handler calls the application without a check.
        if (cobrt::invoke(window, "is-main-window").flag() == 1) {
            FAdisApplication = cobrt::invoke(gAdisApplication.get(), "create", window, self()).ref();
            FCloseCallback = cobrt::invoke(window, "add-close-listener", self(), "on-main-window-close ").ref();
        }
        FFunctionKeyCallback =
            cobrt::invoke(window, "add-function-key-listener", self(), "on-function-key ").ref();
    }

    Ref finalize() override { return Ref(); }

    // Needs the application, so it is meant for the main window's panel, whose window calls it at
    // the end of its own start.
    void start_app_thread() { cobrt::invoke(FAdisApplication, "start-app-thread"); }
    void on_main_window_close(Ref) { cobrt::invoke(FAdisApplication, "on-main-window-close"); }
    void on_function_key(Ref event)
    {
        // With an application of its own the panel has reached the end of the chain, and the key
        // goes no further.
        if (FAdisApplication) {
            cobrt::invoke(FAdisApplication, "on-function-key", event);
            return;
        }
        const Ref application = cobrt::invoke(FWindow, "get-application").ref();
        const Ref mainWindow = cobrt::invoke(application, "get-main-window").ref();
        // The main window can be gone or not yet have its panel while another window still sends
        // keys; the key is then dropped.
        const Ref mainPanel = cobrt::alive(mainWindow) ? cobrt::invoke(mainWindow, "get-binder-panel").ref() : Ref();
        // The comparison with self prevents endless recursion: a main panel without an application
        // would otherwise find itself here and send itself the same key again and again.
        if (cobrt::alive(mainPanel) && mainPanel != self())
            cobrt::invoke(mainPanel, "on-function-key", event);
    }

    // Makes a page window that belongs to this panel and shows the given screen. The page is added
    // to the binder before the caller gets its reference, so code run by add-page cannot count on
    // the caller knowing the page.
    Ref create_page(Ref screen, Field name)
    {
        const Ref page = cobrt::invoke(gPageWindow.get(), "create", self(), screen, name).ref();
        cobrt::invoke(self(), "add-page", page);
        return page;
    }

    // Forwards to the application without a check, so like start_app_thread it works only on the
    // main window's panel.
    void add_adis_log_listener(Ref callback) { cobrt::invoke(FAdisApplication, "set-log-cb", callback); }

    static void define(cobrt::ClassDef<OmbrelsAdisPanel>& c)
    {
        using P = OmbrelsAdisPanel;
        c.alias("aa-adis-panel")
            .factory("create", &P::create)
            .method("initialize", &P::initialize)
            .method("finalize", &P::finalize)
            .method("start-app-thread", &P::start_app_thread)
            .method("on-main-window-close", &P::on_main_window_close)
            .method("on-function-key", &P::on_function_key)
            .method("create-page", &P::create_page)
            .method("add-adis-log-listener", &P::add_adis_log_listener);
    }

private:
    // Null in any window but the main one.
    Ref FAdisApplication;
    Ref FWindow;
    Ref FFunctionKeyCallback;
    // Stays null where no close listener was added, that is, outside the main window.
    Ref FCloseCallback;
};

namespace {
const cobrt::Registrar<OmbrelsAdisPanel> gClass;
} // namespace
