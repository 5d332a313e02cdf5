// "ombrels-image-mode": the constants and the name lookup.
#include "cobol/widgets/OmbrelsImageMode.h"

#include <array>
#include <atomic>

using cobrt::Ref;

namespace {

// Offers seven image modes as shared constant objects, each known by a name. initializeclass makes
// them and stores their ids in gConstants; the getters and from_string then hand out those same
// objects. kNames ties a Mode's number to its text, and to_string gives that text back, so a mode
// can be saved as text and found again. initializeclass must run before a constant is asked for.
const cobrt::Registrar<OmbrelsImageMode> gClass;

// In the order from-string searches them.
enum Mode { center, tile, tile_wrt_window, scale_both, scale_up, scale_down, fit, count };
// Entry i names Mode i, so both lists must change together. Mode tile is "ltile", while plain
// "tile" is tile_wrt_window.
constexpr std::array<std::string_view, count> kNames = {"center", "ltile", "tile", "scale",
                                                        "scaleup", "scaledown", "fit"};
// Object ids, zero until initializeclass has run.
std::atomic<std::uint32_t> gConstants[count];

// The acquire pairs with the release store in initializeclass, so a thread that reads an id also
// sees the writes made before it was stored.
Ref Constant(Mode which) { return Ref(gConstants[which].load(std::memory_order_acquire)); }

} // namespace

void OmbrelsImageMode::initializeclass(Ref cls)
{
    // The constants outlive every session: made in the process's own group.
    const cobrt::GroupScope process{cobrt::Group{}};
    for (int m = 0; m < count; ++m)
        gConstants[m].store(cobrt::invoke(cls, "create", kNames[m]).ref().id, std::memory_order_release);
}

Ref OmbrelsImageMode::create(Ref cls, std::string_view name) { return create_instance(cls, name); }

Ref OmbrelsImageMode::get_image_center(Ref) { return Constant(center); }
Ref OmbrelsImageMode::get_image_tile(Ref) { return Constant(tile); }
Ref OmbrelsImageMode::get_image_tile_wrt_window(Ref) { return Constant(tile_wrt_window); }
Ref OmbrelsImageMode::get_image_scale_both(Ref) { return Constant(scale_both); }
Ref OmbrelsImageMode::get_image_scale_up(Ref) { return Constant(scale_up); }
Ref OmbrelsImageMode::get_image_scale_down(Ref) { return Constant(scale_down); }
Ref OmbrelsImageMode::get_image_fit(Ref) { return Constant(fit); }

// Makes a new object named "center" and does not return the shared constant, so compare it by its
// text, not by reference.
Ref OmbrelsImageMode::get_default(Ref cls) { return create_instance(cls, kNames[center]); }

Ref OmbrelsImageMode::from_string(Ref, std::string_view name)
{
    // The match is exact, case included; an unknown name gives an empty Ref.
    for (int m = 0; m < count; ++m)
        if (name == kNames[m])
            return Constant(static_cast<Mode>(m));
    return {};
}

void OmbrelsImageMode::initialize(std::string_view name) { OmbStoreText(FName, name); }

void OmbrelsImageMode::to_string(cobrt::Field out) { OmbMoveText(FName, out); }

void OmbrelsImageMode::define(cobrt::ClassDef<OmbrelsImageMode>& c)
{
    using C = OmbrelsImageMode;
    c.factory("initializeclass", &C::initializeclass)
        .factory("create", &C::create)
        .factory("get-image-center", &C::get_image_center)
        .factory("get-image-tile", &C::get_image_tile)
        .factory("get-image-tile-wrt-window", &C::get_image_tile_wrt_window)
        .factory("get-image-scale-both", &C::get_image_scale_both)
        .factory("get-image-scale-up", &C::get_image_scale_up)
        .factory("get-image-scale-down", &C::get_image_scale_down)
        .factory("get-image-fit", &C::get_image_fit)
        .factory("get-default", &C::get_default)
        .factory("from-string", &C::from_string)
        .method("initialize", &C::initialize)
        .method("to-string", &C::to_string);
}
