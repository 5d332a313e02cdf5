// The server's listening TCP sockets (the client port, the secure port, the
// web port), kept as the start opens them, so that the stop's first step
// ends their listening: from then on the system refuses every new connect,
// so a balancer's checks fail at once and its retries send each new client to
// another server, while the stop ends the sessions already open.
#pragma once

#include <mutex>
#include <vector>

class TOmListeningPorts {
public:
    TOmListeningPorts() = default;
    ~TOmListeningPorts();
    TOmListeningPorts(const TOmListeningPorts&) = delete;
    TOmListeningPorts& operator=(const TOmListeningPorts&) = delete;

    // Keeps duplicates of these listening sockets' descriptors (-1 is passed
    // over): their numbers stay the sockets' whatever the ports' own
    // descriptors become.
    void Keep(const std::vector<int>& sockets);
    // Ends the listening of every socket kept, for each of its descriptors:
    // the ports' own accept loops find nothing more to accept. Once; later
    // calls do nothing.
    void StopListening();

private:
    std::mutex FLock;
    std::vector<int> FSockets;  // guarded by FLock
};
