// Pauses injected where the network code calls epoll, standing in for a thread
// that a busy machine holds up at that point: a removal from a poll set held
// before it is made, and a wait held after it has returned an event for one
// connection; and accepts that find no connection to take. Every other call
// goes straight on to the system.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace epoll_seam {

// One point: once armed, the first call that reaches it waits there until released.
class TPause {
public:
    // Whether a thread has reached the point within the time given.
    bool WaitArrived(std::chrono::milliseconds within);
    void Release();

    // The seam's side.
    void Arm();
    // True when the point was armed: the caller has waited there.
    bool Hold();

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FArmed = false;
    bool FArrived = false;
    bool FReleased = false;
};

// The server's end, among the sockets added to poll sets, of the client socket
// bound to clientPort; -1 when there is none.
int ServerSocketOf(uint16_t clientPort);
// The event data that the socket was added with.
void* DataOf(int socket);

// The next removal (EPOLL_CTL_DEL) of the socket from its poll set waits before it is made.
TPause& PauseBeforeRemoving(int socket);
// The next epoll_wait that returns an event carrying data waits before it returns.
TPause& PauseAfterWaitFor(void* data);
// Every n-th removal from a poll set (0: none) sleeps for the pause first.
void DelayRemovals(unsigned every, std::chrono::microseconds pause);
// The next count accepts fail with EAGAIN without taking a connection, as when
// the listening socket was reported ready with nothing left to take.
void FailAccepts(unsigned count);
// How many accepts failed so.
unsigned FailedAccepts();
// Disarms both points, the delays and the failing accepts; releases a thread
// held at either point.
void Disarm();

}  // namespace epoll_seam
