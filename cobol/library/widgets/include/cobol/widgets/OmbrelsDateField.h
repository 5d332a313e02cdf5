// "ombrels-date-field": a typed field that owns one date object for life and
// copies dates into it. The date and the field's text are independent: the
// field sends nothing when its date changes.
#pragma once

#include "cobol/widgets/OmbrelsTypedField.h"

class COBRT_API OmbrelsDateField : public OmbrelsTypedField {
public:
    using Super = OmbrelsTypedField;
    static constexpr std::string_view cobol_name = "ombrels-date-field";

    void initialize(cobrt::Ref placement, cobrt::Ref window);
    // The given date's text into the field's own date; null changes nothing.
    void set_date(cobrt::Ref date);
    // The field's own date, the same object every time.
    cobrt::Ref get_date() const { return FDate; }

    static void define(cobrt::ClassDef<OmbrelsDateField>& c);

private:
    cobrt::Ref FDate;
};
