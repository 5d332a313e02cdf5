// The value classes of the windows: the layout placement as a cursor over grid
// cells, and the close event.
#include "support.hpp"

#include <array>

using foundation_test::cls;
using foundation_test::TLibraryTest;
using cobrt::Ref;

namespace {

using Coords = std::array<std::int32_t, 4>;

Coords CoordsOf(Ref placement)
{
    Coords c{-9, -9, -9, -9};
    cobrt::invoke(placement, "get-coords", cobrt::by_ref(c[0]), cobrt::by_ref(c[1]), cobrt::by_ref(c[2]),
                  cobrt::by_ref(c[3]));
    return c;
}

Ref Placement(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    return cobrt::invoke(cls("ombrels-layout-placement"), "create", left, top, width, height).ref();
}

class WindowValues : public TLibraryTest {};

TEST_F(WindowValues, PlacementMovesAndSetters)
{
    EXPECT_EQ(CoordsOf(cobrt::invoke(cls("ombrels-layout-placement"), "create0").ref()), (Coords{0, 0, 0, 0}));

    const Ref p = Placement(2, 3, 1, 1);
    cobrt::invoke(p, "next-row");
    EXPECT_EQ(CoordsOf(p), (Coords{0, 4, 1, 1}));
    for (int i = 0; i < 3; ++i)
        cobrt::invoke(p, "next-cell-right");
    cobrt::invoke(p, "next-cell-down");
    EXPECT_EQ(CoordsOf(p), (Coords{3, 5, 1, 1}));

    // Negative values are stored as given; the moves wrap as 32-bit numbers.
    for (const char* setter : {"set-left", "set-top", "set-width", "set-height"})
        cobrt::invoke(p, setter, std::int32_t{-7});
    EXPECT_EQ(CoordsOf(p), (Coords{-7, -7, -7, -7}));
    cobrt::invoke(p, "set-left", INT32_MAX);
    cobrt::invoke(p, "next-cell-right");
    EXPECT_EQ(CoordsOf(p)[0], INT32_MIN);
}

TEST_F(WindowValues, CloseEventNamesItsWindow)
{
    const Ref window = Placement(0, 0, 0, 0);  // any object stands for the window here
    const Ref event = cobrt::invoke(cls("ombrels-window-close-event"), "create", window).ref();
    EXPECT_EQ(cobrt::invoke(event, "get-window").ref(), window);
}

} // namespace
