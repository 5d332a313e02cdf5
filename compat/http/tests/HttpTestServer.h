// Runs tests/http_server.py on a free loopback port in a private folder and
// reads back the requests it recorded.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so the server inherits this process's environment, by then without the
// proxy variables the constructor removes.
extern char** environ;

// Owns the server process and its folder for as long as the object lives. The constructor returns
// only after the child has printed its port, and Requests reads the log file whose path was given
// to the child. Copying is deleted because two owners would stop the same process and remove the
// same folder.
class THttpTestServer {
public:
    struct TRequest {
        std::string RequestLine;
        std::map<std::string, std::string> Headers;
        std::map<std::string, std::string> Query;  // parse_qs, decoded
    };

    explicit THttpTestServer(const std::string& script)
    {
        // Loopback requests never go through a proxy of the environment.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/http-test.XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (!dir)
            throw std::runtime_error("mkdtemp failed");
        FDir = dir;
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, through which it reports
        // its port; it has no use for the read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string log = LogFile();
        // Debian's interpreter, whatever shims the PATH holds.
        char* const argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                              const_cast<char*>(log.c_str()), nullptr};
        const int spawned = posix_spawn(&FPid, "/usr/bin/python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Reads byte by byte up to the newline, which blocks until the server has reported its
        // port. The parent has closed its own write end by now; otherwise a child that exits early
        // would leave this read waiting forever instead of at end of file.
        std::string line;
        char c;
        while (spawned == 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        // atoi gives 0 for an empty or non-numeric line, so the check below also catches a child
        // that printed no port.
        FPort = std::atoi(line.c_str());
        if (spawned != 0 || FPort <= 0)
            throw std::runtime_error("the test HTTP server did not start");
    }
    ~THttpTestServer()
    {
        // Waiting reaps the child and makes sure it has ended before its folder is removed.
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
        // The error_code overload reports a failed removal without throwing, since an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    int Port() const { return FPort; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }

    // Every request recorded so far, in order.
    std::vector<TRequest> Requests() const
    {
        // The log holds tab-separated lines: "request" opens an entry, and "header" and "query"
        // lines add to the latest one. A query line with the fields 6964 and 3432 becomes
        // Query["id"] = "42". A repeated name keeps its last value, and a known line with too few
        // fields throws through at().
        std::vector<TRequest> requests;
        std::ifstream in(LogFile(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            size_t from = 0;
            for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
                fields.push_back(line.substr(from, tab - from));
            fields.push_back(line.substr(from));
            if (fields[0] == "request")
                requests.push_back({fields.at(1), {}, {}});
            else if (fields[0] == "header" && !requests.empty())
                requests.back().Headers[fields.at(1)] = fields.at(2);
            else if (fields[0] == "query" && !requests.empty())
                requests.back().Query[FromHex(fields.at(1))] = FromHex(fields.at(2));
        }
        return requests;
    }

private:
    std::string LogFile() const { return FDir + "/requests.log"; }
    static std::string FromHex(const std::string& hex)
    {
        std::string text;
        // Takes two digits at a time, so "616c" gives "al"; a single digit left at the end is
        // ignored.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return text;
    }

    std::string FDir;
    pid_t FPid = -1;
    int FPort = 0;
};

#ifdef HTTP_TEST_SERVER
// A test suite whose cases share one server.
class THttpServerTest : public testing::Test {
protected:
    // Runs once per suite, so the log keeps growing from case to case. Tests should look at the
    // last request or at a difference in counts, not at absolute numbers.
    static void SetUpTestSuite() { Server = std::make_unique<THttpTestServer>(HTTP_TEST_SERVER); }
    static void TearDownTestSuite() { Server.reset(); }

    // One variable for all derived suites; each suite starts its own server here and releases it
    // before the next suite begins.
    static inline std::unique_ptr<THttpTestServer> Server;
};
#endif

// A loopback port that refuses connections: bound, never listening, held
// until the object goes.
class TRefusingPort {
public:
    TRefusingPort()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind lets the system pick a free one, and getsockname then reads
        // back which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no refusing port");
        FPort = ntohs(address.sin_port);
    }
    // Closing the socket gives the port back, so the object must outlive every connection attempt
    // that relies on the refusal.
    ~TRefusingPort() { ::close(FSocket); }
    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};
