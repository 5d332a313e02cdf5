// "ombrels-data-point": what an application hands a plot as a data point or a
// range value. Its text is "get-spec1", which the library leaves to the
// application's subclasses.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsDataPoint : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-data-point";

    // The value's "get-spec1" into the field, cleared first; nothing for null.
    static void get_spec(cobrt::Ref cls, cobrt::Ref value, cobrt::Field out);
    void to_string(cobrt::Field out) { cobrt::invoke(self(), "get-spec1", out); }
    void get_spec1(cobrt::Field) {}

    static void define(cobrt::ClassDef<OmbrelsDataPoint>& c);
};
