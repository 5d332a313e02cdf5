// "WG1": a main window with the first widgets (labels, two push buttons, a
// text field, a check box, a text area and a rich text display), labels
// that show what their getters answer, and listeners that write what they
// hear into a transcript label.
#include "CobolDemos.h"

#include <cobol/foundation/OmbBase.h>

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Builds a single column of text widgets and buttons, with labels that show getter answers and a
// transcript of events. BuildWG1Demo reads some getters before and after the setters run, writes
// the answers into labels, then connects one WG1Listener to the widgets and adds the window last.
// The listener gathers the texts of a request in FSaid, rewrites the transcript at each event and
// empties FSaid when the request is over. The helpers at the top turn flags, integers and font
// properties into comma-separated text for those labels.
Ref Cls(std::string_view name) { return cobrt::find_class(name); }

std::string Number(const cobrt::Value& v)
{
    // The kind of the value decides how it is read. Anything that is not a flag is read as a
    // 32-bit integer, so pass getters that answer one of these two.
    return std::to_string(v.kind() == cobrt::Kind::flag ? v.flag() : v.int32());
}

// Answers of getters without arguments, joined by commas.
std::string Answers(Ref object, std::initializer_list<const char*> getters)
{
    std::string out;
    // The comma goes in front of each answer but the first, so 1, 0 and 250 give "1,0,250" and an
    // empty list gives an empty string.
    for (const char* getter : getters)
        out += (out.empty() ? "" : ",") + Number(cobrt::invoke(object, getter));
    return out;
}

// The order is name, style, size, plain, bold, italic; the font label can only be read by
// position.
std::string FontFacts(Ref font)
{
    return DemoText(font, "get-name") + "," + DemoText(font, "get-style") + "," +
           Answers(font, {"get-size", "is-plain", "is-bold", "is-italic"});
}

// Writes each event it hears into the transcript label: a client request's
// events one after the other, the action (always a request's last) ending it.
class WG1Listener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "wg1-listener";

    void initialize(Ref transcript, Ref field, Ref area, Ref rich)
    {
        FTranscript = transcript;
        FField = field;
        FArea = area;
        FRich = rich;
    }
    void on_click_one(Ref event)
    {
        Write(cobrt::invoke(event, "get-is-double-click").flag() != 0 ? "click listener 1 (double)"
                                                                       : "click listener 1 (not double)");
    }
    void on_click_two(Ref) { Write("click listener 2"); }
    void on_action(Ref event)
    {
        const std::string command = DemoText(event, "get-action-command"), args = DemoText(event, "get-args");
        Write("action " + command + "/" + args);
        // Emptied after the transcript was written: the finished text stays visible until the next
        // event replaces it.
        FSaid.clear();
        // Runs for a double click on Go, the button whose command is set to "do-go". A single
        // click, or the OK button, stops at the transcript.
        if (command == "do-go" && args == "DoubleClick") {
            cobrt::invoke(FField, "select-only", 3, 10);
            cobrt::invoke(FField, "select-all");
            cobrt::invoke(FArea, "select-text", 9, 2);
            // The text mixes both line endings, CR LF and a lone LF, with a backslash, so it
            // covers the characters most likely to be changed on the way.
            cobrt::invoke(FRich, "append", "l1\r\nl2\nx\\y");
            cobrt::invoke(FRich, "clear");
            cobrt::invoke(FRich, "set-color", cobrt::invoke(Cls("ombrels-color"), "get-blue"));
        }
    }
    void on_value(Ref event)
    {
        // The new state is asked from the check box that sent the event, not taken from the event.
        const Ref box = cobrt::invoke(event, "get-source-component").ref();
        Write("checked " + Number(cobrt::invoke(box, "is-checked")));
        // The check box has no action listener here, so this event has to end the text itself;
        // otherwise the next event would be appended to it.
        FSaid.clear();
    }
    void on_attribute(Ref event)
    {
        Write("attribute " + DemoText(event, "get-attribute-name") + " " + DemoText(event, "get-new-value"));
        FSaid.clear();
    }
    static void define(cobrt::ClassDef<WG1Listener>& c)
    {
        c.method("initialize", &WG1Listener::initialize)
            .method("on-click-one", &WG1Listener::on_click_one)
            .method("on-click-two", &WG1Listener::on_click_two)
            .method("on-action", &WG1Listener::on_action)
            .method("on-value", &WG1Listener::on_value)
            .method("on-attribute", &WG1Listener::on_attribute);
    }

