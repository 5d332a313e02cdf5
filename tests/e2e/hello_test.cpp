// The sample application "Hello" on the host framework, served by the real
// ombrel_server to the scripted client at protocol 1.19.
#include "e2e_support.h"
#include "om/TicketCrypto.h"
#include "server_process.h"

#include <string>

namespace {

using omtest::TLines;
using omtest::TScriptedClient;

// Created expects these lines in this order and TypeDigest hashes the same lines, so changing a
// character or the order here alters both the expected reply and the digest that the caching test
// sends.
const TLines Definition{":message:Label:Type your name and press the button.:10,10:300,20:L",
                        ":name:TextField::10,40:200,24:L", ":greet:Button:Greet:220,40:90,24:L"};

// Expected reply to Start. The type's definition, when it is due, comes before the CreateWindow
// line that refers to it; the rest is the same either way.
TLines Created(bool withType)
{
    TLines lines;
    if (withType) {
        lines.push_back("CreateWindowType:HelloWindow");
        lines.insert(lines.end(), Definition.begin(), Definition.end());
        lines.push_back("END_OF_FIELDS");
    }
    lines.insert(lines.end(), {"CreateWindow:HelloWindow:MainWindow:C,C:320,80:Hello", "::END", "ClWrkDlg",
                               "::ENDRESPONSE"});
    return lines;
}

TLines Greeting(const std::string& text)
{
    return {"Y:MainWindow:message:1:" + text, "::END", "::ENDRESPONSE"};
}

// Base64 of the MD5 digest of the window type's specification.
std::string TypeDigest()
{
    std::string specification;
    // The newline after each line, the last one included, is part of the hashed bytes, and the
    // digest must match the server's for the type to count as held.
    for (const std::string& line : Definition)
        specification += line + "\n";
    unsigned char digest[16];
    MD5Bytes(digest, reinterpret_cast<unsigned char*>(specification.data()),
             static_cast<unsigned int>(specification.size()));
    // 16 bytes encode to 24 characters, padding included, so 32 leaves room for the terminating
    // zero at which the returned string ends.
    char text[32];
    int length = 0;
    OmBase64Encode(text, &length, digest, sizeof digest);
    return text;
}

class HelloE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        Server.Start();
        // Waiting for the prompt keeps the tests from connecting before the server is up.
        Server.ReadUntil(server_test::kPrompt);
    }
    void TearDown() override
    {
        // Quit must end the server with status 0, so each test also checks an orderly shutdown.
        Server.Send("Quit\n");
        EXPECT_EQ(Server.Wait(), 0) << Server.Output() << Server.Log();
    }
    // A client after its handshake; answers the session identifier.
    std::string Open(TScriptedClient& client, const std::vector<std::pair<std::string, std::string>>& extra = {})
    {
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(client.Connect(static_cast<uint16_t>(Server.Port())));
        std::vector<std::pair<std::string, std::string>> variables{
            {"ClientForms", "UTF-8,ASCII"}, {"ClientProtocol", "10013"}, {"AppName", "Hello"}};
        variables.insert(variables.end(), extra.begin(), extra.end());
        TLines reply = client.RequestGroup(omtest::HandshakeLines(variables));
        EXPECT_EQ(omtest::FindValue(reply, "Compat"), "ok");
        return e2e::TakeSessionId(reply);
    }

    server_test::TServerProcess Server;
};

TEST_F(HelloE2e, StartShowsTheWindowAndAClickGreetsTheName)
{
    TScriptedClient client;
    Open(client);
    EXPECT_EQ(client.Request({"Start"}), Created(true));
    // The value and the click travel in one group, and the only answer is the greeting, which
    // already uses the new value.
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|name|Ann", "A|MainWindow|greet||"}), Greeting("Hello, Ann!"));
    // An emptied name falls back to "world" rather than keeping "Ann".
    EXPECT_EQ(client.RequestGroup({"VC|MainWindow|name|", "A|MainWindow|greet||"}), Greeting("Hello, world!"));
}

TEST_F(HelloE2e, AReturningClientResumesTheApplicationWithoutRecreatingIt)
{
    TScriptedClient first;
    const std::string id = Open(first);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(first.Request({"Start"}), Created(true));
    // A changed value alone draws an empty response; the name now lives in the server's
    // application.
    EXPECT_EQ(first.RequestGroup({"VC|MainWindow|name|Ann"}), TLines{"::ENDRESPONSE"});
    EXPECT_EQ(first.Request({"ENDTUNNEL"}), TLines{"::ENDRESPONSE"});

    TScriptedClient second;
    ASSERT_TRUE(second.Connect(static_cast<uint16_t>(Server.Port())));
    EXPECT_EQ(second.Request({"CV|AppName|Hello", "CV|SessionId|" + id, "BEGINTUNNEL"}), TLines{"::ENDRESPONSE"});
    // This client never sent a name, so "Ann" can only come from the application that the first
    // client left behind.
    EXPECT_EQ(second.RequestGroup({"A|MainWindow|greet||"}), Greeting("Hello, Ann!"));
    second.Close();

    // A made-up identifier, and one whose session has ended, resume nothing:
    // each gets an application of its own, which knows no name.
    for (const std::string& wrong : {std::string(27, 'A') + "=", id}) {
        TScriptedClient other;
        ASSERT_TRUE(other.Connect(static_cast<uint16_t>(Server.Port())));
        EXPECT_EQ(other.Request({"CV|AppName|Hello", "CV|SessionId|" + wrong, "BEGINTUNNEL"}),
                  TLines{"::ENDRESPONSE"});
        EXPECT_EQ(other.Request({"Start"}).back(), "::ENDRESPONSE") << wrong;
        EXPECT_EQ(other.RequestGroup({"A|MainWindow|greet||"}), Greeting("Hello, world!")) << wrong;
    }
}

TEST_F(HelloE2e, AClientHoldingTheWindowTypeIsNotSentItAgain)
{
    TScriptedClient client;
    Open(client, {{"CachedTypes", "HelloWindow\t" + TypeDigest()}});
    EXPECT_EQ(client.Request({"Start"}), Created(false));

    TScriptedClient stale;
    // As long as a real digest, 24 characters, but not this type's, so knowing the type's name is
    // not enough and the definition is sent again.
    Open(stale, {{"CachedTypes", "HelloWindow\tAAAAAAAAAAAAAAAAAAAAAA=="}});
    EXPECT_EQ(stale.Request({"Start"}), Created(true));
}

}  // namespace
