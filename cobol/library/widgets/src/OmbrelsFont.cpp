// "ombrels-font": the font's three values, its style questions and its spec text.
#include "cobol/widgets/OmbrelsFont.h"

#include <charconv>
#include <string>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Describes a font by name, style and size, and turns it into one comma-separated text and back.
// get_spec writes the text, create_font_from_spec cuts it up with NextField and sends the pieces
// to create, and get_safe_spec covers the case of no font with the word in kNull. That word reads
// back as the default font, so a null font returns from the trip as Dialog,P,11 and not as null.
const cobrt::Registrar<OmbrelsFont> gClass;

constexpr std::string_view kNull = "null";
constexpr std::string_view kDefaultName = "Dialog";
constexpr std::string_view kDefaultStyle = "P";
constexpr std::int32_t kDefaultSize = 11;

// The next comma-separated field of the rest, which it leaves after the comma;
// false when none is left.
bool NextField(std::string_view& rest, bool& more, std::string_view& field)
{
    // The end is marked by more, not by an empty rest: "Dialog," still yields a second field,
    // which is empty.
    if (!more)
        return false;
    const std::size_t comma = rest.find(',');
    // With no comma left, substr takes all of the rest.
    field = rest.substr(0, comma);
    more = comma != std::string_view::npos;
    rest = more ? rest.substr(comma + 1) : std::string_view();
    return true;
}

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
        out.set_z(kNull);
}

Ref OmbrelsFont::create_font_from_spec(Ref cls, std::string_view spec)
{
    // A default stays only where the spec has no such field: ",B" gives an empty name, style B and
    // size 11.
    std::string_view name = kDefaultName, style = kDefaultStyle, size;
    std::int32_t points = kDefaultSize;
    if (spec != kNull) {
        bool more = true;
        NextField(spec, more, name);
        NextField(spec, more, style);
        if (NextField(spec, more, size)) {
            std::int32_t read = 0;
            // The size counts only if the number fills the whole field: "12pt", " 12" and an
            // overflowing number all keep 11.
            const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), read);
            if (ec == std::errc() && end == size.data() + size.size() && !size.empty())
                points = read;
        }
    }
    return cobrt::invoke(cls, "create", name, style, points).ref();
}

void OmbrelsFont::initialize(std::string_view name, std::string_view style, std::int32_t size)
{
    OmbStoreText(FName, name);
    OmbStoreText(FStyle, style);
    FSize = size;
}

void OmbrelsFont::get_name(cobrt::Field out) { OmbMoveText(FName, out); }
void OmbrelsFont::get_style(cobrt::Field out) { OmbMoveText(FStyle, out); }

// Style O answers yes to both bold and italic.
Flag OmbrelsFont::is_bold() const { return StyleIs("B") || StyleIs("O"); }
Flag OmbrelsFont::is_italic() const { return StyleIs("I") || StyleIs("O"); }
Flag OmbrelsFont::is_plain() const { return StyleIs("P"); }

void OmbrelsFont::get_spec(cobrt::Field out)
{
    // The order must match the one create_font_from_spec reads, and the name must hold no comma if
    // the text is to read back.
    OmbWriteZ(std::string(FName.z()) + "," + std::string(FStyle.z()) + "," + cobrt::edited_integer(FSize), out);
}

Flag OmbrelsFont::equals(Ref other)
{
    // When no OmbrelsFont is pinned the answer is 0 and no field is read.
    const auto font = cobrt::pin<OmbrelsFont>(other);
    return font && font->FName.z() == FName.z() && font->FStyle.z() == FStyle.z() && font->FSize == FSize;
}

void OmbrelsFont::define(cobrt::ClassDef<OmbrelsFont>& c)
{
    c.factory("create", &OmbrelsFont::create)
        .factory("get-safe-spec", &OmbrelsFont::get_safe_spec)
        .factory("create-font-from-spec", &OmbrelsFont::create_font_from_spec)
        .method("initialize", &OmbrelsFont::initialize)
        .method("get-name", &OmbrelsFont::get_name)
        .method("get-style", &OmbrelsFont::get_style)
        .method("get-size", &OmbrelsFont::get_size)
        .method("is-bold", &OmbrelsFont::is_bold)
        .method("is-italic", &OmbrelsFont::is_italic)
        .method("is-plain", &OmbrelsFont::is_plain)
        .method("get-spec", &OmbrelsFont::get_spec)
        .method("equals", &OmbrelsFont::equals);
}
