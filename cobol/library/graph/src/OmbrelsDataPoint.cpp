// "ombrels-data-point": the texts of points and values.
#include "cobol/graph/OmbrelsDataPoint.h"

#include <cstring>

namespace {

// Fetches a value's text through a class-level call, get-spec, which asks the value itself for
// get-spec1.
const cobrt::Registrar<OmbrelsDataPoint> gClass;

} // namespace

void OmbrelsDataPoint::get_spec(cobrt::Ref, cobrt::Ref value, cobrt::Field out)
{
    // Cleared before the null test, so a null value leaves nul bytes and not the field's old
    // content.
    if (out.size() > 0)
        std::memset(out.data(), 0, out.size());
    if (value)
        cobrt::invoke(value, "get-spec1", out);
}

void OmbrelsDataPoint::define(cobrt::ClassDef<OmbrelsDataPoint>& c)
{
    c.factory("get-spec", &OmbrelsDataPoint::get_spec)
        .method("to-string", &OmbrelsDataPoint::to_string)
        .method("get-spec1", &OmbrelsDataPoint::get_spec1);
}
