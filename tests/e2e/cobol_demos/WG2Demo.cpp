// "WG2": a list box, a choice, a radio group, the typed fields and a date
// field, with listeners that write what they see into labels, as an
// application reads its fields: parsevalue with the field's own text.
#include "CobolDemos.h"

#include <cobol/foundation/OmbBase.h>

#include <charconv>
#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Builds one window of input widgets, gives them starting values and writes what their getters
// return into labels while no listener is attached yet. Only then does it create the listener,
// hand it a copy of all the widget handles and register its methods by name. From there control
// comes from events: the button fills the list and the choice, and a change in a widget reaches a
// handler that reads the widget back and sets the Said label. The handlers need the handles, so
// these must be assigned before the window is added to the application.
Ref Cls(std::string_view name) { return cobrt::find_class(name); }

std::string Text(Ref object, std::string_view getter)
{
    // The getter fills this fixed-size buffer through its argument; the text does not come back as
    // the result of the call.
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

std::string Number(double value)
{
    char text[40];
    // to_chars writes no terminating zero, so the string is built from the start and end pointers.
    // It gives the shortest text that reads back as the same double: 12.75 becomes "12.75",
    // without padding zeros.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string Flagged(Ref object, std::string_view question, std::string_view argument = {})
{
    // An empty argument means that the question takes none, so this helper cannot ask a question
    // about an empty string.
    const cobrt::Value answer =
        argument.empty() ? cobrt::invoke(object, question) : cobrt::invoke(object, question, argument);
    return std::to_string(answer.flag());
}

// The member of the group whose label is the group's value, read back as a
// host read gives it.
std::string SelectedMember(Ref group)
{
    cobrt::PicX<100> value;
    cobrt::invoke(group, "get-value", value);
    // The whole buffer goes back as the label, not its z() text, so the lookup has to cope with
    // the buffer's full width. A null member becomes "none" instead of being asked for its label.
    const Ref member = cobrt::invoke(group, "get-member-by-label", value).ref();
    return member ? Text(member, "get-label") : "none";
}

// Handles shared by the builder and the listener. Copying the struct copies the handles, and both
// copies refer to the same widgets.
struct TWidgets {
    Ref List, Choice, Group, Yes, No, Whole, Decimal, Number, DateField, Said;
};

// Keeps no values of its own: each handler reads the event or the widgets afresh and replaces the
// text in W.Said.
class WG2Listener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "wg2-listener";

    void on_go(Ref)
    {
        const Ref items = cobrt::invoke(Cls("ordrdcll"), "ofreferences", std::int32_t{1}).ref();
        // Each item is added as an object of its own, so the comma in "b,c" belongs to one item's
        // text. The repeated "a" makes three entries with two distinct texts.
        for (const char* item : {"a", "b,c", "a"})
            cobrt::invoke(items, "add", cobrt::invoke(Cls("chararry"), "withvalue", item));
        cobrt::invoke(W.List, "set-items", items);
        cobrt::invoke(W.Choice, "set-items-from-string", "red,green, blue");
        // The label calls the entry at 3 the third, so positions count from 1; with the items
        // above, that is the second "a".
        const Ref third = cobrt::invoke(W.List, "get-item-at", std::int32_t{3}).ref();
        cobrt::PicX<100> item;
        cobrt::invoke(third, "getvaluez", item);
        Say("count " + Count(W.List) + " third " + std::string(item.z()) + " choice " + Count(W.Choice) +
            " immediate " + Flagged(W.List, "get-send-immediate-updates"));
    }
    void on_group(Ref)
    {
        // Reads the buttons and the group separately, so the line shows whether they agree. With
        // Yes chosen, agreement reads "Yes 1 No 0 member Yes".
        Say("Yes " + Flagged(W.Yes, "is-selected") + " No " + Flagged(W.No, "is-selected") + " member " +
            SelectedMember(W.Group));
    }
    // As an application reads a typed field: its own text handed back to it.
    void on_typed(Ref event)
    {
        // Three fields share this handler, and the event's source tells which one changed.
        const Ref field = cobrt::invoke(event, "get-source-component").ref();
        cobrt::PicX<100> text;
        cobrt::invoke(field, "get-value", text);
        // The parse comes before the number is read, so the label shows the field's number as it
        // stands after the parse, beside the flag that parsevalue returned.
        const Flag taken = cobrt::invoke(field, "parsevalue", text).flag();
        // Only the int field is read with get-int; the double and number fields both use
        // get-double. The same test must later choose int32() or real(), to match what the getter
        // returned.
        const bool whole = cobrt::class_name_of(field) == "ombrels-int-field";
        const cobrt::Value value = cobrt::invoke(field, whole ? "get-int" : "get-double");
        Say(cobrt::class_name_of(field) + " [" + std::string(text.z()) + "] " + std::to_string(taken) + " " +
            (whole ? std::to_string(value.int32()) : Number(value.real())));
    }
    void on_date(Ref)
    {
        const std::string text = Text(W.DateField, "get-value");
        const Ref date = cobrt::invoke(W.DateField, "get-date").ref();
        // The date object gets the field's text and is then asked for its date, so the label sets
        // the typed text beside the date object's reading.
        cobrt::invoke(date, "set-date", text);
        Say("date [" + text + "] " + Text(date, "get-date"));
    }
    void on_value(Ref event) { Say(cobrt::class_name_of(cobrt::invoke(event, "get-source-component").ref()) + " " +
                                   Text(event, "get-new-value")); }

    // These names are what the listener registrations pass as strings, so a method renamed here
    // must be renamed there too.
    static void define(cobrt::ClassDef<WG2Listener>& c)
    {
        c.method("on-go", &WG2Listener::on_go)
            .method("on-group", &WG2Listener::on_group)
            .method("on-typed", &WG2Listener::on_typed)
            .method("on-date", &WG2Listener::on_date)
            .method("on-value", &WG2Listener::on_value);
    }

    // Assigned from outside after the object is made, hence public. Until then every handle in it
    // is unset.
    TWidgets W;

private:
    static std::string Count(Ref widget) { return std::to_string(cobrt::invoke(widget, "get-item-count").int32()); }
    void Say(const std::string& text) { cobrt::invoke(W.Said, "set-value", text); }
};

// Constructed with the module's static objects, so the class can be found by name when the builder
// asks for it.
const cobrt::Registrar<WG2Listener> gListener;

} // namespace

