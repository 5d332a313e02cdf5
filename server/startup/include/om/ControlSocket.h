// The control socket: `control.sock`, a Unix socket in the server's folder,
// through which the control command (ombrelctl) runs the console's commands
// and more on a server that has no console (under a service manager). Only
// the server's user may connect, and the members of Network\ControlGroup
// when it names a group: the socket's mode and group say so, and each
// client's credentials are checked again as it connects.
//
// One command a connection: the client sends one line, the server answers
// "OK" or "ERROR" on a line of its own, then the command's text, and closes.
// A client that sends more than a line, takes longer than 5 s to send it,
// or comes while 8 others wait is closed with one line in the system log
// (limited as identical lines are), and counted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

inline constexpr char OmControlSocketName[] = "control.sock";
inline constexpr char OmControlCategory[] = "Control";

struct TOmControlLimits {
    std::size_t MaxLine = 4096;
    std::chrono::milliseconds LineTime{5000};
    std::size_t MaxWaiting = 8;
};

class TOmControlSocket {
public:
    TOmControlSocket() = default;
    ~TOmControlSocket();
    TOmControlSocket(const TOmControlSocket&) = delete;
    TOmControlSocket& operator=(const TOmControlSocket&) = delete;

    // Makes the socket at `path`, open to the server's user and to `group`
    // (a name; empty: none); throws EExException naming what failed. A
    // socket left there by a server that has ended is replaced; one that
    // answers is another server's, and the start ends.
    void Open(const std::string& path, const std::string& group, const TOmControlLimits& limits = {});
    // Answers on a thread of its own; each command runs there.
    void Start();
    // Ends the thread and removes the socket; a command running finishes
    // first (but Quit's own stop, which calls this, does not wait for itself).
    void Close();

private:
    void Run();
    bool Allowed(int fd) const;

    std::string FPath;
    int FListen = -1;
    int FWake[2] = {-1, -1};
    gid_t FGroup = static_cast<gid_t>(-1);
    TOmControlLimits FLimits;
    std::thread FThread;
};

// The control socket's own commands, for the command table.
std::string OmSessionListText();
bool OmEndSessionCommand(std::string& out, const std::string& arguments);
// Message <identifier> <text>, MessageAll <text>: a message box for the users.
bool OmMessageSessionCommand(std::string& out, const std::string& arguments);
bool OmMessageAllCommand(std::string& out, const std::string& arguments);
