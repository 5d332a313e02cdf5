// The server side of an NTLM exchange, as the security interface of the
// system it was written for offers it, behind a provider that can be replaced.
// The default provider answers that the security library is missing; the
// scripted provider plays a fixed exchange for tests. One provider is
// installed per process.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Statuses: negative values are failures.
using TOmSecStatus = int32_t;
inline constexpr TOmSecStatus OmSecOk = 0;
inline constexpr TOmSecStatus OmSecContinueNeeded = 0x00090312;
inline constexpr TOmSecStatus OmSecCompleteNeeded = 0x00090313;
inline constexpr TOmSecStatus OmSecCompleteAndContinue = 0x00090314;
inline constexpr TOmSecStatus OmSecUnsupportedFunction = static_cast<TOmSecStatus>(0x80090302u);
inline constexpr TOmSecStatus OmSecInvalidToken = static_cast<TOmSecStatus>(0x80090308u);
inline constexpr TOmSecStatus OmSecNoCredentials = static_cast<TOmSecStatus>(0x8009030Cu);
inline constexpr TOmSecStatus OmSecBufferTooSmall = static_cast<TOmSecStatus>(0x80090321u);
// System error codes.
inline constexpr uint32_t OmErrorModuleNotFound = 126;
inline constexpr uint32_t OmErrorProcNotFound = 127;
inline constexpr uint32_t OmErrorInsufficientBuffer = 122;

// A credentials or context handle; the provider decides what it holds.
struct TOmSecHandle {
    uint64_t Lower = 0;
    uint64_t Upper = 0;
};

class IOmNtlmProvider {
public:
    virtual ~IOmNtlmProvider() = default;

    // Loading the security library: 0, or the system's error code.
    virtual uint32_t LoadLibrary() = 0;
    // Finding the routine that hands out the function table: 0 or an error code.
    virtual uint32_t FindInitRoutine() = 0;
    // The function table; false when the routine answers none.
    virtual bool InitSecurityInterface() = 0;
    // Whether the function table has a routine to complete a token.
    virtual bool HasCompleteAuthToken() = 0;
    virtual TOmSecStatus QueryPackageInfo(const std::string& package, uint32_t& maxToken) = 0;
    virtual TOmSecStatus AcquireCredentialsHandle(const std::string& package, TOmSecHandle& credentials) = 0;
    // One server step. `context` is null on the first step; the new or
    // continued context goes to `newContext`. The output token is written
    // into `output` (capacity `outputLength` bytes), whose count replaces
    // `outputLength`.
    virtual TOmSecStatus AcceptSecurityContext(const TOmSecHandle& credentials, const TOmSecHandle* context,
                                               const uint8_t* input, uint32_t inputLength,
                                               TOmSecHandle& newContext, uint8_t* output,
                                               uint32_t& outputLength) = 0;
    virtual TOmSecStatus CompleteAuthToken(const TOmSecHandle& context) = 0;
    virtual TOmSecStatus ImpersonateSecurityContext(const TOmSecHandle& context) = 0;
    virtual TOmSecStatus RevertSecurityContext(const TOmSecHandle& context) = 0;
    virtual TOmSecStatus DeleteSecurityContext(const TOmSecHandle& context) = 0;
    virtual TOmSecStatus FreeCredentialsHandle(const TOmSecHandle& credentials) = 0;
    virtual void FreeLibrary() = 0;
    // The account the calling thread impersonates, into the caller's buffers
    // (sizes in characters, the terminator included). 0, or an error code
    // (OmErrorInsufficientBuffer when a name does not fit).
    virtual uint32_t LookupThreadAccount(char* name, uint32_t& nameSize, char* domain, uint32_t& domainSize) = 0;
};

using TOmNtlmProviderPtr = std::shared_ptr<IOmNtlmProvider>;

// The provider in force: the default one unless another is installed.
TOmNtlmProviderPtr OmGetNtlmProvider();
// Installs `provider` (null: the default one); answers the previous one.
TOmNtlmProviderPtr OmInstallNtlmProvider(TOmNtlmProviderPtr provider);

