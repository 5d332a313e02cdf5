// What the widget classes share: texts made for the client (two numbers
// joined, texts escaped for a protocol line), the component's own attribute
// operations called past any override, and methods whose last text may be
// left out. Wrong arguments get the run time's "Wrong arguments" exception
// and run nothing.
#pragma once

#include <cobol/windows/OmbrelsComponent.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace omb_widgets {

// "first,second" in decimal, as selections and text-area sizes travel.
inline std::string JoinedIntegers(std::int32_t first, std::int32_t second)
{
    return cobrt::edited_integer(first) + "," + cobrt::edited_integer(second);
}

// The text read up to its NUL, escaped by the bridge's BaseEscapeString into
// an area that holds its longest form, so nothing is ever cut.
std::string Escaped(std::string_view text);

// The component's own ArgSpan operation (set-attribute, set-int-attribute,
// set-bool-attribute) with these arguments, as a SUPER call.
template <class... A>
void CallComponent(OmbrelsComponent& component, cobrt::Value (OmbrelsComponent::*operation)(cobrt::ArgSpan),
                   A&&... args)
{
    const cobrt::Arg list[] = {cobrt::make_arg(std::forward<A>(args))...};
    (component.*operation)(cobrt::ArgSpan(list, sizeof...(A)));
}

void WrongArguments(cobrt::Ref self, std::string_view method);

// A method of one argument of type Lead and a trailing text that may be left
// out (an omitted one reads as the empty text): f(lead, text) runs when the
// arguments fit.
template <class Lead, class F>
cobrt::Value WithOptionalText(cobrt::Ref self, std::string_view method, cobrt::ArgSpan args, F&& f)
{
    const cobrt::Arg full[] = {args.empty() ? cobrt::Arg{} : args[0],
                               args.size() == 2 ? args[1] : cobrt::make_arg(std::string_view())};
    cobrt::Value out;
    const auto call = [&](auto lead, std::string_view text) -> cobrt::Value {
        f(lead, text);
        return {};
    };
    if (args.empty() || args.size() > 2 || !cobrt::detail::call_with<Lead, std::string_view>(full, out, call))
        WrongArguments(self, method);
    return {};
}

} // namespace omb_widgets
