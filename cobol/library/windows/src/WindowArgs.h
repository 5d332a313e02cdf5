// Texts of the window classes: what a Base function is handed, and the
// arguments of the methods whose last text may be left out. Such a method
// reads its arguments itself; one of the wrong kind, or a wrong count, gets
// the run time's "Wrong arguments" exception and runs nothing.
#pragma once

#include <cobrt/cobrt.hpp>

#include <string>
#include <string_view>

namespace omb_windows {

// A text for a Base function, which reads up to a NUL: the text read up to
// its own NUL, never past its field, and one NUL.
inline std::string Z(std::string_view text) { return std::string(text); }

// A text or a field, up to its NUL and never past it.
inline bool ArgText(const cobrt::Arg& arg, std::string_view& out)
{
    const cobrt::detail::TextParam text(arg);
    out = text.v;
    return text.ok;
}

inline void WrongArguments(cobrt::Ref self, std::string_view method)
{
    cobrt::raise(self, 1003, "Wrong arguments for method \"" + std::string(method) + "\"");
}

} // namespace omb_windows
