// The widget tests' helpers and their click listener.
#include "widgets_fixture.h"

#include <cobol/foundation/OmbBase.h>

namespace widgets_test {

namespace {

// Records click events itself; hands every other event to a window tests'
// listener of the same name.
class WidgetsTestListener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "widgets-test-listener";

    // The name becomes the prefix of the recorded click lines; the second argument is the listener
    // that gets the other events.
    void initialize(std::string_view name, Ref others)
    {
        FName = name;
        FOthers = others;
    }
    // Splits by the event's class name: a click is recorded here and goes no further. A double
    // click from the component with id 12, heard by a listener named a, is recorded as "a:click 12
    // double".
    void heard(Ref event)
    {
        if (cobrt::class_name_of(event) != "ombrels-click-event") {
            cobrt::invoke(FOthers, "heard", event);
            return;
        }
        const Ref source = cobrt::invoke(event, "get-source-component").ref();
        const bool twice = cobrt::invoke(event, "get-is-double-click").flag() != 0;
        Hear(FName + ":click " + std::to_string(source.id) + (twice ? " double" : " single"));
    }
    static void define(cobrt::ClassDef<WidgetsTestListener>& c)
    {
        c.method("initialize", &WidgetsTestListener::initialize).method("heard", &WidgetsTestListener::heard);
    }

private:
    std::string FName;
    Ref FOthers;
};

// Registers the class during static initialization, so that ClickListener can find it by its COBOL
// name.
const cobrt::Registrar<WidgetsTestListener> gListener;

} // namespace

std::string TWidgetsTest::Described(Ref widget)
{
    TMfComponent* host = ComponentOf(widget);
    return host->GetType() + ":" + host->GetArg() + ":" + host->GetValue();
}

std::string TWidgetsTest::Text(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

// The window goes to the application last, when it already holds its widgets.
void TWidgetsTest::AddAll(Ref window, std::initializer_list<Ref> widgets)
{
    for (const Ref widget : widgets)
        cobrt::invoke(window, "add-component", widget);
    cobrt::invoke(Application, "add-window", window);
}

void TWidgetsTest::OnClient()
{
    // Building comes first, so that the calls it causes are cleared too and a test sees only what
    // it does afterwards.
    Build();
    Session.Clear();
}

Ref TWidgetsTest::ClickListener(std::string_view name)
{
    // Both listeners get the same name, so their lines carry one prefix whichever of them records
    // the event.
    return OmbBase::create_instance(Cls("widgets-test-listener"), name, Listener(name));
}

} // namespace widgets_test
