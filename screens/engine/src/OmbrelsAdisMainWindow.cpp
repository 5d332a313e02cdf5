// "ombrels-adis-main-window": the session's frame. It holds the ADIS panel in
// which the pages appear, under a label, a button and a log view that stay
// hidden; its start hands the log callback on and starts the program.
#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsFrame.h>

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gPlacement("ombrels-layout-placement");
OmbClassRef gTextLabel("ombrels-text-label");
OmbClassRef gButton("ombrels-button");
OmbClassRef gRichText("ombrels-rich-text-display");
OmbClassRef gColor("ombrels-color");
OmbClassRef gAdisPanel("ombrels-adis-panel");
OmbClassRef gCallback("callback");

// Sets how a component fills its cell and shares spare space. The label and the button both pass 0
// for both weights, so they claim no share of it; the log view and the ADIS panel set their own
// values inline.
void Place(Ref component, std::string_view fill, std::int32_t weight_x, std::int32_t weight_y)
{
    cobrt::invoke(component, "set-fill", fill);
    cobrt::invoke(component, "set-weight-x", weight_x);
    cobrt::invoke(component, "set-weight-y", weight_y);
}

} // namespace

class OmbrelsAdisMainWindow : public OmbrelsFrame {
public:
    using Super = OmbrelsFrame;
    static constexpr std::string_view cobol_name = "ombrels-adis-main-window";

    // The arguments after cls match the parameters of initialize in number and order, so the two
    // signatures have to change together.
    static Ref create(Ref cls, Ref application) { return OmbBase::create_instance(cls, application); }

    void initialize(Ref application) { OmbrelsFrame::initialize(application, Flag(1)); }

    // Answers a null reference and does not call the base class, so finalizing the window releases
    // none of the components it holds.
    Ref finalize() override { return Ref(); }

    // The framework builds a window once; there is no guard here.
    void add_all_components()
    {
        const Ref root = cobrt::invoke(self(), "get-main-panel").ref();
        // One placement object serves all four components in turn. It moves down a cell after each
        // of the first three is added, so the order of the blocks below is the order of the rows:
        // label, button, log view, ADIS panel.
        const Ref placement = cobrt::invoke(gPlacement.get(), "create", 0, 0, 1, 1).ref();

        FAdapterLabel = cobrt::invoke(gTextLabel.get(), "create", placement, "Ombrels ADIS Adapter", self()).ref();
        Place(FAdapterLabel, "N", 0, 0);
        cobrt::invoke(FAdapterLabel, "set-visible", Flag(0));
        cobrt::invoke(root, "add-component", FAdapterLabel);
        cobrt::invoke(placement, "next-cell-down");

        FQuitButton = cobrt::invoke(gButton.get(), "create", placement, "Quit", self()).ref();
        cobrt::invoke(FQuitButton, "set-anchor", "NE");
        Place(FQuitButton, "N", 0, 0);
        cobrt::invoke(FQuitButton, "set-visible", Flag(0));
        cobrt::invoke(root, "add-component", FQuitButton);
        cobrt::invoke(placement, "next-cell-down");

        FLogView = cobrt::invoke(gRichText.get(), "create", placement, self()).ref();
        cobrt::invoke(FLogView, "set-grid-width", std::int32_t{1});
        cobrt::invoke(FLogView, "set-anchor", "C");
        cobrt::invoke(FLogView, "set-ipad-y", std::int32_t{60});
        // The log view may stretch sideways (100) but takes no share of spare height (0). That
        // leaves the height to the ADIS panel, the one component with a vertical weight above
        // zero.
        cobrt::invoke(FLogView, "set-weight-y", std::int32_t{0});
        cobrt::invoke(FLogView, "set-weight-x", std::int32_t{100});
        cobrt::invoke(FLogView, "set-fill", "B");
        cobrt::invoke(FLogView, "set-bg-color", cobrt::invoke(gColor.get(), "get-gray").ref());
        cobrt::invoke(FLogView, "set-visible", Flag(0));
        cobrt::invoke(root, "add-component", FLogView);
        cobrt::invoke(placement, "next-cell-down");

        // Creating the panel does more than build a component: its initialize asks this window
        // whether it is the main one and registers listeners on it. FAdisPanel is still null while
        // that runs, so get_binder_panel has nothing to answer until the call returns.
        FAdisPanel = cobrt::invoke(gAdisPanel.get(), "create", placement, root, self()).ref();
        cobrt::invoke(FAdisPanel, "set-anchor", "C");
        cobrt::invoke(FAdisPanel, "set-weight-y", std::int32_t{100});
        cobrt::invoke(FAdisPanel, "set-weight-x", std::int32_t{100});
        cobrt::invoke(FAdisPanel, "set-fill", "B");
        cobrt::invoke(root, "add-component", FAdisPanel);

        cobrt::invoke(FQuitButton, "set-bg-color", cobrt::invoke(gColor.get(), "get-blue").ref());
        // The placement is a local object that no field keeps, so it has to be finalized here,
        // after the last component has been created from it.
        cobrt::invoke(placement, "finalize");
    }

