// What a running process does while a benchmark loads it, counted by the
// kernel on each of its threads (threads they start later are counted with
// them): its system calls by kind, CPU time, context switches, and the
// instructions and cycles it runs where the machine lets them be counted (a
// virtual machine often gives no hardware counters; those figures are then
// absent, not zero). Counts of instructions and system calls hardly depend on
// what else the machine runs, so figures of a busy machine still compare.
// Opening the counters needs the right to trace the process (root, or
// kernel.perf_event_paranoid low enough); without it every figure is absent.
// Each thread takes a file descriptor per figure while counting.
#pragma once

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class TProcessCounts {
public:
    // What is counted, in this order; a system call kind sums its calls.
    enum EFigure { Instructions, Cycles, CpuNs, ContextSwitches, Receives, Sends, EpollCtl, EpollWait, Futex,
                   SystemCalls, FigureCount };

    // Starts counting the threads that `pid` has now.
    explicit TProcessCounts(int pid)
    {
        std::vector<int> threads;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
            threads.push_back(std::atoi(task.path().filename().c_str()));
        for (const TEvent& event : Events())
            for (int thread : threads) {
                perf_event_attr attr{};
                attr.size = sizeof attr;
                attr.type = event.Type;
                attr.config = event.Config;
                attr.inherit = 1;
                const int fd =
                    static_cast<int>(::syscall(SYS_perf_event_open, &attr, thread, -1, -1, PERF_FLAG_FD_CLOEXEC));
                if (fd >= 0)
                    FCounters.push_back({event.Figure, fd});
                else
                    FMissing[event.Figure] = true;
            }
    }
    ~TProcessCounts()
    {
        for (const TCounter& counter : FCounters)
            ::close(counter.Fd);
    }
    TProcessCounts(const TProcessCounts&) = delete;
    TProcessCounts& operator=(const TProcessCounts&) = delete;

    // The counts so far; -1 for a figure that could not be counted on
    // every thread (a part would pass for the whole).
    std::vector<double> Read() const
    {
        std::vector<double> counts(FigureCount, -1);
        bool missing[FigureCount];
        std::copy(std::begin(FMissing), std::end(FMissing), missing);
        for (const TCounter& counter : FCounters) {
            uint64_t value = 0;
            if (::read(counter.Fd, &value, sizeof value) != sizeof value) {
                missing[counter.Figure] = true;
                continue;
            }
            double& count = counts[counter.Figure];
            count = (count < 0 ? 0 : count) + static_cast<double>(value);
        }
        for (int figure = 0; figure < FigureCount; ++figure)
            if (missing[figure])
                counts[figure] = -1;
        return counts;
    }

    // The counts so far divided by `actions`, as one line of figures.
    std::string PerAction(double actions) const
    {
        static const char* const names[FigureCount] = {"instructions", "cycles", "CPU us", "context switches",
                                                       "receives", "sends", "epoll_ctl", "epoll_wait", "futex",
                                                       "all system calls"};
        const std::vector<double> counts = Read();
        std::string line;
        for (int figure = 0; figure < FigureCount; ++figure) {
            char text[64];
            const double count = figure == CpuNs && counts[figure] >= 0 ? counts[figure] / 1000 : counts[figure];
            if (count < 0 || actions <= 0)
                std::snprintf(text, sizeof text, "%s n/a", names[figure]);
            else
                std::snprintf(text, sizeof text, count / actions >= 100 ? "%s %.0f" : "%s %.2f", names[figure],
                              count / actions);
            line += (line.empty() ? "" : ", ") + std::string(text);
        }
        return line;
    }

private:
    struct TEvent {
        EFigure Figure;
        uint32_t Type;
        uint64_t Config;
    };
    struct TCounter {
        EFigure Figure;
        int Fd;
    };

    // A system call's trace point, by its number in the kernel's trace file
    // system; absent where the kernel has no such call.
    static void AddSystemCall(std::vector<TEvent>& events, EFigure figure, const std::string& path)
    {
        for (const char* root : {"/sys/kernel/tracing/events/", "/sys/kernel/debug/tracing/events/"}) {
            std::ifstream id(root + path + "/id");
            uint64_t config = 0;
            if (id >> config) {
                events.push_back({figure, PERF_TYPE_TRACEPOINT, config});
                return;
            }
        }
    }

    static std::vector<TEvent> Events()
    {
        std::vector<TEvent> events = {{Instructions, PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS},
                                      {Cycles, PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES},
                                      {CpuNs, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK},
                                      {ContextSwitches, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES}};
        const std::pair<EFigure, const char*> calls[] = {
            {Receives, "read"},        {Receives, "readv"},        {Receives, "recvfrom"},   {Receives, "recvmsg"},
            {Receives, "recvmmsg"},    {Sends, "write"},           {Sends, "writev"},        {Sends, "sendto"},
            {Sends, "sendmsg"},        {Sends, "sendmmsg"},        {EpollCtl, "epoll_ctl"},  {EpollWait, "epoll_wait"},
            {EpollWait, "epoll_pwait"}, {EpollWait, "epoll_pwait2"}, {Futex, "futex"}};
        for (const auto& [figure, name] : calls)
            AddSystemCall(events, figure, std::string("syscalls/sys_enter_") + name);
        AddSystemCall(events, SystemCalls, "raw_syscalls/sys_enter");
        return events;
    }

    std::vector<TCounter> FCounters;
    bool FMissing[FigureCount] = {};
};

}  // namespace bench
