// The client sessions open now, as the control command lists them, tells
// their users and ends them. Each client session lists itself while its
// connection is open.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct TOmListedSession {
    // Empty until the handshake has given one.
    std::string Id;
    std::string User;
    std::string Application;
    std::string Client;
    std::chrono::system_clock::time_point Since;
    // The client's last line.
    std::chrono::steady_clock::time_point LastLine;
};

class IOmListedSession {
public:
    virtual TOmListedSession Describe() const = 0;
    // Ends the session as its client's leaving would (a session that parks
    // is parked).
    virtual void End() = 0;
    // Shows its user `text` in a message box, between responses; the session
    // goes on. False once it is ending.
    virtual bool Tell(const std::string& text) = 0;

protected:
    ~IOmListedSession() = default;
};

// A session lists itself once it can answer, and leaves the list before it
// goes: no call reaches it after OmUnlistSession returns.
void OmListSession(IOmListedSession* session);
void OmUnlistSession(IOmListedSession* session);

std::vector<TOmListedSession> OmListedSessions();
// False when no session open has that identifier.
bool OmEndListedSession(const std::string& id);
// False when no session open has that identifier, or it is ending.
bool OmTellListedSession(const std::string& id, const std::string& text);
// How many sessions were told.
std::size_t OmTellListedSessions(const std::string& text);

// One line a session, with a heading: identifier, user, application, client,
// since (UTC) and idle seconds.
std::string OmListedSessionsText(const std::vector<TOmListedSession>& sessions,
                                 std::chrono::steady_clock::time_point now);
