// The token table shrunk by the test build: generations wrap, slots are never retired, a freed
// slot waits out its quarantine, and a token kept after its object died reads as none for as long
// as the limits promise, never as another object.
#include "MfTokenLimits.h"
#include "churn.hpp"

#include <cobol/MfTokens.h>
#include <om/Exceptions.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

int gObject;

TEST(SmallTokens, TokensNeverRunOutAndStaleTokensReadAsNone)
{
    cobrt_test::Churn{[] { return TMfTokens::Add(TMfTokenKind::Window, &gObject); },
                      [](uint32_t token) { TMfTokens::Remove(token); },
                      [](uint32_t token) { return TMfTokens::Find(token, TMfTokenKind::Window) != nullptr; }}
        .run(kMfTokenLimits);
}

// Once every slot has been used, a freed one is taken at once; a full table refuses.
TEST(SmallTokens, FullTableTakesQuarantinedSlots)
{
    std::vector<uint32_t> held;
    for (uint32_t i = 0; i < kMfTokenLimits.slots(); ++i)
        held.push_back(TMfTokens::Add(TMfTokenKind::Component, &gObject));
    EXPECT_THROW(TMfTokens::Add(TMfTokenKind::Component, &gObject), EExResource);
    const uint32_t freed = held.back();
    held.pop_back();
    TMfTokens::Remove(freed);
    held.push_back(TMfTokens::Add(TMfTokenKind::Component, &gObject));
    EXPECT_EQ(TMfTokens::Find(freed, TMfTokenKind::Component), nullptr);
    EXPECT_THROW(TMfTokens::Add(TMfTokenKind::Component, &gObject), EExResource);
    for (const uint32_t token : held)
        TMfTokens::Remove(token);
}

} // namespace
