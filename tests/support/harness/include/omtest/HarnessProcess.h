// A session_harness child process in a private working directory: its own
// registry file, Apps folder, logs and host record, on free loopback ports.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace omtest {

struct THarnessOptions {
    // Plug-in files (of the end-to-end plug-in folder) copied into Apps/.
    std::vector<std::string> Hosts{"e2e_host.so"};
    // A user-manager plug-in file of that folder; empty for none.
    std::string UserManager;
    bool SecurePort = false;
    int ProcessingThreads = 4;
    // Further lines of the registry file (whole keys).
    std::string Registry;
};

class THarnessProcess {
public:
    // The program and the plug-in folder; tests pass their build's paths.
    THarnessProcess(std::string program, std::string pluginDir);
    ~THarnessProcess();
    THarnessProcess(const THarnessProcess&) = delete;
    THarnessProcess& operator=(const THarnessProcess&) = delete;

    // Starts the child on free ports and waits until it listens.
    bool Start(const THarnessOptions& options);
    // SIGTERM, then waits; the exit status (-1 when killed by a signal or
    // not ended within the time).
    int Stop(int timeoutMs = 60000);
    bool IsRunning() const noexcept { return FChild > 0; }
    pid_t Pid() const noexcept { return FChild; }

    uint16_t Port() const noexcept { return FPort; }
    uint16_t SecurePort() const noexcept { return FSecurePort; }
    const std::string& Dir() const noexcept { return FDir; }

    // The hosts' record, one call a line.
    std::vector<std::string> HostCalls() const;
    // The calls of the record that start with `prefix`.
    std::vector<std::string> HostCalls(const std::string& prefix) const;
    // System-log lines as "LEVEL|category|message".
    std::vector<std::string> LogLines() const;
    // The access log's entries (header lines left out).
    std::vector<std::string> AccessLines() const;
    // The child's standard error, where sanitizers report.
    std::string ErrorOutput() const;
    // Whether standard error holds a sanitizer's report.
    bool HasSanitizerReport() const;

private:
    std::string FProgram;
    std::string FPluginDir;
    std::string FDir;
    pid_t FChild = -1;
    uint16_t FPort = 0;
    uint16_t FSecurePort = 0;
};

// Waits until the condition holds (another process or thread makes it true);
// false after `timeoutMs`.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

}  // namespace omtest
