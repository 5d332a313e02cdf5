// A TCP proxy on 127.0.0.1 in front of the test cluster's socket, for a
// database that answers slowly or not at all: open, it passes everything;
// trickling, it passes the server's bytes back one every 100 ms; cut off, it
// passes nothing either way and accepts connections that never answer. Ending
// at the password, it closes a logon's connection when the client answers the
// server's request for a password, as a server that stops (or restarts) while
// it authenticates does: without a word, or terminating, after the server's
// error 57P01.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StallingProxy {
public:
    enum class Mode { Open, Trickle, CutOff, EndsAtPassword, TerminatesAtPassword };

    // Listens on a free port; throws std::runtime_error.
    explicit StallingProxy(std::string socketPath);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    uint16_t Port() const { return FPort; }
    void SetMode(Mode mode) { FMode.store(mode); }
    // Adds a section for the proxy to libpq's service file, which is as it
    // was again once the proxy has gone: a test repeated in one process
    // (--gtest_repeat) would otherwise reach the first proxy's closed port.
    void AddService(const std::string& serviceFile, const std::string& name, const std::string& database);

private:
    void Accept();
    void Relay(int client);

    const std::string FSocketPath;
    int FListener = -1;
    uint16_t FPort = 0;
    std::atomic<Mode> FMode{Mode::Open};
    std::atomic<bool> FStopping{false};
    std::mutex FLock;
    std::vector<std::thread> FThreads;
    std::thread FAcceptor;
    std::string FServiceFile;
    std::string FServiceFileBefore;
};
