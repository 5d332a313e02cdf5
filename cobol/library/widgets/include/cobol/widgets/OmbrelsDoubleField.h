// "ombrels-double-field": the decimal field, a typed field holding a double,
// shown as the shortest decimal text that reads back as it ("C" locale, no
// exponent). A value that is not finite, or whose text would not fit a
// 99-character value, is refused and the value kept; texts handed to
// parsevalue are read by the run time's NUMVAL rules.
#pragma once

#include "cobol/widgets/OmbrelsTypedField.h"

class COBRT_API OmbrelsDoubleField : public OmbConstrainedField {
public:
    using Super = OmbrelsTypedField;
    static constexpr std::string_view cobol_name = "ombrels-double-field";

    void initialize(cobrt::Ref placement, cobrt::Ref window);
    // Any value that can be shown, constraints or not; then shown.
    void set_double(double value);
    double get_double() const { return FValue; }
    void format();
    // 1 and the value taken, or 0 and the value kept; nothing is sent.
    cobrt::Flag parsevalue(std::string_view text);

    static void define(cobrt::ClassDef<OmbrelsDoubleField>& c);

private:
    double FValue = 0.0;
};
