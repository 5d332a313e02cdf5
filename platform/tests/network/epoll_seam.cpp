/*
 * Defines epoll_ctl, epoll_wait and accept under the system's own names, so that the network
 * code's calls arrive here and are passed on through dlsym. A test sets the atomics and arms the
 * two pauses through the functions of the namespace; the three replacements read them on the
 * server's threads. epoll_ctl also keeps a map of the sockets added, from which a test finds the
 * socket or event data to pause on. Disarm puts an end to whatever was set.
 */
#include "epoll_seam.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

namespace epoll_seam {
namespace {

using TCtl = int (*)(int, int, int, epoll_event*);
using TWait = int (*)(int, epoll_event*, int, int);

// The next definitions in the search order: the system's (or a sanitizer's in front of it).
TCtl RealCtl()
{
    // RTLD_NEXT skips this definition; a plain call by name would come back here. The static keeps
    // the result of one lookup.
    static const auto real = reinterpret_cast<TCtl>(dlsym(RTLD_NEXT, "epoll_ctl"));
    return real;
}

TWait RealWait()
{
    static const auto real = reinterpret_cast<TWait>(dlsym(RTLD_NEXT, "epoll_wait"));
    return real;
}

std::mutex GLock;
std::map<int, void*> GAdded;  // guarded by GLock: socket -> event data
std::atomic<int> GRemovalSocket{-1};
std::atomic<void*> GWaitData{nullptr};
TPause GRemoval;
TPause GWait;
std::atomic<unsigned> GDelayEvery{0};
std::atomic<unsigned> GRemovals{0};
std::atomic<int64_t> GDelayMicroseconds{0};
std::atomic<unsigned> GFailAccepts{0};
std::atomic<unsigned> GFailedAccepts{0};

}  // namespace

bool TPause::WaitArrived(std::chrono::milliseconds within)
{
    std::unique_lock lock(FMutex);
    // The condition also sees an arrival from before this call, so no wake-up is missed.
    return FChanged.wait_for(lock, within, [this] { return FArrived; });
}

void TPause::Release()
{
    std::lock_guard lock(FMutex);
    FArmed = false;
    FReleased = true;
    FChanged.notify_all();
}

void TPause::Arm()
{
    std::lock_guard lock(FMutex);
    FArmed = true;
    FArrived = false;
    FReleased = false;
}

bool TPause::Hold()
{
    std::unique_lock lock(FMutex);
    if (!FArmed)
        return false;
    // Disarmed on entry, so one thread is held for each Arm and later ones pass.
    FArmed = false;
    FArrived = true;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return FReleased; });
    return true;
}

int ServerSocketOf(uint16_t clientPort)
{
    std::lock_guard lock(GLock);
    for (const auto& [socket, data] : GAdded) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == clientPort)
            return socket;
    }
    return -1;
}

void* DataOf(int socket)
{
    std::lock_guard lock(GLock);
    const auto found = GAdded.find(socket);
    return found == GAdded.end() ? nullptr : found->second;
}

TPause& PauseBeforeRemoving(int socket)
{
    // Armed before the socket is published: a removal that matched first would find the pause
    // unarmed and go through.
    GRemoval.Arm();
    GRemovalSocket.store(socket);
    return GRemoval;
}

TPause& PauseAfterWaitFor(void* data)
{
    GWait.Arm();
    GWaitData.store(data);
    return GWait;
}

void DelayRemovals(unsigned every, std::chrono::microseconds pause)
{
    // The length is stored before the switch, so a removal that sees the delay on does not sleep
    // for an old length.
    GDelayMicroseconds.store(pause.count());
    GDelayEvery.store(every);
}

void Disarm()
{
    GDelayEvery.store(0);
    GRemovalSocket.store(-1);
    GWaitData.store(nullptr);
    GFailAccepts.store(0);
    GRemoval.Release();
    GWait.Release();
}

void FailAccepts(unsigned count)
{
    GFailedAccepts.store(0);
    GFailAccepts.store(count);
}

unsigned FailedAccepts() { return GFailedAccepts.load(); }

}  // namespace epoll_seam

using namespace epoll_seam;

extern "C" int epoll_ctl(int pollSet, int op, int socket, epoll_event* event)
{
    if (op == EPOLL_CTL_ADD && event != nullptr) {
        std::lock_guard lock(GLock);
        GAdded[socket] = event->data.ptr;
    } else if (op == EPOLL_CTL_DEL) {
        // Held without GLock, so a test can still call ServerSocketOf and DataOf meanwhile.
        if (socket == GRemovalSocket.load() && GRemoval.Hold())
            GRemovalSocket.store(-1);
        // The count starts at 0, so with every at 2 the first, third and fifth removals sleep.
        if (const unsigned every = GDelayEvery.load(); every != 0 && GRemovals.fetch_add(1) % every == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(GDelayMicroseconds.load()));
        std::lock_guard lock(GLock);
        GAdded.erase(socket);
    }
    return RealCtl()(pollSet, op, socket, event);
}

extern "C" int epoll_wait(int pollSet, epoll_event* events, int capacity, int timeout)
{
    // The events are already taken from the system when the thread is held. On failure count is -1
    // and the loop does not run.
    const int count = RealWait()(pollSet, events, capacity, timeout);
    if (void* data = GWaitData.load(); data != nullptr)
        for (int i = 0; i < count; ++i)
            if (events[i].data.ptr == data && GWait.Hold()) {
                GWaitData.store(nullptr);
                break;
            }
    return count;
}

extern "C" int accept(int socket, sockaddr* address, socklen_t* length)
{
    using TAccept = int (*)(int, sockaddr*, socklen_t*);
    static const auto real = reinterpret_cast<TAccept>(dlsym(RTLD_NEXT, "accept"));
    unsigned left = epoll_seam::GFailAccepts.load();
    // Takes one failure from the count. A lost exchange reloads left, so of two accepts racing for
    // the last one, one fails and the other sees 0 and goes on.
    while (left > 0 && !epoll_seam::GFailAccepts.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) {
        epoll_seam::GFailedAccepts.fetch_add(1);
        errno = EAGAIN;
        return -1;
    }
    return real(socket, address, length);
}
