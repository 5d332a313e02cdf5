// "ombrels-int-field": an integer with its text and its bounds.
#include "cobol/widgets/OmbrelsIntField.h"

#include <limits>
#include <optional>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Ties a 32-bit integer to a text field: set_int stores the number and format writes it as text,
// while parsevalue reads text back. Text is taken only if it is whole, in range and passes the
// constraints.
OmbClassRef gConstraints("ombrels-int-constraints");

const cobrt::Registrar<OmbrelsIntField> gClass;

// NUMVAL's reading when it is whole and fits 32 bits.
std::optional<std::int32_t> ReadInteger(std::string_view text)
{
    const std::optional<double> number = cobrt::numval(text);
    // The range is tested on the double first, so numval_int32 is asked only about numbers that
    // fit: 2147483647 passes and 2147483648 does not.
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const std::int32_t whole = cobrt::numval_int32(text);
    // "12.5" is refused here, since no integer equals it.
    if (whole != *number)
        return std::nullopt;
    return whole;
}

} // namespace

void OmbrelsIntField::initialize(Ref placement, Ref window)
{
    Super::initialize(placement, window);
    MakeConstraints(gConstraints.get());
}

void OmbrelsIntField::set_int(std::int32_t value)
{
    // Stored first, because format reads FValue.
    FValue = value;
    cobrt::invoke(self(), "format");
}

void OmbrelsIntField::format() { cobrt::invoke(self(), "set-value", cobrt::edited_integer(FValue)); }

Flag OmbrelsIntField::parsevalue(std::string_view text)
{
    const std::optional<std::int32_t> candidate = ReadInteger(text);
    // A refused text leaves the old number in place.
    if (!candidate || !Passes(*candidate))
        return 0;
    FValue = *candidate;
    return 1;
}

void OmbrelsIntField::define(cobrt::ClassDef<OmbrelsIntField>& c)
{
    c.method("initialize", &OmbrelsIntField::initialize)
        .method("set-int", &OmbrelsIntField::set_int)
        .method("get-int", &OmbrelsIntField::get_int);
    DefineConstraints(c);
    c.method("format", &OmbrelsIntField::format).method("parsevalue", &OmbrelsIntField::parsevalue);
}
