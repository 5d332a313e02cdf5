// "ombrels-color": the shared constant colours.
#include "cobol/widgets/OmbrelsColor.h"

#include <atomic>

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsColor> gClass;

enum Shade { white, light_gray, gray, black, count };
std::atomic<std::uint32_t> gConstants[count];

Ref Shared(Shade which) { return Ref(gConstants[which].load(std::memory_order_acquire)); }

} // namespace

void OmbrelsColor::initializeclass(Ref cls)
{
    // The constants outlive every session: made in the process's own group.
    const cobrt::GroupScope process{cobrt::Group{}};
    const struct {
        Shade which;
        std::int32_t value;
    } made[] = {{white, 255}, {light_gray, 192}, {gray, 128}, {black, 0}};
    for (const auto& m : made)
        gConstants[m.which].store(cobrt::invoke(cls, "create", m.value, m.value, m.value).ref().id,
                                  std::memory_order_release);
}

Ref OmbrelsColor::create(Ref cls, std::int32_t red, std::int32_t green, std::int32_t blue)
{
    return create_instance(cls, red, green, blue);
}

Ref OmbrelsColor::get_white(Ref) { return Shared(white); }
Ref OmbrelsColor::get_light_gray(Ref) { return Shared(light_gray); }
Ref OmbrelsColor::get_gray(Ref) { return Shared(gray); }
Ref OmbrelsColor::get_black(Ref) { return Shared(black); }

void OmbrelsColor::initialize(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    OmbrelsColorBase::initialize(red, green, blue);
}

void OmbrelsColor::define(cobrt::ClassDef<OmbrelsColor>& c)
{
    c.factory("initializeclass", &OmbrelsColor::initializeclass)
        .factory("create", &OmbrelsColor::create)
        .factory("get-white", &OmbrelsColor::get_white)
        .factory("get-light-gray", &OmbrelsColor::get_light_gray)
        .factory("get-gray", &OmbrelsColor::get_gray)
        .factory("get-black", &OmbrelsColor::get_black)
        .method("initialize", &OmbrelsColor::initialize);
}
