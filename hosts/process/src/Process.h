// Application processes and their connections back to the host: the host's
// listening socket (loopback only), the handshake that matches a connection to
// its waiting process by the identifier of its "ZELID:" line, and TZtProcess,
// which starts a program, waits for it to connect and then carries lines.
#pragma once

#include "om/NetworkConnection.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Receives the lines of a process (with their line feed; the protocol's own
// tokens without). The process holds a reference for each call.
class IZtLineTarget {
public:
    virtual void AddLineRef() = 0;
    virtual void ReleaseLineRef() = 0;
    virtual void OnProcessLine(const char* text) = 0;
    // The child has ended and its connection has closed, so every line it
    // sent has been handed on; also after an orderly exit.
    virtual void OnProcessDeath() = 0;

protected:
    ~IZtLineTarget() = default;
};

class TZtProcess;

// One connection from an application process: the only listener of its lines
// for its whole life, first for the handshake, then for the attached process.
class TZtLink : public std::enable_shared_from_this<TZtLink> {
public:
    using TClock = std::chrono::steady_clock;

    explicit TZtLink(TOmNetworkConnection* connection);
    ~TZtLink();
    TZtLink(const TZtLink&) = delete;
    TZtLink& operator=(const TZtLink&) = delete;

    void Start();
    // Lines go to the process from now on.
    void Attach(const std::shared_ptr<TZtProcess>& process);
    // No line is handed on once this returns; the connection is let go.
    void Close();
    // False when the connection is closed or cannot take the text.
    bool Send(const std::string& text);
    bool IsOverdue(TClock::time_point now) const { return now - FAccepted > HandshakeLimit; }

    // An unidentified connection is closed after this long.
    static constexpr std::chrono::seconds HandshakeLimit{10};

private:
    void OnLine(const char* line);

    std::mutex FLock;
    TOmNetworkConnection* FConnection;
    std::weak_ptr<TZtProcess> FProcess;
    bool FAttached = false;
    const TClock::time_point FAccepted = TClock::now();
};

class TZtProcess : public std::enable_shared_from_this<TZtProcess> {
public:
    // How long a start waits for the process to connect and identify itself.
    static constexpr std::chrono::seconds StartLimit{10};

    // Starts the program and returns once it has connected back, its lines
    // going to the target from the handshake on, or once it has ended before
    // that (the target is then told of its end as soon as the end is
    // watched). Throws EExException "Process did not start: " + program path
    // when it cannot start or has neither connected nor ended in time.
    static std::shared_ptr<TZtProcess> Start(const std::string& programPath, const std::string& secondArgument,
                                             const std::string& applicationName, const std::string& argumentText,
                                             IZtLineTarget* target);
    ~TZtProcess();

    // Writes the text and a line feed; throws EExException "Lost connection to
    // application" once the connection has closed.
    void Send(const std::string& text);
    // Null: no line is handed on once this returns.
    void SetLineListener(IZtLineTarget* target);
    // Lets the connection go and ends the child if it still runs.
    void Close();
    // Tells the target of the process's end from now on: once the child has
    // ended and its connection has closed (at once, when both have).
    void WatchEnd();
    // A send has failed: the end is told once the connection has closed,
    // whether the child has ended or not, after every line it sent before
    // (a "ZEL:EXIT" among them).
    void OnSendFailed();
    // The system log's line of the child's death, once it has ended.
    void LogEnd();
    // The last line of the child's output that tells of an error ("": none).
    std::string ErrorLine() const;
    // Whether the child has ended by a SIGTERM (the stop's, a service
    // manager's): no failure of the application.
    bool Terminated() const;
    pid_t GetPid() const { return FPid.load(); }
    // The child's entry in the host's children table.
    uint64_t GetChild() const { return FChild.load(); }
    const std::string& GetArgumentText() const { return FArgumentText; }

    // The handshake's part: true when the process was still waiting.
    bool Attach(const std::shared_ptr<TZtLink>& link);
    // A line of the connection (null: it has closed).
    void OnLine(const char* line);

    TZtProcess(std::string secondArgument, std::string applicationName, std::string argumentText,
               IZtLineTarget* target);

private:
    void Deliver(const char* text);
    // The child has been reaped.
    void OnEnded();
    // Tells the target of the end when the child and its connection have
    // ended and the end is watched; releases the lock.
    void TellEnd(std::unique_lock<std::mutex>& lock);

    const std::string FSecondArgument;
    const std::string FApplicationName;
    const std::string FArgumentText;
    std::atomic<pid_t> FPid{-1};
    std::atomic<uint64_t> FChild{0};
    std::mutex FLock;
    std::condition_variable FAttached;
    std::shared_ptr<TZtLink> FLink;
    IZtLineTarget* FTarget;
    std::atomic<bool> FClosed{false};
    // Under FLock: how far the end has come.
    bool FEnded = false;
    bool FHungUp = false;
    bool FWatched = false;
    bool FEndTold = false;
    bool FSendFailed = false;
    // The program of a child that ended before it connected back.
    std::string FUnconnected;
};

// The argument list of an application process: the program (or "/bin/sh" and
// the script), the second argument, the name, the port text and the identifier.
std::vector<std::string> OmZtCommandLine(const std::string& programPath, const std::string& secondArgument,
                                         const std::string& applicationName, const std::string& portText,
                                         uint32_t identifier);

// Prints "TZtProcess::Throw: <message>" and throws EExException with it.
[[noreturn]] void OmZtThrow(const std::string& message);

// The listening socket of the host, and its end. A port that cannot be opened
// throws "Network error initializing sockets." with the port, its setting, the
// system's reason and the applications of the host's list, which are then not
// served: the list is loaded first.
void OmStartProcessHostServer();
void OmStopProcessHostServer();
// Closes the connections that have not identified themselves in time.
void OmZtSweepHandshakes();
// Closes every connection that has not identified itself.
void OmZtDropHandshakes();
// Closes the connection of every process and ends the children still running.
void OmZtCloseProcesses();
