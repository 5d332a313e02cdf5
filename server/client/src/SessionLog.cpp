// What a client session logs: a line's fault, with every value of the line
// masked and, while no application is there, limited per client; and each
// refused login, counted, in the system log and in the access log.
#include "om/Figures.h"
#include "om/OpenSession.h"

#include "om/AuthTexts.h"
#include "om/LogLimit.h"
#include "om/SystemLog.h"
#include "om/UsageLog.h"
#include "om/UserManagerLoader.h"

#include <atomic>
#include <cstdint>
#include <string>

using namespace openSession;

namespace {

std::atomic<uint64_t> GRefusedLogins{0};

}  // namespace

uint64_t OmRefusedLoginCount() noexcept
{
    return GRefusedLogins.load(std::memory_order_relaxed);
}

namespace {

// How many fields after the token name something rather than carry a value.
int NamingFields(const std::string& token)
{
    if (token == "VC")
        return 2;
    if (token == "AC" || token == "A")
        return 3;
    if (token == "CV" || token == "DW")
        return 1;
    return 0;
}

}  // namespace

std::string OmMaskCommandLine(const std::string& line)
{
    std::size_t bar = line.find('|');
    if (bar == std::string::npos)
        return line;
    const std::string token = line.substr(0, bar);
    const int naming = NamingFields(token);
    std::size_t end = bar;
    for (int field = 0; field < naming && end != std::string::npos; ++field)
        end = line.find('|', end + 1);
    if (end == std::string::npos)
        return line;
    return line.substr(0, end) + "|***";
}

void TOmOpenSession::ReportError(bool leave, const char* className, const std::string& command,
                                 const std::string& message, const char* clientText)
{
    if (leave) {
        if (TOmAppSession* application = FAppSession.load())
            OmLeaveThreadWindow(application);
    }
    // The application's name and the line are the client's choice.
    std::string text = "(app: " + OmClientText(FAttributes.GetText(OmAttrAppName, "<none>")) + ") ";
    text += className ? className : "Unknown exception";
    if (!command.empty())
        text += " while dispatching message \"" + OmClientText(OmMaskCommandLine(command)) + "\"";
    if (!message.empty())
        text += "(" + message + ")";
    // A client without a session may send the same fault in a loop, each time
    // naming something else.
    if (FAppSession.load() == nullptr)
        OmLogLimitedAs("ERROR", Category, std::string(className ? className : "") + ' ' + FClientAddress, text);
    else
        OmLogError(Category, text);
    if (clientText)
        FReply->WriteError(clientText);
}

void TOmOpenSession::LogRefusedLogin(const std::string& user, const std::string& reason)
{
    GRefusedLogins.fetch_add(1, std::memory_order_relaxed);
    // A reason may quote the user as the client sent it.
    std::string shown = reason;
    const std::string quoted = '"' + user + '"';
    if (const size_t at = user.empty() ? std::string::npos : shown.find(quoted); at != std::string::npos)
        shown.replace(at, quoted.size(), '"' + OmClientText(user) + '"');
    OmLogLimitedAs("WARNING", Category, RefusedLoginLog + FClientAddress,
                   RefusedLoginLog + OmClientText(user) + "\" from " + FClientAddress + ": " + shown);
    // The access log's reason is a word, its status the HTTP one that says it.
    const char* kind = "Refused";
    int status = 403;
    TOmFigure cause = TOmFigure::LoginsRefusedOther;
    if (reason.rfind(OmUserDatabaseUnavailable, 0) == 0) {
        kind = "UserDatabaseUnavailable";
        status = 503;
        cause = TOmFigure::LoginsRefusedUserManager;
    } else if (reason == authtexts::kIncorrectPassword) {
        kind = "IncorrectPassword";
        status = 401;
        cause = TOmFigure::LoginsRefusedCredentials;
    } else if (reason.ends_with(authtexts::kNotRegistered)) {
        kind = "NotRegistered";
        status = 404;
        cause = TOmFigure::LoginsRefusedCredentials;
    }
    OmFigure(cause).Add();
    TOmUsageEntry entry;
    entry.UserName = user;
    entry.AppName = FAttributes.GetText(OmAttrAppName, "");
    entry.Browser = FAttributes.GetText(OmAttrBrowser, "unknown");
    entry.Os = FAttributes.GetText(OmAttrOS, "unknown");
    entry.ServerIp = FServerAddress;
    entry.ClientIp = FClientAddress;
    TOmUsageLog::Instance()->LogRefused(entry, kind, status);
}