    // Panels in other windows ask the main window for this panel when they pass a function key on.
    // The answer is null until add_all_components has run, and the caller checks for that.
    Ref get_binder_panel() const { return FAdisPanel; }

    void start()
    {
        // The callback finds its method by text, so the name given here and the one registered in
        // define must stay the same.
        const Ref callback = cobrt::invoke(gCallback.get(), "new", self(), "on-adis-log ").ref();
        // The listener is handed over before the application thread starts, so the program has its
        // log callback from its first message on. It also needs FAdisPanel, so add_all_components
        // must have run before start.
        cobrt::invoke(FAdisPanel, "add-adis-log-listener", callback);
        cobrt::invoke(cobrt::invoke(self(), "get-main-panel").ref(), "set-visible", Flag(1));
        cobrt::invoke(FAdisPanel, "start-app-thread");
    }

    void stop() {}

    // An accept is on show: the client gives it the keys typed ahead, which it
    // holds from the key that ended the last accept on.
    void show_accepting()
    {
        // The window may have no component yet; the command is then dropped without an error.
        const Ref component = cobrt::invoke(self(), "get-window-component").ref();
        if (component)
            cobrt::invoke(component, "send-command-attribute", "accept", " ");
    }

    // Reached through the callback made in start. The log view collects the messages although
    // add_all_components leaves it invisible.
    void on_adis_log(Ref message)
    {
        // The message text passes through a fixed area of 500 bytes, which bounds what one message
        // can add to the log.
        cobrt::PicX<500> text;
        cobrt::invoke(message, "asparameter", text);
        cobrt::invoke(FLogView, "append", text.field());
    }

    static void define(cobrt::ClassDef<OmbrelsAdisMainWindow>& c)
    {
        using M = OmbrelsAdisMainWindow;
        // Callers reach these methods by the text names given here, not by the C++ names. A method
        // left out of this list compiles but cannot be invoked.
        c.alias("aa-main-window")
            .factory("create", &M::create)
            .method("initialize", &M::initialize)
            .method("finalize", &M::finalize)
            .method("add-all-components", &M::add_all_components)
            .method("get-binder-panel", &M::get_binder_panel)
            .method("start", &M::start)
            .method("stop", &M::stop)
            .method("show-accepting", &M::show_accepting)
            .method("on-adis-log", &M::on_adis_log);
    }

private:
    Ref FAdapterLabel;
    Ref FQuitButton;
    Ref FLogView;
    Ref FAdisPanel;
};

namespace {
// Nothing refers to this object by name; it is there for what its construction does when the
// program loads, so it must not be dropped as unused.
const cobrt::Registrar<OmbrelsAdisMainWindow> gClass;
} // namespace