private:
    void Write(const std::string& what)
    {
        // Two click events and an action build up "click listener 1 (not double), click listener
        // 2, action do-go/" followed by the arguments. The label receives the whole text so far
        // each time.
        FSaid += (FSaid.empty() ? "" : ", ") + what;
        cobrt::invoke(FTranscript, "set-value", FSaid);
    }
    // What was heard since the last clear; when empty, the next event starts a new transcript.
    std::string FSaid;
    Ref FTranscript;
    Ref FField;
    Ref FArea;
    Ref FRich;
};

const cobrt::Registrar<WG1Listener> gListener;

} // namespace

void BuildWG1Demo(Ref application)
{
    const Ref w = cobrt::invoke(Cls("ombrels-window"), "create", application, Flag{1}, Flag{0}).ref();
    cobrt::invoke(w, "set-title", "WG1 demo");
    const Ref cell = cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 0, 1, 1).ref();
    // Each widget one row below the last, and in the window.
    const auto place = [&](Ref widget) {
        // The widget was created with the current cell before this runs, so moving the cell down
        // afterwards prepares the row for the next one. The first label gets row 0, OK row 1, Go
        // row 2 and the transcript row 11.
        cobrt::invoke(w, "add-component", widget);
        cobrt::invoke(cell, "next-cell-down");
        return widget;
    };
    const auto label = [&](std::string_view text) {
        return place(cobrt::invoke(Cls("ombrels-text-label"), "create", cell, text, w).ref());
    };
    const Ref colours = Cls("ombrels-color");
    const Ref fonts = Cls("ombrels-font");

    const Ref hello = label("Hello");
    cobrt::invoke(hello, "set-alignment", "C");
    cobrt::invoke(hello, "set-width", 250);
    cobrt::invoke(hello, "set-shadow", Flag{0});
    cobrt::invoke(hello, "set-is-move-handle", Flag{2});
    cobrt::invoke(hello, "set-fg-color", cobrt::invoke(colours, "get-orange"));
    cobrt::invoke(hello, "set-font", cobrt::invoke(fonts, "create-font-from-spec", "Arial,B,14"));
    // The first two numbers lie just outside the range 0 to 255 of a colour component, one above
    // and one below.
    cobrt::invoke(hello, "set-bg-color", cobrt::invoke(colours, "create", 256, -1, 0));

    const Ref ok = place(cobrt::invoke(Cls("ombrels-button"), "create", cell, "OK", w).ref());
    const Ref go = place(cobrt::invoke(Cls("ombrels-button"), "create", cell, "Go", w).ref());
    cobrt::invoke(go, "set-action-command", "do-go");

    const Ref field = place(cobrt::invoke(Cls("ombrels-text-field"), "create", cell, w).ref());
    // Kept in a variable so that the readings before and after the setters use the same getters in
    // the same order and can be compared by position.
    const std::initializer_list<const char*> fieldGetterNames = {"get-width", "get-height", "get-send-preview",
                                                                  "get-password-mode", "get-max-length"};
    // Must be read before the setters below, as it records the values of an untouched field.
    const std::string fieldGetters = Answers(field, fieldGetterNames);
    cobrt::invoke(field, "set-width", 40);
    cobrt::invoke(field, "set-password-mode", Flag{2});
    cobrt::invoke(field, "set-max-length", 0);
    cobrt::invoke(field, "set-send-preview", Flag{1});
    cobrt::invoke(field, "auto-complete", "x,y");
    // Holds a line feed, a backslash and a carriage return, so that a pattern with such characters
    // is covered too.
    cobrt::invoke(field, "set-valid-pattern", "a\nb\\c\r");

    const Ref box = place(cobrt::invoke(Cls("ombrels-check-box"), "create", cell, "Agree", w).ref());
    const Ref area = place(cobrt::invoke(Cls("ombrels-text-area"), "create", cell, 40, 5, w).ref());
    const std::string areaGetters = Answers(area, {"get-width", "get-height"});
    cobrt::invoke(area, "set-width", 30, "ignored");
    cobrt::invoke(area, "set-height", 4, "");
    const Ref rich = place(cobrt::invoke(Cls("ombrels-rich-text-display"), "create", cell, w).ref());
    cobrt::invoke(rich, "set-auto-scroll", Flag{1});
    // Commands before the window is on the client: the selections are lost,
    // the rich text goes out with the window.
    cobrt::invoke(field, "select-all");
    cobrt::invoke(field, "select-only", 1, 2);
    cobrt::invoke(rich, "append", "early");

    // What the getters answer.
    const Ref facts = label("");
    // The getters are read before set-value runs, so the label reports on itself while its text is
    // still empty. OK never had a command set, so its answer here is the default, next to Go's
    // "do-go".
    cobrt::invoke(facts, "set-value",
                  "label " + DemoText(facts, "get-alignment") + "," +
                      Answers(facts, {"get-shadow", "get-is-move-handle", "get-width", "get-margin"}) + " box " +
                      Number(cobrt::invoke(box, "is-checked")) + " commands " + DemoText(ok, "get-action-command") +
                      "," + DemoText(go, "get-action-command"));
    const Ref colourFacts = label("");
    cobrt::invoke(colourFacts, "set-value",
                  "pink " + DemoText(cobrt::invoke(colours, "get-pink").ref(), "get-spec") + " light gray " +
                      DemoText(cobrt::invoke(colours, "get-light-gray").ref(), "get-spec") + " cyan red " +
                      Number(cobrt::invoke(cobrt::invoke(colours, "get-cyan").ref(), "get-red")));
    const Ref fontFacts = label("");
    cobrt::PicX<100> none;
    // Asked with an empty font reference. The answer lands in the field, is shown first and is
    // then used as the specification of a font, so this call must come before the text is built.
    cobrt::invoke(fonts, "get-safe-spec", Ref(), none);
    cobrt::invoke(fontFacts, "set-value",
                  std::string(none.z()) + " " +
                      FontFacts(cobrt::invoke(fonts, "create-font-from-spec", std::string(none.z())).ref()) + " " +
                      FontFacts(cobrt::invoke(fonts, "create-font-from-spec", "Mono,I").ref()));
    const Ref fieldFacts = label("");
    // Values before the setters stand left of each ">" and values after them right of it. The
    // setters asked for a field width of 40 and an area of 30 by 4.
    cobrt::invoke(fieldFacts, "set-value",
                  "field " + fieldGetters + " > " + Answers(field, fieldGetterNames) + " area " + areaGetters +
                      " > " + Answers(area, {"get-width", "get-height"}));
    const Ref transcript = label("");

    // The arguments must keep the order of initialize: all four are plain references, so a swap
    // would still compile.
    const Ref listener = OmbBase::create_instance(Cls("wg1-listener"), transcript, field, area, rich);
    // A listener that fails (its method is missing): logged; the next is told.
    cobrt::invoke(ok, "add-action-listener", listener, "on-nothing");
    // The click listeners are added before the action listener, and on_action is the one that
    // closes the collected text.
    for (const Ref button : {ok, go}) {
        cobrt::invoke(button, "add-click-listener", listener, "on-click-one");
        cobrt::invoke(button, "add-click-listener", listener, "on-click-two");
        cobrt::invoke(button, "add-action-listener", listener, "on-action");
    }
    cobrt::invoke(hello, "add-action-listener", listener, "on-action");
    cobrt::invoke(box, "add-value-change-listener", listener, "on-value");
    cobrt::invoke(field, "add-attribute-change-listener", listener, "on-attribute");

    cobrt::invoke(application, "add-window", w);
}
