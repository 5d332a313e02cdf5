// "ombrels-double-field": a double with its shortest text and its bounds.
#include "cobol/widgets/OmbrelsDoubleField.h"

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

// Negative zero shows as "0".
double Normal(double value) { return value == 0 ? 0.0 : value; }

std::optional<std::string> DecimalText(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    char text[kValueText];
    const auto [end, error] = std::to_chars(text, text + sizeof text, Normal(value), std::chars_format::fixed);
    if (error != std::errc())
        return std::nullopt;
    return std::string(text, end);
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
