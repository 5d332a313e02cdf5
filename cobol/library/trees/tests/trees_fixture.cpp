// The shown window and the recording listener of the tree, menu and definition tests.
#include "trees_fixture.h"

#include <cobol/foundation/OmbBase.h>

namespace trees_test {

// Prepares a shown component and turns what comes out of it into short strings that tests can
// compare. Show clears the session after the build, so Commands sees later calls alone. A recorder
// is a bridge object whose "heard" method is registered as a listener; it asks the event for its
// details and hands one line to the windows tests' list. The last event is also kept here, so a
// test can check that it is gone after its delivery.
Ref LastHeardEvent;

namespace {

// A null node reads "null", so an event in a tree without a selection ends in "selected null".
std::string Label(Ref node)
{
    if (!node)
        return "null";
    cobrt::PicX<100> label;
    cobrt::invoke(node, "get-label", label);
    return std::string(label.z());
}

// Says what it is told, for the tree's and the menus' events.
class TreesTestRecorder : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "trees-test-recorder";

    void initialize(std::string_view name) { FName = name; }
    void heard(Ref event)
    {
        LastHeardEvent = event;
        const std::string cls = cobrt::class_name_of(event);
        std::string what = FName + ":";
        if (cls == "ombrels-tree-event") {
            // The selection is asked of the tree during the event, so the line shows whether it
            // had changed by then.
            const Ref tree = cobrt::invoke(event, "get-source-tree").ref();
            what += std::to_string(cobrt::invoke(event, "get-event-type").int32()) + " " +
                    Label(cobrt::invoke(event, "get-tree-node").ref()) + " selected " +
                    Label(cobrt::invoke(tree, "get-selected-node").ref());
        } else if (cls == "ombrels-tree-click-event") {
            what += "click " + Label(cobrt::invoke(event, "get-tree-node").ref()) + " double " +
                    std::to_string(cobrt::invoke(event, "get-is-double-click").flag());
        } else if (cls == "ombrels-action-event") {
            what += "action " + TTreesTest::Text(event, "get-action-command") + " " +
                    TTreesTest::Text(event, "get-args") + " from " +
                    cobrt::class_name_of(cobrt::invoke(event, "get-source-component").ref());
        } else
            what += cls;
        windows_test::Hear(what);
    }
    static void define(cobrt::ClassDef<TreesTestRecorder>& c)
    {
        c.method("initialize", &TreesTestRecorder::initialize).method("heard", &TreesTestRecorder::heard);
    }

private:
    std::string FName;
};

const cobrt::Registrar<TreesTestRecorder> gRecorder;

} // namespace

Ref TTreesTest::Show(Ref window, Ref component)
{
    // The component joins the panel before the start and the build, so that both already include
    // it.
    cobrt::invoke(cobrt::invoke(window, "get-main-panel").ref(), "add-component", component);
    cobrt::invoke(Application, "add-window", window);
    App->Start();
    Build();
    Session.Clear();
    return component;
}

Strings TTreesTest::Commands(Ref component) const
{
    const std::string prefix = "SetComponentAttribute|MainWindow|" + Tag(component) + "|";
    Strings out;
    for (const std::string& call : Session.Calls(prefix)) {
        std::string rest = call.substr(prefix.size());
        // Turns "key|value" into "key value"; an empty value leaves a trailing space.
        rest[rest.find('|')] = ' ';
        out.push_back(rest);
    }
    return out;
}

Strings TTreesTest::TakeDebugLines()
{
    const Strings all = DebugLines();
    // The minimum covers a log that has become shorter: with 5 lines seen and 3 present, the
    // result is empty and not a range past the end.
    Strings fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(FDebugSeen, all.size())), all.end());
    FDebugSeen = all.size();
    return fresh;
}

Ref TTreesTest::Recorder(std::string_view name) { return OmbBase::create_instance(Cls("trees-test-recorder"), name); }

std::string TTreesTest::Text(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

} // namespace trees_test
