// Texts of the window classes: what a Base function is handed, and the
// arguments of the methods whose last text may be left out. Such a method
// reads its arguments itself; one of the wrong kind, or a wrong count, gets
// the run time's "Wrong arguments" exception and runs nothing.
#pragma once

#include <cobrt/cobrt.hpp>

#include <charconv>
#include <cstdint>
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

// The first `count` comma-separated fields of a spec text, each read as a
// whole decimal number (an optional sign, then digits, within 32 bits). A
// missing field or one that is no such number reads as 0. Answers whether
// every one of them was a number.
inline bool SpecNumbers(std::string_view text, std::int32_t* out, std::size_t count)
{
    bool all = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = 0;
        if (start > text.size()) {
            all = false;
            continue;
        }
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view field = text.substr(start, end - start);
        start = end + 1;
        const bool plus = !field.empty() && field.front() == '+';
        if (plus)
            field.remove_prefix(1);
        std::int32_t value = 0;
        const auto [at, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || (plus && field.front() == '-') || error != std::errc() ||
            at != field.data() + field.size()) {
            all = false;
            continue;
        }
        out[i] = value;
    }
    return all;
}

} // namespace omb_windows
