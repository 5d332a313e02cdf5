// "ombrels-date": the eight digits of a date, with its two slashes.
#include "cobol/widgets/OmbrelsDate.h"

#include <algorithm>

using cobrt::Ref;

namespace {

// Keeps a date as ten characters, digits and two slashes, which set_date replaces whole or leaves
// alone.
const cobrt::Registrar<OmbrelsDate> gClass;

constexpr char kNew[OmbrelsDate::length + 1] = "00/00/0000";

bool IsSeparator(std::size_t position) { return position == 2 || position == 5; }

} // namespace

Ref OmbrelsDate::create(Ref cls) { return create_instance(cls); }

void OmbrelsDate::initialize() { std::copy_n(kNew, length, FDate); }

void OmbrelsDate::set_date(std::string_view text)
{
    // Text past the tenth character is ignored.
    if (text.size() < length)
        return;
    // Each digit is checked before the first is stored, so a refused text leaves the old date
    // intact. The separators may be anything: 12-31-2024 is kept as 12/31/2024.
    for (std::size_t i = 0; i < length; ++i)
        if (!IsSeparator(i) && (text[i] < '0' || text[i] > '9'))
            return;
    for (std::size_t i = 0; i < length; ++i)
        FDate[i] = IsSeparator(i) ? '/' : text[i];
}

void OmbrelsDate::get_date(cobrt::Field out)
{
    const std::string_view date(FDate, length);
    // A field of exactly ten characters, such as the one OmbrelsDateField passes, takes the padded
    // form.
    if (out.size() > length)
        out.set_z(date);
    else
        out.set_padded(date);
}

void OmbrelsDate::define(cobrt::ClassDef<OmbrelsDate>& c)
{
    c.factory("create", &OmbrelsDate::create)
        .method("initialize", &OmbrelsDate::initialize)
        .method("set-date", &OmbrelsDate::set_date)
        .method("get-date", &OmbrelsDate::get_date);
}
