// The Windows authenticator over the default and the scripted provider.
#include "om/NtlmAuthenticator.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>

using ::testing::ElementsAre;

namespace {

using TScript = TOmScriptedNtlmProvider::TScript;

// Shared ownership lets a test read the provider's calls after the authenticator is gone. The
// default script answers NEGOTIATE with CHALLENGE, then accepts AUTHENTICATE as DOM/alice.
std::shared_ptr<TOmScriptedNtlmProvider> Scripted(TScript script = TOmScriptedNtlmProvider::NegotiateScript())
{
    return std::make_shared<TOmScriptedNtlmProvider>(std::move(script));
}

// One step with the token's text; answers the output's text.
bool Step(TOmNtlmAuthenticator& authenticator, const std::string& token, std::string& output, bool& done)
{
    // The length goes in as the buffer's capacity and comes out as the bytes written; after a
    // failed step it is not used and the output is empty.
    std::vector<uint8_t> buffer(authenticator.MaxTokenSize());
    uint32_t length = static_cast<uint32_t>(buffer.size());
    const bool stepped = authenticator.Step(reinterpret_cast<const uint8_t*>(token.data()),
                                            static_cast<uint32_t>(token.size()), buffer.data(), length, done);
    output.assign(reinterpret_cast<const char*>(buffer.data()), stepped ? length : 0);
    return stepped;
}

// A failed load doesn't throw from the constructor: the object exists with its error text, and
// callers learn of the failure from that text or from a refused step.
TEST(NtlmAuthenticatorTest, DefaultProviderLeavesTheLibraryMissingAndRunsNoStep)
{
    TOmNtlmAuthenticator authenticator;
    EXPECT_EQ(authenticator.ErrorText(), "Couldn't load dll: 126\n");
    std::string output;
    bool done = false;
    EXPECT_FALSE(Step(authenticator, "NEGOTIATE", output, done));
}

TEST(NtlmAuthenticatorTest, ConstructionFailuresKeepTheirText)
{
    // The cases follow the order of construction, each spoiling one stage while those before it
    // succeed. The query status shows that codes print as unsigned decimals: 0x80090305 is
    // 2148074245.
    struct TCase {
        const char* Name;
        void (*Change)(TScript&);
        const char* Error;
    } const cases[] = {
        {"load", [](TScript& s) { s.LoadError = 193; }, "Couldn't load dll: 193\n"},
        {"routine", [](TScript& s) { s.InitRoutineError = 127; }, "Couldn't get sec init routine: 127\n"},
        {"init", [](TScript& s) { s.InitSucceeds = false; }, "Couldn't init package\n"},
        {"query", [](TScript& s) { s.QueryStatus = static_cast<TOmSecStatus>(0x80090305u); },
         "Couldn't query package info for NTLM, error 2148074245\n"},
    };
    for (const TCase& c : cases) {
        // Each case starts from a fresh script, so an earlier failure can't hide a later one.
        TScript script = TOmScriptedNtlmProvider::NegotiateScript();
        c.Change(script);
        TOmNtlmAuthenticator authenticator(Scripted(script));
        EXPECT_EQ(authenticator.ErrorText(), c.Error) << c.Name;
    }
}

TEST(NtlmAuthenticatorTest, ExchangeAcquiresOnceContinuesTheContextAndCleansUp)
{
    // Declared outside the block so that the calls made by the authenticator's destructor can be
    // checked too.
    const auto provider = Scripted();
    {
        TOmNtlmAuthenticator authenticator(provider);
        EXPECT_EQ(authenticator.ErrorText(), "");
        EXPECT_EQ(authenticator.MaxTokenSize(), 2888u);
        std::string output;
        // Starts as true so that the check after the first step proves Step writes false.
        bool done = true;
        ASSERT_TRUE(Step(authenticator, "NEGOTIATE", output, done));
        EXPECT_FALSE(done);
        EXPECT_EQ(output, "CHALLENGE");
        ASSERT_TRUE(Step(authenticator, "AUTHENTICATE", output, done));
        EXPECT_TRUE(done);
        EXPECT_EQ(output, "");
        ASSERT_TRUE(authenticator.Impersonate());
        std::string user;
        ASSERT_TRUE(OmGetImpersonatedUserName(*provider, user));
        EXPECT_EQ(user, "DOM/alice");
        ASSERT_TRUE(authenticator.Revert());
    }
    // The list must match exactly, so two steps with a single acquire prove the credentials are
    // reused, and "continue" proves the second step took up the first one's context. The last
    // three calls come from the destructor, which releases the context before the credentials and
    // the library last.
    EXPECT_THAT(provider->Calls(),
                ElementsAre("LoadLibrary", "FindInitRoutine", "InitSecurityInterface", "QueryPackageInfo NTLM",
                            "AcquireCredentialsHandle NTLM", "AcceptSecurityContext new",
                            "AcceptSecurityContext continue", "ImpersonateSecurityContext", "LookupThreadAccount",
                            "RevertSecurityContext", "DeleteSecurityContext", "FreeCredentialsHandle",
                            "FreeLibrary"));
}

// Both statuses make Step call the complete routine before it can succeed. A provider without that
// routine fails the step with an error text.
TEST(NtlmAuthenticatorTest, CompleteStatusesNeedTheCompleteRoutine)
{
    for (const TOmSecStatus status : {OmSecCompleteNeeded, OmSecCompleteAndContinue}) {
        for (const bool hasComplete : {true, false}) {
            TScript script = TOmScriptedNtlmProvider::NegotiateScript();
            script.Steps[0].Status = status;
            script.HasComplete = hasComplete;
            const auto provider = Scripted(script);
            TOmNtlmAuthenticator authenticator(provider);
            std::string output;
            bool done = false;
            const bool stepped = Step(authenticator, "NEGOTIATE", output, done);
            SCOPED_TRACE(testing::Message() << std::hex << status << " complete " << hasComplete);
            EXPECT_EQ(stepped, hasComplete);
            if (hasComplete) {
                // After completion one status ends the exchange and the other asks for a further
                // round, so done must tell them apart.
                EXPECT_EQ(done, status == OmSecCompleteNeeded);
                EXPECT_EQ(authenticator.ErrorText(), "");
                EXPECT_THAT(provider->Calls(), testing::Contains("CompleteAuthToken"));
            } else {
                EXPECT_EQ(authenticator.ErrorText(), "Complete not supported.\n");
            }
        }
    }
}

TEST(NtlmAuthenticatorTest, FailedStepsWriteTheStatusAsUnsignedDecimal)
{
    // Chosen for its high bit: unsigned it prints as 2148074240, while as a signed 32-bit number
    // it would be -2146893056.
    const TOmSecStatus failure = static_cast<TOmSecStatus>(0x80090300u);
    // The accept case leaves the script as it is; its failure comes from sending a token that the
    // script doesn't expect.
    struct TCase {
        const char* Name;
        void (*Change)(TScript&);
        const char* Token;
        const char* Error;
    } const cases[] = {
        {"acquire", [](TScript& s) { s.AcquireStatus = OmSecNoCredentials; }, "NEGOTIATE",
         "AcquireCreds failed: 2148074252\n"},
        {"accept", [](TScript&) {}, "GARBAGE", "init context failed: 2148074248\n"},
        {"complete",
         [](TScript& s) {
             // CompleteStatus matters only when the step asks for completion, so both fields are
             // set.
             s.Steps[0].Status = OmSecCompleteNeeded;
             s.CompleteStatus = static_cast<TOmSecStatus>(0x80090300u);
         },
         "NEGOTIATE", "complete failed: 2148074240\n"},
    };
    for (const TCase& c : cases) {
        TScript script = TOmScriptedNtlmProvider::NegotiateScript();
        c.Change(script);
        TOmNtlmAuthenticator authenticator(Scripted(script));
        std::string output;
        bool done = false;
        EXPECT_FALSE(Step(authenticator, c.Token, output, done)) << c.Name;
        EXPECT_EQ(authenticator.ErrorText(), c.Error) << c.Name;
    }

    // Impersonate and Revert are tested after a successful step, so that a context exists and the
    // scripted statuses are what fails.
    TScript script = TOmScriptedNtlmProvider::NegotiateScript();
    script.ImpersonateStatus = failure;
    script.RevertStatus = failure;
    TOmNtlmAuthenticator authenticator(Scripted(script));
    std::string output;
    bool done = false;
    ASSERT_TRUE(Step(authenticator, "NEGOTIATE", output, done));
    EXPECT_FALSE(authenticator.Impersonate());
    EXPECT_EQ(authenticator.ErrorText(), "Impersonate failed: 2148074240\n");
    EXPECT_FALSE(authenticator.Revert());
    // The whole text is compared, which shows that a new error replaces the previous one instead
    // of being appended.
    EXPECT_EQ(authenticator.ErrorText(), "Revert failed: 2148074240\n");
}

TEST(NtlmAuthenticatorTest, CredentialsAreAcquiredOnceEvenAfterAFailedFirstStep)
{
    const auto provider = Scripted();
    TOmNtlmAuthenticator authenticator(provider);
    std::string output;
    bool done = false;
    // The credentials are acquired before the token is judged, so the rejected token already uses
    // up the single acquire. Step itself may be tried again after an error; it is WindowsStep that
    // stops at a recorded one.
    EXPECT_FALSE(Step(authenticator, "GARBAGE", output, done));
    EXPECT_TRUE(Step(authenticator, "NEGOTIATE", output, done));
    const auto calls = provider->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AcquireCredentialsHandle NTLM"), 1);
}

// The limit holds for domain and account separately: 256 characters fit and 257 fail in either
// part. The longest name, with its slash, thus has 256 + 1 + 256 = 513 characters.
TEST(NtlmAuthenticatorTest, NamesOfUpTo256CharactersEach)
{
    struct TCase {
        std::string Domain;
        std::string Account;
        bool Found;
    } const cases[] = {
        {"ABCDEFGHIJKLMNOP", "alice", true},  // a domain of 15 or more characters
        {std::string(256, 'd'), std::string(256, 'a'), true},
        {std::string(257, 'd'), "alice", false},
        {"DOM", std::string(257, 'a'), false},
    };
    for (const TCase& c : cases) {
        TScript script = TOmScriptedNtlmProvider::NegotiateScript();
        script.Domain = c.Domain;
        script.Account = c.Account;
        const auto provider = Scripted(script);
        TOmNtlmAuthenticator authenticator(provider);
        std::string output;
        bool done = false;
        // One step is enough here: the scripted provider allows impersonation before the exchange
        // is done.
        ASSERT_TRUE(Step(authenticator, "NEGOTIATE", output, done));
        ASSERT_TRUE(authenticator.Impersonate());
        // A failed lookup must leave the caller's string as it was, which an empty start value
        // could not show.
        std::string user = "unchanged";
        EXPECT_EQ(OmGetImpersonatedUserName(*provider, user), c.Found) << c.Domain.size();
        EXPECT_EQ(user, c.Found ? c.Domain + "/" + c.Account : "unchanged");
    }
}

}  // namespace

