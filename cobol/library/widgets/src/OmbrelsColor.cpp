// "ombrels-color": the shared constant colours.
#include "cobol/widgets/OmbrelsColor.h"

#include <atomic>
#include <iterator>
#include <utility>

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsColor> gClass;

// The constants in the order initializeclass makes them.
struct TConstant {
    const char* Getter;
    std::int32_t Red, Green, Blue;
};
// The position in this table ties everything together: entry i supplies the channels for gMade[i]
// and the getter name for Constant<i>. A new colour needs just a new entry here, since kCount and
// the getters follow from the table.
constexpr TConstant kConstants[] = {
    {"get-red", 255, 0, 0},     {"get-white", 255, 255, 255}, {"get-light-gray", 192, 192, 192},
    {"get-gray", 128, 128, 128}, {"get-dark-gray", 64, 64, 64}, {"get-black", 0, 0, 0},
    {"get-pink", 255, 175, 175}, {"get-orange", 255, 200, 0},  {"get-yellow", 255, 255, 0},
    {"get-green", 0, 255, 0},   {"get-magenta", 255, 0, 255}, {"get-cyan", 0, 255, 255},
    {"get-blue", 0, 0, 255}};
constexpr std::size_t kCount = std::size(kConstants);

// Object ids, zero until initializeclass has stored them; a getter called before that returns a
// reference with id 0.
std::atomic<std::uint32_t> gMade[kCount];

// The getter of the constant at place I.
template <std::size_t I>
Ref Constant(Ref)
{
    // The acquire load pairs with the release store in initializeclass, so a thread that sees the
    // id also sees the colour finished before it was stored.
    return Ref(gMade[I].load(std::memory_order_acquire));
}

template <std::size_t... I>
void DefineGetters(cobrt::ClassDef<OmbrelsColor>& c, std::index_sequence<I...>)
{
    (c.factory(kConstants[I].Getter, &Constant<I>), ...);
}

} // namespace

// Running this again would make a second set of colours and overwrite the ids of the first.
void OmbrelsColor::initializeclass(Ref cls)
{
    // The constants outlive every session: made in the process's own group.
    const cobrt::GroupScope process{cobrt::Group{}};
    for (std::size_t i = 0; i < kCount; ++i) {
        const TConstant& c = kConstants[i];
        // For i = 2 this creates 192, 192, 192 and stores its id in the place that
        // "get-light-gray" reads.
        gMade[i].store(cobrt::invoke(cls, "create", c.Red, c.Green, c.Blue).ref().id, std::memory_order_release);
    }
}

Ref OmbrelsColor::create(Ref cls, std::int32_t red, std::int32_t green, std::int32_t blue)
{
    return create_instance(cls, red, green, blue);
}

void OmbrelsColor::initialize(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    OmbrelsColorBase::initialize(red, green, blue);
}

void OmbrelsColor::define(cobrt::ClassDef<OmbrelsColor>& c)
{
    c.factory("initializeclass", &OmbrelsColor::initializeclass).factory("create", &OmbrelsColor::create);
    // Expands to the places 0 to 12, one factory method per table entry, each with its own
    // instance of Constant.
    DefineGetters(c, std::make_index_sequence<kCount>{});
    c.method("initialize", &OmbrelsColor::initialize);
}
