/*
 * Drives the process-wide session list through its free functions, with fake sessions that enter
 * it when constructed and leave it when destroyed. The fakes record what reaches them, so the
 * tests can tell a call that was delivered from one that was refused. The counts and the listed
 * text hold only while no other session is in the list.
 */
#include "om/SessionList.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct TFakeSession final : IOmListedSession {
    TOmListedSession Listed;
    bool Ended = false;
    std::vector<std::string> Told;
    explicit TFakeSession(TOmListedSession listed) : Listed(std::move(listed)) { OmListSession(this); }
    // After End this is the second removal, which finds nothing to erase.
    ~TFakeSession() { OmUnlistSession(this); }
    TOmListedSession Describe() const override { return Listed; }
    // Called with the list's lock held by OmEndListedSession; OmUnlistSession takes it again on
    // the same thread, which works because the mutex is recursive.
    void End() override
    {
        Ended = true;
        // A session that leaves the list from inside the call.
        OmUnlistSession(this);
    }
    bool Tell(const std::string& text) override
    {
        if (Ended)
            return false;
        Told.push_back(text);
        return true;
    }
};

TEST(SessionList, AMessageReachesTheSessionNamedOrEverySessionThatGoesOn)
{
    const auto since = std::chrono::system_clock::now();
    TFakeSession ann({"S1", "ann", "Notes", "203.0.113.7", since, {}});
    TFakeSession bob({"S2", "", "Hello", "198.51.100.9", since, {}});
    TFakeSession handshake({"", "", "", "127.0.0.1", since, {}});

    EXPECT_TRUE(OmTellListedSession("S2", "to Bob"));
    EXPECT_FALSE(OmTellListedSession("S9", "to no one"));
    EXPECT_FALSE(OmTellListedSession("", "to a handshake"));
    EXPECT_EQ(ann.Told, std::vector<std::string>{});
    EXPECT_EQ(bob.Told, std::vector<std::string>{"to Bob"});
    EXPECT_EQ(handshake.Told, std::vector<std::string>{});

    // A session that is ending is not counted among those told.
    bob.Ended = true;
    // The flag was set without End, so bob is still listed and found: the false comes from his
    // Tell.
    EXPECT_FALSE(OmTellListedSession("S2", "too late"));
    // Only ann counts: bob refuses, and the handshake is passed over for its empty identifier.
    EXPECT_EQ(OmTellListedSessions("to all"), 1u);
    EXPECT_EQ(ann.Told, std::vector<std::string>{"to all"});
    EXPECT_EQ(bob.Told, std::vector<std::string>{"to Bob"});
    EXPECT_EQ(handshake.Told, std::vector<std::string>{});
}

TEST(SessionList, TheControlCommandListsAndEndsSessionsByIdentifier)
{
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::chrono::system_clock::from_time_t(1700000000);
    // The start times differ from the order of construction: bob, made last, is the oldest and
    // must be listed first.
    TFakeSession alice({"S1", "alice", "Notes", "203.0.113.7", since + 1s, now - 42s});
    TFakeSession check({"", "", "", "127.0.0.1", since + 2s, now});
    TFakeSession bob({"S2", "", "Hello", "198.51.100.9", since, now - 3s});

    EXPECT_EQ(OmListedSessionsText(OmListedSessions(), now),
              "identifier\tuser\tapplication\tclient\tsince\tidle (s)\n"
              "S2\t-\tHello\t198.51.100.9\t2023-11-14T22:13:20Z\t3\n"
              "S1\talice\tNotes\t203.0.113.7\t2023-11-14T22:13:21Z\t42\n"
              "-\t-\t-\t127.0.0.1\t2023-11-14T22:13:22Z\t0\n"
              "3 sessions open\n");

    EXPECT_FALSE(OmEndListedSession("S9"));
    // A connection without an identifier yet (a handshake, a check) is no one's.
    EXPECT_FALSE(OmEndListedSession(""));
    EXPECT_FALSE(check.Ended);

    EXPECT_TRUE(OmEndListedSession("S2"));
    EXPECT_TRUE(bob.Ended);
    EXPECT_FALSE(alice.Ended);
    EXPECT_EQ(OmListedSessions().size(), 2u);
    // End took bob off the list, so his identifier is no longer found.
    EXPECT_FALSE(OmEndListedSession("S2"));
}

}  // namespace
