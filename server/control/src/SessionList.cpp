#include "om/SessionList.h"

#include <algorithm>
#include <ctime>
#include <mutex>

namespace {

struct TList {
    // Held across a call into a session, so that the session cannot leave
    // the list (and go) meanwhile; a session never takes it from such a call.
    std::recursive_mutex Lock;
    std::vector<IOmListedSession*> Sessions;
};

// Never destroyed: a session may leave the list while the process exits.
TList& List()
{
    static auto* list = new TList;
    return *list;
}

std::string Utc(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string OrDash(const std::string& text)
{
    return text.empty() ? "-" : text;
}

}  // namespace

void OmListSession(IOmListedSession* session)
{
    TList& list = List();
    std::lock_guard guard(list.Lock);
    list.Sessions.push_back(session);
}

void OmUnlistSession(IOmListedSession* session)
{
    TList& list = List();
    std::lock_guard guard(list.Lock);
    std::erase(list.Sessions, session);
}

std::vector<TOmListedSession> OmListedSessions()
{
    TList& list = List();
    std::lock_guard guard(list.Lock);
    std::vector<TOmListedSession> sessions;
    for (const IOmListedSession* session : list.Sessions)
        sessions.push_back(session->Describe());
    std::sort(sessions.begin(), sessions.end(),
              [](const TOmListedSession& a, const TOmListedSession& b) { return a.Since < b.Since; });
    return sessions;
}

namespace {

// The session with that identifier, under the list's lock (held by the caller).
IOmListedSession* Find(const TList& list, const std::string& id)
{
    for (IOmListedSession* session : list.Sessions)
        if (!id.empty() && session->Describe().Id == id)
            return session;
    return nullptr;
}

}  // namespace

bool OmEndListedSession(const std::string& id)
{
    TList& list = List();
    std::lock_guard guard(list.Lock);
    IOmListedSession* session = Find(list, id);
    if (session != nullptr)
        session->End();
    return session != nullptr;
}

bool OmTellListedSession(const std::string& id, const std::string& text)
{
    TList& list = List();
    std::lock_guard guard(list.Lock);
    IOmListedSession* session = Find(list, id);
    return session != nullptr && session->Tell(text);
}

std::size_t OmTellListedSessions(const std::string& text)
{
    TList& list = List();
    std::lock_guard guard(list.Lock);
    // A copy: a session may leave the list from inside its call.
    const std::vector<IOmListedSession*> sessions = list.Sessions;
    // As for one session, a connection without an identifier yet is no one's.
    return static_cast<std::size_t>(std::count_if(sessions.begin(), sessions.end(), [&](IOmListedSession* session) {
        return !session->Describe().Id.empty() && session->Tell(text);
    }));
}

std::string OmListedSessionsText(const std::vector<TOmListedSession>& sessions,
                                 std::chrono::steady_clock::time_point now)
{
    std::string text = "identifier\tuser\tapplication\tclient\tsince\tidle (s)\n";
    for (const TOmListedSession& session : sessions)
        text += OrDash(session.Id) + "\t" + OrDash(session.User) + "\t" + OrDash(session.Application) + "\t" +
                OrDash(session.Client) + "\t" + Utc(session.Since) + "\t" +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - session.LastLine).count()) + "\n";
    return text + std::to_string(sessions.size()) + " sessions open\n";
}
