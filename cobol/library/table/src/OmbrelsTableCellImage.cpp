// "ombrels-table-cell-image".
#include "cobol/table/OmbrelsTableCellImage.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsTableCellImage> gClass;

} // namespace

// Flag 1 makes HoldArray copy the array, so the caller keeps its own.
Ref OmbrelsTableCellImage::create_string(Ref cls, Ref array)
{
    return CreateHolding(cls, array, Flag{1});
}

// The array is made here and nobody else holds it, so the new object takes it over without a copy.
Ref OmbrelsTableCellImage::create(Ref cls, std::string_view name)
{
    return CreateHolding(cls, NewArray(name), Flag{0});
}

void OmbrelsTableCellImage::initialize_str(Ref array, Flag copy)
{
    HoldArray(FName, array, copy);
    FAlignment = 0;
}

// Replacing the held array with null finalizes it. This comes before the base class ends the
// object.
Ref OmbrelsTableCellImage::finalize()
{
    ReplaceArray(FName, Ref());
    return Super::finalize();
}

// Goes through "set-image-name" by name, so that a subclass overriding that method sees both ways
// of setting the name.
void OmbrelsTableCellImage::set_image_name_text(std::string_view name)
{
    cobrt::invoke(self(), "set-image-name", NewArray(name));
}

// Takes the given array over without a copy and finalizes the one held before, unless it is the
// same array.
void OmbrelsTableCellImage::set_image_name(Ref array) { ReplaceArray(FName, array); }

void OmbrelsTableCellImage::get_image_name_text(cobrt::Field out)
{
    OmbWriteZ(ArrayText(cobrt::pin<cobrt::CharArray>(FName)), out);
}

// The alignment comes before the "im-" mark: alignment 1 and the name "a.gif" give "a-c/im-a.gif".
// No edit id is written, even if one is set.
void OmbrelsTableCellImage::get_encoded_value(cobrt::Field out)
{
    std::string encoded;
    AppendAlignment(encoded, FAlignment);
    encoded += "im-";
    encoded += ArrayText(cobrt::pin<cobrt::CharArray>(FName));
    OmbWriteZ(encoded, out);
}

void OmbrelsTableCellImage::define(cobrt::ClassDef<OmbrelsTableCellImage>& c)
{
    using C = OmbrelsTableCellImage;
    c.factory("create-string", &C::create_string)
        .factory("create", &C::create)
        .method("initialize-str", &C::initialize_str)
        .method("finalize", &C::finalize)
        .method("set-image-name-text", &C::set_image_name_text)
        .method("set-image-name", &C::set_image_name)
        .method("set-alignment", &C::set_alignment)
        .method("get-image-name-text", &C::get_image_name_text)
        .method("get-image-name", &C::get_image_name)
        .method("get-alignment", &C::get_alignment)
        .method("get-encoded-value", &C::get_encoded_value);
}
