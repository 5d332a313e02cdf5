// What a balancer's health check sees while the server stops: the stop ends
// the ports' event loops at once, so their listening sockets, kept open by
// duplicates, are answered here until the stop's end. A check on a client
// port (after a PROXY header, if any) gets "Health:stopping"; any request on
// the web port gets 503 "stopping"; every other connection is closed without
// a word, so that a balancer sends that client elsewhere. Connections that
// keep their request back are few per address and end after 2 s; the oldest
// of them makes room for a new one when as many wait as may.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class TOmStopHealth {
public:
    TOmStopHealth() = default;
    // Stops first when still answering.
    ~TOmStopHealth();
    TOmStopHealth(const TOmStopHealth&) = delete;
    TOmStopHealth& operator=(const TOmStopHealth&) = delete;

    // Keeps duplicates of the process's listening TCP sockets of these ports
    // (the web port's to be answered with HTTP): called as the start has
    // opened them, before any client comes, since it looks at every open
    // descriptor. A port with no listening socket is passed over. The web
    // port's answer carries `webHeaders` ("Name: value\r\n" each), as every
    // answer of that port does.
    void Keep(const std::vector<uint16_t>& clientPorts, uint16_t webPort, std::string webHeaders = {});
    // Answers on the sockets kept, on a thread of its own.
    void Start();
    // Ends the thread at once; connections not yet answered are closed, and
    // so are the duplicates: nothing listens on the ports any more.
    void Stop();

private:
    void Run();

    struct TListener {
        int Fd;
        bool Http;
    };
    std::vector<TListener> FListeners;
    std::string FWebHeaders;
    // Written to by Stop: the thread's poll wakes at once.
    int FWake[2] = {-1, -1};
    std::thread FThread;
};
