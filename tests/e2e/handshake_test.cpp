// The form-and-protocol handshake over real connections.
#include "e2e_support.h"

namespace e2e {
namespace {

using omtest::TClientTickets;
using omtest::THarnessOptions;

// Registry-style text that StartHarness receives through Options. Both values come back in
// handshake replies: RegisterUrl percent-encoded on the AURL line, AuthExpr as "AuthExpr:role".
constexpr char DemoSettings[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\Demo]\n"
    "\"RegisterUrl\"=\"http://x/r?a=1\"\n"
    "\"AuthExpr\"=\"role\"\n\n";

// BG and EG are spelled out here, whereas the requests passed to Ask list just the lines between
// them.
TEST_F(SessionE2e, HandshakeInOneWriteGetsTheExactSuccessReply)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    ASSERT_TRUE(client.Send({"BG", "CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|10007", "CV|AppName|Demo",
                             "FPSHAKE", "EG"}));
    TLines reply = client.ReadResponse();
    // The session id differs from run to run, so it has to be taken out of the reply before the
    // whole reply can be compared with a fixed one.
    EXPECT_NE(TakeSessionId(reply), "");
    EXPECT_EQ(reply, SuccessReply());
    // An exact match of one response would not notice extra output after it, so the connection is
    // also checked for further input.
    EXPECT_FALSE(client.HasInput(100));
}

// The characters tried are the field separator, a carriage return and a form feed. Each case sends
// a complete valid set of variables first and the bad value after it, so a refusal must leave a
// usable handshake behind.
TEST_F(SessionE2e, AHandshakeValueThatWouldBeMoreThanOneFieldIsRefused)
{
    StartHarness();
    const struct {
        const char* Name;
        std::string Value;
    } cases[] = {
        {"AppName", "Demo|x"}, {"AppName", "Demo\r"}, {"AppName", "Demo\f"},
        {"ClientForms", "ASCII|x"}, {"AuthUserName", "alice|x"},
    };
    for (const auto& c : cases) {
        omtest::TScriptedClient& client = Connect();
        TLines lines{"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|10007", "CV|AppName|Demo"};
        lines.push_back(std::string("CV|") + c.Name + "|" + c.Value);
        lines.push_back("FPSHAKE");
        const TLines reply = Ask(client, lines);
        // AuthUserName has no earlier value in the request, so there is no kept value whose
        // survival could be checked.
        if (std::string(c.Name) != "AuthUserName") {
            // The value set before stays: the refused one never replaced it.
            EXPECT_NE(std::find(reply.begin(), reply.end(), "Compat:ok"), reply.end()) << c.Value;
        }
        EXPECT_TRUE(WaitLog(std::string("WARNING|TOmOpenSession|Client variable refused: ") + c.Name +
                            ": a field separator or line break in the value"))
            << c.Value;
        client.Close();
    }
}

// Each case gets its own connection because a connection accepts one handshake, while the harness
// is shared by all of them. A case is a request and the whole reply expected for it, with the
// session id normalised.
TEST_F(SessionE2e, HandshakeVariantsGetTheirReplies)
{
    StartHarness();
    struct TCase {
        const char* Name;
        TLines Request;
        TLines Reply;
    };
    const TLines refusedEnd{"::END", "::ENDRESPONSE"};
    // Takes the lines by value, so it can append the common ending to its own copy and return it.
    auto refused = [&](TLines lines) {
        lines.insert(lines.end(), refusedEnd.begin(), refusedEnd.end());
        return lines;
    };
    // The first three cases walk the protocol range: 10006 is accepted with the "ad" marking,
    // 30005 is answered as 30000, and 10004 is refused with Compat:xc. The position of FPERR shows
    // how far a handshake got: an unknown application yields it alone, while a host that cannot
    // start yields it after the agreed form and protocol lines. In the working dialog case the
    // colon inside the text is escaped, since a plain colon separates fields.
    const std::vector<TCase> cases = {
        {"adapted", {"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|10006", "CV|AppName|Demo", "FPSHAKE"},
         SuccessReply("10006", {}, "ad")},
        {"capped", {"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|30005", "CV|AppName|Demo", "FPSHAKE"},
         SuccessReply("30000")},
        {"too old", {"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|10004", "CV|AppName|Demo", "FPSHAKE"},
         refused({"Compat:xc"})},
        {"no form", {"CV|ClientForms|UTF-8", "CV|ClientProtocol|10007", "CV|AppName|Demo", "FPSHAKE"},
         refused({"Compat:xf"})},
        {"nothing usable", {"CV|ClientProtocol|zz", "FPSHAKE"}, refused({"FPERR:Unknown Error"})},
        {"unknown application", {"CV|ClientForms|ASCII", "CV|ClientProtocol|10007", "CV|AppName|Nope", "FPSHAKE"},
         refused({"FPERR:This Ombrel server does not support the requested application."})},
        {"broken host", {"CV|ClientForms|ASCII", "CV|ClientProtocol|10007", "CV|AppName|Broken", "FPSHAKE"},
         refused({"Ombrel:10000", "Form:ASCII", "Protocol:10007", "AURL::", "Compat:ok",
                  "FPERR:Broken cannot start"})},
        {"after protocol", {"CV|Protocol|10010", "CV|ClientForms|ASCII", "CV|ClientProtocol|10007",
                            "CV|AppName|Demo", "FPSHAKE"},
         refused({"FPERR:Illegal protocol"})},
        {"working dialog", {"CV|ClientForms|ASCII", "CV|ClientProtocol|10007", "CV|AppName|Wait", "FPSHAKE"},
         {"Ombrel:10000", "Form:ASCII", "Protocol:10007", "AURL::", "Compat:ok", "SWDS:Wait\\: please:Loading",
          "OMVT:3.00", "OVT:Demo host 1.0", "SessionId:<id>", "::END", "ServerError:created", "::END", "PT:700",
          "::ENDRESPONSE"}},
        {"immediate authentication", {"CV|ClientForms|ASCII", "CV|ClientProtocol|10007", "CV|AppName|AuthDemo",
                                      "FPSHAKE"},
         refused({"Ombrel:10000", "Form:ASCII", "Protocol:10007", "AURL::", "Compat:ok", "AREQ::"})},
    };
    for (const TCase& c : cases) {
        omtest::TScriptedClient& client = Connect();
        TLines reply = Ask(client, c.Request);
        // The returned id is ignored because the refused cases have none; what matters is that a
        // reply with an id now reads "SessionId:<id>".
        TakeSessionId(reply);
        EXPECT_EQ(reply, c.Reply) << c.Name;
        client.Close();
    }
}

TEST_F(SessionE2e, HandshakeWritesTheApplicationsUrlsAndAuthorisationExpression)
{
    StartHarness(Options(DemoSettings));
    omtest::TScriptedClient& client = Connect();
    TLines reply = Handshake(client, "Demo", "1000A");
    TakeSessionId(reply);
    TLines expected = SuccessReply("1000A", {"AuthExpr:role"});
    expected[3] = "AURL:http%3A%2F%2Fx%2Fr%3Fa%3D1:";
    EXPECT_EQ(reply, expected);
}

// The client gets a short FPERR text while the log holds the real cause, so both are checked.
TEST_F(SessionE2e, SecondHandshakeIsRefusedAndLogged)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    TLines first = Handshake(client);
    ASSERT_NE(TakeSessionId(first), "");
    // Unlike a refused first handshake, this reply still carries PT:700.
    EXPECT_EQ(Ask(client, {"FPSHAKE"}), (TLines{"FPERR:Illegal protocol", "::END", "PT:700", "::ENDRESPONSE"}));
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|(app: Demo) Unknown exception while dispatching message "
                        "\"FPSHAKE\"(Attempting to invoke form and protocol handshake more than once.)"));
    omtest::TScriptedClient& other = Connect();
    Ask(other, {"CV|ClientProtocol|zz", "FPSHAKE"});
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|(app: <none>) EExException while dispatching message "
                        "\"FPSHAKE\"(Unknown Protocol Error)"));
}

