// "W2": a frame whose main panel holds a label with layout constraints and a
// border, a panel with its look, a splitter, an anchoring panel, a tool bar
// and a binder panel with two pages; a modal dialog; a key group, and
// listeners that answer the client through the label's tool tip.
#include "CobolDemos.h"

#include <cobol/foundation/OmbBase.h>

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

Ref Cls(std::string_view name) { return cobrt::find_class(name); }

std::string Text(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

Ref Placement(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    return cobrt::invoke(Cls("ombrels-layout-placement"), "create", left, top, width, height).ref();
}

Ref Label(std::string_view text, Ref placement, Ref window)
{
    return cobrt::invoke(Cls("ombrels-component"), "create-do-not-use", "L", placement, text, window).ref();
}

// The listeners of the frame, its page, the splitter and the dialog: each
// shows what it received as the label's tool tip.
class W2Listener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "w2-listener";

    void initialize(Ref frame, Ref dialog, Ref label)
    {
        FFrame = frame;
        FDialog = dialog;
        FLabel = label;
    }
    void on_function_key(Ref event)
    {
        Tip("FK " + Text(event, "get-key-name"));
        cobrt::invoke(FFrame, "play-sound", "beep");
        cobrt::invoke(FFrame, "signal-attention-required");
        cobrt::invoke(FFrame, "wait-for-key");
        cobrt::invoke(FDialog, "set-modal", Flag{0});
    }
    void on_page_key(Ref) { Tip("page FK"); }
    void on_open_dialog(Ref event)
    {
        Tip("OD " + std::to_string(cobrt::invoke(event, "get-event-type").int32()) + " " +
            Text(event, "get-file-name") + " " + Who(cobrt::invoke(event, "get-window").ref()));
    }
    void on_splitter_action(Ref event)
    {
        Tip("SA " + Text(event, "get-action-command") + " [" + Text(event, "get-args") + "]");
    }
    void on_splitter_attribute(Ref event)
    {
        Tip("SC " + Text(event, "get-attribute-name") + " " + Text(event, "get-new-value"));
    }
    void on_dialog_close(Ref event)
    {
        Tip(cobrt::class_name_of(event) + " " + Who(cobrt::invoke(event, "get-window").ref()));
    }
    static void define(cobrt::ClassDef<W2Listener>& c)
    {
        c.method("initialize", &W2Listener::initialize)
            .method("on-function-key", &W2Listener::on_function_key)
            .method("on-page-key", &W2Listener::on_page_key)
            .method("on-open-dialog", &W2Listener::on_open_dialog)
            .method("on-splitter-action", &W2Listener::on_splitter_action)
            .method("on-splitter-attribute", &W2Listener::on_splitter_attribute)
            .method("on-dialog-close", &W2Listener::on_dialog_close);
    }

private:
    void Tip(const std::string& text) { cobrt::invoke(FLabel, "set-tool-tip", text); }
    std::string Who(Ref window) const { return window == FFrame ? "F" : window == FDialog ? "D" : "other"; }

    Ref FFrame;
    Ref FDialog;
    Ref FLabel;
};

const cobrt::Registrar<W2Listener> gListener;

} // namespace

