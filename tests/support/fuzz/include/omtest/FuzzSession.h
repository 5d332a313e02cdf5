// Client sessions in the fuzz process: the server's session bring-up without
// sockets or event-queue workers, in a private folder with the end-to-end host
// plug-in and a user-manager plug-in, and connections whose bytes come from
// memory through the real network connection and line reader. Everything runs
// on the calling thread: the session's events, in the order they are posted,
// and the lookups of users' passwords they queue, after each packet.
#pragma once

#include <string>
#include <string_view>

namespace omtest {

struct TFuzzSessionOptions {
    // The user manager that tells passwords; without it no user manager runs.
    bool UserManager = false;
    // A scripted Windows authentication (negotiate "NEGOTIATE", then
    // "AUTHENTICATE" for DOM/alice); without it, none is available.
    bool WindowsAuthentication = false;
    bool Secure = false;
};

// Reads the options from the bits of a byte: 1 user manager, 2 Windows
// authentication, 4 secure connection.
TFuzzSessionOptions FuzzSessionOptions(unsigned char bits);

// Runs one client session that receives the bytes, then the end of the
// stream, and answers what it sent. A zero byte separates packets: the bytes
// of one packet arrive together, and every event they lead to runs before
// the next packet. Every session starts from the same state:
// the retained and parked application sessions of earlier ones are released.
// Aborts when the session does not end or leaves counted objects behind.
// The applications are those of the end-to-end host (Demo, Secure, AuthDemo,
// Broken, Wait); Wait asks for Windows authentication.
std::string RunFuzzSession(std::string_view bytes, const TFuzzSessionOptions& options);

}  // namespace omtest
