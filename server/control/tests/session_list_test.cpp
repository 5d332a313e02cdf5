#include "om/SessionList.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct TFakeSession final : IOmListedSession {
    TOmListedSession Listed;
    bool Ended = false;
    explicit TFakeSession(TOmListedSession listed) : Listed(std::move(listed)) { OmListSession(this); }
    ~TFakeSession() { OmUnlistSession(this); }
    TOmListedSession Describe() const override { return Listed; }
    void End() override
    {
        Ended = true;
        // A session that leaves the list from inside the call.
        OmUnlistSession(this);
    }
};

TEST(SessionList, TheControlCommandListsAndEndsSessionsByIdentifier)
{
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::chrono::system_clock::from_time_t(1700000000);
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
    EXPECT_FALSE(OmEndListedSession("S2"));
}

}  // namespace
