// The tests of lists, choices, radio groups and typed fields: widgets made by
// "create" (placement 1,2,3,4, window) in one window of the application, read
// back from their host-side components.
#pragma once

#include "widgets_fixture.h"

namespace widgets_test {

class TPlacedWidgetsTest : public TWidgetsTest {
protected:
    Ref Placed(std::string_view cls)
    {
        if (!FWindow) {
            FWindow = NewWindow();
            cobrt::invoke(Application, "add-window", FWindow);
        }
        const Ref widget = cobrt::invoke(Cls(cls), "create", Placement(1, 2, 3, 4), FWindow).ref();
        cobrt::invoke(FWindow, "add-component", widget);
        return widget;
    }
    static std::string Attribute(Ref widget, const char* key)
    {
        return ComponentOf(widget)->GetAttribute(key, "<unset>");
    }
    // The value the host side holds and sends.
    static std::string Shown(Ref widget) { return ComponentOf(widget)->GetValue(); }

    Ref FWindow;
};

} // namespace widgets_test
