#include "om/SessionList.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct TFakeSession final : IOmListedSession {
    TOmListedSession Listed;
    std::vector<std::string> Told;
    std::string Ended;
    explicit TFakeSession(TOmListedSession listed) : Listed(std::move(listed)) { OmListSession(this); }
    ~TFakeSession() { OmUnlistSession(this); }
    TOmListedSession Describe() const override { return Listed; }
    void Tell(const std::string& text) override { Told.push_back(text); }
    void End(const std::string& told) override
    {
        Ended = told;
        // A session that leaves the list from inside the call.
        OmUnlistSession(this);
    }
};

TEST(SessionList, TheControlCommandFindsTellsAndEndsSessionsByIdentifier)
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

    EXPECT_TRUE(OmTellListedSession("S1", "hello alice"));
    EXPECT_FALSE(OmTellListedSession("S9", "nobody"));
    // A connection without an identifier yet (a handshake, a check) is no one's.
    EXPECT_FALSE(OmTellListedSession("", "nobody"));
    EXPECT_EQ(OmTellAllListedSessions("to all"), 2u);
    EXPECT_EQ(alice.Told, (std::vector<std::string>{"hello alice", "to all"}));
    EXPECT_EQ(bob.Told, (std::vector<std::string>{"to all"}));
    EXPECT_TRUE(check.Told.empty());

    EXPECT_TRUE(OmEndListedSession("S2", "bye"));
    EXPECT_EQ(bob.Ended, "bye");
    EXPECT_EQ(OmListedSessions().size(), 2u);
    EXPECT_FALSE(OmEndListedSession("S2", "again"));
}

}  // namespace
