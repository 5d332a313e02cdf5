// "ombrels-insets": four margins and their spec.
#include "cobol/windows/OmbrelsInsets.h"

#include "WindowArgs.h"

#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gInsets("ombrels-insets");

const cobrt::Registrar<OmbrelsInsets> gClass;

} // namespace

Ref OmbrelsInsets::create(Ref cls, std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right)
{
    return create_instance(cls, top, left, bottom, right);
}

// Goes through "create" on cls, so a derived class gets an object of its own kind.
Ref OmbrelsInsets::create_inset_from_spec(Ref cls, std::string_view spec)
{
    std::int32_t fields[4];
    const bool numbers = omb_windows::SpecNumbers(spec, fields, 4);
    const Ref insets = cobrt::invoke(cls, "create", fields[0], fields[1], fields[2], fields[3]).ref();
    // The error is raised on the new object, which is why the insets are created before the parse
    // result is looked at.
    if (!numbers)
        cobrt::invoke(insets, "raise-illegal-parameter", "Insets spec must be top,left,bottom,right in decimal");
    return insets;
}

void OmbrelsInsets::initialize(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right)
{
    FTop = top;
    FLeft = left;
    FBottom = bottom;
    FRight = right;
}

// Writes the margins in the order create_inset_from_spec reads them: top, left, bottom, right.
void OmbrelsInsets::get_spec(cobrt::Field out)
{
    OmbWriteZ(cobrt::edited_integer(FTop) + "," + cobrt::edited_integer(FLeft) + "," +
                  cobrt::edited_integer(FBottom) + "," + cobrt::edited_integer(FRight),
              out);
}

// Equal means the same object, or another of this type with the same four margins. For 1,2,1,1
// against 1,1,1,1 the tops match, the lefts differ and the answer is 0.
Flag OmbrelsInsets::obj_equals(Ref other)
{
    if (other == self())
        return 1;
    // The null test comes first, so the type check and the getters below only see a real object.
    if (!other || cobrt::is_type_of(other, gInsets.get()) != 1)
        return 0;
    const std::int32_t values[] = {FTop, FLeft, FBottom, FRight};
    // Paired by index with values above, so a change of order in one array needs the same change
    // in the other.
    const char* getters[] = {"get-top", "get-left", "get-bottom", "get-right"};
    // The other side is read through its methods and this side from its fields. The first
    // difference ends the loop.
    for (int i = 0; i < 4; ++i)
        if (cobrt::invoke(other, getters[i]).int32() != values[i])
            return 0;
    return 1;
}

void OmbrelsInsets::define(cobrt::ClassDef<OmbrelsInsets>& c)
{
    using I = OmbrelsInsets;
    c.factory("create", &I::create)
        .factory("create-inset-from-spec", &I::create_inset_from_spec)
        .method("initialize", &I::initialize)
        .method("get-top", &I::get_top)
        .method("get-left", &I::get_left)
        .method("get-bottom", &I::get_bottom)
        .method("get-right", &I::get_right)
        .method("set-top", &I::set_top)
        .method("set-left", &I::set_left)
        .method("set-bottom", &I::set_bottom)
        .method("set-right", &I::set_right)
        .method("get-spec", &I::get_spec)
        .method("obj-equals", &I::obj_equals);
}
