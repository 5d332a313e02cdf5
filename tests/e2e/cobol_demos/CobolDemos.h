// The demos of the COBOL class library's end-to-end tests: each builds its
// windows in the application's start, by the class library's names only.
#pragma once

#include <cobrt/cobrt.hpp>

#include <string>

// A text getter's answer, read up to its NUL.
inline std::string DemoText(cobrt::Ref object, std::string_view getter)
{
    cobrt::PicX<100> text;
    cobrt::invoke(object, getter, text);
    return std::string(text.z());
}

struct TCobolDemo {
    const char* Name;
    void (*Build)(cobrt::Ref application);
};

// A main window with a panel tree, attributes, colours, fonts and listeners.
void BuildW1Demo(cobrt::Ref application);
// A frame with constraints, a panel's look, layout panels, a tool bar, a
// binder panel with pages, a modal dialog, function keys and listeners.
void BuildW2Demo(cobrt::Ref application);
// A list box, a choice, a radio group, the typed fields and a date field.
void BuildWG2Demo(cobrt::Ref application);
// "order-window" from a definition file, with a tree and a menu bar.
void BuildTR1Demo(cobrt::Ref application);
// A frame with a graph: bar and line plots, an annotation, a live action.
void BuildGRDemo(cobrt::Ref application);
// Label buttons, images, a tab strip and a tabbed panel.
void BuildWG3Demo(cobrt::Ref application);
// A main window with labels, push buttons, a text field, a check box, a text
// area and a rich text display, and a listener that shows what it hears.
void BuildWG1Demo(cobrt::Ref application);
// A table over a model of its own, with listeners on its edits and actions.
void BuildT1Demo(cobrt::Ref application);
// A table over a model that sorts, inserts and deletes rows, with listeners
// on its selections, keys, clicks, attributes and actions.
void BuildT2Demo(cobrt::Ref application);
