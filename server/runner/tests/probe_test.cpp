// The runner as a real program: runner_probe started as a child process,
// stopped with real signals.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; TProbe copies it for the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Has to be an absolute path, because the child changes to the sandbox folder before the program
// is executed.
const std::string kProbe = RUNNER_PROBE_PATH;
// A safety net against a hanging child, not a timing check.
constexpr int kDeadlineMs = 20000;

// A private folder with a registry file that puts the system log in it.
class TSandbox {
public:
    TSandbox()
    {
        // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/runner-probe.XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        FDir = dir != nullptr ? dir : "/tmp";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a child can read it.
        std::ofstream(RegFile()) << "Windows Registry Editor Version 5.00\n\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n"
                                    "\"LogDir\"=\""
                                 << FDir << "/logs\"\n";
    }
    ~TSandbox()
    {
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
    }
    const std::string& Dir() const { return FDir; }
    std::string RegFile() const { return FDir + "/ombrel.reg"; }
    // The whole system log (one file a day; a run may cross midnight).
    std::string Log() const
    {
        std::string text;
        std::error_code error;
        // With the error code, a missing log folder gives an empty text instead of an exception.
        for (const auto& entry : fs::directory_iterator(FDir + "/logs/system", error)) {
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

private:
    std::string FDir;
};

// runner_probe with its standard input and output on pipes.
class TProbe {
public:
    TProbe(const std::vector<std::string>& arguments, const TSandbox& sandbox)
    {
        // O_CLOEXEC keeps the original descriptors out of the child. The copies made by dup2 lack
        // the flag, so the child is left with just its standard input and output on the pipes.
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Started from another folder than its own.
        posix_spawn_file_actions_addchdir_np(&actions, sandbox.Dir().c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Blocked and ignored signals are inherited through exec. A test run started in the
        // background may have SIGINT ignored, and the child would then never see it, so the mask
        // is emptied and these signals are set back to their defaults.
        sigset_t none;
        sigemptyset(&none);
        sigset_t controls;
        sigemptyset(&controls);
        for (int signo : {SIGINT, SIGTERM, SIGQUIT})
            sigaddset(&controls, signo);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &controls);
        // Without these flags posix_spawn ignores the mask and the default set given above.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> args{kProbe};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // Holds pointers into the strings of args, so args must not change from here until the
        // spawn. The same goes for env and envp below.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // An inherited OMBREL_REGISTRY is left out, so the child sees one value, that of its own
        // sandbox. rfind from position 0 tests for the prefix only.
        std::vector<std::string> env{"OMBREL_REGISTRY=" + sandbox.RegFile()};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("OMBREL_REGISTRY=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // posix_spawn answers the error number itself instead of setting errno, so 0 is the only
        // success.
        EXPECT_EQ(posix_spawn(&FPid, kProbe.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        FInput = in[1];
        FOutput = out[0];
        ::clock_gettime(CLOCK_MONOTONIC, &FStarted);
    }
    ~TProbe()
    {
        // Once the child has been reaped its process id may belong to another process, so the kill
        // is limited to a child that has not been waited for.
        if (FPid > 0 && !FReaped) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        ::close(FInput);
        ::close(FOutput);
    }

    // Also succeeds for a child that has ended but is not yet reaped, which lets a test send
    // signals without knowing whether the shutdown is over.
    void Signal(int signo) { EXPECT_EQ(::kill(FPid, signo), 0); }
    void Write(const std::string& text)
    {
        EXPECT_EQ(::write(FInput, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads until the output holds `text` (or ends); answers all read so far.
    const std::string& ReadUntil(const std::string& text)
    {
        // The search covers the text of earlier calls too, so output that was already read is
        // found without waiting. The result refers to FText and grows with later reads.
        while (FOutput >= 0 && FText.find(text) == std::string::npos && ReadSome()) {
        }
        return FText;
    }
    // Reads to the end of the output and reaps the child.
    const std::string& Finish()
    {
        // The constructor closed this process's copy of the pipe's write end, so the read reports
        // the end of output once the child is gone. Without that close it would wait until the
        // deadline.
        while (ReadSome()) {
        }
        int status = 0;
        if (::waitpid(FPid, &status, 0) == FPid) {
            FReaped = true;
            FStatus = status;
        }
        return FText;
    }
    bool ExitedWithZero() const { return ExitedWith(0); }
    // False for a child that was killed by a signal, even when status is 0, and for one that was
    // not reaped.
    bool ExitedWith(int status) const { return FReaped && WIFEXITED(FStatus) && WEXITSTATUS(FStatus) == status; }

private:
    bool ReadSome()
    {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still come out right: from 1.9 s to 3.1 s is 2 *
        // 1000 - 800 = 1200 ms.
        const long elapsed = (now.tv_sec - FStarted.tv_sec) * 1000 + (now.tv_nsec - FStarted.tv_nsec) / 1000000;
        pollfd fd{FOutput, POLLIN, 0};
        // The deadline runs from the start of the child, not from each read: after 1200 ms poll
        // may wait 18800 ms. Elapsed time is tested first because a negative timeout would make
        // poll wait forever.
        if (elapsed >= kDeadlineMs || ::poll(&fd, 1, static_cast<int>(kDeadlineMs - elapsed)) <= 0) {
            ADD_FAILURE() << "runner_probe did not finish; output so far:\n" << FText;
            return false;
        }
        char buffer[4096];
        const ssize_t count = ::read(FOutput, buffer, sizeof buffer);
        // When the child has closed its output, poll still reports the descriptor and read answers
        // 0, which ends the callers' loops without a test failure.
        if (count <= 0)
            return false;
        FText.append(buffer, static_cast<size_t>(count));
        return true;
    }

    pid_t FPid = -1;
    int FInput = -1;
    int FOutput = -1;
    timespec FStarted{};
    std::string FText;
    bool FReaped = false;
    int FStatus = 0;
};

// The text is spelled out again instead of being shared with the runner, so a change on either
// side fails the test. The lines begin with kProbe because TProbe passes it as argv[0].
std::string Usage()
{
    const char* const options[] = {
        "-console                  to run as a console app\n",
        "-install                  to install the service\n",
        "-uninstall                to remove the service\n",
        "-reinstall                to remove then install the service\n",
        "-start                    to start the service\n",
        "-state                    to get current state of the service\n",
        "-stop                     to stop the service\n",
        "-debug                    to run as a console app for debugging\n",
        "-startup auto|manual      to set the startup option\n",
    };
    std::string text = "Ombrels Server service controller\n";
    for (const char* option : options)
        text += kProbe + " " + option;
    return text;
}

std::string StartupLine()
{
    // The child is started in the sandbox, so this line also proves that the runner moved to the
    // program's folder. canonical resolves symbolic links in the expected path.
    return "probe startup cwd=" + fs::canonical(kProbe).parent_path().string() + "\n";
}

const std::string kServiceFallback =
    "Running Ombrels Server service...\n"
    "Could not connect to service control manager.\n"
    "Running interactively, as with -console parameter.\n";

// The order is part of the check: the handler writes its line before it passes the stop on, then
// the shutdown callback runs, and the run ends after it. The first line is the same for signals
// other than SIGINT.
const std::string kStopped = "Ctrl-C pressed\nprobe shutdown\nprobe run ended\n";

}  // namespace

// No service control manager here: every operation reports its failure and
// answers 1, as an option that is not one does after the usage text.
TEST(RunnerProbeTest, CommandLine)
{
    // Holds standard output only, since TProbe leaves standard error alone; the explanation of a
    // failed service operation is therefore absent. In the -reinstall case state 0 leads straight
    // to the install, with no stop or removal.
    const struct {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"-bogus"}, Usage()},
        {{"-Console"}, Usage()},
        {{"-startup"}, Usage()},
        {{"-startup", "Auto"}, Usage()},
        {{"-state"}, "Reported State <0>: UNKNOWN\n"},
        {{"-install"}, "Attempting install\nError installing"},
        {{"-uninstall"}, "Attempting uninstall\nError uninstalling\n"},
        {{"-start"}, "Attempting start\nStart unsuccessful\n"},
        {{"-stop"}, "Attempting stop\nStop unsuccessful\n"},
        {{"-startup", "auto"}, "Error changing startup to auto"},
        {{"-startup", "manual"}, "Error changing startup to manual"},
        {{"-reinstall"}, "Attempting reinstall\nInitially Reported State <0>: UNKNOWN\nAttempting install\nError installing"},
    };
    TSandbox sandbox;
    for (const auto& c : cases) {
        TProbe probe(c.arguments, sandbox);
        EXPECT_EQ(probe.Finish(), c.output) << c.arguments[0];
        EXPECT_TRUE(probe.ExitedWith(1)) << c.arguments[0];
    }
}

// Started without arguments, or with -console or -debug, from another folder:
// runs in the program's folder until a control signal stops it.
TEST(RunnerProbeTest, InteractiveRunEndsOnSignal)
{
    const struct {
        std::vector<std::string> arguments;
        int signo;
        std::string before;
    } cases[] = {
        {{"-console"}, SIGINT, ""},
        {{"-debug"}, SIGTERM, ""},
        {{}, SIGQUIT, kServiceFallback},
        {{}, SIGINT, kServiceFallback},
        {{"-console"}, SIGHUP, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signo));
        TSandbox sandbox;
        TProbe probe(c.arguments, sandbox);
        const std::string expectedStart = c.before + StartupLine();
        // Waiting for this line makes sure that start-up has been reached before the signal is
        // sent. Comparing the whole text also catches unexpected output ahead of it.
        EXPECT_EQ(probe.ReadUntil(StartupLine()), expectedStart);
        probe.Signal(c.signo);
        EXPECT_EQ(probe.Finish(), expectedStart + kStopped);
        EXPECT_TRUE(probe.ExitedWithZero());

        // Read after Finish, when the child has ended and writes no more to its log.
        const std::string log = sandbox.Log();
        // The pattern starts at a tab, so whatever stands before it on the line is not compared.
        const size_t received = log.find("\tOmbrelServer\t<none>\tINFO\tReceived SERVICE_CONTROL_STOP\n");
        const size_t exiting = log.find("\tOmbrelServer\t<none>\tINFO\tExiting Service\n");
        EXPECT_NE(received, std::string::npos) << log;
        EXPECT_NE(exiting, std::string::npos) << log;
        EXPECT_LT(received, exiting) << log;
    }
}

TEST(RunnerProbeTest, ConsoleReadsLinesFromStandardInput)
{
    TSandbox sandbox;
    TProbe probe({"-console"}, sandbox);
    // Sent without waiting for start-up: the pipe keeps the line until the child reads it.
    probe.Write("hello world\n");
    EXPECT_EQ(probe.ReadUntil("probe read: hello world\n"), StartupLine() + "probe read: hello world\n");
    // The carriage return must not show up in the echo: "second\r\n" is expected back as "probe
    // read: second\n".
    probe.Write("second\r\n");
    // Without this wait the signal could stop the child before it had read the second line.
    probe.ReadUntil("probe read: second\n");
    probe.Signal(SIGINT);
    EXPECT_EQ(probe.Finish(), StartupLine() + "probe read: hello world\nprobe read: second\n" + kStopped);
    EXPECT_TRUE(probe.ExitedWithZero());
}

// Signals that follow the first one, while or after its shutdown runs, change
// nothing: the shutdown runs once and the program still exits 0.
TEST(RunnerProbeTest, RepeatedSignalsRunTheShutdownOnce)
{
    TSandbox sandbox;
    TProbe probe({"-console"}, sandbox);
    probe.ReadUntil(StartupLine());
    // Sent back to back, so either may be taken first; the expected output names no signal and is
    // the same both ways.
    probe.Signal(SIGINT);
    probe.Signal(SIGTERM);
    probe.ReadUntil("probe shutdown\n");
    // By now the shutdown callback has printed its line, so these two meet a stop that was already
    // taken. A second shutdown would repeat lines of kStopped and fail the comparison below.
    probe.Signal(SIGQUIT);
    probe.Signal(SIGINT);
    EXPECT_EQ(probe.Finish(), StartupLine() + kStopped);
    EXPECT_TRUE(probe.ExitedWithZero());
}