namespace {

TEST(WindowsAuthenticationTest, NegotiateThenAuthenticateGivesTheContinueTokenThenTheUser)
{
    const auto provider = Scripted();
    TOmNtlmAuthenticator authenticator(provider);
    // The stale values prove that both outputs are cleared on entry, so a caller can tell from the
    // empty one which stage was reached.
    std::string user = "stale", token = "stale";
    ASSERT_TRUE(OmPerformWindowsAuthentication(&authenticator, "TkVHT1RJQVRF", user, token));  // NEGOTIATE
    EXPECT_EQ(token, "WINAUTH/Q0hBTExFTkdF");
    EXPECT_EQ(user, "");
    ASSERT_TRUE(OmPerformWindowsAuthentication(&authenticator, "QVVUSEVOVElDQVRF", user, token));  // AUTHENTICATE
    EXPECT_EQ(token, "");
    EXPECT_EQ(user, "DOM/alice");
    const auto calls = provider->Calls();
    ASSERT_GE(calls.size(), 3u);
    // The authenticator is still alive, so its cleanup calls are not in the list yet and the
    // revert must be the last one: the thread is itself again before the function returns.
    EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
                ElementsAre("ImpersonateSecurityContext", "LookupThreadAccount", "RevertSecurityContext"));
}

TEST(WindowsAuthenticationTest, FailuresAnswerFalse)
{
    std::string user, token;
    // A null authenticator is refused before anything is decoded.
    EXPECT_FALSE(OmPerformWindowsAuthentication(nullptr, "TkVHT1RJQVRF", user, token));

    TOmNtlmAuthenticator unavailable;
    EXPECT_FALSE(OmPerformWindowsAuthentication(&unavailable, "TkVHT1RJQVRF", user, token));

    TScript script = TOmScriptedNtlmProvider::NegotiateScript();
    script.Steps[0].Status = OmSecOk;  // done at once, but impersonation fails
    script.ImpersonateStatus = static_cast<TOmSecStatus>(0x80090300u);
    TOmNtlmAuthenticator authenticator(Scripted(script));
    // The exchange itself is accepted, yet without impersonation there is no name to read, so the
    // whole call fails and the authenticator keeps the reason.
    EXPECT_FALSE(OmPerformWindowsAuthentication(&authenticator, "TkVHT1RJQVRF", user, token));
    EXPECT_EQ(user, "");
    EXPECT_EQ(authenticator.ErrorText(), "Impersonate failed: 2148074240\n");
}

TEST(WindowsAuthenticationTest, AMalformedTokenLetsTheDecodersFailurePass)
{
    const auto provider = Scripted();
    TOmNtlmAuthenticator authenticator(provider);
    std::string user, token;
    // The newline is a thirteenth character after a complete token of twelve, and the decoder
    // reports the mismatch by throwing a bool. Callers have to expect that type, since a handler
    // for std::exception won't catch it.
    EXPECT_THROW(OmPerformWindowsAuthentication(&authenticator, "TkVHT1RJQVRF\n", user, token), bool);
    // Decoding comes before the step, so the provider never sees a malformed token.
    EXPECT_THAT(provider->Calls(), testing::Not(testing::Contains("AcceptSecurityContext new")));
}

}  // namespace
