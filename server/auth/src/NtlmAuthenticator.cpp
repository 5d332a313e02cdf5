/*
 * Runs the server half of an NTLM exchange by driving the provider and keeping flags for how far
 * it got. The constructor loads the library and its function table, Step feeds client tokens into
 * one context until the exchange is done, and the destructor undoes what the flags say was made.
 * Impersonate and Revert act on that same context, so they belong after successful steps, with
 * OmGetImpersonatedUserName called between them.
 */
#include "om/NtlmAuthenticator.h"

#include "om/AuthTexts.h"

#include <cstdarg>
#include <cstdio>

TOmNtlmAuthenticator::TOmNtlmAuthenticator() : TOmNtlmAuthenticator(OmGetNtlmProvider()) {}

TOmNtlmAuthenticator::TOmNtlmAuthenticator(TOmNtlmProviderPtr provider) : FProvider(std::move(provider))
{
    if (const uint32_t error = FProvider->LoadLibrary()) {
        SetError(authtexts::kCouldNotLoadDll, error);
        return;
    }
    FLibraryLoaded = true;
    if (const uint32_t error = FProvider->FindInitRoutine()) {
        SetError(authtexts::kNoInitRoutine, error);
        return;
    }
    if (!FProvider->InitSecurityInterface()) {
        SetError("%s", authtexts::kCouldNotInitPackage);
        return;
    }
    // Set before the package query, so a failed query leaves its error text but does not stop
    // Step.
    FHasFunctionTable = true;
    const TOmSecStatus status = FProvider->QueryPackageInfo(authtexts::kNtlmPackage, FMaxTokenSize);
    if (status < 0)
        SetError(authtexts::kCouldNotQueryPackage, authtexts::kNtlmPackage, static_cast<uint32_t>(status));
}

TOmNtlmAuthenticator::~TOmNtlmAuthenticator()
{
    // The library goes last because the two releases before it still need it loaded.
    if (FContextCreated)
        FProvider->DeleteSecurityContext(FContext);
    if (FCredentialsAcquired)
        FProvider->FreeCredentialsHandle(FCredentials);
    if (FLibraryLoaded)
        FProvider->FreeLibrary();
}

void TOmNtlmAuthenticator::SetError(const char* format, ...)
{
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    FErrorText = line;
}

bool TOmNtlmAuthenticator::Step(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                                uint32_t& outputLength, bool& done)
{
    // Adds no error text of its own: the constructor's line already says why there is no function
    // table.
    if (!FHasFunctionTable)
        return false;
    // Credentials are acquired once, even when the first step fails after it.
    if (!FCredentialsAcquired) {
        if (!Succeeded(FProvider->AcquireCredentialsHandle(authtexts::kNtlmPackage, FCredentials),
                       authtexts::kAcquireFailed))
            return false;
        FCredentialsAcquired = true;
    }
    const uint32_t capacity = outputLength;
    uint32_t written = capacity;
    // The first call passes no existing context and has FContext filled; later calls pass FContext
    // as both the existing and the resulting one.
    const TOmSecStatus status = FProvider->AcceptSecurityContext(
        FCredentials, FContextCreated ? &FContext : nullptr, input, inputLength, FContext, output, written);
    if (!Succeeded(status, authtexts::kInitContextFailed))
        return false;
    // Set even when more steps are needed, so an exchange dropped halfway still has its context
    // deleted.
    FContextCreated = true;
    if (status == OmSecCompleteNeeded || status == OmSecCompleteAndContinue) {
        if (!FProvider->HasCompleteAuthToken()) {
            SetError("%s", authtexts::kCompleteNotSupported);
            return false;
        }
        if (!Succeeded(FProvider->CompleteAuthToken(FContext), authtexts::kCompleteFailed))
            return false;
    }
    // Clamped so that the caller never reads past its own buffer.
    outputLength = written < capacity ? written : capacity;
    // A status of complete-needed ends the exchange here, while complete-and-continue has been
    // completed above and still waits for another client token.
    done = status != OmSecContinueNeeded && status != OmSecCompleteAndContinue;
    return true;
}

bool TOmNtlmAuthenticator::Impersonate()
{
    return Succeeded(FProvider->ImpersonateSecurityContext(FContext), authtexts::kImpersonateFailed);
}

bool TOmNtlmAuthenticator::Revert()
{
    return Succeeded(FProvider->RevertSecurityContext(FContext), authtexts::kRevertFailed);
}

bool TOmNtlmAuthenticator::Succeeded(TOmSecStatus status, const char* format)
{
    // Continue and complete codes are not negative and pass. A status of -1 would be printed as
    // 4294967295.
    if (status >= 0)
        return true;
    SetError(format, static_cast<uint32_t>(status));
    return false;
}

bool OmGetImpersonatedUserName(IOmNtlmProvider& provider, std::string& userName)
{
    constexpr uint32_t kNameSize = 256;
    char name[kNameSize + 1] = {};
    char domain[kNameSize + 1] = {};
    uint32_t nameSize = sizeof name;
    uint32_t domainSize = sizeof domain;
    if (provider.LookupThreadAccount(name, nameSize, domain, domainSize) != 0)
        return false;
    name[kNameSize] = domain[kNameSize] = '\0';
    userName = std::string(domain) + "/" + name;
    return true;
}
