// Windows integrated authentication: the server's side of one client's NTLM
// exchange, run over the process's NTLM provider.
#pragma once

#include <compat/ntlm.h>

#include <cstdint>
#include <string>

class TOmNtlmAuthenticator {
public:
    // Loads the security library and learns the package's maximum token size
    // through the installed provider. A failure is kept as the error text;
    // the object is made in every case.
    TOmNtlmAuthenticator();
    explicit TOmNtlmAuthenticator(TOmNtlmProviderPtr provider);
    // Deletes the context and frees the credentials that were made, then the library.
    ~TOmNtlmAuthenticator();
    TOmNtlmAuthenticator(const TOmNtlmAuthenticator&) = delete;
    TOmNtlmAuthenticator& operator=(const TOmNtlmAuthenticator&) = delete;

    // One server step: the client's token in, the answer token out (at most
    // `outputLength` bytes, replaced by the count). The first successful step
    // acquires the credentials and starts the context; later steps continue it.
    bool Step(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t& outputLength, bool& done);
    bool Impersonate();
    bool Revert();

    // Empty while no step has failed, else the last failure's line.
    const std::string& ErrorText() const noexcept { return FErrorText; }
    uint32_t MaxTokenSize() const noexcept { return FMaxTokenSize; }
    IOmNtlmProvider& Provider() const noexcept { return *FProvider; }

private:
    void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // True for a status that is no failure; else the error text from `format`
    // with the status as unsigned decimal.
    bool Succeeded(TOmSecStatus status, const char* format);

    const TOmNtlmProviderPtr FProvider;
    uint32_t FMaxTokenSize = 0;
    std::string FErrorText;
    bool FLibraryLoaded = false;
    bool FHasFunctionTable = false;
    TOmSecHandle FCredentials;
    bool FCredentialsAcquired = false;
    bool FContextCreated = false;
    TOmSecHandle FContext;
};

// One step of the exchange with the client's Base64 token. Not done: the
// continue token "WINAUTH/" + Base64 of the answer. Done: the user
// ("domain/account") read while impersonating the client. Answers false for
// no authenticator or a failed step; a token whose Base64 count does not add
// up throws the decoder's `false`.
bool OmPerformWindowsAuthentication(TOmNtlmAuthenticator* authenticator, const std::string& token,
                                    std::string& userName, std::string& continueToken);

// "domain/account" of the account the calling thread impersonates, looked up
// through the provider; false (name unchanged) when there is none or it does
// not fit 256 characters per part.
bool OmGetImpersonatedUserName(IOmNtlmProvider& provider, std::string& userName);