// A failed creation is kept for its application only: the connection's next
// Start of it is refused without a second try, and a handshake naming another
// application on the same connection is served.
TEST_F(SessionE2e, AKeptCreationFailureAnswersOnlyItsApplication)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    const TLines refused{"ServerError:MsgBox:Error:Broken cannot start", "::END", "::ENDRESPONSE"};
    EXPECT_EQ(Ask(client, {"CV|AppName|Broken", "Start"}), refused);
    // No AppName is sent this time: the connection still holds Broken from the request before.
    EXPECT_EQ(Ask(client, {"Start"}), refused);
    // Two Starts but one recorded host call: the second refusal came from the kept failure and did
    // not reach the host again.
    EXPECT_EQ(Harness.HostCalls("Broken.").size(), 1u);
    TLines reply = Handshake(client, "Demo");
    EXPECT_NE(TakeSessionId(reply), "");
    EXPECT_EQ(reply, SuccessReply());
    EXPECT_EQ(Ask(client, {"Start"}), Closing);
}

// Handshakes, Starts and tunnels in any order on one connection, naming any
// application: each request is answered, and the harness ends cleanly.
TEST_F(SessionE2e, LoginLinesInAnyOrderAreAnsweredOrRefused)
{
    StartHarness();
    const TLines hello{"CV|ClientForms|ASCII", "CV|ClientProtocol|10007"};
    // The outer level is a connection, the next its requests in order, the innermost the lines of
    // one request. The bare hello entries set variables without any command and must still get a
    // terminated response.
    const std::vector<std::vector<TLines>> cases = {
        {{"FPSHAKE"}, {"CV|AppName|Demo", "FPSHAKE"}, hello, {"FPSHAKE"}, {"FPSHAKE"}},
        {{"CV|AppName|Broken", "Start"}, {"BEGINTUNNEL"}, hello, {"FPSHAKE"}, {"CV|AppName|Demo", "FPSHAKE"}},
        {{"CV|AppName|Demo", "Start"}, hello, {"FPSHAKE"}, {"CV|AppName|Broken", "Start"}, {"ENDTUNNEL", "Start"}},
        {hello, {"CV|AppName|" + std::string(5000, 'x'), "FPSHAKE"}, {"CV|AppName|..\\Apps\\Demo", "Start"},
         {"CV|AppName|Demo\\x", "BEGINTUNNEL"}, {"CV|AppName|", "FPSHAKE"}},
        {{"CV|AppName|Nope", "Start", "FPSHAKE", "BEGINTUNNEL", "ENDTUNNEL", "FPSHAKE"}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        omtest::TScriptedClient& client = Connect();
        for (const TLines& request : cases[c]) {
            const TLines reply = Ask(client, request);
            // Must stop the test on an empty reply, because back() on an empty vector is
            // undefined.
            ASSERT_FALSE(reply.empty()) << c;
            EXPECT_EQ(reply.back(), "::ENDRESPONSE") << c << " " << request.back();
        }
        client.Close();
    }
    // Still served.
    TLines reply = Handshake(Connect());
    TakeSessionId(reply);
    EXPECT_EQ(reply, SuccessReply());
}

// The same application is tried four ways: a plain connection at protocol 1000B is redirected to
// the configured port, one at 1000A is refused as incompatible, a secure connection is served, and
// a server without the settings reports an error.
TEST_F(SessionE2e, SecureApplicationIsRedirectedRefusedOrServed)
{
    StartHarness(Options("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\Secure]\n"
                         "\"SecurePort\"=\"8443\"\n\n",
                         "", true));
    omtest::TScriptedClient& redirected = Connect();
    EXPECT_EQ(Handshake(redirected, "Secure", "1000B"),
              (TLines{"SECURE:8443", "::END", "::ENDRESPONSE"}));
    // A second, empty response follows the redirect without another request and has to be read
    // separately.
    EXPECT_EQ(redirected.ReadResponse(), (TLines{"::ENDRESPONSE"}));
    omtest::TScriptedClient& old = Connect();
    EXPECT_EQ(Handshake(old, "Secure", "1000A"), (TLines{"Compat:xc", "::END", "::ENDRESPONSE"}));
    omtest::TScriptedClient& secure = Connect(true);
    TLines reply = Handshake(secure, "Secure");
    TakeSessionId(reply);
    EXPECT_EQ(reply, SuccessReply());

    // The fixture's harness is already running with the secure settings, so this case needs its
    // own process, which the test must stop and check itself.
    omtest::THarnessProcess unconfigured{SESSION_HARNESS_PATH, E2E_PLUGINS_DIR};
    ASSERT_TRUE(unconfigured.Start({}));
    omtest::TScriptedClient plain;
    ASSERT_TRUE(plain.Connect(unconfigured.Port()));
    EXPECT_EQ(Handshake(plain, "Secure", "1000B"),
              (TLines{"FPERR:This OmbrelServer is not configured for secure connections.", "Compat:ok", "::END",
                      "::ENDRESPONSE"}));
    plain.Close();
    EXPECT_EQ(unconfigured.Stop(), 0);
    // The process has already ended, so the log can be read once without waiting.
    const auto lines = unconfigured.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR|<none>|Server not configured for secure connections"),
              lines.end());
    EXPECT_FALSE(unconfigured.HasSanitizerReport()) << unconfigured.ErrorOutput();
}

