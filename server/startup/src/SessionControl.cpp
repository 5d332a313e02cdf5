// The control socket's own commands: the sessions listed, told and ended.
#include "om/ControlSocket.h"
#include "om/SessionList.h"

namespace {

// "<identifier> <rest>": the first word and the rest, trimmed.
std::pair<std::string, std::string> FirstWord(const std::string& arguments)
{
    const std::size_t space = arguments.find_first_of(" \t");
    // A lone word is the identifier with an empty rest: End accepts that, Message refuses it.
    if (space == std::string::npos)
        return {arguments, ""};
    // Skips the whole run of blanks: "42  Back at noon" has space 2 and rest 4, giving "42" and
    // "Back at noon". With only blanks after the word, rest is npos and the second part stays
    // empty, so "42 " still suits End.
    const std::size_t rest = arguments.find_first_not_of(" \t", space);
    return {arguments.substr(0, space), rest == std::string::npos ? "" : arguments.substr(rest)};
}

}  // namespace

std::string OmSessionListText()
{
    // C++ leaves the order of these two arguments open, so the time may be read just before or
    // just after the sessions are listed.
    return OmListedSessionsText(OmListedSessions(), std::chrono::steady_clock::now());
}

bool OmEndSessionCommand(std::string& out, const std::string& arguments)
{
    const auto [id, rest] = FirstWord(arguments);
    if (id.empty() || !rest.empty())
        out += "Error: End takes one session identifier (Sessions lists them).\n";
    else if (!OmEndListedSession(id))
        out += "Error: No session open has the identifier " + id + ".\n";
    else
        out += "Session " + id + " ends as if its client had left (parked if its application parks).\n";
    // Refusal and success both return false; only the text appended to out tells them apart.
    return false;
}

bool OmMessageSessionCommand(std::string& out, const std::string& arguments)
{
    const auto [id, text] = FirstWord(arguments);
    if (id.empty() || text.empty())
        out += "Error: Message takes a session identifier and a text (Sessions lists the identifiers).\n";
    else if (!OmTellListedSession(id, text))
        out += "Error: No session open has the identifier " + id + ".\n";
    else
        out += "Session " + id + " is shown the message.\n";
    return false;
}

bool OmMessageAllCommand(std::string& out, const std::string& arguments)
{
    // The text is not split by FirstWord, so its first word is sent too. With no session to tell,
    // the reply counts 0 and is no error.
    if (arguments.empty())
        out += "Error: MessageAll takes a text.\n";
    else
        out += std::to_string(OmTellListedSessions(arguments)) + " sessions are shown the message.\n";
    return false;
}
