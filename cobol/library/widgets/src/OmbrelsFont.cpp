// "ombrels-font": the font's three values and its spec text.
#include "cobol/widgets/OmbrelsFont.h"

#include <string>

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsFont> gClass;

} // namespace

Ref OmbrelsFont::create(Ref cls, std::string_view name, std::string_view style, std::int32_t size)
{
    return create_instance(cls, name, style, size);
}

void OmbrelsFont::get_safe_spec(Ref, Ref font, cobrt::Field out)
{
    if (font)
        cobrt::invoke(font, "get-spec", out);
    else
        out.set_z("null");
}

void OmbrelsFont::initialize(std::string_view name, std::string_view style, std::int32_t size)
{
    OmbStoreText(FName, name);
    OmbStoreText(FStyle, style);
    FSize = size;
}

void OmbrelsFont::get_spec(cobrt::Field out)
{
    OmbWriteZ(std::string(FName.z()) + "," + std::string(FStyle.z()) + "," + cobrt::edited_integer(FSize), out);
}

void OmbrelsFont::define(cobrt::ClassDef<OmbrelsFont>& c)
{
    c.factory("create", &OmbrelsFont::create)
        .factory("get-safe-spec", &OmbrelsFont::get_safe_spec)
        .method("initialize", &OmbrelsFont::initialize)
        .method("get-spec", &OmbrelsFont::get_spec);
}
