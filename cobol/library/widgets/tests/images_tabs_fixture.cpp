// The image and tab tests' fixture and the recording listener.
#include "images_tabs_fixture.h"

#include <cobol/foundation/OmbBase.h>

namespace widgets_test {

namespace {

std::string TagOf(Ref component)
{
    cobrt::PicX<100> tag;
    cobrt::invoke(component, "get-tag", tag);
    return std::string(tag.z());
}

// The text comes back through a 100-byte field and is read up to its NUL, so longer texts are
// compared only by their beginning.
std::string TextOf(Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

// Shared by all recorders, so it holds the latest event whichever of them heard it, and keeps it
// until the next one arrives.
Ref gLastRecorded;

class WidgetsTestRecorder : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "widgets-test-recorder";

    void initialize(std::string_view name) { FName = name; }
    // Stores one pending call, and a second call before the next event replaces the first.
    void remove_itself(Ref target, std::string_view method, Ref callback)
    {
        FTarget = target;
        FMethod = method;
        FCallback = callback;
    }
    // Chooses the wording by the event's class name and asks only for what that class offers. A
    // recorder "r" hearing a double click on a component tagged "b" records "r:click double from
    // b". An event of any other class is recorded by its class name.
    void heard(Ref event)
    {
        gLastRecorded = event;
        std::string what = FName + ":";
        const std::string cls = cobrt::class_name_of(event);
        if (cls == "ombrels-click-event") {
            what += "click";
            if (cobrt::invoke(event, "get-is-double-click").flag())
                what += " double";
            what += " from " + TagOf(cobrt::invoke(event, "get-source-component").ref());
        } else if (cls == "ombrels-action-event")
            what += "action " + TextOf(event, "get-action-command") + " " + TextOf(event, "get-args");
        else if (cls == "ombrels-value-change-event")
            what += "value " + TextOf(event, "get-new-value") + " from " +
                    TagOf(cobrt::invoke(event, "get-source-component").ref());
        else if (cls == "ombrels-item-event") {
            const Ref item = cobrt::invoke(event, "get-item").ref();
            const Ref source = cobrt::invoke(event, "get-item-selectable").ref();
            // The source's value is read while the event is being delivered, so the record also
            // shows whether the value had already changed when the listeners were told.
            what += "item " + (item ? TextOf(item, "get-name") : std::string("none")) + " " +
                    std::to_string(cobrt::invoke(event, "get-state-change").int32()) + " from " + TagOf(source) +
                    " value " + TextOf(source, "get-value");
        } else
            what += cls;
        Hear(what);
        // The event is recorded before the removal, so the one that triggers it still counts. The
        // exchange empties FCallback before the target is called, so the removal happens once even
        // if the call leads to another event.
        if (FCallback)
            cobrt::invoke(FTarget, FMethod, std::exchange(FCallback, Ref()));
    }
    static void define(cobrt::ClassDef<WidgetsTestRecorder>& c)
    {
        c.method("initialize", &WidgetsTestRecorder::initialize)
            .method("remove-itself", &WidgetsTestRecorder::remove_itself)
            .method("heard", &WidgetsTestRecorder::heard);
    }

private:
    std::string FName;
    Ref FTarget;
    std::string FMethod;
    Ref FCallback;
};

// Registers the class during static initialization, which the lookup by name in Recorder relies
// on.
const cobrt::Registrar<WidgetsTestRecorder> gRecorder;

} // namespace

void TImagesTabsTest::SetUp()
{
    TWidgetsTest::SetUp();
    Window = NewWindow();
}

// The marker "<unset>" keeps a missing attribute apart from one stored with an empty value.
std::string TImagesTabsTest::Attr(Ref component, const std::string& key)
{
    return ComponentOf(component)->GetAttribute(key, "<unset>");
}

std::string TImagesTabsTest::Qualifier(Ref component, const std::string& key)
{
    const auto& attributes = ComponentOf(component)->Attributes();
    const auto found = attributes.find(key);
    return found == attributes.end() ? "<unset>" : found->second->Qualifier();
}

void TImagesTabsTest::Show(std::initializer_list<Ref> components)
{
    AddAll(Window, components);
    App->Start();
    OnClient();
}

Strings TImagesTabsTest::Sent(Ref component) const
{
    const std::string prefix = "SetComponentAttribute|";
    // The bars on both sides keep the tag "b1" from matching "b10".
    const std::string tag = "|" + Tag(component) + "|";
    Strings sent;
    for (const std::string& call : Session.Calls(prefix)) {
        // "SetComponentAttribute|window|tag|key|value"
        const std::size_t at = call.find(tag, prefix.size());
        // The tag must be the second field after the prefix, right behind the window. Without the
        // second test, a value that happens to contain the tag between bars would count as a call
        // for this component.
        if (at == std::string::npos || call.find('|', prefix.size()) != at)
            continue;
        std::string rest = call.substr(at + tag.size());
        const std::size_t bar = rest.find('|');
        // Only the bar between key and value is turned into "="; later ones belong to the value
        // and stay.
        if (bar != std::string::npos)
            rest[bar] = '=';
        sent.push_back(rest);
    }
    return sent;
}

Ref TImagesTabsTest::LastRecorded() { return gLastRecorded; }

Ref TImagesTabsTest::Recorder(std::string_view name)
{
    return OmbBase::create_instance(Cls("widgets-test-recorder"), name);
}

void TImagesTabsTest::RemoveItselfOnce(Ref recorder, Ref target, std::string_view method, Ref callback)
{
    cobrt::invoke(recorder, "remove-itself", target, method, callback);
}

} // namespace widgets_test