void BuildW2Demo(Ref application)
{
    const Ref f = cobrt::invoke(Cls("ombrels-frame"), "create", application, Flag{1}).ref();
    cobrt::invoke(f, "set-title", "W2 demo");
    const Ref keys = cobrt::invoke(Cls("ombrels-key-group"), "create").ref();
    cobrt::invoke(keys, "add-key", "F5");
    cobrt::invoke(keys, "add-key", "Escape");
    cobrt::invoke(f, "set-function-keys", keys);

    // The label and its constraints.
    const Ref l = Label("Name", Placement(0, 0, 1, 1), f);
    const Ref main = cobrt::invoke(f, "get-main-panel").ref();
    cobrt::invoke(l, "set-grid-x", std::int32_t{3});
    cobrt::invoke(l, "set-grid-y", std::int32_t{-1});
    cobrt::invoke(l, "set-weight-x", std::int32_t{100});
    cobrt::invoke(l, "set-ipad-y", std::int32_t{4});
    cobrt::invoke(l, "set-insets-nwse", 1, 2, 3, 4);
    cobrt::invoke(l, "set-fill", "H", "q");
    cobrt::invoke(l, "set-anchor", "NW");
    const Ref empty = cobrt::invoke(Cls("ombrels-borders"), "create0").ref();
    cobrt::invoke(l, "set-borders-attribute", "borders",
                  cobrt::invoke(empty, "create-borders-from-spec", "4,2,255,0,0").ref());
    cobrt::invoke(main, "add-component", l);

    // A panel and its look.
    const Ref k = cobrt::invoke(Cls("ombrels-panel"), "create2", Placement(0, 1, 1, 1), f).ref();
    cobrt::invoke(main, "add-component", k);
    cobrt::invoke(k, "set-is-scroll-panel-enabled", Flag{1});
    cobrt::invoke(k, "set-image-name", "logo.gif");
    cobrt::invoke(k, "set-image-mode", "tile", "x");
    cobrt::invoke(k, "set-size-to-image", Flag{2});
    cobrt::invoke(k, "set-borders",
                  cobrt::invoke(Cls("ombrels-borders"), "create", std::int32_t{1},
                                cobrt::invoke(Cls("ombrels-color"), "get-black").ref())
                      .ref());

    // A splitter that refuses a stray component, and an anchoring panel.
    const Ref s = cobrt::invoke(Cls("ombrels-splitter-panel"), "create", Placement(0, 2, 1, 1), f).ref();
    cobrt::invoke(main, "add-component", s);
    cobrt::invoke(s, "set-ratio", 0.25);
    cobrt::invoke(s, "set-orientation", "V");
    cobrt::invoke(s, "add-component", Label("Stray", Ref(), f));
    const Ref a = cobrt::invoke(Cls("ombrels-anchoring-panel"), "create", Placement(1, 2, 1, 1), f, 300, 200).ref();
    cobrt::invoke(main, "add-component", a);

    // A tool bar of two sections.
    const Ref p = Placement(0, 3, 1, 1);
    const Ref t = cobrt::invoke(Cls("ombrels-tool-bar-panel"), "create", p, f).ref();
    cobrt::invoke(main, "add-component", t);
    cobrt::invoke(t, "add-tool", Label("T1", p, f));
    cobrt::invoke(t, "add-tool", Label("T2", p, f));
    cobrt::invoke(t, "new-section");
    cobrt::invoke(t, "add-tool", Label("T3", p, f));

    // A binder panel and its pages. The application builds a window's
    // description when it takes the window: the page shown is chosen before,
    // and the pages are added after their holder.
    const Ref b = cobrt::invoke(Cls("ombrels-binder-panel"), "create", Placement(1, 1, 1, 1), Ref(), f).ref();
    cobrt::invoke(main, "add-component", b);
    Ref pages[2];
    const char* names[] = {"Orders", "Totals"};
    for (int i = 0; i < 2; ++i) {
        cobrt::PicX<100> field;
        field.set_padded(names[i]);
        pages[i] = cobrt::invoke(Cls("ombrels-binder-page"), "new").ref();
        cobrt::invoke(pages[i], "initialize", b, field);
    }
    const Ref orders = pages[0];
    cobrt::invoke(orders, "activate");
    cobrt::invoke(application, "add-window", f);
    for (const Ref page : pages)
        cobrt::invoke(b, "add-page", page);

    // A modal dialog.
    const Ref d = cobrt::invoke(Cls("ombrels-dialog"), "create", application).ref();
    cobrt::invoke(d, "set-title", "Confirm");
    cobrt::invoke(d, "set-modal", Flag{1});
    cobrt::invoke(cobrt::invoke(d, "get-main-panel").ref(), "add-component", Label("Sure?", Ref(), d));

    const Ref listener = OmbBase::create_instance(Cls("w2-listener"), f, d, l);
    cobrt::invoke(d, "add-close-listener", listener, "on-dialog-close");
    cobrt::invoke(application, "add-window", d);
    cobrt::invoke(s, "add-action-listener", listener, "on-splitter-action");
    cobrt::invoke(s, "add-attribute-change-listener", listener, "on-splitter-attribute");
    cobrt::invoke(f, "add-function-key-listener", listener, "on-function-key");
    cobrt::invoke(orders, "add-function-key-listener", listener, "on-page-key");
    cobrt::invoke(f, "add-open-dialog-listener", listener, "on-open-dialog");

    // A side without a colour must be thin: the system log tells.
    cobrt::invoke(Cls("ombrels-border-side"), "create", std::int32_t{2}, Ref());
}
