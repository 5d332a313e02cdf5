// The control socket on its own: one command a connection, answered "OK" or
// "ERROR"; garbage, a flood and a held connection refused, counted and
// logged through the limit; another user refused by the socket's rights.
#include "om/ControlSocket.h"
#include "om/Exceptions.h"
#include "om/Figures.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

int Connect(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Sends the bytes, then reads to the end (or for at most 10 s).
std::string Exchange(int fd, const std::string& bytes)
{
    if (!bytes.empty())
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    pollfd polled{fd, POLLIN, 0};
    while (::poll(&polled, 1, 10000) > 0) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

class ControlSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ombrel-control.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
        FPath = FDir + "/control.sock";
    }
    void TearDown() override
    {
        FSocket.Close();
        std::filesystem::remove_all(FDir);
    }
    std::string FDir;
    std::string FPath;
    TOmControlSocket FSocket;
};

TEST_F(ControlSocket, AnswersOneCommandAConnectionAndRefusesGarbage)
{
    FSocket.Open(FPath, "", {64, 300ms, 2});
    FSocket.Start();
    const uint64_t refused = OmFigure(TOmFigure::ControlRefused).Value();

    const std::string help = Exchange(Connect(FPath), "help\n");
    EXPECT_EQ(help.rfind("OK\n", 0), 0u) << help;
    EXPECT_NE(help.find("Sessions: "), std::string::npos) << help;
    EXPECT_EQ(Exchange(Connect(FPath), "Frobnicate now\r\n"), "ERROR\nUnknown command: Frobnicate now\n");

    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Why;
    };
    for (const Case& c : {Case{"two lines", "Help\nHelp\n", "it sent more than one line"},
                          Case{"too long", std::string(100, 'x'), "its line is longer than 64 bytes"},
                          Case{"control characters", std::string("Help\x1b[2J\n"), "its line holds control characters"},
                          Case{"held open", "Hel", "it sent no whole line within 0 s"}}) {
        EXPECT_EQ(Exchange(Connect(FPath), c.Bytes), std::string("ERROR\n") + c.Why + "\n") << c.Name;
    }
    // A flood: two wait, the third is refused at once, and the others are
    // still answered.
    const int first = Connect(FPath);
    const int second = Connect(FPath);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Exchange(Connect(FPath), ""), "ERROR\n2 others wait already\n");
    EXPECT_EQ(Exchange(first, "help\n").rfind("OK\n", 0), 0u);
    EXPECT_EQ(Exchange(second, "help\n").rfind("OK\n", 0), 0u);
    EXPECT_EQ(OmFigure(TOmFigure::ControlRefused).Value() - refused, 5u);
}

TEST_F(ControlSocket, ReplacesASocketLeftBehindAndRefusesOneThatAnswers)
{
    {
        TOmControlSocket left;
        left.Open(FPath, "");
        // A server gone without its stop: the file stays, nothing answers.
        std::filesystem::path copy = FDir + "/kept";
        std::filesystem::create_hard_link(FPath, copy);
        left.Close();
        std::filesystem::rename(copy, FPath);
    }
    FSocket.Open(FPath, "");
    FSocket.Start();
    EXPECT_EQ(Exchange(Connect(FPath), "help\n").rfind("OK\n", 0), 0u);
    TOmControlSocket second;
    EXPECT_THROW(second.Open(FPath, ""), EExException);
    EXPECT_THROW(second.Open(FDir + "/other.sock", "no-such-group-here"), EExException);
}

// Run as root, a child that has become another user: the socket refuses it,
// unless it is in the group named; the server's own user is let in.
TEST_F(ControlSocket, AnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(nogroup, nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nogroup->gr_gid;
    // The folder is the server's: others may pass through it.
    ::chmod(FDir.c_str(), 0755);
    FSocket.Open(FPath, "nogroup");
    FSocket.Start();
    struct stat info {};
    ASSERT_EQ(::stat(FPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_gid, gid);

    // The child's exit status: 0 answered, 1 refused at the connect (EACCES), 2 other.
    const auto as = [&](gid_t group) {
        const pid_t child = ::fork();
        if (child == 0) {
            const gid_t groups[] = {group};
            if (::setgroups(1, groups) != 0 || ::setgid(group) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
            const int fd = Connect(FPath);
            if (fd < 0)
                ::_exit(errno == EACCES ? 1 : 2);
            ::_exit(Exchange(fd, "help\n").rfind("OK\n", 0) == 0 ? 0 : 2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(as(nobody->pw_gid == gid ? 65533 : nobody->pw_gid), 1);
    EXPECT_EQ(as(gid), 0);
    EXPECT_EQ(Exchange(Connect(FPath), "help\n").rfind("OK\n", 0), 0u);
}

}  // namespace
