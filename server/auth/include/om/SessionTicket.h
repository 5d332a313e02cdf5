// Session tickets, the client's encrypted password and the server's proof.
//
// A session ticket is a ticket of the ticket library under the ticket
// password, holding a random number, a random nonce (32 lower-case hex
// digits), the issue time (decimal seconds since 1970) and the user name. The
// server sends it encrypted once more under the user's password; the client
// proves that it knows the password by returning the inner ticket. The
// issuing session keeps a record of the one ticket it issued: a ticket is
// accepted only against that record, for its user, once, within 5 minutes.
#pragma once

#include "om/Base64.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

// The one outstanding session ticket of a session. Issuing replaces it;
// checking consumes it, whatever the outcome.
class TOmSessionTicketRecord {
public:
    using TClock = std::function<std::time_t()>;
    static constexpr std::time_t kLifetimeSeconds = 300;

    // An empty clock reads the system's.
    explicit TOmSessionTicketRecord(TClock clock = {});
    ~TOmSessionTicketRecord();
    TOmSessionTicketRecord(const TOmSessionTicketRecord&) = delete;
    TOmSessionTicketRecord& operator=(const TOmSessionTicketRecord&) = delete;

    std::time_t Now() const;
    void Store(uint32_t number, const std::string& nonce, std::time_t issued, const std::string& user);
    // Whether a ticket holding these values is the stored one, for `claimedUser`,
    // younger than kLifetimeSeconds. The record is empty afterwards.
    bool Consume(uint32_t number, const std::string& nonce, const std::string& issued, const std::string& ticketUser,
                 const std::string& claimedUser);
    void Clear();

private:
    const TClock FClock;
    std::mutex FLock;
    bool FHeld = false;
    uint32_t FNumber = 0;
    std::string FNonce;
    std::time_t FIssued = 0;
    std::string FUser;
};

// Appends a new session ticket for `user` under `password` and stores it in
// the record. Throws EExException "Failed to create ticket" when the library
// makes none.
void OmCreateTicketBytes(TOmByteVector& bytes, const std::string& password, TOmSessionTicketRecord& record,
                         const std::string& user);
// Whether the bytes are the record's ticket, made under `password`, for
// `claimedUser`, still fresh. Consumes the record.
bool OmParseTicketBytes(const TOmByteVector& bytes, const std::string& password, TOmSessionTicketRecord& record,
                        const std::string& claimedUser);

// The password inside the client's encrypted password made for `userName`:
// Base64 of the encryption under the client-password key of prefix, user
// name, password, suffix. False (password untouched) when the Base64 count,
// the decryption, the markers or the user name do not match.
bool OmDecryptClientPassword(const std::string& userName, const std::string& encrypted, std::string& password);

// The bytes as characters, in order.
std::string OmBytesToText(const TOmByteVector& bytes);

// Checks a returned ticket (Base64 of the inner ticket) for `claimedUser`.
// Refused: message "Incorrect password for user", ask-again, false.
bool OmVerifySessionTicket(const std::string& ticketText, const std::string& claimedUser, std::string& message,
                           bool& askAgain, TOmSessionTicketRecord& record);

// The proof text encrypted under the client-password key, as Base64; send-ticket.
void OmCreateServerProof(std::string& ticketText, bool& sendTicket);
