// "ombrels-int-field": a typed field holding a signed 32-bit integer, shown as
// its decimal text. The application hands the field's text back to parsevalue,
// which reads it by the run time's NUMVAL rules and takes it only when it is a
// whole number of 32 bits within the constraints.
#pragma once

#include "cobol/widgets/OmbrelsTypedField.h"

class COBRT_API OmbrelsIntField : public OmbConstrainedField {
public:
    using Super = OmbrelsTypedField;
    static constexpr std::string_view cobol_name = "ombrels-int-field";

    void initialize(cobrt::Ref placement, cobrt::Ref window);
    // Any value, constraints or not; then shown.
    void set_int(std::int32_t value);
    std::int32_t get_int() const { return FValue; }
    void format();
    // 1 and the value taken, or 0 and the value kept; nothing is sent.
    cobrt::Flag parsevalue(std::string_view text);

    static void define(cobrt::ClassDef<OmbrelsIntField>& c);

private:
    std::int32_t FValue = 0;
};
