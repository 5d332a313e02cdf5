#include "test_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace om_test {

namespace {

// Below this lie the well-known services a developer's machine may run.
constexpr int LowestPort = 20000;
// One byte of it per port: a record lock on the byte reserves the port. Locks
// of a process go when it ends, however it ends; they are the process's, so a
// child that forks chooses apart from its parent. The browser tests' Python
// locks the same bytes. OMBREL_TEST_PORT_LOCK names another file (the rule's
// own test).
const char* LockFile()
{
    const char* path = std::getenv("OMBREL_TEST_PORT_LOCK");
    return path != nullptr ? path : "/tmp/ombrel-test-ports.lock";
}

// The ports outside the ephemeral range, from the system's own setting.
std::vector<int> Candidates()
{
    int first = 32768, last = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last;
    std::vector<int> ports;
    for (int port = LowestPort; port < first; ++port)
        ports.push_back(port);
    for (int port = std::max(last + 1, LowestPort); port <= 65535; ++port)
        ports.push_back(port);
    return ports;
}

bool Binds(int port, int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

bool Reserve(int lockFile, int port)
{
    if (lockFile < 0)
        return true;
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = port;
    byte.l_len = 1;
    return ::fcntl(lockFile, F_SETLK, &byte) == 0;
}

// Opened as the program loads, so that a test that counts its descriptors
// before and after its first server sees the same number, and never closed:
// closing any descriptor of the file would let go of every lock the process
// holds on it. Without the file (a read-only /tmp) the ports are still
// outside the range, only not reserved.
const int GLockFile = [] {
    const int fd = ::open(LockFile(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::fchmod(fd, 0666);
    return fd;
}();

}  // namespace

uint16_t TestPort()
{
    static std::mutex lock;
    static std::set<int> handed;
    static const std::vector<int> candidates = Candidates();
    const int lockFile = GLockFile;
    std::lock_guard guard(lock);
    if (candidates.empty())
        throw std::runtime_error("no test port: the ephemeral range (/proc/sys/net/ipv4/ip_local_port_range) "
                                 "leaves no port from 20000 on");
    // Processes that start at once begin their search apart.
    std::minstd_rand random(static_cast<unsigned>(::getpid()) ^
                            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const size_t start = random() % candidates.size();
    for (size_t i = 0; i < candidates.size(); ++i) {
        const int port = candidates[(start + i) % candidates.size()];
        if (handed.count(port) == 0 && Reserve(lockFile, port) && Binds(port, SOCK_STREAM) && Binds(port, SOCK_DGRAM)) {
            handed.insert(port);
            return static_cast<uint16_t>(port);
        }
    }
    throw std::runtime_error("no test port: every port outside the ephemeral range is taken");
}

}  // namespace om_test
