/*
 * Runs one round of the Windows token exchange, turning the client's base64 token into either a
 * prefixed token for the next round or, once the exchange is done, the user's name.
 */
#include "om/NtlmAuthenticator.h"

#include "om/AuthTexts.h"
#include "om/Base64.h"

bool OmPerformWindowsAuthentication(TOmNtlmAuthenticator* authenticator, const std::string& token,
                                    std::string& userName, std::string& continueToken)
{
    if (!authenticator)
        return false;
    userName.clear();
    continueToken.clear();
    TOmByteVector input;
    TOmBase64::Instance()->Decode(input, token);  // a count mismatch throws `false` to the caller
    // Step takes the capacity in outputLength and returns the bytes written, so the buffer is
    // trimmed before encoding.
    TOmByteVector output(authenticator->MaxTokenSize());
    uint32_t outputLength = static_cast<uint32_t>(output.size());
    bool done = false;
    if (!authenticator->Step(input.data(), static_cast<uint32_t>(input.size()), output.data(), outputLength, done))
        return false;
    if (!done) {
        output.resize(outputLength);
        std::string encoded;
        TOmBase64::Instance()->Encode(encoded, output);
        continueToken = authtexts::kWindowsTokenPrefix + encoded;
        return true;
    }
    if (!authenticator->Impersonate())
        return false;
    // A throwing lookup must not skip Revert, or the thread would go on running as the client.
    try {
        OmGetImpersonatedUserName(authenticator->Provider(), userName);
    } catch (...) {
    }
    authenticator->Revert();
    return true;
}
