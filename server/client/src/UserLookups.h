// What a login uses of the user lookups' threads and of the line of logins
// that ask a user manager (UserLookups.cpp).
#pragma once

#include <functional>
#include <string>

namespace openSession {

// The refusal's text as the refused login's cause: without its beginning and
// the address's introduction.
std::string LookupRefusalCause(const char* refusal);

enum class TLookupEntry { Taken, Full, WaitOver };

// One of the MaxUserLookups places of a login that asks the user manager.
class TLookupTurn {
public:
    TLookupTurn();
    ~TLookupTurn();
    TLookupTurn(const TLookupTurn&) = delete;
    TLookupTurn& operator=(const TLookupTurn&) = delete;
    bool Taken() const noexcept { return FEntry == TLookupEntry::Taken; }
    // Why it was refused, logged before the client's address.
    const char* Refusal() const noexcept;
    // The same, as the refused login's cause: without its beginning and the
    // address's introduction.
    std::string Cause() const { return LookupRefusalCause(Refusal()); }

private:
    const TLookupEntry FEntry;
};

// Queues a lookup for the lookups' threads, which call it with whether it was
// served in time; false when as many lookups wait already.
bool QueueUserLookup(std::function<void(bool served)> lookup);

}  // namespace openSession
