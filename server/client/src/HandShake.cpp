// The form-and-protocol handshake of a client session, step by step: the
// client's forms and protocol against the application's, the connection's
// requirement (a redirect to the secure port), the reply's product, form,
// protocol and working dialog, the login (Login.cpp) and its answer; each
// fault written to the reply as its text.
#include "om/OpenSession.h"

#include "om/AppFactory.h"
#include "om/AuthTexts.h"
#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/LogLimit.h"
#include "om/UserAuthentication.h"
#include "om/UserManagerLoader.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

using namespace openSession;

namespace {

// Whether the message is the one of an application that no host serves.
bool NamesNoApplication(const char* message)
{
    const std::string text = message ? message : "";
    return text.rfind(NoFormsReport, 0) == 0 || text.rfind(NoProtocolsReport, 0) == 0;
}

}  // namespace

bool TOmOpenSession::ChooseProtocol(uint32_t client, uint32_t minimum, uint32_t preferred, int32_t& status,
                                    uint32_t& chosen)
{
    if (minimum > client) {
        status = OmCompatRefused;
        return false;
    }
    if (preferred > client) {
        status = OmCompatAdapted;
        chosen = client;
        return true;
    }
    status = OmCompatOk;
    chosen = client < HighestProtocol ? client : HighestProtocol;
    return true;
}

bool TOmOpenSession::ChooseForm(const std::vector<std::string>& clientForms, const std::vector<std::string>& appForms,
                                int32_t& status, std::string& form)
{
    form.clear();
    for (const std::string& candidate : appForms) {
        for (const std::string& offered : clientForms) {
            if (candidate == offered) {
                form = candidate;
                return true;
            }
        }
    }
    status = OmCompatNoForm;
    return false;
}

void TOmOpenSession::ReadClientCapabilities(std::vector<std::string>& forms, uint32_t& protocol)
{
    const std::string clientForms = FAttributes.GetText("ClientForms", "");
    const std::string clientProtocol = FAttributes.GetText("ClientProtocol", "");
    if (clientForms.empty())
        throw EExException(UnknownProtocolError);
    std::size_t start = 0;
    while (start <= clientForms.size()) {
        std::size_t comma = clientForms.find(',', start);
        if (comma == std::string::npos)
            comma = clientForms.size();
        if (comma > start)
            forms.push_back(clientForms.substr(start, comma - start));
        start = comma + 1;
    }
    if (!OmScanHex32(clientProtocol, protocol))
        throw EExException(UnknownProtocolError);
}

TOmOpenSession::TAppCapabilities TOmOpenSession::ReadApplicationCapabilities()
{
    TAppCapabilities caps;
    caps.Name = FAttributes.GetText(OmAttrAppName, "");
    if (caps.Name.empty())
        throw EExException(UnknownProtocolError);
    TOmAppFactory* factory = TOmAppFactory::Instance();
    TOmTextList forms;
    if (!factory->GetSupportedForms(caps.Name, forms))
        throw EOmApplicationDoesNotExist((NoFormsReport + OmClientText(caps.Name)).c_str());
    caps.Forms.assign(forms.begin(), forms.end());
    int32_t minimum = 0;
    int32_t preferred = 0;
    if (!factory->GetSupportedProtocols(caps.Name, &minimum, &preferred))
        throw EOmApplicationDoesNotExist((NoProtocolsReport + OmClientText(caps.Name)).c_str());
    caps.Minimum = static_cast<uint32_t>(minimum);
    caps.Preferred = static_cast<uint32_t>(preferred);
    caps.ImmediateAuthentication = factory->RequiresImmediateAuthentication(caps.Name);
    if (caps.ImmediateAuthentication && factory->HasLoginContext(caps.Name, &FAttributes, caps.LoginContext))
        caps.LoginContextList = factory->GetLoginContextList(caps.Name, &FAttributes);
    caps.WorkingDialog = factory->RequiresWorkingDialogAtStartup(caps.Name, caps.DialogTitle, caps.DialogMessage);
    return caps;
}

void TOmOpenSession::HandShake()
{
    // A login that waited in line for its turn to create the application goes
    // on where it stopped: it was authenticated before it got in line.
    const bool resumed = FPendingLogin.has_value();
    if (!resumed && FPacket->GetProtocolVersion() != 0) {
        ReportError(false, nullptr, "FPSHAKE", HandshakeTwice, IllegalProtocol);
        FReply->Send();
        return;
    }
    // Answered or not, a ticket sent before is no longer owed.
    if (!resumed) {
        FTicketOwedBy.clear();
        CancelTicketTimer();
    }
    bool sent = false;
    try {
        sent = resumed ? CompleteLogin() : RunHandshake();
        if (FWaitId.load() != 0)
            return;  // in line: the reply goes once the wait has ended
    } catch (const EOmApplicationDoesNotExist& e) {
        if (FAppSession.load() == nullptr && NamesNoApplication(e.Message())) {
            // The name is the client's choice: a line for each name would let
            // any client flood the log.
            OmLogLimited("ERROR", Category, UnknownApplicationLog + FClientAddress);
            FReply->WriteError(UnsupportedApplication);
        } else {
            ReportError(false, "EOmApplicationDoesNotExist", "FPSHAKE", e.Message(), UnsupportedApplication);
        }
    } catch (const EOmApplicationError& e) {
        ReportError(false, "EOmApplicationError", "FPSHAKE", e.Message(), e.Message());
    } catch (const EExException& e) {
        ReportError(false, "EExException", "FPSHAKE", e.Message(), UnknownError);
    } catch (const EOmUserManagerError& e) {
        const std::string user = FAttributes.GetText(OmAttrAuthUserName, "");
        if (e.ClientText() != nullptr) {
            // A user database that fails or cannot answer in time refuses the
            // login: one line, as any refusal, with its user, address and
            // cause; no fault of the server.
            std::string reason = e.ClientText();
            if (*e.Cause() != '\0')
                reason += std::string(" (") + e.Cause() + ")";
            LogRefusedLogin(user, reason);
            FReply->WriteError(e.ClientText());
        } else {
            LogRefusedLogin(user, e.Message());
            ReportError(false, "EExException", "FPSHAKE", e.Message(), UnknownError);
        }
    } catch (const std::exception& e) {
        ReportError(false, "std::exception", "FPSHAKE", e.what(), UnknownError);
    } catch (...) {
        ReportError(false, nullptr, "FPSHAKE", NotDerived, UnknownError);
    }
    FPendingLogin.reset();
    if (!sent)
        FReply->Send();
}

