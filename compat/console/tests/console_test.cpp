/*
 * Runs ReadLine on a pipe put in place of descriptor 0 and sends real signals to the test process.
 * The handlers note their calls in a journal, which the test takes once a read has come back null,
 * since the wake-up is sent after the handlers have run. The reader's buffer and the handler list
 * belong to the whole process, so the tests that run in it read their input to the end and remove
 * their handlers.
 */
#include "compat/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace compat::console;

namespace {

// Standard input replaced by a pipe that the test writes.
class ConsoleReadTest : public testing::Test {
protected:
    void SetUp() override
    {
        FSavedStdin = ::dup(STDIN_FILENO);
        OpenStdin();
    }
    void TearDown() override
    {
        CloseWriter();
        ::dup2(FSavedStdin, STDIN_FILENO);
        ::close(FSavedStdin);
    }
    // A fresh pipe as standard input.
    void OpenStdin()
    {
        // Lets a test call this again for a new input without leaking the previous write end.
        CloseWriter();
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
        ::close(fds[0]);
        // The test holds the only write end, so closing it is what brings the end of input.
        FWriter = fds[1];
    }
    void Write(const std::string& text)
    {
        ASSERT_EQ(::write(FWriter, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseWriter()
    {
        if (FWriter >= 0)
            ::close(FWriter);
        FWriter = -1;
    }
    static std::optional<std::string> Read(int size = 256)
    {
        // Filled with Z rather than zeros, so the NUL that ends the text has to come from
        // ReadLine.
        std::vector<char> buffer(static_cast<size_t>(size) + 1, 'Z');
        if (ReadLine(buffer.data(), size) == nullptr)
            return std::nullopt;
        return std::string(buffer.data());
    }
    // What successive calls answer, up to null or `limit` calls.
    template <typename ReadFunction>
    static std::vector<std::string> Pieces(ReadFunction read, int size, int limit)
    {
        std::vector<std::string> pieces;
        std::vector<char> buffer(static_cast<size_t>(size) + 1);
        // The limit matters for size 1, where each call answers an empty string and uses up no
        // input, so null would never come.
        for (int i = 0; i < limit && read(buffer.data(), size) != nullptr; ++i)
            pieces.emplace_back(buffer.data());
        return pieces;
    }

    int FSavedStdin = -1;
    int FWriter = -1;
};

// The handlers write on the signal thread while the test reads on its own, hence the lock.
std::mutex theJournalLock;
std::vector<std::string> theJournal;

void Note(const std::string& text)
{
    std::lock_guard guard(theJournalLock);
    theJournal.push_back(text);
}

std::vector<std::string> TakeJournal()
{
    std::lock_guard guard(theJournalLock);
    // Leaves the journal empty, so each check sees only the calls since the last one.
    return std::exchange(theJournal, {});
}

// An entry is the handler's letter and the event number: A0 is this handler called with
// CTRL_C_EVENT.
BOOL AcceptingA(DWORD event)
{
    Note("A" + std::to_string(event));
    return 1;
}
BOOL DecliningB(DWORD event)
{
    Note("B" + std::to_string(event));
    return 0;
}
BOOL AcceptingC(DWORD event)
{
    Note("C" + std::to_string(event));
    return 1;
}

}  // namespace

// The same pieces as fgets gives on the same input, for every buffer size.
TEST_F(ConsoleReadTest, KeepsTheContractOfFgets)
{
    // The 5000 characters are more than ReadLine takes from the descriptor in one go, so that line
    // has to be put together from several reads.
    const std::string inputs[] = {"", "a", "one\ntwo\n", "\n\nx", "abcdefg\nxy", "crlf\r\nend\n",
                                  std::string(5000, 'q') + "\nshort\n"};
    for (const std::string& input : inputs) {
        for (int size : {1, 2, 4, 64, 8192}) {
            const int limit = 40;
            OpenStdin();
            // Nothing reads yet, so the input has to fit in the pipe's own buffer.
            Write(input);
            CloseWriter();
            const std::vector<std::string> ours = Pieces(&ReadLine, size, limit);
            char rest[8192];
            // Forty calls may not reach the end: at size 4 they hand out 120 of the 5000
            // characters. What stayed behind would otherwise show up in the next input.
            while (ReadLine(rest, sizeof rest) != nullptr) {
            }

            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
            ::close(fds[1]);
            FILE* file = ::fdopen(fds[0], "r");
            ASSERT_NE(file, nullptr);
            const auto stdioRead = [file](char* buffer, int n) { return std::fgets(buffer, n, file); };
            const std::vector<std::string> expected = Pieces(stdioRead, size, limit);
            std::fclose(file);
            EXPECT_TRUE(ours == expected) << "input of " << input.size() << " bytes, size " << size << ": "
                                          << ours.size() << " pieces, fgets " << expected.size();
        }
    }
}

TEST_F(ConsoleReadTest, JoinsWritesIntoOneLineAndRefusesBadArguments)
{
    Write("ab");
    // The result does not depend on timing: a reader that gets only "ab" keeps it and waits for
    // the line end.
    std::thread reader([] { EXPECT_EQ(Read(), "abc\n"); });
    Write("c\n");
    reader.join();
    char buffer[4];
    EXPECT_EQ(ReadLine(buffer, 0), nullptr);
    EXPECT_EQ(ReadLine(nullptr, 4), nullptr);
    CloseWriter();
    EXPECT_EQ(Read(), std::nullopt);
}

// Real signals: each control event reaches the handlers, most recent first,
// and then wakes a pending read, which keeps what was typed.
TEST_F(ConsoleReadTest, SignalsArriveAsControlEventsAndWakeTheRead)
{
    // Must come before the reader thread starts, so that the thread inherits the blocked signals.
    // Otherwise the signal could be delivered there and end the process.
    ASSERT_TRUE(SetCtrlHandler(&AcceptingA, true));
    ASSERT_TRUE(SetCtrlHandler(&DecliningB, true));

    // It does not matter if the signal comes before the read: the wake-up byte stays in the pipe
    // until a read finds it.
    std::thread reader([] { EXPECT_EQ(Read(), std::nullopt); });
    ::kill(::getpid(), SIGINT);
    reader.join();
    // B declines, so the walk goes on to A, which was added earlier.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"B0", "A0"}));

    Write("typed\n");
    EXPECT_EQ(Read(), "typed\n");

    for (int signo : {SIGTERM, SIGQUIT}) {
        ::kill(::getpid(), signo);
        // Also makes the journal complete before it is taken, as the read returns only after the
        // handlers are done.
        EXPECT_EQ(Read(), std::nullopt) << "the wake-up waits for the next read";
        EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"B1", "A1"})) << signo;
    }

