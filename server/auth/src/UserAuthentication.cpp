/*
 * Decides how a request to open a session is authenticated and gathers the outcome in one result.
 * OmAuthenticateUser picks the path from the application's Windows setting, the immediate flag and
 * the user, ticket and context attributes. With Windows authentication on, the name comes from a
 * punched web ticket or from a token exchange. Otherwise a login takes two calls: one with a user
 * name alone gets a ticket or server proof, and the next brings a ticket to be checked. Whether
 * the user manager checks passwords itself selects the kind of exchange for both calls, and the
 * caller's ticket record links issuing with verifying.
 */
#include "om/UserAuthentication.h"

#include "Wipe.h"
#include "om/AttributeMap.h"
#include "om/AuthSettings.h"
#include "om/AuthTexts.h"
#include "om/Configuration.h"
#include "om/Crypto.h"
#include "om/Exceptions.h"
#include "om/HandshakePacket.h"
#include "om/LogLimit.h"
#include "om/IOmHostSession.h"
#include "om/SystemLog.h"
#include "om/UserManagerLoader.h"

namespace {

// The loader, which a server without a user manager lacks.
TOmUserManagerLoader& Loader()
{
    TOmUserManagerLoader* loader = TOmUserManagerLoader::Instance();
    if (!loader)
        throw EOmUserManagerError("Cannot create user manager");
    return *loader;
}

// Both calls of a login ask this, so the answer has to stay the same between them: a server proof
// must be followed by an encrypted password, an issued ticket by a session ticket.
bool ChecksPasswordsItself(const std::string& application)
{
    return Loader().GetInterfaceKind(application) == OmUmKindAuthenticator;
}

std::string NotRegistered(const std::string& user)
{
    return "\"" + user + "\"" + authtexts::kNotRegistered;
}

bool WindowsAuthOn(const std::string& application)
{
    // The first character decides, so "1" and "10" turn it on, while "true" or a missing value
    // leaves it off.
    return OmGetAppConfigValue(application, authtexts::kWindowsAuth, "0").starts_with('1');
}

void SendServerError(IOmHostSession* packet, const char* text)
{
    if (!packet)
        return;
    packet->ServerError(text);
    packet->SendPacket();
}

// A web page's ticket "id:user": the user when the punch accepts it.
void PunchTicket(const TOmAuthenticationRequest& request, const std::string& ticket, std::string& userName)
{
    // The first colon splits, so "42:dom:al" gives id "42" and user "dom:al"; an id can't hold a
    // colon.
    const size_t colon = ticket.find(':');
    if (colon == std::string::npos) {
        SendServerError(request.Packet, authtexts::kTicketInvalid);
        return;
    }
    const std::string user = ticket.substr(colon + 1);
    if (OmPunchTicket(request.Application, user, ticket.substr(0, colon), request.PunchTimeouts))
        userName = user;
    else
        SendServerError(request.Packet, authtexts::kTicketExpired);
}

void WindowsStep(const TOmAuthenticationRequest& request, const std::string& token, TOmAuthenticationResult& result)
{
    // Without the caller's slot the authenticator dies with this call, so an exchange of several
    // steps needs request.Authenticator to keep its context.
    std::unique_ptr<TOmNtlmAuthenticator> local;
    std::unique_ptr<TOmNtlmAuthenticator>& slot = request.Authenticator ? *request.Authenticator : local;
    if (!slot)
        slot = std::make_unique<TOmNtlmAuthenticator>();
    // An empty token still fills the slot but takes no step, and an authenticator that has
    // recorded an error is not stepped again.
    if (token.empty() || !slot->ErrorText().empty())
        return;
    // A step that needs another round succeeds with the name still empty, and its token then goes
    // back through Reply.
    if (OmPerformWindowsAuthentication(slot.get(), token, result.UserName, result.TicketText) &&
        result.UserName.empty() && request.Reply)
        request.Reply->SendAuthTicket(result.TicketText.c_str());
}

}  // namespace

