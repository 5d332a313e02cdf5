// The choice of the way and the user-manager exchanges, as the handshake and
// the application session call them: fake user managers loaded through the
// loader, libticket_crypto.so as the client, real packets, and a real HTTP
// server for the punch.
#include "om/UserAuthentication.h"

#include "om/AttributeMap.h"
#include "om/AuthSettings.h"
#include "om/HandshakePacket.h"
#include "om/OutgoingMessage.h"
#include "om/ProtocolFactory.h"
#include "om/ProtocolPacket.h"
#include "om/SharedLibrary.h"
#include "om/UserManagerLoader.h"

#include "AuthTestSupport.h"
#include "ClientCrypto.h"
#include "HttpTestServer.h"

#include <gmock/gmock.h>


#include <mutex>
#include <thread>

namespace {

// Drives OmAuthenticateUser and PerformUserManagerAuthentication with fixture user managers, a
// scripted NTLM provider and an HTTP server, and checks the results and what is sent. TSession
// keeps one client's attributes, ticket record and authenticator between calls, so a test sets
// attributes, calls Run, answers as the client would and calls Run again. TUserManagerSandbox
// supplies the registry text, starts the loader and steers the fixture through its exported
// functions. The choice tests vary Demo's settings to show which way is taken and whose name ends
// up in UserName. As each sandbox ends, the log is searched for the strings below.
const std::vector<std::string> kSecrets = {"HrvTqoZelmWapd", "k7Rm2xQ9b", "TzuvQmerAx", "MqlorBesWitAn",
                                           "#Vo.rig!Kel-Pux?", "s3cret", kGoldenProof, kGoldenPassword};

// Records the text of every message it receives.
class TRecordingSink {
public:
    TOmDelegate Delegate() { return OmMakeDelegate(this, &TRecordingSink::Receive); }
    // The sink is handed a reference with the message, so it copies the text first and then
    // releases it.
    void Receive(TOmOutgoingMessage* message)
    {
        std::lock_guard guard(FLock);
        FText += message->GetText();
        message->Release();
    }
    std::string Text() const
    {
        std::lock_guard guard(FLock);
        return FText;
    }

private:
    mutable std::mutex FLock;
    std::string FText;
};

// What one client session holds for authentication.
class TSession {
public:
    explicit TSession(uint32_t packetVersion = 0x10007)
        : Reply(ReplySink.Delegate()),
          FPacket(TOmProtocolFactory::Instance()->CreatePacket({}, PacketSink.Delegate(), packetVersion))
    {
    }
    ~TSession() { FPacket->Release(); }

    void Set(const std::string& name, const std::string& value) { Attributes.SetText(name, value); }
    // Each call makes a fresh request that points at the session's own members, so an exchange of
    // several steps carries on from one Run to the next: the record remembers the ticket issued by
    // the first call, and the authenticator, passed as the address of its unique_ptr, can be
    // created by one call and found by the next.
    TOmAuthenticationResult Run(bool immediate = true, TOmFetchTimeouts timeouts = {})
    {
        TOmAuthenticationRequest request;
        request.Application = "Demo";
        request.ImmediateAuthentication = immediate;
        request.Attributes = &Attributes;
        request.Packet = FPacket;
        request.Reply = &Reply;
        request.Authenticator = &Authenticator;
        request.TicketRecord = &Record;
        request.PunchTimeouts = timeouts;
        return OmAuthenticateUser(request);
    }
    std::string ReplyText()
    {
        // The reply has to be sent before its text can be read. ReplySink adds to its text and
        // does not clear it, so the result covers everything sent so far.
        Reply.Send();
        return ReplySink.Text();
    }

