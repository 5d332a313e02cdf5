/*
 * Keeps the process-wide NTLM provider and implements one that plays back a script. Callers fetch
 * the current provider or swap it under one lock, and get a shared default when none is installed.
 * The scripted provider records calls, checks handles against two fixed values and matches each
 * incoming token with the next script step. Account lookup works only after a successful
 * impersonation; that flag, the step position and the call list share a second lock.
 */
#include "compat/ntlm.h"

#include <cstring>
#include <utility>

namespace {

// The top bit makes this negative as a signed status, so tests of the form `>= 0` take it as a
// failure.
constexpr TOmSecStatus SecInvalidHandle = static_cast<TOmSecStatus>(0x80090301u);
// The only handles the scripted provider gives out. Being constants, they still compare as valid
// after DeleteSecurityContext and FreeCredentialsHandle.
constexpr TOmSecHandle ScriptedCredentials{1, 0x43524544};
constexpr TOmSecHandle ScriptedContext{2, 0x43545854};

bool SameHandle(const TOmSecHandle& a, const TOmSecHandle& b)
{
    return a.Lower == b.Lower && a.Upper == b.Upper;
}

std::mutex ProviderLock;

// Null means that nothing is installed. The reference lets the installer swap the pointer in
// place, so callers must hold ProviderLock.
TOmNtlmProviderPtr& InstalledProvider()
{
    static TOmNtlmProviderPtr provider;
    return provider;
}

TOmNtlmProviderPtr DefaultProvider()
{
    // One shared object for the whole process, so that two answers of the default compare equal as
    // pointers.
    static const TOmNtlmProviderPtr provider = std::make_shared<TOmUnavailableNtlmProvider>();
    return provider;
}

// Copies `text` with its terminator when it fits into `size` characters;
// `size` becomes the characters written (without the terminator) or needed.
bool CopyName(const std::string& text, char* buffer, uint32_t& size)
{
    // The strict comparison leaves room for the terminator: "alice" has 5 characters and needs a
    // size of at least 6.
    const bool fits = buffer != nullptr && text.size() < size;
    if (fits) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        size = static_cast<uint32_t>(text.size());
    } else {
        size = static_cast<uint32_t>(text.size() + 1);
    }
    return fits;
}

}  // namespace

TOmNtlmProviderPtr OmGetNtlmProvider()
{
    std::lock_guard guard(ProviderLock);
    const TOmNtlmProviderPtr& installed = InstalledProvider();
    // The returned copy is made under the lock and shares ownership, so a provider swapped out
    // later lives on while a caller uses it.
    return installed ? installed : DefaultProvider();
}

// A null provider uninstalls the current one. The answer is the default when nothing was
// installed, so it can be passed back to restore the earlier state.
TOmNtlmProviderPtr OmInstallNtlmProvider(TOmNtlmProviderPtr provider)
{
    std::lock_guard guard(ProviderLock);
    TOmNtlmProviderPtr previous = std::exchange(InstalledProvider(), std::move(provider));
    return previous ? previous : DefaultProvider();
}

TOmScriptedNtlmProvider::TScript TOmScriptedNtlmProvider::NegotiateScript()
{
    TScript script;
    script.Steps = {{"NEGOTIATE", OmSecContinueNeeded, "CHALLENGE"}, {"AUTHENTICATE", OmSecOk, ""}};
    script.Domain = "DOM";
    script.Account = "alice";
    return script;
}

std::vector<std::string> TOmScriptedNtlmProvider::Calls() const
{
    std::lock_guard guard(FLock);
    return FCalls;
}

// Takes no lock, because its callers already hold FLock.
void TOmScriptedNtlmProvider::Record(std::string call)
{
    FCalls.push_back(std::move(call));
}

bool TOmScriptedNtlmProvider::IsCredentials(const TOmSecHandle& handle) const
{
    return SameHandle(handle, ScriptedCredentials);
}

bool TOmScriptedNtlmProvider::IsContext(const TOmSecHandle& handle) const
{
    return SameHandle(handle, ScriptedContext);
}

uint32_t TOmScriptedNtlmProvider::LoadLibrary()
{
    std::lock_guard guard(FLock);
    Record("LoadLibrary");
    return FScript.LoadError;
}

uint32_t TOmScriptedNtlmProvider::FindInitRoutine()
{
    std::lock_guard guard(FLock);
    Record("FindInitRoutine");
    return FScript.InitRoutineError;
}

bool TOmScriptedNtlmProvider::InitSecurityInterface()
{
    std::lock_guard guard(FLock);
    Record("InitSecurityInterface");
    return FScript.InitSucceeds;
}

bool TOmScriptedNtlmProvider::HasCompleteAuthToken()
{
    return FScript.HasComplete;
}

