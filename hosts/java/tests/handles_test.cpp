/*
 * Exercises the handle table behind TOjPeer without a Java machine. A peer registers under a kind
 * and gets a number; a TOjPeerHold turns number and kind back into the peer and keeps a hold on it
 * for its own scope. The tests cover wrong kinds, stale numbers, peers that refuse holds, and
 * several threads using the table at once.
 */
#include "oj/Peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counts the holds taken on it and can be told to refuse them; it has no callbacks, as no Java
// object is involved.
class TTestPeer : public TOjPeer {
public:
    const TOjCallbackRow* GetCallbackTable(int& count) override
    {
        count = 0;
        return nullptr;
    }
    bool TryAddHold() noexcept override
    {
        if (Leaving)
            return false;
        ++Holds;
        return true;
    }
    void ReleaseHold() noexcept override { --Holds; }

    bool Leaving = false;
    std::atomic<int> Holds{0};
};

const TOjPeerKind kKinds[] = {TOjPeerKind::Application, TOjPeerKind::Window, TOjPeerKind::Component,
                              TOjPeerKind::VariableMap};

}  // namespace

TEST(PeerHandles, ResolveOnlyToALivePeerOfTheirKind)
{
    TTestPeer peers[4];
    for (int i = 0; i < 4; ++i) {
        const uint32_t handle = peers[i].RegisterHandle(kKinds[i]);
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(peers[i].GetHandle(), handle);
        // Each handle is tried under all four kinds, so the second peer's handle must resolve as
        // Window and give null for the other three.
        for (int k = 0; k < 4; ++k) {
            const TOjPeerHold hold(handle, kKinds[k]);
            EXPECT_EQ(hold.Get(), k == i ? &peers[i] : nullptr) << i << " as " << k;
        }
    }
    EXPECT_FALSE(TOjPeerHold(0, TOjPeerKind::Application));
    EXPECT_FALSE(TOjPeerHold(0xFFFFFFFF, TOjPeerKind::VariableMap));
}

TEST(PeerHandles, FreedSlotsGiveStaleHandlesNothing)
{
    auto first = std::make_unique<TTestPeer>();
    const uint32_t stale = first->RegisterHandle(TOjPeerKind::Window);
    first.reset();
    EXPECT_FALSE(TOjPeerHold(stale, TOjPeerKind::Window));

    // Reusing the slot gives a new handle; the old one still finds nothing.
    std::vector<std::unique_ptr<TTestPeer>> later;
    // Many registrations after one release, so that the freed slot gets its chance to be used
    // again.
    for (int i = 0; i < 100; ++i) {
        later.push_back(std::make_unique<TTestPeer>());
        EXPECT_NE(later.back()->RegisterHandle(TOjPeerKind::Window), stale);
    }
    EXPECT_FALSE(TOjPeerHold(stale, TOjPeerKind::Window));

    // Registering again drops the former handle.
    TTestPeer peer;
    const uint32_t before = peer.RegisterHandle(TOjPeerKind::Component);
    const uint32_t after = peer.RegisterHandle(TOjPeerKind::Component);
    EXPECT_FALSE(TOjPeerHold(before, TOjPeerKind::Component));
    EXPECT_EQ(TOjPeerHold(after, TOjPeerKind::Component).Get(), &peer);
}

TEST(PeerHandles, HoldsLastForTheirScopeAndAreRefusedByALeavingPeer)
{
    TTestPeer peer;
    const uint32_t handle = peer.RegisterHandle(TOjPeerKind::Application);
    {
        const TOjPeerHold hold(handle, TOjPeerKind::Application);
        EXPECT_EQ(peer.Holds.load(), 1);
    }
    EXPECT_EQ(peer.Holds.load(), 0);
    peer.Leaving = true;
    // The handle is still registered here; it is the peer's own refusal that leaves the hold
    // empty.
    EXPECT_FALSE(TOjPeerHold(handle, TOjPeerKind::Application));
    // Where TOjPeerHold comes back empty, TOjRequiredPeer throws.
    EXPECT_THROW((TOjRequiredPeer<TTestPeer>(static_cast<jint>(handle), TOjPeerKind::Application)), EOjIllegalState);
}

TEST(PeerHandles, ThreadsRegisterResolveAndFreeAtOnce)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto peer = std::make_unique<TTestPeer>();
                // Rotates the kinds so that threads differ at the same step: at i = 0 threads 0 to
                // 3 use kinds 0 to 3, at i = 1 thread 3 wraps round to kind 0.
                const TOjPeerKind kind = kKinds[(t + i) % 4];
                const uint32_t handle = peer->RegisterHandle(kind);
                if (TOjPeerHold(handle, kind).Get() != peer.get())
                    ++wrong;
                peer.reset();
                // Must find nothing even if another thread has taken the freed slot in the
                // meantime.
                if (TOjPeerHold(handle, kind))
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
