// Texts and argument checks of the widget classes.
#include "WidgetSupport.h"

#include <cobol/BaseFunctions.h>

#include <algorithm>
#include <limits>

namespace omb_widgets {

std::string Escaped(std::string_view text)
{
    const std::string input(text);
    // Each character escapes to at most two, and the NUL follows.
    const std::size_t area = std::min<std::size_t>(2 * input.size() + 1, std::numeric_limits<std::int32_t>::max());
    std::string out(area, '\0');
    BaseEscapeString(out.data(), input.c_str(), static_cast<std::int32_t>(area));
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

void WrongArguments(cobrt::Ref self, std::string_view method)
{
    cobrt::raise(self, 1003, "Wrong arguments for method \"" + std::string(method) + "\"");
}

} // namespace omb_widgets