// The login takes two handshakes on one connection: the first names the user and receives a
// ticket, the second returns the answer that the password makes from it.
TEST_F(SessionE2e, PasswordTellingUserManagerIssuesATicketTheClientAnswers)
{
    StartHarness(Options("", "e2e_um_lookup.so"));
    omtest::TScriptedClient& unknown = Connect();
    EXPECT_EQ(Handshake(unknown, "Demo", "10007", {"CV|AuthUserName|x"}),
              (TLines{"Ombrel:10000", "Form:ASCII", "Protocol:10007", "AURL::", "Compat:ok",
                      "AREQ::\"x\" is not registered", "::END", "::ENDRESPONSE"}));

    omtest::TScriptedClient& wrong = Connect();
    TLines issued = Handshake(wrong, "Demo", "10007", {"CV|AuthUserName|alice"});
    // Eight lines are the five agreed ones, the ticket, ::END and ::ENDRESPONSE, which puts the
    // ticket at index 5. The check must stop the test before that index is used.
    ASSERT_EQ(issued.size(), 8u);
    EXPECT_EQ(issued[5].rfind("ATKT:", 0), 0u);
    // A wrong password gives no answer at all on the client side, so the server's refusal is
    // provoked with a made-up ticket below.
    EXPECT_EQ(TClientTickets::AnswerTicket(issued[5].substr(5), "not the password"), "");
    const std::string forged = TClientTickets::Base64Encode("not the ticket of this session");
    // The user name is not sent again; the refusal still names alice, remembered from the first
    // handshake.
    EXPECT_EQ(Ask(wrong, {"CV|AuthTicket|" + forged, "FPSHAKE"}),
              (TLines{"Ombrel:10000", "Form:ASCII", "Protocol:10007", "AURL::", "Compat:ok",
                      "AREQ:alice:Incorrect password for user", "::END", "::ENDRESPONSE"}));

    omtest::TScriptedClient& client = Connect();
    issued = Handshake(client, "Demo", "10007", {"CV|AuthUserName|alice"});
    ASSERT_EQ(issued.size(), 8u);
    // "ATKT:" is five characters long, so substr(5) leaves the bare ticket.
    const std::string answer = TClientTickets::AnswerTicket(issued[5].substr(5), "wonderland");
    ASSERT_NE(answer, "");
    TLines reply = Ask(client, {"CV|AuthTicket|" + answer, "FPSHAKE"});
    TakeSessionId(reply);
    EXPECT_EQ(reply, SuccessReply());
    EXPECT_TRUE(WaitCall("Demo.Create(alice)"));
    // The authenticated name cannot be replaced by the client.
    EXPECT_EQ(Ask(client, {"CV|UserName|mallory", "Start"}), (TLines{"PT:700", "::ENDRESPONSE"}));
    EXPECT_TRUE(WaitLog("WARNING|TOmOpenSession|Client variable refused: UserName"));
    client.Close();
    // The access line is waited for after the close, since it records the end of the session and
    // need not be there at once.
    EXPECT_TRUE(omtest::WaitFor([&] {
        const auto lines = Harness.AccessLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return IsDemoEndWithBytes(line, "unknown+(unknown) alice");
        });
    }));

    // A failing user manager is reported with FPERR, not with the AREQ line that an unknown name
    // or a wrong password gets. The log adds the address and that the manager failed.
    omtest::TScriptedClient& failing = Connect();
    EXPECT_EQ(Handshake(failing, "Demo", "10007", {"CV|AuthUserName|failing"}),
              (TLines{"Ombrel:10000", "Form:ASCII", "Protocol:10007", "AURL::", "Compat:ok",
                      "FPERR:The user database is not available; try again later.", "::END", "::ENDRESPONSE"}));
    EXPECT_TRUE(WaitLog("WARNING|TOmOpenSession|Login refused for user \"failing\" from 127.0.0.1: The user database "
                        "is not available; try again later. (the user manager failed)"));
}