void BuildWG2Demo(Ref application)
{
    const Ref w = cobrt::invoke(Cls("ombrels-window"), "create", application, Flag{1}, Flag{1}).ref();
    cobrt::invoke(w, "set-title", "WG2 demo");
    const Ref p = cobrt::invoke(Cls("ombrels-layout-placement"), "create", 0, 0, 1, 1).ref();
    // The argument is evaluated before the body runs, so a widget is created with the current cell
    // and only then does p move down. All the widgets share this one placement.
    const auto next = [&](Ref made) {
        cobrt::invoke(p, "next-cell-down");
        return made;
    };
    TWidgets x;
    x.List = next(cobrt::invoke(Cls("ombrels-list"), "create", p, w).ref());
    x.Choice = next(cobrt::invoke(Cls("ombrels-choice"), "create", p, w).ref());
    // Made before its buttons, which take it as an argument. It gets no placement, so it does not
    // go through next and uses up no cell.
    x.Group = cobrt::invoke(Cls("ombrels-radio-button-group"), "create", w).ref();
    x.Yes = next(cobrt::invoke(Cls("ombrels-radio-button"), "create", p, "Yes", x.Group, w).ref());
    x.No = next(cobrt::invoke(Cls("ombrels-radio-button"), "create", p, "No", x.Group, w).ref());
    x.Whole = next(cobrt::invoke(Cls("ombrels-int-field"), "create", p, w).ref());
    x.Decimal = next(cobrt::invoke(Cls("ombrels-double-field"), "create", p, w).ref());
    x.Number = next(cobrt::invoke(Cls("ombrels-number-field"), "create", p, w).ref());
    x.DateField = next(cobrt::invoke(Cls("ombrels-date-field"), "create", p, w).ref());
    const Ref go = next(cobrt::invoke(Cls("ombrels-button"), "create", p, "Go", w).ref());
    x.Said = next(cobrt::invoke(Cls("ombrels-text-label"), "create", p, "", w).ref());
    const Ref seen = next(cobrt::invoke(Cls("ombrels-text-label"), "create", p, "", w).ref());
    const Ref numbers = next(cobrt::invoke(Cls("ombrels-text-label"), "create", p, "", w).ref());
    const Ref dates = cobrt::invoke(Cls("ombrels-text-label"), "create", p, "", w).ref();

    cobrt::invoke(x.No, "radio-select");
    // The value is set before the bounds, and -42 lies below the minimum of -10 that follows. The
    // numbers label thus shows what get-int returns for a value outside bounds set later.
    cobrt::invoke(x.Whole, "set-int", std::int32_t{-42});
    const Ref wholeBounds = cobrt::invoke(x.Whole, "get-constraints").ref();
    cobrt::invoke(wholeBounds, "set-min", std::int32_t{-10});
    cobrt::invoke(wholeBounds, "set-max", std::int32_t{100});
    cobrt::invoke(x.Decimal, "set-double", 12.75);
    const Ref decimalBounds = cobrt::invoke(x.Decimal, "get-constraints").ref();
    cobrt::invoke(decimalBounds, "set-min", -5.0);
    cobrt::invoke(decimalBounds, "set-max", 20.0);
    // The field is read once, after the last of these calls.
    for (const double value : {1234.567, -3.5, 1000000.25})
        cobrt::invoke(x.Number, "set-double", value);

    // Evaluated before the button can fill anything, so the counts are those of a new list and
    // choice. "Maybe" is no button's label and "Yes" is one, which covers both cases of
    // is-valid-value.
    cobrt::invoke(seen, "set-value",
                  "counts " + std::to_string(cobrt::invoke(x.List, "get-item-count").int32()) + " " +
                      std::to_string(cobrt::invoke(x.Choice, "get-item-count").int32()) + " selected " +
                      Flagged(x.Yes, "is-selected") + " " + Flagged(x.No, "is-selected") + " member " +
                      SelectedMember(x.Group) + " valid " + Flagged(x.Group, "is-valid-value", "Maybe") + " " +
                      Flagged(x.Group, "is-valid-value", "Yes"));
    cobrt::invoke(numbers, "set-value",
                  "int " + std::to_string(cobrt::invoke(x.Whole, "get-int").int32()) + " num " +
                      Number(cobrt::invoke(x.Number, "get-double").real()) + " dbl " +
                      Number(cobrt::invoke(x.Decimal, "get-double").real()));

    // The field's own date against one made here.
    const Ref own = cobrt::invoke(x.DateField, "get-date").ref();
    std::string said = Text(own, "get-date");
    const Ref source = cobrt::invoke(Cls("ombrels-date"), "create").ref();
    cobrt::invoke(source, "set-date", "25/12/2004");
    cobrt::invoke(x.DateField, "set-date", source);
    // Changing source after handing it over lets the next reading of own show whether the field's
    // date follows it.
    cobrt::invoke(source, "set-date", "01/01/1999");
    said += " " + Text(own, "get-date");
    // A known date goes in first, so the reading shows whether the form without leading zeros was
    // taken or 01/01/1999 stayed.
    cobrt::invoke(own, "set-date", "01/01/1999");
    cobrt::invoke(own, "set-date", "1/2/2004");
    said += " " + Text(own, "get-date");
    // There is no 31 February; the reading just before is what this one is compared with.
    cobrt::invoke(own, "set-date", "31/02/2004");
    said += " " + Text(own, "get-date");
    said += std::string(" same ") + (cobrt::invoke(x.DateField, "get-date").ref() == own ? "1" : "0");
    // own still holds the handle taken at the start, so the last reading does not depend on what
    // get-date would return now.
    cobrt::invoke(x.DateField, "set-date", Ref());
    said += " null " + Text(own, "get-date");
    cobrt::invoke(dates, "set-value", said);

    const Ref listener = cobrt::invoke(Cls("wg2-listener"), "new").ref();
    // This copies x, so every handle must be filled in by now; a later change to x would not reach
    // the listener.
    if (const auto l = cobrt::pin<WG2Listener>(listener))
        l->W = x;
    cobrt::invoke(go, "add-action-listener", listener, "on-go");
    cobrt::invoke(x.Group, "add-value-change-listener", listener, "on-group");
    for (const Ref field : {x.Whole, x.Decimal, x.Number})
        cobrt::invoke(field, "add-value-change-listener", listener, "on-typed");
    cobrt::invoke(x.DateField, "add-value-change-listener", listener, "on-date");
    cobrt::invoke(x.List, "add-value-change-listener", listener, "on-value");
    cobrt::invoke(x.Choice, "add-value-change-listener", listener, "on-value");

    const Ref main = cobrt::invoke(w, "get-main-panel").ref();
    for (const Ref c : {x.List, x.Choice, x.Group, x.Yes, x.No, x.Whole, x.Decimal, x.Number, x.DateField, go, x.Said,
                        seen, numbers, dates})
        cobrt::invoke(main, "add-component", c);
    cobrt::invoke(application, "add-window", w);
}
