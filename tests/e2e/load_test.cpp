// Many clients at once: each gets exactly its own responses.
#include "e2e_support.h"

#include <atomic>
#include <thread>

namespace e2e {
namespace {

TEST_F(SessionE2e, FiftyClientsAtOnceEachGetTheirOwnResponses)
{
    StartHarness();
    constexpr int Clients = 50;
    constexpr int Rounds = 20;
    // Atomic because all client threads count into it; the total is checked once they are joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c) {
        // The client's number is captured by value because the loop goes on changing it; the rest
        // may be references since the threads are joined before the test returns.
        threads.emplace_back([&, c] {
            omtest::TScriptedClient client;
            if (!client.Connect(Harness.Port())) {
                ++failures;
                return;
            }
            TLines reply = Handshake(client);
            // The returned identifier is not used; the call comes first so that the reply can be
            // compared with the fixed success reply.
            TakeSessionId(reply);
            if (reply != SuccessReply() || Ask(client, {"Start"}) != TLines{"PT:700", "::ENDRESPONSE"})
                ++failures;
            for (int round = 0; round < Rounds; ++round) {
                // Unique per client and round, such as "7-3", so a response delivered to the wrong
                // client or round cannot match.
                const std::string mark = std::to_string(c) + "-" + std::to_string(round);
                const TLines expected{"ServerError:" + mark, "::END", "PT:700", "::ENDRESPONSE"};
                if (Ask(client, {"VC|W|a|" + mark, "A|W|b|write|" + mark, "AC|W|c|x|y"}) != expected)
                    ++failures;
            }
            if (Ask(client, {"EXIT"}) != TLines{"EXIT", "PT:700", "::ENDRESPONSE"})
                ++failures;
            if (client.HasInput(0))
                ++failures;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Waits, as the host may be told of the last releases after the clients have finished.
    EXPECT_TRUE(omtest::WaitFor([&] { return Harness.HostCalls("Demo.Release").size() == Clients; }));
}

}  // namespace
}  // namespace e2e
