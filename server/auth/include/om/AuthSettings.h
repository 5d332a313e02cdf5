// The five secrets that the server shares with its clients, read from the
// registry section "Authentication" (each a setting with its default). None
// of them is ever logged or put into an exception's text.
#pragma once

#include <string>

// The password of every session ticket.
std::string OmGetTicketPassword();
// The key of the client's encrypted password and of the server's proof.
std::string OmGetClientPasswordKey();
// The plaintext of the server's proof.
std::string OmGetServerProofText();
// The markers in front of the user name and behind the password inside an
// encrypted client password.
std::string OmGetPasswordPrefix();
std::string OmGetPasswordSuffix();