TEST_F(SessionE2e, PasswordCheckingUserManagerNeedsAnEncryptingClient)
{
    StartHarness(Options("", "e2e_um_checking.so"));
    omtest::TScriptedClient& client = Connect();
    EXPECT_EQ(Handshake(client, "Demo", "10015", {"CV|AuthUserName|alice"}),
              (TLines{"Compat:xc", "::END", "::ENDRESPONSE"}));
}

TEST_F(SessionE2e, WithoutUserManagerAuthenticationFailsCleanly)
{
    StartHarness(Options(DemoSettings));
    omtest::TScriptedClient& client = Connect();
    // AuthDemo without a user name gets a bare "AREQ::"; with a name but no user manager the same
    // line carries a failure text.
    EXPECT_EQ(Handshake(client, "AuthDemo", "1000A", {"CV|AuthUserName|alice"}),
              (TLines{"Ombrel:10000", "Form:ASCII", "Protocol:1000A", "AURL::", "Compat:ok",
                      "AREQ::Unknown failure authenticating user and password", "::END", "::ENDRESPONSE"}));
    // Demo, which asks for no login, is still served on the same harness after that failure.
    TLines reply = Handshake(Connect(), "Demo", "1000A");
    TakeSessionId(reply);
    TLines expected = SuccessReply("1000A", {"AuthExpr:role"});
    expected[3] = "AURL:http%3A%2F%2Fx%2Fr%3Fa%3D1:";
    EXPECT_EQ(reply, expected);
}

