#include "om/CreationGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the waiters were told, in order: "<name>:<turn>", and the turns they got.
struct TTold {
    std::vector<std::string> Turns;
    std::vector<TOmCreationSlot> Slots;

    TOmCreationGate::TWaiter Waiter(const std::string& name)
    {
        return [this, name](TOmCreationTurn turn, TOmCreationSlot slot) {
            static const char* const Names[] = {"granted", "timed out", "cancelled"};
            Turns.push_back(name + ":" + Names[static_cast<int>(turn)]);
            if (slot.Held())
                Slots.push_back(std::move(slot));
        };
    }
};

// With no settings an application has the default turns; the line after
// them is served first come first served, as turns are let go, and a wait
// can be cancelled or time out.
TEST(CreationGate, TurnsPassInOrderAndWaitsEnd)
{
    TOmCreationGate& gate = TOmCreationGate::Instance();
    const std::string app = "GateOrder";
    TTold told;
    std::vector<TOmCreationSlot> held(TOmCreationGate::DefaultMaxCreations);
    uint64_t id = 0;
    for (TOmCreationSlot& slot : held)
        ASSERT_TRUE(gate.Enter(app, slot, told.Waiter("never"), id));
    uint64_t first = 0, second = 0, third = 0;
    TOmCreationSlot none;
    ASSERT_FALSE(gate.Enter(app, none, told.Waiter("first"), first));
    ASSERT_FALSE(gate.Enter(app, none, told.Waiter("second"), second));
    ASSERT_FALSE(gate.Enter(app, none, told.Waiter("third"), third));
    EXPECT_FALSE(none.Held());
    EXPECT_EQ(gate.Waiting(app), 3u);
    // Another application is not held up.
    TOmCreationSlot other;
    EXPECT_TRUE(gate.Enter("GateOther", other, told.Waiter("other"), id));

    gate.Cancel(second);
    gate.Cancel(second);
    held[0].Reset();
    EXPECT_EQ(told.Turns, (std::vector<std::string>{"second:cancelled", "first:granted"}));
    EXPECT_EQ(gate.Holding(app), TOmCreationGate::DefaultMaxCreations);

    // Not yet, then past the wait.
    gate.Expire(Clock::now());
    EXPECT_EQ(gate.Waiting(app), 1u);
    gate.Expire(Clock::now() + std::chrono::seconds(TOmCreationGate::DefaultWaitSeconds + 1));
    EXPECT_EQ(told.Turns.back(), "third:timed out");
    gate.Cancel(third);
    EXPECT_EQ(told.Turns.size(), 3u);

    // Once every turn is let go nothing of the application is left.
    held.clear();
    told.Slots.clear();
    other.Reset();
    EXPECT_EQ(gate.Holding(app), 0);
    EXPECT_EQ(gate.Waiting(app), 0u);
    EXPECT_EQ(gate.Holding("GateOther"), 0);
}

}  // namespace
