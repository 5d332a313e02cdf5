// The COBOL demos end to end: each test serves the demo plug-in from a
// session_harness process of its own (window types are cached per process)
// and opens one demo by name at the protocol the COBOL factory asks for.
#pragma once

#include "e2e_support.h"

#include <algorithm>

namespace e2e {

class CobolDemoE2e : public SessionE2e {
protected:
    void SetUp() override
    {
        omtest::THarnessOptions options;
        options.Hosts = {"cobol_demos.so"};
        StartHarness(options);
    }
    // A client in a session of the demo, started: answers the start's lines.
    TLines OpenDemo(omtest::TScriptedClient& client, const std::string& demo)
    {
        // The factory's default minimum and preferred protocol is 2.0.
        TLines reply = Handshake(client, demo, "22000");
        FSessionId = TakeSessionId(reply);
        EXPECT_EQ(FSessionId.size(), 28u) << ::testing::PrintToString(reply);
        return Ask(client, {"Start"});
    }
    // The client leaves the session (its tunnel ends, the session stays)
    // and another connection comes back to it with Start; answers that
    // connection and the lines of its start.
    omtest::TScriptedClient& Return(omtest::TScriptedClient& client, const std::string& demo, TLines& started)
    {
        Ask(client, {"ENDTUNNEL"});
        omtest::TScriptedClient& back = Connect();
        started = Ask(back, {"CV|AppName|" + demo, "CV|SessionId|" + FSessionId, "Start"});
        return back;
    }

    // The window's description and creation as the first start sent them,
    // then the lines given.
    static TLines WindowThen(const TLines& started, const TLines& after)
    {
        const auto created = std::find_if(started.begin(), started.end(),
                                          [](const std::string& line) { return line.rfind("CreateWindow:", 0) == 0; });
        EXPECT_NE(created, started.end()) << ::testing::PrintToString(started);
        TLines lines(started.begin(), created == started.end() ? created : created + 1);
        lines.insert(lines.end(), after.begin(), after.end());
        return lines;
    }
    // Starts in a loop: each one the same lines, nothing grows.
    void ExpectStartsInALoop(omtest::TScriptedClient& client, const TLines& lines)
    {
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(Ask(client, {"Start"}), lines) << round;
    }

private:
    std::string FSessionId;
};

}  // namespace e2e