// Encrypts the ticket under the user's own password, so the client must know that password to read
// it.
void OmIssueSessionTicket(const std::string& application, const std::string& loginContext, std::string& message,
                          std::string& ticketText, std::string& userName, bool& askAgain, bool& sendTicket,
                          IOmAttributes* attributes, TOmSessionTicketRecord& record)
{
    TOmWipedText password(Loader().GetPassword(application, userName, loginContext, attributes));
    // An empty password counts as an unknown user, so an account without a password can't log in
    // this way.
    if (password.Text().empty()) {
        message = NotRegistered(userName);
        userName.clear();
        askAgain = true;
        return;
    }
    TOmByteVector ticket;
    OmCreateTicketBytes(ticket, OmGetTicketPassword(), record, userName);
    const bool encrypted = TOmCrypto::Instance()->OmEncrypt(ticket, ticket, password.Text());
    // The bytes and the record are cleared before the throw, so a ticket that was never sent
    // leaves nothing to verify against.
    if (!encrypted) {
        OmWipe(ticket);
        record.Clear();
        throw EExException(authtexts::kFailedToCreateTicket);
    }
    TOmBase64::Instance()->Encode(ticketText, ticket);
    sendTicket = true;
}

// On failure the name is cleared and askAgain set, whether decryption or the user manager refused;
// message then tells the client why.
bool PerformUserManagerAuthentication(const std::string& application, std::string& userName,
                                      const std::string& encrypted, const std::string& loginContext,
                                      std::string& message, bool& askAgain, IOmAttributes* attributes)
{
    TOmWipedText password;
    // The log names the decryption failure, while the client gets the general text.
    if (!OmDecryptClientPassword(userName, encrypted, password.Text())) {
        OmLogLimited("ERROR", authtexts::kOpenSessionCategory, authtexts::kDecryptFailed);
        message = authtexts::kUnknownFailure;
    } else {
        const int answer = Loader().Authenticate(application, userName, password.Text(), loginContext, attributes);
        if (answer == 1)
            return true;
        message = answer == -2 ? authtexts::kIncorrectPassword
                  : answer == -1 ? NotRegistered(userName)
                                 : authtexts::kUnknownFailure;
    }
    userName.clear();
    askAgain = true;
    return false;
}

TOmAuthenticationResult OmAuthenticateUser(const TOmAuthenticationRequest& request)
{
    // Attributes must not be null; the other pointers in the request are checked before use.
    TOmAttributeMap& attributes = *request.Attributes;
    const std::string authUser = attributes.GetText(OmAttrAuthUserName, "");
    const std::string ticket = attributes.GetText(OmAttrAuthTicket, "");
    const bool windowsAuth = WindowsAuthOn(request.Application);

    TOmAuthenticationResult result;
    // No login is demanded here, so the session opens with an empty user name, and a ticket sent
    // without a name is ignored.
    if (!request.ImmediateAuthentication && !windowsAuth && authUser.empty()) {
        result.Authenticated = true;
        return result;
    }
    if (windowsAuth) {
        // Only a completed Windows step or an accepted punch names the user.
        result.Authenticated = true;
        const std::string token = attributes.GetText(authtexts::kWindowsAuthContext, "");
        // A Windows token takes precedence: when both are present the ticket is neither punched
        // nor blanked.
        if (token.empty() && !ticket.empty()) {
            attributes.SetText(OmAttrAuthTicket, "");
            PunchTicket(request, ticket, result.UserName);
        } else {
            WindowsStep(request, token, result);
        }
        return result;
    }

    // Stands in when the caller keeps no record; whatever is put into it is lost on return, so a
    // later call can't use it.
    TOmSessionTicketRecord noRecord;
    TOmSessionTicketRecord& record = request.TicketRecord ? *request.TicketRecord : noRecord;
    const std::string context = attributes.GetText(OmAttrAuthContext, "");
    result.UserName = authUser;
    if (!ticket.empty()) {
        attributes.SetText(OmAttrAuthTicket, "");
        if (ChecksPasswordsItself(request.Application))
            result.Authenticated = PerformUserManagerAuthentication(request.Application, result.UserName, ticket,
                                                                    context, result.Message, result.AskAgain,
                                                                    &attributes);
        else
            result.Authenticated = OmVerifySessionTicket(ticket, authUser, result.Message, result.AskAgain, record);
    } else if (!authUser.empty()) {
        if (ChecksPasswordsItself(request.Application))
            OmCreateServerProof(result.TicketText, result.SendTicket);
        else
            OmIssueSessionTicket(request.Application, context, result.Message, result.TicketText, result.UserName,
                                 result.AskAgain, result.SendTicket, &attributes, record);
    } else {
        // Reached with immediate authentication and no name: there is nothing to check yet, so the
        // client is asked.
        result.AskAgain = true;
    }
    return result;
}