bool TOmOpenSession::RunHandshake()
{
    std::vector<std::string> clientForms;
    uint32_t clientProtocol = 0;
    ReadClientCapabilities(clientForms, clientProtocol);
    const TAppCapabilities caps = ReadApplicationCapabilities();
    TOmAppFactory* factory = TOmAppFactory::Instance();

    int32_t status = OmCompatOk;
    uint32_t chosen = 0;
    std::string form;
    bool accepted = ChooseProtocol(clientProtocol, caps.Minimum, caps.Preferred, status, chosen) &&
                    ChooseForm(clientForms, caps.Forms, status, form);
    if (accepted && !factory->GetConnectionRequirement(caps.Name)->IsSatisfiedBy(*FConnection)) {
        accepted = false;
        if (clientProtocol < SecureRedirectProtocol) {
            status = OmCompatRefused;
        } else {
            const auto port = static_cast<int>(OmGetAppConfigNumber(caps.Name, "SecurePort", 1, 65535, 0));
            if (port != 0) {
                FReply->WriteSecure(port);
                FReply->EndResponse();
                FReply->Send();
                return true;
            }
            OmLogLimited("ERROR", "", NotConfiguredLog);
            FReply->WriteError(NotConfiguredClient);
        }
    }
    if (!accepted) {
        FReply->WriteCompat(status);
        return false;
    }

    // Only an authenticating user manager checks the client's password itself;
    // the client must be able to send it encrypted.
    const std::string authUser = FAttributes.GetText(OmAttrAuthUserName, "");
    TOmUserManagerLoader* loader = TOmUserManagerLoader::Instance();
    if (!authUser.empty() && loader != nullptr && loader->GetInterfaceKind(caps.Name) == 3 &&
        clientProtocol < EncryptedPasswordProtocol) {
        FReply->WriteCompat(OmCompatRefused);
        return false;
    }

    FReply->WriteProduct(ProductNumber);
    FReply->WriteForm(form.c_str());
    FReply->WriteProtocol(chosen);
    FReply->WriteAuthUrls(OmGetAppConfigValue(caps.Name, "RegisterUrl", "").c_str(),
                          OmGetAppConfigValue(caps.Name, "ForgotPasswordUrl", "").c_str());
    FReply->WriteCompat(status);
    FReply->WriteStartupWorkingDialog(caps.WorkingDialog ? 1 : 0, caps.DialogTitle.c_str(),
                                      caps.DialogMessage.c_str());

    const bool windowsAuth = OmGetAppConfigValue(caps.Name, "WindowsAuth", "0").rfind('1', 0) == 0;
    TOmAuthenticationResult result;
    if (!Authenticate(caps, loader, windowsAuth, result))
        return false;
    // A refusal with a reason is a failed login (a bare request for one is not).
    if (result.AskAgain && !result.Message.empty())
        LogRefusedLogin(authUser, result.Message);
    // The client left while its login was checked: nothing is created or sent
    // for no one, and no ticket is owed. The thread that reads its input may
    // be this one, still in the check, so the socket itself is asked too.
    if (FInputEnded.load() || FConnection->PeerClosed())
        return true;

    if (chosen >= AuthExprProtocol) {
        const std::string expression = TOmUserManagerLoader::GetAuthExpr(caps.Name);
        FReply->WriteAuthExpr(expression.c_str());
    }
    if (chosen >= LoginContextProtocol && !caps.LoginContextList.empty())
        FReply->WriteLoginContext(caps.LoginContext.c_str(), caps.LoginContextList.c_str());
    if (result.AskAgain) {
        FReply->RequestAuthentication(result.UserName.c_str(), result.Message.c_str());
        return false;
    }
    if (result.SendTicket) {
        FReply->SendAuthTicket(result.TicketText.c_str());
        if (!authUser.empty()) {
            FTicketOwedBy = authUser;
            ArmTicketTimer(caps.Name);
        }
        return false;
    }
    if (!result.Authenticated)
        return false;

    // The user is the one authentication names, never one the client claims.
    if (caps.ImmediateAuthentication || windowsAuth || !result.UserName.empty()) {
        FAttributes.SetText(OmAttrUserName, result.UserName);
        FAttributes.Protect(OmAttrUserName);
        FAttributes.Protect(OmAttrAuthUserName);
    }
    FPendingLogin = TPendingLogin{caps.Name, form, chosen, result.UserName, windowsAuth};
    return CompleteLogin();
}