    // The order of the members matters: the sinks come before Reply and FPacket, which are built
    // with delegates to them, and so the sinks are also destroyed after both.
    TRecordingSink PacketSink, ReplySink;
    TOmAttributeMap Attributes;
    TOmHandshakePacket Reply;
    std::unique_ptr<TOmNtlmAuthenticator> Authenticator;
    TOmSessionTicketRecord Record;

private:
    TOmProtocolPacket* FPacket;
};

// The registry text for application Demo and the user manager at `path`.
std::string Registry(const std::string& userManager, const std::string& demo = "")
{
    std::string text;
    if (!userManager.empty())
        text += kServerKey + "\\Apps\\<default>]\n\"UserManager\"=\"" + userManager + "\"\n\n";
    return text + kServerKey + "\\Apps\\Demo]\n" + demo + "\n";
}

// A sandbox with the loader started on a fixture, and the fixture's controls.
class TUserManagerSandbox : public TAuthSandbox {
public:
    explicit TUserManagerSandbox(const std::string& fixture, const std::string& demo = "")
        : TAuthSandbox(Registry(fixture, demo))
    {
        // Without a fixture no loader runs, and SetAnswer and LastCall stay null, so such a
        // sandbox must not call them or Last(). Tests use this to show that no user manager is
        // asked.
        if (fixture.empty())
            return;
        TOmUserManagerLoader::Start();
        // The loader's own mapping (its private copy), which holds the
        // fixture's controls.
        const TOmSharedLibraryRef library = OmLoadSharedLibrary(fixture);
        // ASSERT macros cannot be used in a constructor, so the failure is recorded by hand and
        // the pointers are left null.
        if (library.Get() == nullptr) {
            ADD_FAILURE() << "the user manager " << fixture << " is not loaded";
            return;
        }
        // The types must match the fixture's exported functions exactly, as the cast checks
        // nothing. The pointers outlive the local `library`, so they work only while the loader
        // keeps its mapping.
        SetAnswer = reinterpret_cast<void (*)(int, int)>(library->GetSymbol("AuthFixtureSetAnswer"));
        LastCall = reinterpret_cast<int (*)(const char**, const char**, const char**, void**)>(
            library->GetSymbol("AuthFixtureLastCall"));
        SetAnswer(1, 0);
    }
    ~TUserManagerSandbox()
    {
        // Stopping comes first, so that what the loader logs at its end is searched too.
        TOmUserManagerLoader::Stop();
        const std::string log = LogText();
        for (const std::string& secret : kSecrets)
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }

    struct TCall {
        int Count;
        std::string User, Password, Context;
        void* Attributes;
    };
    TCall Last() const
    {
        const char *user, *password, *context;
        void* attributes;
        const int count = LastCall(&user, &password, &context, &attributes);
        return {count, user, password, context, attributes};
    }

