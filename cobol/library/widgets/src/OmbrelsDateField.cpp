// "ombrels-date-field": a field with a date object of its own.
#include "cobol/widgets/OmbrelsDateField.h"

#include "cobol/widgets/OmbrelsDate.h"

using cobrt::Ref;

namespace {

// Gives a field its own date object and copies dates into it as text, so the caller's object is
// not kept.
OmbClassRef gDate("ombrels-date");

const cobrt::Registrar<OmbrelsDateField> gClass;

} // namespace

void OmbrelsDateField::initialize(Ref placement, Ref window)
{
    Super::initialize(placement, window);
    FDate = cobrt::invoke(gDate.get(), "create").ref();
}

void OmbrelsDateField::set_date(Ref date)
{
    // Null leaves the date as it was.
    if (!date)
        return;
    // Ten characters are the least that set-date accepts; with a shorter buffer it would ignore
    // the call.
    cobrt::PicX<OmbrelsDate::length> text;
    cobrt::invoke(date, "get-date", text);
    cobrt::invoke(FDate, "set-date", text);
}

void OmbrelsDateField::define(cobrt::ClassDef<OmbrelsDateField>& c)
{
    c.method("initialize", &OmbrelsDateField::initialize)
        .method("set-date", &OmbrelsDateField::set_date)
        .method("get-date", &OmbrelsDateField::get_date);
}
