#include "om/FatalSignal.h"

#include "om/CallScope.h"
#include "om/SystemLog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The handler's own stack: its line and what it calls need a few kB.
constexpr size_t SignalStackSize = 64 * 1024;
// How often the local time's offset is looked at again (a change to summer time).
constexpr std::chrono::minutes ClockRefresh{5};

struct sigaction GFollowing[NSIG];  // what was installed before, set once at start
char GLogName[64];
std::atomic<bool> GNamed{false};  // one line, however many threads fall
// The thread whose signal ends the process: the others that fall meanwhile
// wait for that end, so that neither their line nor their signal comes first.
std::atomic<pid_t> GEnding{0};
std::atomic<long> GUtcOffset{0};  // seconds east of UTC
std::atomic<std::chrono::steady_clock::rep> GNextClockLook{0};

const char* SignalText(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "a fatal signal";
    }
}

// Async-signal-safe text in a fixed buffer, cut at its end.
struct TLine {
    char Text[2048];
    size_t Length = 0;
    void Add(const char* text, size_t length)
    {
        for (size_t i = 0; i < length && Length < sizeof Text; ++i)
            Text[Length++] = text[i];
    }
    void Add(const char* text) { Add(text, __builtin_strlen(text)); }
    void Two(long value)
    {
        const char digits[2] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
        Add(digits, 2);
    }
    // As the system log escapes its fields: each entry stays one line.
    void Escaped(const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i) {
            switch (text[i]) {
            case '\t': Add("\\t"); break;
            case '\n': Add("\\n"); break;
            case '\f': Add("\\f"); break;
            case '\r': Add("\\r"); break;
            default: Add(&text[i], 1);
            }
        }
    }
};

// The system log's time stamp ("%d%b%Y %H:%M:%S", local time) from the
// clock and the offset kept beforehand: localtime_r may lock.
void AddTimeStamp(TLine& line)
{
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long local = now.tv_sec + GUtcOffset.load(std::memory_order_relaxed);
    long days = local / 86400;
    long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    line.Two(day);
    line.Add(Months[month - 1]);
    line.Two(year / 100);
    line.Two(year);
    line.Add(" ");
    line.Two(seconds / 3600);
    line.Add(":");
    line.Two(seconds / 60 % 60);
    line.Add(":");
    line.Two(seconds % 60);
}

void WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// Standard error may be a terminal on hold or a pipe nobody reads: the copy
// there is given up rather than the process's end. The flag is put back at
// once, for the shell or service manager that shares the descriptor.
void WriteWithoutWaiting(int fd, const char* text, size_t length)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return;
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return;
    WriteAll(fd, text, length);
    if ((flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, flags);
}

// One entry in the system log, then one line on standard error: the log is
// what an operator reads later, and it never waits on a reader.
void NameTheEnd(const TLine& message)
{
    const int log = OmSystemLogDescriptor();
    if (log >= 0) {
        TLine entry;
        AddTimeStamp(entry);
        entry.Add("\t");
        entry.Escaped(GLogName, __builtin_strlen(GLogName));
        entry.Add("\t");
        entry.Add(OmFatalSignalCategory);
        entry.Add("\tERROR\t");
        entry.Escaped(message.Text, message.Length);
        // The line's end even when the text was cut.
        entry.Length = std::min(entry.Length, sizeof entry.Text - 1);
        entry.Add("\n");
        WriteAll(log, entry.Text, entry.Length);
    }
    TLine standardError;
    standardError.Add(message.Text, std::min(message.Length, sizeof standardError.Text - 1));
    standardError.Add("\n");
    WriteWithoutWaiting(STDERR_FILENO, standardError.Text, standardError.Length);
}

void NameTheCall(int signal, const char* call, size_t callLength)
{
    TLine message;
    message.Add("Signal ");
    message.Add(SignalText(signal));
    message.Add(" in an application's call: ");
    message.Add(call, callLength);
    message.Add(". The server ends.");
    NameTheEnd(message);
}

