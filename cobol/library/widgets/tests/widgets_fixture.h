// The widget tests: widgets made by their class names in windows of the
// window tests' bridged application, read back from the host-side component
// that the bridge made for them, and listeners that also hear click events.
#pragma once

#include "windows_fixture.h"

#include <string>

namespace widgets_test {

using namespace windows_test;

class TWidgetsTest : public TWindowsTest {
protected:
    // "create" of the class; the widget is freed at the test's end.
    template <class... A>
    Ref Make(std::string_view cls, A&&... args)
    {
        return Track(cobrt::invoke(Cls(cls), "create", std::forward<A>(args)...).ref());
    }
    // "type:creation text:value" of the host-side component.
    static std::string Described(Ref widget);
    // A text getter's answer, read up to its NUL.
    static std::string Text(Ref object, std::string_view getter);
    // The widgets added to the window and the window to the application, so
    // that the host side describes them.
    void AddAll(Ref window, std::initializer_list<Ref> widgets);
    // The window built on the client, the calls so far forgotten.
    void OnClient();
    // A listener object whose "heard" records action, value-change and
    // attribute events as the window tests' listener does, and click events
    // as "<name>:click <source id> single|double".
    static Ref ClickListener(std::string_view name);
};

} // namespace widgets_test
