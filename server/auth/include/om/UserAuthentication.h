// User authentication as the handshake and the application session run it:
// Windows integrated authentication, the ticket punch of a web page, a user
// manager that checks passwords itself, or a session ticket encrypted under
// the password that a user manager tells.
#pragma once

#include "om/NtlmAuthenticator.h"
#include "om/SessionTicket.h"
#include "om/TicketPunch.h"

#include <memory>
#include <string>

class IOmAttributes;
class IOmHostSession;
class TOmAttributeMap;
class TOmHandshakePacket;

// Asks the application's user manager for the user's password. Unknown (empty
// password): the message `"user" is not registered`, the user name emptied,
// ask-again. Otherwise the ticket text (Base64 of the ticket encrypted under
// the password) and send-ticket. The user manager's own errors pass on.
void OmIssueSessionTicket(const std::string& application, const std::string& loginContext, std::string& message,
                          std::string& ticketText, std::string& userName, bool& askAgain, bool& sendTicket,
                          IOmAttributes* attributes, TOmSessionTicketRecord& record);

// Hands user and password (decrypted from `encrypted`) to the application's
// authenticating user manager. Refused: the message, the user name emptied,
// ask-again, false. A password that does not decrypt is logged (without any
// secret) and never reaches the user manager.
bool PerformUserManagerAuthentication(const std::string& application, std::string& userName,
                                      const std::string& encrypted, const std::string& loginContext,
                                      std::string& message, bool& askAgain, IOmAttributes* attributes);

// What one authentication pass of the handshake works on.
struct TOmAuthenticationRequest {
    std::string Application;
    // The application's own answer; forced on by WindowsAuth or a user name.
    bool ImmediateAuthentication = false;
    TOmAttributeMap* Attributes = nullptr;
    // The session's packet, for the punch's error messages.
    IOmHostSession* Packet = nullptr;
    // The handshake reply, for the Windows continue token.
    TOmHandshakePacket* Reply = nullptr;
    // The session's Windows authenticator, made here on first need.
    std::unique_ptr<TOmNtlmAuthenticator>* Authenticator = nullptr;
    TOmSessionTicketRecord* TicketRecord = nullptr;
    TOmFetchTimeouts PunchTimeouts;
};

struct TOmAuthenticationResult {
    std::string Message;
    bool AskAgain = false;
    bool SendTicket = false;
    bool Authenticated = false;
    std::string TicketText;
    // The user the session is to carry ("UserName"); empty for none.
    std::string UserName;
};

// Chooses the way from the application's settings and the session's
// attributes and runs it. Clears "AuthTicket" once a ticket or password
// in it has been used. The user manager's errors pass on, as does the
// Base64 decoder's `false` for a malformed Windows token.
TOmAuthenticationResult OmAuthenticateUser(const TOmAuthenticationRequest& request);