// True when this thread is to end the process; another thread that is ending
// it already makes this one wait for that end, blocked in its handler.
bool TakeTheEnd()
{
    const pid_t self = ::gettid();
    pid_t ending = 0;
    if (GEnding.compare_exchange_strong(ending, self) || ending == self)
        return true;
    sigset_t none;
    sigfillset(&none);
    for (;;)
        ::sigsuspend(&none);
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    // A fault of this thread's own, or a signal this process sent this
    // thread (abort, raise); not one sent from outside to whichever thread.
    const bool ownFault =
        info != nullptr && (info->si_code > 0 || ((info->si_code == SI_TKILL || info->si_code == SI_USER) &&
                                                  info->si_pid == ::getpid()));
    char call[1024];
    const size_t callLength = ownFault ? OmDescribeCallForSignal(call, sizeof call) : 0;

    // Unless a Java machine took the signal in front of this handler: its
    // own end (its report) follows then, for a signal outside an
    // application's call, as it would have.
    struct sigaction installed{};
    ::sigaction(signal, nullptr, &installed);
    const bool front = installed.sa_handler == SIG_DFL ||
                       ((installed.sa_flags & SA_SIGINFO) != 0 && installed.sa_sigaction == &OnFatalSignal);
    if (callLength == 0 && !front) {
        errno = savedErrno;
        return;
    }
    // No SA_RESETHAND: a second thread's signal would end the process while
    // the first one's line is being written.
    if (!TakeTheEnd())
        return;
    if (callLength > 0 && !GNamed.exchange(true))
        NameTheCall(signal, call, callLength);
    ::sigaction(signal, &GFollowing[signal], nullptr);
    // A fault comes again as the handler returns; a signal that was sent must
    // be sent again. It waits, blocked, until then.
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal);
    errno = savedErrno;
}

}  // namespace

void OmCatchFatalSignals(const char* logName)
{
    const size_t length = std::min(__builtin_strlen(logName), sizeof GLogName - 1);
    std::copy(logName, logName + length, GLogName);
    GLogName[length] = '\0';
    OmKeepSignalClock(true);
    // The main thread runs calls too (a session's end at the stop).
    (void)OmGiveSignalStack();
    for (const int signal : FatalSignals) {
        struct sigaction action{};
        action.sa_sigaction = &OnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(signal, &action, &GFollowing[signal]);
    }
}

void* OmGiveSignalStack() noexcept
{
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return nullptr;
    void* stack = ::mmap(nullptr, SignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return nullptr;
    stack_t given{};
    given.ss_sp = stack;
    given.ss_size = SignalStackSize;
    if (::sigaltstack(&given, nullptr) != 0) {
        ::munmap(stack, SignalStackSize);
        return nullptr;
    }
    return stack;
}

void OmReleaseSignalStack(void* stack) noexcept
{
    if (stack == nullptr)
        return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    ::sigaltstack(&none, nullptr);
    ::munmap(stack, SignalStackSize);
}

void OmKeepSignalClock(bool now) noexcept
{
    const auto steady = std::chrono::steady_clock::now().time_since_epoch();
    if (!now && steady.count() < GNextClockLook.load(std::memory_order_relaxed))
        return;
    GNextClockLook.store((steady + ClockRefresh).count(), std::memory_order_relaxed);
    const std::time_t wall = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&wall, &local) != nullptr)
        GUtcOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
}

void OmLetFatalHandlersUseSignalStack() noexcept
{
    for (const int signal : FatalSignals) {
        struct sigaction installed{};
        if (::sigaction(signal, nullptr, &installed) != 0 || (installed.sa_flags & SA_ONSTACK) != 0)
            continue;
        if ((installed.sa_flags & SA_SIGINFO) == 0 &&
            (installed.sa_handler == SIG_DFL || installed.sa_handler == SIG_IGN))
            continue;
        installed.sa_flags |= SA_ONSTACK;
        ::sigaction(signal, &installed, nullptr);
    }
}

void OmNameExitInCall(const char* function, int status) noexcept
{
    char call[1024];
    const size_t callLength = OmDescribeCallForSignal(call, sizeof call);
    if (callLength == 0 || GNamed.exchange(true))
        return;
    char digits[16];
    size_t count = 0;
    auto rest = static_cast<unsigned>(status < 0 ? -static_cast<long>(status) : status);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    TLine message;
    message.Add(function);
    message.Add("(");
    if (status < 0)
        message.Add("-");
    while (count > 0)
        message.Add(&digits[--count], 1);
    message.Add(") in an application's call: ");
    message.Add(call, callLength);
    message.Add(". The server ends.");
    NameTheEnd(message);
}