TOmSecStatus TOmScriptedNtlmProvider::QueryPackageInfo(const std::string& package, uint32_t& maxToken)
{
    std::lock_guard guard(FLock);
    Record("QueryPackageInfo " + package);
    if (FScript.QueryStatus >= 0)
        maxToken = FScript.MaxToken;
    return FScript.QueryStatus;
}

TOmSecStatus TOmScriptedNtlmProvider::AcquireCredentialsHandle(const std::string& package, TOmSecHandle& credentials)
{
    std::lock_guard guard(FLock);
    Record("AcquireCredentialsHandle " + package);
    if (FScript.AcquireStatus >= 0)
        credentials = ScriptedCredentials;
    return FScript.AcquireStatus;
}

TOmSecStatus TOmScriptedNtlmProvider::AcceptSecurityContext(const TOmSecHandle& credentials,
                                                            const TOmSecHandle* context, const uint8_t* input,
                                                            uint32_t inputLength, TOmSecHandle& newContext,
                                                            uint8_t* output, uint32_t& outputLength)
{
    std::lock_guard guard(FLock);
    Record(context ? "AcceptSecurityContext continue" : "AcceptSecurityContext new");
    // Handles are checked before the script, so a call with a wrong one uses up no step.
    if (!IsCredentials(credentials) || (context && !IsContext(*context)))
        return SecInvalidHandle;
    if (FNextStep >= FScript.Steps.size())
        return OmSecInvalidToken;
    const TStep& step = FScript.Steps[FNextStep];
    // A null input counts as an empty token, whatever inputLength says.
    const std::string received(reinterpret_cast<const char*>(input), input ? inputLength : 0);
    if (received != step.Input)
        return OmSecInvalidToken;
    // This refusal, like that of a wrong token, comes before the step counter moves, so the same
    // token can be sent again with a larger buffer.
    if (step.Output.size() > outputLength)
        return OmSecBufferTooSmall;
    // A scripted failure also uses up its step, but leaves newContext and the output alone.
    ++FNextStep;
    if (step.Status >= 0) {
        newContext = ScriptedContext;
        std::memcpy(output, step.Output.data(), step.Output.size());
        outputLength = static_cast<uint32_t>(step.Output.size());
    }
    return step.Status;
}

TOmSecStatus TOmScriptedNtlmProvider::CompleteAuthToken(const TOmSecHandle& context)
{
    std::lock_guard guard(FLock);
    Record("CompleteAuthToken");
    return IsContext(context) ? FScript.CompleteStatus : SecInvalidHandle;
}

TOmSecStatus TOmScriptedNtlmProvider::ImpersonateSecurityContext(const TOmSecHandle& context)
{
    std::lock_guard guard(FLock);
    Record("ImpersonateSecurityContext");
    if (!IsContext(context))
        return SecInvalidHandle;
    FImpersonating = FScript.ImpersonateStatus >= 0;
    return FScript.ImpersonateStatus;
}

TOmSecStatus TOmScriptedNtlmProvider::RevertSecurityContext(const TOmSecHandle& context)
{
    std::lock_guard guard(FLock);
    Record("RevertSecurityContext");
    if (!IsContext(context))
        return SecInvalidHandle;
    if (FScript.RevertStatus >= 0)
        FImpersonating = false;
    return FScript.RevertStatus;
}

TOmSecStatus TOmScriptedNtlmProvider::DeleteSecurityContext(const TOmSecHandle& context)
{
    std::lock_guard guard(FLock);
    Record("DeleteSecurityContext");
    return IsContext(context) ? OmSecOk : SecInvalidHandle;
}

TOmSecStatus TOmScriptedNtlmProvider::FreeCredentialsHandle(const TOmSecHandle& credentials)
{
    std::lock_guard guard(FLock);
    Record("FreeCredentialsHandle");
    return IsCredentials(credentials) ? OmSecOk : SecInvalidHandle;
}

void TOmScriptedNtlmProvider::FreeLibrary()
{
    std::lock_guard guard(FLock);
    Record("FreeLibrary");
}

uint32_t TOmScriptedNtlmProvider::LookupThreadAccount(char* name, uint32_t& nameSize, char* domain,
                                                      uint32_t& domainSize)
{
    std::lock_guard guard(FLock);
    Record("LookupThreadAccount");
    if (!FImpersonating)
        return 1008;  // no token
    // Both copies run before the results are combined; joined directly with &&, a short name
    // buffer would leave domainSize without its answer. With nameSize 5 and domainSize 8, nameSize
    // becomes 6 and domainSize 3.
    const bool nameFits = CopyName(FScript.Account, name, nameSize);
    const bool domainFits = CopyName(FScript.Domain, domain, domainSize);
    return nameFits && domainFits ? 0 : OmErrorInsufficientBuffer;
}