// The same user logs in twice over separate connections. An equal session id, one Create and no
// Release together show that the second login received the first one's application.
TEST_F(SessionE2e, ParkedApplicationGoesBackToItsUser)
{
    StartHarness(Options("", "e2e_um_lookup.so"));
    std::string firstId;
    for (int round = 0; round < 2; ++round) {
        omtest::TScriptedClient& client = Connect();
        TLines issued = Handshake(client, "AuthDemo", "10007", {"CV|AuthUserName|alice"});
        ASSERT_EQ(issued.size(), 8u);
        TLines reply = Ask(client, {"CV|AuthTicket|" + TClientTickets::AnswerTicket(issued[5].substr(5),
                                                                                    "wonderland"),
                                    "FPSHAKE"});
        const std::string id = TakeSessionId(reply);
        EXPECT_EQ(reply, SuccessReply());
        if (round == 0)
            firstId = id;
        else
            EXPECT_EQ(id, firstId);
        EXPECT_EQ(Ask(client, {"Start"}), (TLines{"PT:700", "::ENDRESPONSE"}));
        client.Close();
        // Calls add up over the rounds, so one Stop is expected after the first and two after the
        // second. Waiting here also keeps the next login from starting before the application has
        // been stopped.
        EXPECT_TRUE(omtest::WaitFor([&] { return Harness.HostCalls("AuthDemo.Stop").size() == size_t(round + 1); }));
    }
    EXPECT_EQ(Harness.HostCalls("AuthDemo.Create").size(), 1u);
    EXPECT_EQ(Harness.HostCalls("AuthDemo.Release").size(), 0u);
}

}  // namespace
}  // namespace e2e
