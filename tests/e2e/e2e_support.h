// A harness child process per test, clients connected to it, and the texts
// the tests compare against.
#pragma once

#include "omtest/HarnessProcess.h"
#include "omtest/ScriptedClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

using omtest::TLines;

class SessionE2e : public ::testing::Test {
protected:
    void StartHarness(const omtest::THarnessOptions& options = {})
    {
        ASSERT_TRUE(Harness.Start(options)) << Harness.ErrorOutput();
    }
    void TearDown() override
    {
        if (!Harness.IsRunning())
            return;
        for (omtest::TScriptedClient* client : FClients)
            client->Close();
        EXPECT_EQ(Harness.Stop(), 0) << Harness.ErrorOutput();
        EXPECT_FALSE(Harness.HasSanitizerReport()) << Harness.ErrorOutput();
    }
    // A client connected to the plain (or the secure) port.
    omtest::TScriptedClient& Connect(bool secure = false)
    {
        FOwned.push_back(std::make_unique<omtest::TScriptedClient>());
        omtest::TScriptedClient& client = *FOwned.back();
        EXPECT_TRUE(client.Connect(secure ? Harness.SecurePort() : Harness.Port()));
        FClients.push_back(&client);
        return client;
    }
    // Waits until the record holds a call.
    bool WaitCall(const std::string& call)
    {
        return omtest::WaitFor([&] {
            const auto calls = Harness.HostCalls();
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }
    bool WaitLog(const std::string& line)
    {
        return omtest::WaitFor([&] {
            const auto lines = Harness.LogLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
    int CountLog(const std::string& line)
    {
        const auto lines = Harness.LogLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    omtest::THarnessProcess Harness{SESSION_HARNESS_PATH, E2E_PLUGINS_DIR};

private:
    std::vector<std::unique_ptr<omtest::TScriptedClient>> FOwned;
    std::vector<omtest::TScriptedClient*> FClients;
};

inline omtest::THarnessOptions Options(const std::string& registry, const std::string& userManager = "",
                                      bool securePort = false)
{
    omtest::THarnessOptions options;
    options.Registry = registry;
    options.UserManager = userManager;
    options.SecurePort = securePort;
    return options;
}

// The success reply of a handshake; the session identifier is "<id>".
inline TLines SuccessReply(const std::string& protocol = "10007", const TLines& afterCompat = {},
                           const std::string& compat = "ok")
{
    TLines lines{"Ombrel:10000", "Form:ASCII", "Protocol:" + protocol, "AURL::", "Compat:" + compat};
    lines.insert(lines.end(), afterCompat.begin(), afterCompat.end());
    lines.insert(lines.end(), {"OMVT:3.00", "OVT:Demo host 1.0", "SessionId:<id>", "::END", "PT:700", "::ENDRESPONSE"});
    return lines;
}

// Replaces the session identifier by "<id>" once it has the form of one;
// answers the identifier.
inline std::string TakeSessionId(TLines& lines)
{
    auto isBase64 = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; };
    for (std::string& line : lines) {
        if (line.rfind("SessionId:", 0) != 0)
            continue;
        const std::string id = line.substr(10);
        if (id.size() != 28 || id.back() != '=' || !std::all_of(id.begin(), id.end() - 1, isBase64))
            return "";
        line = "SessionId:<id>";
        return id;
    }
    return "";
}

// The request as one group, and its response.
inline TLines Ask(omtest::TScriptedClient& client, const TLines& lines)
{
    return client.RequestGroup(lines);
}

inline TLines Handshake(omtest::TScriptedClient& client, const std::string& application = "Demo",
                        const std::string& protocol = "10007", const TLines& extra = {})
{
    TLines lines{"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|" + protocol, "CV|AppName|" + application};
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back("FPSHAKE");
    return Ask(client, lines);
}

// The end of a Demo response without output.
inline const TLines Closing{"PT:700", "::ENDRESPONSE"};

// An access log line of the end of a "Demo" session that counts the session's
// bytes each way (never "0 0") and goes on with `rest` (its user agent, ...).
inline bool IsDemoEndWithBytes(const std::string& line, const std::string& rest)
{
    const std::string end = " GET /Demo/End 200 ";
    const size_t at = line.find(end);
    return at != std::string::npos && line.compare(at + end.size(), 4, "0 0 ") != 0 &&
           line.find(" " + rest, at + end.size()) != std::string::npos;
}

// A Demo session after its handshake at the protocol, with Start answered;
// answers the session identifier.
inline std::string StartDemo(omtest::TScriptedClient& client, const std::string& protocol = "10007")
{
    TLines reply = Handshake(client, "Demo", protocol);
    const std::string id = TakeSessionId(reply);
    EXPECT_EQ(reply, SuccessReply(protocol));
    TLines started = Ask(client, {"Start"});
    TLines expected = Closing;
    if (protocol >= "10008")
        expected.insert(expected.begin(), "ClWrkDlg");
    EXPECT_EQ(started, expected);
    return id;
}

}  // namespace e2e
