// "ombrels-double-field": a double with its shortest text and its bounds.
#include "cobol/widgets/OmbrelsDoubleField.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gConstraints("ombrels-double-constraints");

const cobrt::Registrar<OmbrelsDoubleField> gClass;

// A value holds 99 characters before its NUL.
constexpr std::size_t kValueText = 99;

// Negative zero is kept as zero.
double Normal(double value) { return value == 0 ? 0.0 : value; }

// The fewest significant digits that read back as the value, written out
// without an exponent: 1e23 shows as 1 and 23 zeros, not as its binary value's
// exact digits.
std::optional<std::string> DecimalText(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    char scientific[32];
    const auto [end, error] =
        std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value), std::chars_format::scientific);
    if (error != std::errc())
        return std::nullopt;
    const std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
    const std::size_t e = text.find('e');
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    std::string digits(text.substr(0, e));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // Digit i stands for 10^(exponent - i).
    const long length = static_cast<long>(digits.size());
    std::string fixed;
    if (exponent < 0)
        fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    else if (exponent + 1 >= length)
        fixed = digits + std::string(static_cast<std::size_t>(exponent + 1 - length), '0');
    else
        fixed = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                digits.substr(static_cast<std::size_t>(exponent + 1));
    if (value < 0)
        fixed.insert(0, 1, '-');
    if (fixed.size() > kValueText)
        return std::nullopt;
    return fixed;
}

} // namespace

void OmbrelsDoubleField::initialize(Ref placement, Ref window)
{
    Super::initialize(placement, window);
    MakeConstraints(gConstraints.get());
}

void OmbrelsDoubleField::set_double(double value)
{
    if (!DecimalText(value))
        return;
    FValue = Normal(value);
    cobrt::invoke(self(), "format");
}

void OmbrelsDoubleField::format() { cobrt::invoke(self(), "set-value", DecimalText(FValue).value_or("0")); }

Flag OmbrelsDoubleField::parsevalue(std::string_view text)
{
    const std::optional<double> candidate = cobrt::numval(text);
    if (!candidate || !DecimalText(*candidate) || !Passes(*candidate))
        return 0;
    FValue = Normal(*candidate);
    return 1;
}

void OmbrelsDoubleField::define(cobrt::ClassDef<OmbrelsDoubleField>& c)
{
    c.method("initialize", &OmbrelsDoubleField::initialize)
        .method("set-double", &OmbrelsDoubleField::set_double)
        .method("get-double", &OmbrelsDoubleField::get_double);
    DefineConstraints(c);
    c.method("format", &OmbrelsDoubleField::format).method("parsevalue", &OmbrelsDoubleField::parsevalue);
}
