// "ombrels-number-field": a typed field holding an unsigned fixed-point number
// of six integer digits and two decimals, kept in hundredths. A double comes
// in as a COBOL move into PIC 9(6)V99 makes it (extra decimals cut off); one
// that is negative, 1,000,000 or more, or not finite is refused and the value
// kept. It shows with two decimals; parsevalue reads by NUMVAL's rules.
#pragma once

#include "cobol/widgets/OmbrelsTypedField.h"

class COBRT_API OmbrelsNumberField : public OmbConstrainedField {
public:
    using Super = OmbrelsTypedField;
    static constexpr std::string_view cobol_name = "ombrels-number-field";

    void initialize(cobrt::Ref placement, cobrt::Ref window);
    // Any value that fits, constraints or not; then shown.
    void set_double(double value);
    double get_double() const;
    void format();
    // 1 and the value taken, or 0 and the value kept; nothing is sent.
    cobrt::Flag parsevalue(std::string_view text);

    static void define(cobrt::ClassDef<OmbrelsNumberField>& c);

private:
    std::int64_t FHundredths = 0;
};
