// The control socket's own commands: the sessions listed, told and ended.
#include "om/ControlSocket.h"
#include "om/SessionList.h"

namespace {

// "<identifier> <rest>": the first word and the rest, trimmed.
std::pair<std::string, std::string> FirstWord(const std::string& arguments)
{
    const std::size_t space = arguments.find_first_of(" \t");
    if (space == std::string::npos)
        return {arguments, ""};
    const std::size_t rest = arguments.find_first_not_of(" \t", space);
    return {arguments.substr(0, space), rest == std::string::npos ? "" : arguments.substr(rest)};
}

// What an ended session's user reads.
constexpr char EndedText[] = "The server's operator has ended this session.";

}  // namespace

std::string OmSessionListText()
{
    return OmListedSessionsText(OmListedSessions(), std::chrono::steady_clock::now());
}

bool OmEndSessionCommand(std::string& out, const std::string& arguments)
{
    const auto [id, rest] = FirstWord(arguments);
    if (id.empty() || !rest.empty())
        out += "Error: End takes one session identifier (Sessions lists them).\n";
    else if (!OmEndListedSession(id, EndedText))
        out += "Error: No session open has the identifier " + id + ".\n";
    else
        out += "Session " + id + " ends; its user is told.\n";
    return false;
}

bool OmMessageCommand(std::string& out, const std::string& arguments)
{
    const auto [to, text] = FirstWord(arguments);
    if (to.empty() || text.empty())
        out += "Error: Message takes a session identifier, or all, and a text.\n";
    else if (to == "all" || to == "All" || to == "ALL")
        out += "Told " + std::to_string(OmTellAllListedSessions(text)) + " sessions.\n";
    else if (!OmTellListedSession(to, text))
        out += "Error: No session open has the identifier " + to + ".\n";
    else
        out += "Session " + to + " is told.\n";
    return false;
}
