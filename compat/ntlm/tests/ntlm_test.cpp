/*
 * Checks the default provider, the swapping of providers, and a scripted token exchange with its
 * thread account lookup. The installation test puts the default back, which the default-provider
 * test relies on if it runs later in the same process. The exchange tests use local provider
 * objects, so their script position and impersonation state do not reach another test.
 */
#include "compat/ntlm.h"

#include <gtest/gtest.h>

namespace {

TEST(NtlmProviderTest, DefaultProviderHasNoSecurityLibrary)
{
    const TOmNtlmProviderPtr provider = OmGetNtlmProvider();
    EXPECT_EQ(provider->LoadLibrary(), 126u);
    TOmSecHandle credentials;
    EXPECT_LT(provider->AcquireCredentialsHandle("NTLM", credentials), 0);
}

TEST(NtlmProviderTest, InstallAnswersThePreviousProviderAndNullRestoresTheDefault)
{
    const TOmNtlmProviderPtr standard = OmGetNtlmProvider();
    auto scripted = std::make_shared<TOmScriptedNtlmProvider>(TOmScriptedNtlmProvider::NegotiateScript());
    EXPECT_EQ(OmInstallNtlmProvider(scripted), standard);
    EXPECT_EQ(OmGetNtlmProvider(), scripted);
    EXPECT_EQ(OmInstallNtlmProvider(nullptr), scripted);
    EXPECT_EQ(OmGetNtlmProvider(), standard);
}

// Tokens carry no terminator, so the length has to come from the provider.
std::string Text(const uint8_t* data, uint32_t length)
{
    return {reinterpret_cast<const char*>(data), length};
}

TEST(NtlmProviderTest, ScriptedExchangeChecksTokensHandlesAndBufferSizes)
{
    TOmScriptedNtlmProvider provider(TOmScriptedNtlmProvider::NegotiateScript());
    TOmSecHandle credentials, context;
    ASSERT_EQ(provider.AcquireCredentialsHandle("NTLM", credentials), OmSecOk);

    // The token in `wrong` is out of turn at first; the same bytes are the right answer for the
    // second step.
    const std::string wrong = "AUTHENTICATE", negotiate = "NEGOTIATE";
    uint8_t out[16];
    uint32_t length = sizeof out;
    EXPECT_EQ(provider.AcceptSecurityContext(credentials, nullptr, reinterpret_cast<const uint8_t*>(wrong.data()),
                                             static_cast<uint32_t>(wrong.size()), context, out, length),
              OmSecInvalidToken);
    // CHALLENGE needs 9 bytes, so 4 is too few. The step is not used up, and the next call repeats
    // the same token with the full size.
    length = 4;
    EXPECT_EQ(provider.AcceptSecurityContext(credentials, nullptr,
                                             reinterpret_cast<const uint8_t*>(negotiate.data()),
                                             static_cast<uint32_t>(negotiate.size()), context, out, length),
              OmSecBufferTooSmall);
    length = sizeof out;
    ASSERT_EQ(provider.AcceptSecurityContext(credentials, nullptr,
                                             reinterpret_cast<const uint8_t*>(negotiate.data()),
                                             static_cast<uint32_t>(negotiate.size()), context, out, length),
              OmSecContinueNeeded);
    EXPECT_EQ(Text(out, length), "CHALLENGE");

    // The token sent with this handle is the one the second step expects, so only the handle can
    // cause the failure. The step stays open for the call after it.
    TOmSecHandle forged{9, 9};
    length = sizeof out;
    EXPECT_LT(provider.AcceptSecurityContext(credentials, &forged, reinterpret_cast<const uint8_t*>(wrong.data()),
                                             static_cast<uint32_t>(wrong.size()), context, out, length),
              0);
    length = sizeof out;
    // Here context is both the input handle and the place for the new one; the provider checks it
    // before it writes.
    EXPECT_EQ(provider.AcceptSecurityContext(credentials, &context, reinterpret_cast<const uint8_t*>(wrong.data()),
                                             static_cast<uint32_t>(wrong.size()), context, out, length),
              OmSecOk);
    EXPECT_EQ(length, 0u);
}

TEST(NtlmProviderTest, ThreadAccountOnlyWhileImpersonatingAndOnlyWhenItFits)
{
    TOmScriptedNtlmProvider provider(TOmScriptedNtlmProvider::NegotiateScript());
    TOmSecHandle credentials, context;
    provider.AcquireCredentialsHandle("NTLM", credentials);
    const std::string negotiate = "NEGOTIATE";
    uint8_t out[16];
    uint32_t length = sizeof out;
    // The first step already hands out the context, which is all that the impersonation below
    // needs.
    provider.AcceptSecurityContext(credentials, nullptr, reinterpret_cast<const uint8_t*>(negotiate.data()),
                                   static_cast<uint32_t>(negotiate.size()), context, out, length);

    char name[8], domain[8];
    uint32_t nameSize = sizeof name, domainSize = sizeof domain;
    EXPECT_NE(provider.LookupThreadAccount(name, nameSize, domain, domainSize), 0u);

    ASSERT_EQ(provider.ImpersonateSecurityContext(context), OmSecOk);
    ASSERT_EQ(provider.LookupThreadAccount(name, nameSize, domain, domainSize), 0u);
    EXPECT_STREQ(name, "alice");
    EXPECT_STREQ(domain, "DOM");

    nameSize = 5;  // no room for the terminator
    // The successful lookup left 3 here, the length of "DOM", which would be too small by itself.
    domainSize = sizeof domain;
    EXPECT_EQ(provider.LookupThreadAccount(name, nameSize, domain, domainSize), OmErrorInsufficientBuffer);
    EXPECT_EQ(nameSize, 6u);
}

}  // namespace
