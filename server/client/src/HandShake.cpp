// The form-and-protocol handshake of a client session.
#include "om/OpenSession.h"

#include "om/AppFactory.h"
#include "om/AuthTexts.h"
#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/LogLimit.h"
#include "om/SystemLog.h"
#include "om/UserAuthentication.h"
#include "om/UserManagerLoader.h"

#include <cstdlib>
#include <exception>

using namespace openSession;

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

bool TOmOpenSession::NeedsUserManager(bool immediate, bool windowsAuth) const
{
    if (windowsAuth)
        return false;
    const bool named = !FAttributes.GetText(OmAttrAuthUserName, "").empty();
    return (immediate || named) && (named || !FAttributes.GetText(OmAttrAuthTicket, "").empty());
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
        throw EOmApplicationDoesNotExist((NoFormsReport + caps.Name).c_str());
    caps.Forms.assign(forms.begin(), forms.end());
    int32_t minimum = 0;
    int32_t preferred = 0;
    if (!factory->GetSupportedProtocols(caps.Name, &minimum, &preferred))
        throw EOmApplicationDoesNotExist((NoProtocolsReport + caps.Name).c_str());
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
    if (FPacket->GetProtocolVersion() != 0) {
        ReportError(false, nullptr, "FPSHAKE", HandshakeTwice, IllegalProtocol);
        FReply->Send();
        return;
    }
    bool sent = false;
    try {
        // Put in line for a turn to create the application: run again, from
        // the start, when the wait ends.
        if (!TakeCreationTurn())
            return;
        sent = RunHandshake();
    } catch (const EOmApplicationDoesNotExist& e) {
        ReportError(false, "EOmApplicationDoesNotExist", "FPSHAKE", e.Message(), UnsupportedApplication);
    } catch (const EOmApplicationError& e) {
        ReportError(false, "EOmApplicationError", "FPSHAKE", e.Message(), e.Message());
    } catch (const EExException& e) {
        ReportError(false, "EExException", "FPSHAKE", e.Message(), UnknownError);
    } catch (const EOmUserManagerError& e) {
        ReportError(false, "EExException", "FPSHAKE", e.Message(), e.ClientText() ? e.ClientText() : UnknownError);
    } catch (const std::exception& e) {
        ReportError(false, "std::exception", "FPSHAKE", e.what(), UnknownError);
    } catch (...) {
        ReportError(false, nullptr, "FPSHAKE", NotDerived, UnknownError);
    }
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
            const int port = std::atoi(OmGetAppConfigValue(caps.Name, "SecurePort", "").c_str());
            if (port != 0) {
                FReply->WriteSecure(port);
                FReply->EndResponse();
                FReply->Send();
                return true;
            }
            OmLogError(NotConfiguredLog);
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
    TOmAuthenticationRequest request;
    request.Application = caps.Name;
    request.ImmediateAuthentication = caps.ImmediateAuthentication;
    request.Attributes = &FAttributes;
    request.Packet = FPacket;
    request.Reply = FReply.get();
    request.Authenticator = &FAuthenticator;
    request.TicketRecord = &FTicketRecord;
    TOmAuthenticationResult result;
    if (loader == nullptr && NeedsUserManager(caps.ImmediateAuthentication, windowsAuth)) {
        // No user manager to ask: the client is asked again.
        FAttributes.SetText(OmAttrAuthTicket, "");
        result.AskAgain = true;
        result.Message = authtexts::kUnknownFailure;
    } else {
        result = OmAuthenticateUser(request);
    }
    // A refusal with a reason is a failed login (a bare request for one is not).
    if (result.AskAgain && !result.Message.empty())
        OmLogLimited("WARNING", Category,
                     "Login refused for user \"" + authUser + "\" from " + FClientAddress + ": " + result.Message);

    if (chosen >= AuthExprProtocol) {
        const std::string expression =
            loader ? loader->GetAuthExpr(caps.Name) : OmGetAppConfigValue(caps.Name, "AuthExpr", "");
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
    FForm = form;
    FProtocol = chosen;
    ReplacePacket(TOmThreadRecordRef(), chosen);
    // An application this client started before its handshake is let go as at
    // the end of a tunnel: replaced by the handshake's own, it would stay
    // attached to a client that is gone.
    if (TOmAppSession* started = FAppSession.load()) {
        OmLeaveThreadWindow(started);
        DetachApplication(started);
    }
    CreateAppSession();
    FHandshakeDone = true;
    TOmAppSession* application = FAppSession.load();
    if (windowsAuth && FAuthenticator) {
        application->SetWindowsAuthenticator(std::move(FAuthenticator));
        ConnectApplication();
    }
    OmEnterThreadWindow(application);
    if (TOmThreadRecordRef record = application->GetThreadRecord())
        record->SetNames(caps.Name, result.UserName.empty() ? record->UserName() : result.UserName);

    FReply->WriteServerVersion(ServerVersionText);
    if (TOmNamedObjectRef version = factory->GetVersionText(caps.Name))
        FReply->WriteVersion(version->GetDescription().c_str());
    FReply->WriteSessionId(application->GetSessionId().c_str());
    return false;
}
