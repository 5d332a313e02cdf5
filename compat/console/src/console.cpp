/*
 * Turns signals into control events and reads standard input so that such an event can interrupt
 * the read. The first SetCtrlHandler starts a detached thread that waits in sigwait and hands each
 * signal to Dispatch. Dispatch runs the handlers and then writes a byte to a pipe, which ReadLine
 * polls together with standard input. Handlers and reading have separate locks, so a read that
 * waits for input holds up neither.
 */
#include "compat/console.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace compat::console {
namespace {

// handlersLock guards handlers and signalThreadStarted, and readLock guards pending; the atomics
// are used without a lock. The pipe ends stay -1 if the pipe could not be made, and control events
// then wake no read.
struct State {
    std::mutex handlersLock;
    std::vector<HandlerRoutine> handlers;  // in order of addition
    std::atomic<SignalNotice> notice{nullptr};
    bool signalThreadStarted = false;

    int wakeRead = -1;
    int wakeWrite = -1;

    std::mutex readLock;
    std::string pending;  // read from standard input, not yet handed out
    std::atomic<bool> ended{false};  // standard input gives nothing more
};

// Never destroyed: the signal thread may still use it while the process exits.
State& TheState()
{
    static State* state = [] {
        auto* created = new State;
        int fds[2];
        // Non-blocking, so that a full pipe cannot stall the signal thread and DrainWake stops
        // when the pipe is empty.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            created->wakeRead = fds[0];
            created->wakeWrite = fds[1];
        }
        return created;
    }();
    return *state;
}

// Serves both as the blocked mask and as the set for sigwait. The two must agree: a signal that is
// not blocked can take its default action before sigwait gets it.
sigset_t ControlSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGHUP);
    // Taken here so that neither ends the process unheard. The Java machine
    // suspends its threads with SIGUSR2 sent to each: it unblocks the signal
    // in its own threads, which this mask does not touch.
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

thread_local int tCurrentSignal = 0;

void Wake(State& state)
{
    if (state.wakeWrite < 0)
        return;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(state.wakeWrite, &byte, 1);
}

void DrainWake(State& state)
{
    // Takes all waiting bytes at once, so several events before a read wake it only once.
    char bytes[64];
    while (::read(state.wakeRead, bytes, sizeof bytes) > 0) {
    }
}

// What the system would have done without the stand-in.
[[noreturn]] void DefaultAction(int signo)
{
    // The signal is blocked on this thread, and raise alone would leave it pending. With the
    // default action restored and the signal unblocked, the process dies by the signal itself,
    // which its parent can see.
    std::signal(signo, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signo);
    // Reached only if raise comes back; SIGTERM, 15, would then give status 143.
    std::_Exit(128 + signo);
}

void Dispatch(State& state, int signo)
{
    if (signo == SIGUSR1 || signo == SIGUSR2) {
        if (const SignalNotice notice = state.notice.load())
            notice(signo);
        return;
    }
    const DWORD event = signo == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    std::vector<HandlerRoutine> handlers;
    {
        std::lock_guard guard(state.handlersLock);
        // The handlers run from a copy, without the lock, so one of them may call SetCtrlHandler.
        // A handler removed meanwhile can still be called this once.
        handlers = state.handlers;
    }
    tCurrentSignal = signo;
    // Stops at the first handler that accepts. An empty list counts as not handled, so the default
    // action follows.
    const bool handled = std::any_of(handlers.rbegin(), handlers.rend(),
                                     [event](HandlerRoutine handler) { return handler(event) != 0; });
    tCurrentSignal = 0;
    if (!handled)
        DefaultAction(signo);
    Wake(state);
}

void* SignalThread(void* argument)
{
    State& state = *static_cast<State*>(argument);
    const sigset_t set = ControlSignals();
    for (;;) {
        int signo = 0;
        if (::sigwait(&set, &signo) == 0)
            Dispatch(state, signo);
    }
    return nullptr;
}

// Called with handlersLock held.
bool StartSignalThread(State& state)
{
    // Blocked before the thread is created, because the new thread inherits this mask and sigwait
    // needs it.
    const sigset_t set = ControlSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, &SignalThread, &state) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// Takes the next piece for a buffer of `limit` characters, if one is ready.
bool TakePiece(std::string& pending, size_t limit, bool endOfInput, char* buffer)
{
    // With limit 3, "ab\n" goes out whole, its line end being at 2, while "abcdefg\n" gives "abc"
    // and keeps the rest. Limit 0 always gives an empty string and takes nothing. The buffer needs
    // room for limit + 1 characters.
    size_t length = pending.find('\n');
    if (length != std::string::npos && length < limit)
        ++length;
    else if (pending.size() >= limit)
        length = limit;
    else if (endOfInput && !pending.empty())
        length = pending.size();
    else
        return false;
    std::memcpy(buffer, pending.data(), length);
    buffer[length] = '\0';
    pending.erase(0, length);
    return true;
}

}  // namespace

bool SetCtrlHandler(HandlerRoutine handler, bool add)
{
    if (handler == nullptr)
        return false;
    State& state = TheState();
    std::lock_guard guard(state.handlersLock);
    if (!add) {
        const auto found = std::find(state.handlers.rbegin(), state.handlers.rend(), handler);
        if (found == state.handlers.rend())
            return false;
        // The base of a reverse iterator lies one past its element, so it is the base of the next
        // one that points at the registration found.
        state.handlers.erase(std::next(found).base());
        return true;
    }
    // The thread outlives the handlers: once the last is removed, a control signal still arrives
    // here and takes its default action.
    if (!state.signalThreadStarted) {
        if (!StartSignalThread(state))
            return false;
        state.signalThreadStarted = true;
    }
    state.handlers.push_back(handler);
    return true;
}

void SetSignalNotice(SignalNotice notice)
{
    TheState().notice.store(notice);
}

int CurrentSignal()
{
    return tCurrentSignal;
}

std::string SignalName(int signo)
{
    const char* name = ::sigabbrev_np(signo);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signo);
}

char* ReadLine(char* buffer, int size)
{
    if (buffer == nullptr || size < 1) {
        errno = EINVAL;
        return nullptr;
    }
    State& state = TheState();
    const size_t limit = static_cast<size_t>(size) - 1;
    // Held during the whole wait, so a second reader waits until the first has returned.
    std::lock_guard guard(state.readLock);
    for (;;) {
        // Text already read goes out before the wake pipe is looked at, so a control event shows
        // only when no complete piece is left.
        if (TakePiece(state.pending, limit, false, buffer))
            return buffer;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {state.wakeRead, POLLIN, 0}};
        if (::poll(fds, state.wakeRead >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        // Looked at before standard input: when both are ready the read is given up, and the input
        // stays for the next call.
        if (fds[1].revents != 0) {
            DrainWake(state);
            return nullptr;
        }
        if (fds[0].revents == 0)
            continue;
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count > 0) {
            state.pending.append(chunk, static_cast<size_t>(count));
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            // A last line without a line end is still handed out; only a later call that finds
            // nothing left sets ended.
            if (TakePiece(state.pending, limit, true, buffer))
                return buffer;
            state.ended.store(true);
            return nullptr;
        }
    }
}

bool InputEnded()
{
    return TheState().ended.load();
}

}  // namespace compat::console