// No security library: loading answers "module not found"; every other call fails.
class TOmUnavailableNtlmProvider final : public IOmNtlmProvider {
public:
    uint32_t LoadLibrary() override { return OmErrorModuleNotFound; }
    uint32_t FindInitRoutine() override { return OmErrorProcNotFound; }
    bool InitSecurityInterface() override { return false; }
    bool HasCompleteAuthToken() override { return false; }
    TOmSecStatus QueryPackageInfo(const std::string&, uint32_t&) override { return OmSecUnsupportedFunction; }
    TOmSecStatus AcquireCredentialsHandle(const std::string&, TOmSecHandle&) override
    {
        return OmSecUnsupportedFunction;
    }
    TOmSecStatus AcceptSecurityContext(const TOmSecHandle&, const TOmSecHandle*, const uint8_t*, uint32_t,
                                       TOmSecHandle&, uint8_t*, uint32_t&) override
    {
        return OmSecUnsupportedFunction;
    }
    TOmSecStatus CompleteAuthToken(const TOmSecHandle&) override { return OmSecUnsupportedFunction; }
    TOmSecStatus ImpersonateSecurityContext(const TOmSecHandle&) override { return OmSecUnsupportedFunction; }
    TOmSecStatus RevertSecurityContext(const TOmSecHandle&) override { return OmSecUnsupportedFunction; }
    TOmSecStatus DeleteSecurityContext(const TOmSecHandle&) override { return OmSecUnsupportedFunction; }
    TOmSecStatus FreeCredentialsHandle(const TOmSecHandle&) override { return OmSecUnsupportedFunction; }
    void FreeLibrary() override {}
    uint32_t LookupThreadAccount(char*, uint32_t&, char*, uint32_t&) override { return OmErrorProcNotFound; }
};

// Plays a scripted exchange and records every call, in order, as one text
// ("AcceptSecurityContext new", "AcceptSecurityContext continue", ...).
class TOmScriptedNtlmProvider final : public IOmNtlmProvider {
public:
    // One step: the input it expects (anything else: OmSecInvalidToken), what
    // it answers and the token it writes.
    struct TStep {
        std::string Input;
        TOmSecStatus Status = OmSecOk;
        std::string Output;
    };
    struct TScript {
        uint32_t LoadError = 0;
        uint32_t InitRoutineError = 0;
        bool InitSucceeds = true;
        TOmSecStatus QueryStatus = OmSecOk;
        uint32_t MaxToken = 2888;
        bool HasComplete = true;
        TOmSecStatus AcquireStatus = OmSecOk;
        std::vector<TStep> Steps;
        TOmSecStatus CompleteStatus = OmSecOk;
        TOmSecStatus ImpersonateStatus = OmSecOk;
        TOmSecStatus RevertStatus = OmSecOk;
        std::string Domain;
        std::string Account;
    };

    // Negotiate ("NEGOTIATE" answered with "CHALLENGE" and continue needed),
    // then authenticate ("AUTHENTICATE", done), for DOM/alice.
    static TScript NegotiateScript();

    explicit TOmScriptedNtlmProvider(TScript script) : FScript(std::move(script)) {}

    // The calls so far, in order.
    std::vector<std::string> Calls() const;

    uint32_t LoadLibrary() override;
    uint32_t FindInitRoutine() override;
    bool InitSecurityInterface() override;
    bool HasCompleteAuthToken() override;
    TOmSecStatus QueryPackageInfo(const std::string& package, uint32_t& maxToken) override;
    TOmSecStatus AcquireCredentialsHandle(const std::string& package, TOmSecHandle& credentials) override;
    TOmSecStatus AcceptSecurityContext(const TOmSecHandle& credentials, const TOmSecHandle* context,
                                       const uint8_t* input, uint32_t inputLength, TOmSecHandle& newContext,
                                       uint8_t* output, uint32_t& outputLength) override;
    TOmSecStatus CompleteAuthToken(const TOmSecHandle& context) override;
    TOmSecStatus ImpersonateSecurityContext(const TOmSecHandle& context) override;
    TOmSecStatus RevertSecurityContext(const TOmSecHandle& context) override;
    TOmSecStatus DeleteSecurityContext(const TOmSecHandle& context) override;
    TOmSecStatus FreeCredentialsHandle(const TOmSecHandle& credentials) override;
    void FreeLibrary() override;
    uint32_t LookupThreadAccount(char* name, uint32_t& nameSize, char* domain, uint32_t& domainSize) override;

private:
    void Record(std::string call);
    // Under the lock: whether the handle is the one handed out.
    bool IsCredentials(const TOmSecHandle& handle) const;
    bool IsContext(const TOmSecHandle& handle) const;

    const TScript FScript;
    mutable std::mutex FLock;
    std::vector<std::string> FCalls;
    size_t FNextStep = 0;
    bool FImpersonating = false;
};
