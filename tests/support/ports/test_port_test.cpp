// The test port rule: outside the ephemeral range, never a port that some
// program holds, never one that another test process has reserved.
#include "test_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(TestPort, LiesOutsideTheEphemeralRangeAndIsNeverHandedTwice)
{
    int first = 0, last = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last;
    ASSERT_GT(first, 0);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int port = om_test::TestPort();
        EXPECT_GE(port, 20000);
        EXPECT_TRUE(port < first || port > last) << port << " in " << first << "-" << last;
        EXPECT_TRUE(seen.insert(port).second) << port << " handed twice";
    }
}

int Bound(int port, int type)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 1) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Another process (the picker) sees this one's reservations in a lock file of
// the test's own: of three ports left unreserved, one is listened on and one
// bound for UDP by "other programs", so the third is the only one it may
// choose, and it says so when asked for more.
TEST(TestPort, ChoosesNoPortReservedByAnotherProcessOrHeldByAProgram)
{
    std::array<int, 3> open{om_test::TestPort(), om_test::TestPort(), om_test::TestPort()};
    std::sort(open.begin(), open.end());
    char path[] = "/tmp/ombrel-test-port.XXXXXX";
    const int lockFile = ::mkstemp(path);
    ASSERT_GE(lockFile, 0);
    int from = 0;
    for (const int to : {open[0], open[1], open[2], 65536}) {
        struct flock bytes{};
        bytes.l_type = F_WRLCK;
        bytes.l_whence = SEEK_SET;
        bytes.l_start = from;
        bytes.l_len = to - from;
        ASSERT_EQ(::fcntl(lockFile, F_SETLK, &bytes), 0);
        from = to + 1;
    }
    const int listener = Bound(open[0], SOCK_STREAM);
    const int datagrams = Bound(open[1], SOCK_DGRAM);
    ASSERT_GE(listener, 0);
    ASSERT_GE(datagrams, 0);

    std::string output;
    FILE* picker = ::popen(("OMBREL_TEST_PORT_LOCK=" + std::string(path) + " " TEST_PORT_PICK " 2 </dev/null").c_str(), "r");
    ASSERT_NE(picker, nullptr);
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), buffer.size(), picker) != nullptr)
        output += buffer.data();
    EXPECT_EQ(WEXITSTATUS(::pclose(picker)), 1);
    EXPECT_EQ(output, std::to_string(open[2]) + "\nno test port: every port outside the ephemeral range is taken\n");

    ::close(listener);
    ::close(datagrams);
    ::close(lockFile);
    ::unlink(path);
}

}  // namespace
