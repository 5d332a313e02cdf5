// The client's answers to an authentication request, against a kind-2 fake
// user manager loaded through the loader and libticket_crypto.so as the client.
#include "app_client.h"

#include "ClientCrypto.h"

#include "om/AppFactory.h"
#include "om/AppSession.h"
#include "om/AttributeMap.h"
#include "om/EventQueue.h"
#include "om/UserManagerLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using app_test::TAppSandbox;
using app_test::TClientEnd;
using app_test::TRecordingOwner;
using testing::ElementsAre;

namespace {

// Keeps one session of application V1 with a client already attached. A test plays the client by
// calling OnAuthName or OnAuthTicket, then reads the reply with Client.Take() and the host's
// verdict with Authentications().
class AppSessionAuthTest : public testing::Test {
protected:
    AppSessionAuthTest()
        : Sandbox("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\<default>]\n"
                  "\"UserManager\"=\"" AUTH_USERMANAGER_2 "\"\n\n")
    {
        // The sandbox already holds the registry text naming the user manager when Start runs, and
        // the host library is added before CreateApp asks for V1.
        Sandbox.AddHosts({"full.so"});
        TOmUserManagerLoader::Start();
        const TOmAppSessionContextRef context = OmCreateAppSessionContext();
        Session = TOmAppSession::Create(&Owner, TOmAppFactory::Instance()->CreateApp("V1", nullptr, context.Get(),
                                                                                     nullptr),
                                        context.Get(), TOmDelegate());
        TOmAttributeMap attributes;
        // Only AppName is set, so the session begins without a user name.
        attributes.SetText("AppName", "V1");
        Session->UpdateAttributes(attributes);
        Session->Attach(Client, false);
        // Drops the calls made by creation, the attribute update and the attach, so a test sees
        // only its own.
        Sandbox.ClearCalls();
    }
    ~AppSessionAuthTest() override
    {
        // The session goes before the loader stops; the client, owner and sandbox are members and
        // outlive this body.
        Session->Detach(false);
        Session->Release();
        TOmUserManagerLoader::Stop();
    }

    std::vector<std::string> Authentications()
    {
        // Reading also empties the whole record, not just the authentication calls, so a second
        // call returns only what happened since.
        std::vector<std::string> calls = Sandbox.CallTexts("V1.OnAuthentication");
        Sandbox.ClearCalls();
        return calls;
    }

    TAppSandbox Sandbox;
    TRecordingOwner Owner;
    TClientEnd Client;
    TOmAppSession* Session = nullptr;
    TClientCrypto Crypto;
};

TEST_F(AppSessionAuthTest, EmptyNameIsAnUnauthenticatedUser)
{
    Session->OnAuthName("");
    EXPECT_THAT(Authentications(), ElementsAre("full:V1.OnAuthentication(false|)"));
    EXPECT_EQ(Client.Take(), "");
}

TEST_F(AppSessionAuthTest, UnknownUserIsAskedAgain)
{
    Session->OnAuthName("bob");
    // The field between the first two colons is the user name, and it stays empty for a name that
    // is not registered.
    EXPECT_EQ(Client.Take(), "AREQ::\"bob\" is not registered\n::END\n");
    EXPECT_THAT(Authentications(), testing::IsEmpty());
}

TEST_F(AppSessionAuthTest, ReturnedTicketAuthenticatesOnce)
{
    Session->OnAuthName("alice");
    const std::string reply = Client.Take();
    ASSERT_EQ(reply.rfind("ATKT:", 0), 0u) << reply;
    // Takes the text between the five-character prefix and the line end: for "ATKT:abc\n" the
    // newline is at 8, and 8 - 5 gives the three characters "abc".
    const std::string ticket = reply.substr(5, reply.find('\n') - 5);
    std::string inner;
    ASSERT_TRUE(Crypto.Decrypt(Crypto.FromBase64(ticket), "s3cret", inner));

    // The decrypted text goes back in plain Base64; being able to decrypt it is what shows
    // knowledge of the password.
    Session->OnAuthTicket(Crypto.Base64(inner));
    EXPECT_THAT(Authentications(), ElementsAre("full:V1.OnAuthentication(true|alice)"));
    EXPECT_EQ(Session->GetAttribute("AuthTicket", "-"), Crypto.Base64(inner));
    EXPECT_EQ(Client.Take(), "");

    // The same ticket again: the user name is no longer recorded and the ticket is spent.
    Session->OnAuthTicket(Crypto.Base64(inner));
    EXPECT_EQ(Client.Take(), "AREQ::Incorrect password for user\n::END\n");
    EXPECT_THAT(Authentications(), testing::IsEmpty());
}

TEST_F(AppSessionAuthTest, WrongTicketIsRefused)
{
    Session->OnAuthName("alice");
    // Discards the ticket reply so the next Take holds only the answer to the wrong ticket.
    Client.Take();
    Session->OnAuthTicket("bm90IHRoZSB0aWNrZXQ=");
    EXPECT_EQ(Client.Take(), "AREQ:alice:Incorrect password for user\n::END\n");
    EXPECT_THAT(Authentications(), testing::IsEmpty());
    // A refused ticket is still stored, so the AuthTicket attribute alone does not tell that the
    // user was accepted.
    EXPECT_EQ(Session->GetAttribute("AuthTicket", "-"), "bm90IHRoZSB0aWNrZXQ=");
}

TEST_F(AppSessionAuthTest, WindowsExchangeHandedOverByTheHandshake)
{
    Session->SetWindowsAuthenticator(std::make_unique<TOmNtlmAuthenticator>(
        std::make_shared<TOmScriptedNtlmProvider>(TOmScriptedNtlmProvider::NegotiateScript())));

    // No OnAuthName comes first: with an authenticator set, the ticket itself opens the exchange,
    // and the first round yields only a challenge.
    Session->OnAuthTicket(Crypto.Base64("NEGOTIATE"));
    EXPECT_EQ(Client.Take(), "ATKT:WINAUTH/Q0hBTExFTkdF\n::END\n");
    EXPECT_THAT(Authentications(), testing::IsEmpty());

    Session->OnAuthTicket(Crypto.Base64("AUTHENTICATE"));
    EXPECT_THAT(Authentications(), ElementsAre("full:V1.OnAuthentication(true|DOM/alice)"));
    EXPECT_EQ(Client.Take(), "");
    // The exchange is over: a ticket no longer reaches the authenticator.
    EXPECT_EQ(Session->GetAttribute("AuthTicket", "-"), "-");
    Session->OnAuthTicket("x");
    // The name found by the exchange stays in the request, whereas a spent ticket leaves that
    // field empty.
    EXPECT_EQ(Client.Take(), "AREQ:DOM/alice:Incorrect password for user\n::END\n");
}

}  // namespace