    void (*SetAnswer)(int, int) = nullptr;
    int (*LastCall)(const char**, const char**, const char**, void**) = nullptr;
};

// --- Session tickets: the kinds that tell passwords ---------------------------

class SessionTicketKindTest : public testing::TestWithParam<const char*> {
protected:
    TUserManagerSandbox Sandbox{GetParam()};
    TClientCrypto Client;
};

INSTANTIATE_TEST_SUITE_P(Kinds, SessionTicketKindTest,
                         testing::Values(AUTH_USERMANAGER_1, AUTH_USERMANAGER_2, AUTH_USERMANAGER_4));

TEST_P(SessionTicketKindTest, TheClientOpensTheTicketWithThePasswordAndReturnsItOnce)
{
    TSession session;
    session.Set("AuthUserName", "alice");
    const TOmAuthenticationResult issued = session.Run();
    ASSERT_TRUE(issued.SendTicket);
    EXPECT_FALSE(issued.Authenticated);
    EXPECT_FALSE(issued.AskAgain);

    // The client: Base64, the user's password, then the ticket password.
    std::string inner;
    // The ticket has two layers. The user's password opens the outer one here, and the ticket
    // password opens the inner one in ParseTicket. Only a client that knows the user's password
    // gets as far as `inner`.
    ASSERT_TRUE(Client.Decrypt(Client.FromBase64(issued.TicketText), "s3cret", inner));
    TClientCrypto::TTicket ticket;
    ASSERT_TRUE(Client.ParseTicket(inner, "HrvTqoZelmWapd", ticket));
    EXPECT_THAT(ticket.First, testing::MatchesRegex("[0-9a-f]{32}"));
    EXPECT_THAT(ticket.Second, testing::MatchesRegex("[1-9][0-9]*"));
    EXPECT_NEAR(std::stod(ticket.Second), static_cast<double>(std::time(nullptr)), 60);
    EXPECT_EQ(ticket.Third, "alice");

    // The client returns the inner layer as it is, still under the ticket password; having removed
    // the outer layer is its proof.
    session.Set("AuthTicket", Client.Base64(inner));
    const TOmAuthenticationResult checked = session.Run();
    EXPECT_TRUE(checked.Authenticated);
    EXPECT_EQ(checked.UserName, "alice");
    // The ticket is emptied once it has been checked. The fallback "absent" tells an empty
    // attribute from a missing one, and the replay below has to set it again.
    EXPECT_EQ(session.Attributes.GetText("AuthTicket", "absent"), "");

    session.Set("AuthTicket", Client.Base64(inner));
    const TOmAuthenticationResult again = session.Run();
    EXPECT_FALSE(again.Authenticated);
    EXPECT_TRUE(again.AskAgain);
    EXPECT_EQ(again.Message, "Incorrect password for user");
}

TEST_P(SessionTicketKindTest, TwoIssuesNeverGiveTheSameTicket)
{
    TSession session;
    session.Set("AuthUserName", "alice");
    const std::string first = session.Run().TicketText;
    const std::string second = session.Run().TicketText;
    EXPECT_NE(first, second);
}

TEST_P(SessionTicketKindTest, UnknownUsersAndEmptyPasswordsAreNotRegistered)
{
    // A user without a password is answered just like an unknown one: no ticket is sent, as its
    // outer layer would be encrypted under an empty password.
    for (const std::string user : {"bob", "nopass"}) {
        TSession session;
        session.Set("AuthUserName", user);
        const TOmAuthenticationResult result = session.Run();
        EXPECT_TRUE(result.AskAgain) << user;
        EXPECT_FALSE(result.SendTicket) << user;
        EXPECT_EQ(result.Message, "\"" + user + "\" is not registered");
        EXPECT_EQ(result.UserName, "");
    }
}

TEST_P(SessionTicketKindTest, TheLoadersErrorReachesTheCaller)
{
    TSession session;
    session.Set("AuthUserName", "broken");
    EXPECT_THROW(session.Run(), EOmUserManagerError);
}

TEST(SessionTicketThreadsTest, SessionsAuthenticateAtOnce)
{
    TUserManagerSandbox sandbox(AUTH_USERMANAGER_2);
    const TClientCrypto client;
    std::atomic<int> authenticated{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                TSession session;
                session.Set("AuthUserName", "alice");
                std::string inner;
                // A failed step is skipped and not reported from the thread; it lowers the count,
                // which must reach 8 threads x 10 rounds = 80. Each round has its own session,
                // while the sandbox and the client are shared.
                if (!client.Decrypt(client.FromBase64(session.Run().TicketText), "s3cret", inner))
                    continue;
                session.Set("AuthTicket", client.Base64(inner));
                authenticated += session.Run().Authenticated;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(authenticated, 80);
}

// --- The authenticating user manager ----------------------------------------

class AuthenticatorTest : public testing::Test {
protected:
    TUserManagerSandbox Sandbox{AUTH_USERMANAGER_3};
    TClientCrypto Client;
    TOmAttributeMap Attributes;
};

TEST_F(AuthenticatorTest, ThePlugInReceivesUserPasswordContextAndTheSessionsAttributes)
{
    // The plug-in's answer 1 alone means success. -2 is a wrong password and -1 an unknown user;
    // other numbers, here 0 and 7, give the general failure, so a positive answer is not enough.
    // The last case throws although its answer is 1, and the exception must count as a failure
    // too.
    struct TCase {
        int Answer;
        bool Throws;
        const char* Message;  // null: authenticated
    } const cases[] = {
        {1, false, nullptr},
        {-2, false, "Incorrect password for user"},
        {-1, false, "\"alice\" is not registered"},
        {0, false, "Unknown failure authenticating user and password"},
        {7, false, "Unknown failure authenticating user and password"},
        {1, true, "Unknown failure authenticating user and password"},
    };
    for (const TCase& c : cases) {
        Sandbox.SetAnswer(c.Answer, c.Throws);
        std::string user = "alice", message;
        bool askAgain = false;
        const bool authenticated =
            PerformUserManagerAuthentication("Demo", user, kGoldenPassword, "ctx", message, askAgain, &Attributes);
        const auto call = Sandbox.Last();
        EXPECT_EQ(call.User, "alice");
        EXPECT_EQ(call.Password, "s3cret");
        EXPECT_EQ(call.Context, "ctx");
        // The plug-in gets an interface pointer, and converting to a base class can change the
        // address, so the cast is needed before the comparison with the void pointer.
        EXPECT_EQ(call.Attributes, static_cast<IOmAttributes*>(&Attributes));
        EXPECT_EQ(authenticated, c.Message == nullptr) << c.Answer;
        EXPECT_EQ(message, c.Message ? c.Message : "") << c.Answer;
        EXPECT_EQ(askAgain, c.Message != nullptr) << c.Answer;
        EXPECT_EQ(user, c.Message ? "" : "alice") << c.Answer;
    }
}

TEST_F(AuthenticatorTest, PasswordsThatDoNotDecryptNeverReachThePlugIn)
{
    const std::string key = OmGetClientPasswordKey(), prefix = OmGetPasswordPrefix(), suffix = OmGetPasswordSuffix();
    auto encrypt = [&](const std::string& plain, const std::string& with) {
        return Client.Base64(Client.Encrypt(plain, with));
    };
    std::string changed = Client.FromBase64(kGoldenPassword);
    changed[3] ^= 0x40;
    // Each case spoils one part of a good text. "too short" has 32 characters, where alice's
    // prefix, name and suffix alone make 34. alicf has the right length, so only comparing the
    // name can refuse it. The user is told the general failure and not that the password is wrong.
    struct TCase {
        const char* Name;
        std::string Encrypted;
    } const cases[] = {
        {"Base64 count", kGoldenPassword.substr(1)},
        {"wrong key", encrypt(prefix + "alice" "s3cret" + suffix, "k7Rm2xQ9X")},
        {"changed byte", Client.Base64(changed)},
        {"too short", encrypt(prefix + "ali" + suffix, key)},
        {"wrong prefix", encrypt("MqlorBesWitAm" "alice" "s3cret" + suffix, key)},
        {"wrong suffix", encrypt(prefix + "alice" "s3cret" "#Vo.rig!Kel-Pux.", key)},
        {"made for alicf", encrypt(prefix + "alicf" "s3cret" + suffix, key)},
    };
    const std::string line = "TOmOpenSession|ERROR|PerformUserManagerAuthentication: Failed to decrypt password "
                             "from client.  Ensure Ombrels protocol version is at least 0x010016.";
    size_t expectedLines = 0;
    const int callsBefore = Sandbox.Last().Count;
    for (const TCase& c : cases) {
        std::string user = "alice", message;
        bool askAgain = false;
        EXPECT_FALSE(PerformUserManagerAuthentication("Demo", user, c.Encrypted, "ctx", message, askAgain,
                                                      &Attributes))
            << c.Name;
        EXPECT_EQ(message, "Unknown failure authenticating user and password") << c.Name;
        EXPECT_TRUE(askAgain);
        EXPECT_EQ(user, "");
        const auto entries = Sandbox.Entries();
        // The sandbox's log keeps growing, so the expected count goes up by one per case, from 1
        // to 7: each refusal logs the line exactly once.
        EXPECT_EQ(static_cast<size_t>(std::count(entries.begin(), entries.end(), line)), ++expectedLines) << c.Name;
    }
    EXPECT_EQ(Sandbox.Last().Count, callsBefore);

    std::string user = "alice", message;
    bool askAgain = false;
    // An empty password decrypts properly and does reach the plug-in, which decides about it.
    EXPECT_TRUE(PerformUserManagerAuthentication("Demo", user, encrypt(prefix + "alice" + suffix, key), "ctx",
                                                 message, askAgain, &Attributes));
    EXPECT_EQ(Sandbox.Last().Password, "");
}

TEST_F(AuthenticatorTest, ProofFirstThenThePassword)
{
    TSession session;
    session.Set("AuthUserName", "alice");
    // For this kind of user manager a login without AuthTicket gets the server's proof, in the
    // same result field as a ticket. The client then sends its encrypted password as AuthTicket.
    const TOmAuthenticationResult proof = session.Run();
    EXPECT_TRUE(proof.SendTicket);
    EXPECT_EQ(proof.TicketText, kGoldenProof);

    session.Set("AuthTicket", kGoldenPassword);
    session.Set("AuthContext", "ctx");
    const TOmAuthenticationResult result = session.Run();
    EXPECT_TRUE(result.Authenticated);
    EXPECT_EQ(result.UserName, "alice");
    EXPECT_EQ(session.Attributes.GetText("AuthTicket", "absent"), "");
    EXPECT_EQ(Sandbox.Last().Context, "ctx");
}

// --- The choice of the way --------------------------------------------------

TEST(ChoiceTest, NoImmediateAuthenticationAndNoUserAsksNoUserManager)
{
    TUserManagerSandbox sandbox("");  // no loader: asking one would throw
    TSession session;
    // With neither immediate authentication nor a user named, the session passes as authenticated
    // without a name. Authenticated alone therefore does not say that a user is known.
    const TOmAuthenticationResult result = session.Run(false);
    EXPECT_TRUE(result.Authenticated);
    EXPECT_FALSE(result.AskAgain);
    EXPECT_EQ(result.UserName, "");
}

TEST(ChoiceTest, ImmediateAuthenticationWithoutCredentialsAsksAgain)
{
    TUserManagerSandbox sandbox("");
    TSession session;
    const TOmAuthenticationResult result = session.Run(true);
    EXPECT_FALSE(result.Authenticated);
    EXPECT_TRUE(result.AskAgain);
    EXPECT_EQ(result.Message, "");
}

class WindowsChoiceTest : public testing::Test {
protected:
    // The installed provider outlasts a test, so it is removed here; otherwise the tests that
    // expect the default one would find a script left by another.
    ~WindowsChoiceTest() override { OmInstallNtlmProvider(nullptr); }
    TUserManagerSandbox Sandbox{"", "\"WindowsAuth\"=\"1\"\n"};
};

TEST_F(WindowsChoiceTest, TheClientNeverNamesItsOwnUser)
{
    TSession session;
    session.Set("AuthUserName", "bob");
    const TOmAuthenticationResult result = session.Run(false);
    EXPECT_TRUE(result.Authenticated);
    EXPECT_EQ(result.UserName, "");
    ASSERT_TRUE(session.Authenticator);
    EXPECT_EQ(session.Authenticator->ErrorText(), "Couldn't load dll: 126\n");
}

TEST_F(WindowsChoiceTest, DefaultProviderRunsNoStepAndSendsNoTicket)
{
    TSession session;
    session.Set("AuthUserName", "bob");
    session.Set("WindowsAuthContext", "TkVHT1RJQVRF");
    const TOmAuthenticationResult result = session.Run();
    EXPECT_TRUE(result.Authenticated);
    EXPECT_EQ(result.UserName, "");
    EXPECT_EQ(session.ReplyText(), "");
}

TEST_F(WindowsChoiceTest, ScriptedExchangeSendsTheChallengeThenNamesTheUser)
{
    const auto provider =
        std::make_shared<TOmScriptedNtlmProvider>(TOmScriptedNtlmProvider::NegotiateScript());
    OmInstallNtlmProvider(provider);
    TSession session;
    session.Set("WindowsAuthContext", "TkVHT1RJQVRF");  // NEGOTIATE
    const TOmAuthenticationResult first = session.Run();
    // Authenticated is already true although the exchange is only half done and UserName is empty.
    // The challenge travels in the handshake reply, not in TicketText, so SendTicket stays false.
    EXPECT_TRUE(first.Authenticated);
    EXPECT_FALSE(first.SendTicket);
    EXPECT_EQ(first.UserName, "");
    EXPECT_EQ(session.ReplyText(), "ATKT:WINAUTH/Q0hBTExFTkdF\n::END\n");

    session.Set("WindowsAuthContext", "QVVUSEVOVElDQVRF");  // AUTHENTICATE
    const TOmAuthenticationResult second = session.Run();
    EXPECT_EQ(second.UserName, "DOM/alice");
    // Destroying the authenticator frees the context and the credentials, and this has to happen
    // before Calls() is read for those entries to be in it.
    session.Authenticator.reset();
    const auto calls = provider->Calls();
    // One acquisition for two Run calls shows that the second step went on with the authenticator
    // of the first.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AcquireCredentialsHandle NTLM"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AcceptSecurityContext continue"), 1);
    EXPECT_THAT(calls, testing::IsSupersetOf({"DeleteSecurityContext", "FreeCredentialsHandle"}));
}

TEST_F(WindowsChoiceTest, AMalformedTokenLetsTheDecodersFailurePass)
{
    OmInstallNtlmProvider(std::make_shared<TOmScriptedNtlmProvider>(TOmScriptedNtlmProvider::NegotiateScript()));
    TSession session;
    // The thirteenth character breaks Base64's groups of four. The decoder's failure arrives as a
    // thrown bool, which a handler for std::exception does not catch.
    session.Set("WindowsAuthContext", "TkVHT1RJQVRFx");
    EXPECT_THROW(session.Run(), bool);
}

class PunchChoiceTest : public THttpServerTest {
protected:
    static std::string Demo(const std::string& path)
    {
        return "\"WindowsAuth\"=\"1\"\n\"PunchTicketUrl\"=\"" + Server->Url(path) + "\"\n";
    }
};

TEST_F(PunchChoiceTest, AnAcceptedPunchNamesTheTicketsUserNeverTheClaimedOne)
{
    TUserManagerSandbox sandbox("", Demo("/check"));
    TSession session;
    session.Set("AuthUserName", "bob");
    // The part before the colon is the identifier and the part after it the user: "42:alice" is
    // asked as user=alice&id=42, and bob from AuthUserName is ignored.
    session.Set("AuthTicket", "42:alice");
    const TOmAuthenticationResult result = session.Run();
    EXPECT_TRUE(result.Authenticated);
    EXPECT_EQ(result.UserName, "alice");
    EXPECT_EQ(Server->Requests().back().RequestLine, "GET /check?user=alice&id=42 HTTP/1.1");
    EXPECT_EQ(session.PacketSink.Text(), "");
}

TEST_F(PunchChoiceTest, TicketsWithoutAColonAreInvalid)
{
    TUserManagerSandbox sandbox("", Demo("/check"));
    const size_t before = Server->Requests().size();
    TSession session;
    session.Set("AuthUserName", "bob");
    session.Set("AuthTicket", "nocolon");
    const TOmAuthenticationResult result = session.Run();
    EXPECT_TRUE(result.Authenticated);
    EXPECT_EQ(result.UserName, "");
    EXPECT_EQ(session.PacketSink.Text(), "ServerError:MsgBox:Error:The authentication ticket is invalid.\n::END\n");
    // The server's list of requests may hold those of earlier tests, so the count is compared with
    // `before` and not with zero.
    EXPECT_EQ(Server->Requests().size(), before);
}

TEST_F(PunchChoiceTest, ARefusedPunchTellsTheUserInThePacketsVersion)
{
    // The same message has its line break written in two ways: as a form feed for packet version
    // 0, and as a backslash followed by n for 0x10007. The refusal costs the session its user name
    // but does not make Authenticated false.
    struct TCase {
        uint32_t Version;
        const char* Text;
    } const cases[] = {
        {0, "ServerError:MsgBox:Error:The authentication ticket is expired.\fTry refreshing the page and trying "
            "again.\n::END\n"},
        {0x10007, "ServerError:MsgBox:Error:The authentication ticket is expired.\\nTry refreshing the page and "
                  "trying again.\n::END\n"},
    };
    TUserManagerSandbox sandbox("", Demo("/zero"));
    for (const TCase& c : cases) {
        TSession session(c.Version);
        session.Set("AuthTicket", "42:alice");
        const TOmAuthenticationResult result = session.Run();
        EXPECT_TRUE(result.Authenticated);
        EXPECT_EQ(result.UserName, "");
        EXPECT_EQ(session.PacketSink.Text(), c.Text);
    }
}

}  // namespace
