// "ombrels-main-panel": the root panel and the tab order.
#include "cobol/windows/OmbrelsMainPanel.h"

#include "WindowArgs.h"

#include <cobol/BaseFunctions.h>

#include <string>

using cobrt::Ref;
using cobrt::Value;

namespace {

const cobrt::Registrar<OmbrelsMainPanel> gClass;

// The tab-order text is a 100-character field with its NUL.
constexpr std::size_t kTabOrderText = 99;

} // namespace

Ref OmbrelsMainPanel::create(Ref cls, Ref window) { return create_instance(cls, window); }

void OmbrelsMainPanel::initialize(Ref window)
{
    // The 0 says there is no parent. With 1 and a null parent, the initialiser would ask the
    // window for its main panel, which is the very role this object fills.
    initialize_typed_panel("G", 0, Ref(), Ref(), window);
    // Panels created without an explicit parent read this tag through "get-tag" and store it as
    // their parent argument.
    cobrt::invoke(self(), "set-tag", "MainPanel");
    // Marks the root as already in the window, so that components added to it go straight to the
    // window instead of waiting in the list of children.
    cobrt::invoke(self(), "set-added-to-window", cobrt::Flag{1});
}

Value OmbrelsMainPanel::set_tab_order(cobrt::ArgSpan args)
{
    // An empty argument stands in when none was given, so that args[0] is not read past the end;
    // the test below then rejects the call.
    const cobrt::detail::ScalarParam<Ref> components(args.empty() ? cobrt::Arg{} : args[0]);
    std::string_view qualifier;
    if (args.empty() || args.size() > 2 || !components.ok ||
        (args.size() == 2 && !omb_windows::ArgText(args[1], qualifier))) {
        omb_windows::WrongArguments(self(), "set-tab-order");
        return {};
    }
    cobrt::PicX<100> text;
    // The text is built by a method call on self, so a derived class can replace the way the order
    // is made.
    cobrt::invoke(self(), "tab-order-array-to-string", components.v, text);
    SetAttribute("tbor", text.z(), qualifier);
    return {};
}

// Joins the tags with commas. A null collection gives an empty text.
void OmbrelsMainPanel::tab_order_array_to_string(Ref components, cobrt::Field out)
{
    std::string order;
    const std::int32_t count = components ? cobrt::invoke(components, "size").int32() : 0;
    // The collection counts from 1.
    for (std::int32_t i = 1; i <= count; ++i) {
        const Ref component = cobrt::invoke(components, "at", i).ref();
        cobrt::PicX<100> tag;
        cobrt::invoke(component, "get-tag", tag);
        // A separator only after some text: leading empty tags leave no trace.
        const std::size_t grown = order.size() + (order.empty() ? 0 : 1) + tag.z().size();
        // Only whole tags are kept. With 95 characters so far, a tag of 3 makes 99 and fits; a tag
        // of 4 makes 100 and ends the loop, so later tags are left out even if they are short.
        if (grown > kTabOrderText) {
            BaseDebugMsg("tab order cut to 99 characters");
            break;
        }
        // An empty tag after some text still adds its comma: A, empty, B gives "A,,B".
        if (!order.empty())
            order += ',';
        order += tag.z();
    }
    out.set_z(order);
}

void OmbrelsMainPanel::define(cobrt::ClassDef<OmbrelsMainPanel>& c)
{
    c.factory("create", &OmbrelsMainPanel::create)
        .method("initialize", &OmbrelsMainPanel::initialize)
        .method("set-tab-order", &OmbrelsMainPanel::set_tab_order)
        .method("tab-order-array-to-string", &OmbrelsMainPanel::tab_order_array_to_string);
}