    ASSERT_TRUE(SetCtrlHandler(&AcceptingC, true));
    ::kill(::getpid(), SIGINT);
    EXPECT_EQ(Read(), std::nullopt);
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"C0"})) << "an accepting handler ends the walk";

    EXPECT_TRUE(SetCtrlHandler(&AcceptingC, false));
    // The single registration is already gone, so removing it again fails.
    EXPECT_FALSE(SetCtrlHandler(&AcceptingC, false));
    EXPECT_FALSE(SetCtrlHandler(nullptr, true));
    ::kill(::getpid(), SIGINT);
    EXPECT_EQ(Read(), std::nullopt);
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"B0", "A0"}));

    // Empties the list, as handlers left here would answer signals in later tests.
    EXPECT_TRUE(SetCtrlHandler(&DecliningB, false));
    EXPECT_TRUE(SetCtrlHandler(&AcceptingA, false));
}

TEST(ConsoleControlDeathTest, UnhandledSignalTakesItsDefaultAction)
{
    // This style starts the test program afresh for the child. A plain fork would copy only the
    // calling thread, so the signal thread could be missing while the state says that it was
    // started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetCtrlHandler(&DecliningB, true);
            ::kill(::getpid(), SIGTERM);
            for (;;)
                ::pause();
        },
        testing::KilledBySignal(SIGTERM), "");
}
