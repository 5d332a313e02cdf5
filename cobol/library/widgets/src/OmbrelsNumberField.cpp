// "ombrels-number-field": hundredths with their text and their bounds.
#include "cobol/widgets/OmbrelsNumberField.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Keeps a number as a whole count of hundredths in FHundredths, from which the text and the double
// are both made. Doubles come in through set_double and text through parsevalue; both pass
// Hundredths, which turns down what the picture cannot hold. Only set_double goes on to format the
// text.
OmbClassRef gConstraints("ombrels-double-constraints");

const cobrt::Registrar<OmbrelsNumberField> gClass;

// PIC 9(6)V99.
constexpr int kIntegerDigits = 6;
constexpr int kDecimals = 2;
constexpr double kLimit = 1000000.0;

// Null for NaN, infinities, negatives and 1000000 or more. Otherwise the digits are read as one
// integer without a point: 12.34 gives 00001234, hence 1234.
std::optional<std::int64_t> Hundredths(double value)
{
    if (!std::isfinite(value) || value < 0 || value >= kLimit)
        return std::nullopt;
    const std::string digits = cobrt::pic9v9(value, kIntegerDigits, kDecimals);
    std::int64_t hundredths = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), hundredths);
    return hundredths;
}

double AsDouble(std::int64_t hundredths) { return static_cast<double>(hundredths) / 100.0; }

} // namespace

void OmbrelsNumberField::initialize(Ref placement, Ref window)
{
    Super::initialize(placement, window);
    MakeConstraints(gConstraints.get());
}

void OmbrelsNumberField::set_double(double value)
{
    // A value out of range leaves the number and its text as they were.
    const std::optional<std::int64_t> hundredths = Hundredths(value);
    if (!hundredths)
        return;
    FHundredths = *hundredths;
    cobrt::invoke(self(), "format");
}

double OmbrelsNumberField::get_double() const { return AsDouble(FHundredths); }

void OmbrelsNumberField::format()
{
    // 123405 splits into 1234 and 05; the fixed width keeps the zero.
    cobrt::invoke(self(), "set-value",
                  cobrt::edited_integer(FHundredths / 100) + "." + cobrt::pic9(FHundredths % 100, kDecimals));
}

Flag OmbrelsNumberField::parsevalue(std::string_view text)
{
    const std::optional<double> number = cobrt::numval(text);
    const std::optional<std::int64_t> candidate = number ? Hundredths(*number) : std::nullopt;
    // The bounds see the value as it would be stored, in hundredths. FHundredths changes only
    // after they pass.
    if (!candidate || !Passes(AsDouble(*candidate)))
        return 0;
    FHundredths = *candidate;
    return 1;
}

void OmbrelsNumberField::define(cobrt::ClassDef<OmbrelsNumberField>& c)
{
    c.method("initialize", &OmbrelsNumberField::initialize)
        .method("set-double", &OmbrelsNumberField::set_double)
        .method("get-double", &OmbrelsNumberField::get_double);
    DefineConstraints(c);
    c.method("format", &OmbrelsNumberField::format).method("parsevalue", &OmbrelsNumberField::parsevalue);
}
