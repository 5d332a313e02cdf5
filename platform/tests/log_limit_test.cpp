// The limit on identical log lines: its counting on an injected clock, and
// its thread writing the counts owed, on the real clock with a short period.
#include "om/LogLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Owed = std::vector<TOmLogLimit::TOwed>;

// The line expected when a count is written alone. It is compared whole, so a change to the
// limit's wording must be made here as well.
std::string Alone(long long held, const std::string& text = "exit refused")
{
    return text + " (" + std::to_string(held) + " identical lines held back since the last one; this line only counts them)";
}

struct TLimitTest : ::testing::Test {
    // The clock starts at zero, so expected times can be written as time_point{} plus a span.
    std::chrono::steady_clock::time_point Now{};
    TOmLogLimit Limit{[this] { return Now; }};

    // The lines written for `count` lines of the text.
    std::vector<std::string> Log(int count, const std::string& text = "exit refused",
                                 const std::string& category = "App")
    {
        // A held line leaves nothing here, so the size against count shows how many were held.
        std::vector<std::string> written;
        for (int i = 0; i < count; ++i)
            if (auto line = Limit.Admit("ERROR", category, text))
                written.push_back(*line);
        return written;
    }
};

TEST_F(TLimitTest, TenLinesThenOneAMinuteWithTheCount)
{
    // Ten of the 25 are written and 15 held.
    const std::vector<std::string> first = Log(25);
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first[8], "exit refused");
    EXPECT_EQ(first[9], "exit refused (further identical lines: one a minute, with the count of those held back)");
    // A second short of the minute the line is held too, which makes 16. At the full minute the
    // first of three lines carries that 16; the other two are held and given five minutes later.
    Now += 59s;
    EXPECT_TRUE(Log(1).empty());
    Now += 1s;
    EXPECT_EQ(Log(3), std::vector<std::string>{"exit refused (16 identical lines held back since the last one)"});
    Now += 5min;
    EXPECT_EQ(Log(1), std::vector<std::string>{"exit refused (2 identical lines held back since the last one)"});
    Now += 5min;
    EXPECT_EQ(Log(1), std::vector<std::string>{"exit refused"});
}

TEST_F(TLimitTest, OtherTextsAndCategoriesAreCountedApart)
{
    // Ten written, ten held. The lines that follow differ in category, text or level, so each is
    // written as the first of its own count and owes nothing.
    Log(20);
    EXPECT_EQ(Log(1, "exit refused", "Other").size(), 1u);
    EXPECT_EQ(Log(1, "halt refused").size(), 1u);
    EXPECT_EQ(Limit.Admit("WARNING", "App", "exit refused"), "exit refused");
    EXPECT_EQ(Limit.TakeAll(), (Owed{{"ERROR", "App", Alone(10)}}));
}

// Lines carrying what clients chose: a kind's key counts them all as one,
// whatever each says, and the count written alone repeats the last of them.
TEST_F(TLimitTest, LinesOfOneKindAreCountedTogetherWhateverTheirText)
{
    // One key for 25 lines: u0 to u9 are written and u10 to u24 held, which is why the count says
    // 15 and repeats u24.
    const std::string kind = "refused 10.0.0.1";
    std::vector<std::string> written;
    for (int i = 0; i < 25; ++i)
        if (auto line = Limit.Admit("WARNING", "Login", "refused u" + std::to_string(i), &kind))
            written.push_back(*line);
    ASSERT_EQ(written.size(), 10u);
    EXPECT_EQ(written[0], "refused u0");
    EXPECT_EQ(written[9], "refused u9 (further lines of this kind: one a minute, with the count of those held back)");
    // The same text of another kind, or without one, is counted apart.
    EXPECT_EQ(Limit.Admit("WARNING", "Login", "refused u30"), "refused u30");
    const std::string other = "refused 10.0.0.2";
    EXPECT_EQ(Limit.Admit("WARNING", "Login", "refused u31", &other), "refused u31");
    EXPECT_EQ(Limit.TakeAll(), (Owed{{"WARNING", "Login",
                                      "refused u24 (15 similar lines held back since the last one; this line only "
                                      "counts them)"}}));
}

TEST(ClientText, IsBoundedEscapedAndMarkedWhenCut)
{
    const std::string sixtyFour(OmLoggedClientText, 'a');
    // A backslash that was sent comes out doubled, so a client sending the characters \x41 cannot
    // pass them off as an escape made by the log. One literal below is split because a hex escape
    // in C++ takes in each hex digit that follows it.
    const struct {
        std::string Sent;
        std::string Logged;
    } cases[] = {
        {"Hello", "Hello"},
        {"", ""},
        {sixtyFour, sixtyFour},
        {sixtyFour + "b", sixtyFour + OmClientTextCut},
        {std::string(1024 * 1024, 'x'), std::string(OmLoggedClientText, 'x') + OmClientTextCut},
        // Terminal escapes, line ends and tabs cannot forge a line or colour a terminal.
        {"\x1b[2J\r\nFAKE\tline\x7f", "\\x1b[2J\\x0d\\x0aFAKE\\x09line\\x7f"},
        {"a\\x41", "a\\\\x41"},
        // Characters, not bytes, are counted.
        {std::string(OmLoggedClientText, 'e') + "\xc3\xa9", std::string(OmLoggedClientText, 'e') + OmClientTextCut},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        // Bytes that make no UTF-8 character are escaped one by one, each
        // counted as one: stray continuations, a lead byte cut short, an
        // overlong form, a surrogate, past U+10FFFF, 0xFE and 0xFF.
        {"\xff\xfe", "\\xff\\xfe"},
        {"a\x80" "b\xc3(\xe2\x82", "a\\x80b\\xc3(\\xe2\\x82"},
        {"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80",
         "\\xc0\\xaf\\xe0\\x80\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
        {std::string(100000, '\x80'), [] {
             // A stray byte is shown as four characters but counts as one towards the limit, so
             // the text before the mark is four times OmLoggedClientText long.
             std::string shown;
             for (size_t i = 0; i < OmLoggedClientText; ++i)
                 shown += "\\x80";
             return shown + OmClientTextCut;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OmClientText(c.Sent), c.Logged) << c.Sent.substr(0, 80);
}

TEST_F(TLimitTest, ACountFallsDueAMinuteAfterTheLastLineWrittenAndIsWrittenAlone)
{
    EXPECT_EQ(Limit.NextDue(), std::nullopt);
    Log(10);
    EXPECT_EQ(Limit.NextDue(), std::nullopt);
    Now += 20s;
    Log(5);
    // The minute runs from the last line written, at 0s, not from the first one held, at 20s.
    // Hence nothing is due at 59s and the count of 5 is at 60s.
    EXPECT_EQ(Limit.NextDue(), std::chrono::steady_clock::time_point{} + 1min);
    Now += 39s;
    EXPECT_TRUE(Limit.TakeDue().empty());
    Now += 1s;
    EXPECT_EQ(Limit.TakeDue(), (Owed{{"ERROR", "App", Alone(5)}}));
    EXPECT_TRUE(Limit.TakeDue().empty());
    EXPECT_EQ(Limit.NextDue(), std::nullopt);
    // The count stood for the minute's line: the next ones are held again.
    Now += 10s;
    EXPECT_TRUE(Log(3).empty());
    // Counted from 60s, when the count was taken, not from the lines held at 70s.
    EXPECT_EQ(Limit.NextDue(), std::chrono::steady_clock::time_point{} + 2min);
}

TEST_F(TLimitTest, ATextQuietForAMinuteStartsAfresh)
{
    Log(12);
    // A full minute without a line, written or held, brings back the allowance of ten. In the
    // first test a held line at 59s broke the quiet, so only one of three lines was written at
    // 60s.
    Now += 1min;
    // Its count was owed: it comes with the first line.
    std::vector<std::string> again = Log(10);
    ASSERT_EQ(again.size(), 10u);
    EXPECT_EQ(again[0], "exit refused (2 identical lines held back since the last one)");
    Now += 1min;
    again = Log(11);
    ASSERT_EQ(again.size(), 10u);
    EXPECT_EQ(again[0], "exit refused");
}

TEST_F(TLimitTest, TheStopTakesEveryCountOwedDueOrNot)
{
    // The three texts owe 20, 1 and 0: the last has used up its ten lines but had none held, so it
    // must not appear.
    Log(30);
    Log(11, "halt refused", "Other");
    Log(10, "quiet one");
    Owed owed = Limit.TakeAll();
    // Sorted so that the test does not depend on the order in which TakeAll gives the texts.
    std::sort(owed.begin(), owed.end(), [](const auto& a, const auto& b) { return a.Line < b.Line; });
    EXPECT_EQ(owed, (Owed{{"ERROR", "App", Alone(20)}, {"ERROR", "Other", Alone(1, "halt refused")}}));
    EXPECT_TRUE(Limit.TakeAll().empty());
    EXPECT_EQ(Limit.NextDue(), std::nullopt);
}

TEST_F(TLimitTest, AFloodOfOtherTextsLosesNoCount)
{
    Log(15);
    for (size_t i = 0; i < 3 * TOmLogLimit::kTexts; ++i)
        for (int line = 0; line < 12; ++line)
            Limit.Admit("ERROR", "App", "text " + std::to_string(i));
    // The sum shows either failure: 0 if the count was lost, 10 if it was given twice. Other texts
    // cannot match, since Alone(5) names the first one.
    long long counted = 0;
    for (const TOmLogLimit::TOwed& owed : Limit.TakeAll())
        if (owed.Line == Alone(5))
            counted += 5;
    EXPECT_EQ(counted, 5);
}

// Lines of one text at the given seconds; the thread's part is played by
// taking each count as it falls due.
struct TSchedule {
    const char* Name;
    std::vector<int> Seconds;
};

// The end is left out: Every(0, 400, 61, 25) gives seven bursts, at 0 to 366, and 175 lines. The
// step must be above zero or the loop does not end.
std::vector<int> Every(int from, int to, int step, int times = 1)
{
    std::vector<int> seconds;
    for (int at = from; at < to; at += step)
        for (int i = 0; i < times; ++i)
            seconds.push_back(at);
    return seconds;
}

class TLimitSchedule : public TLimitTest, public ::testing::WithParamInterface<TSchedule> {};

// The lines a written line stands for (itself, and the count it gives) and
// whether it was a count alone; 0 when it is no line of the text.
std::pair<long long, bool> Counted(const std::string& line, const std::string& text)
{
    const std::string prefix = text + " (";
    if (line == text || line == text + " (further identical lines: one a minute, with the count of those held back)")
        return {1, false};
    if (line.rfind(prefix, 0) != 0)
        return {0, false};
    // stoll sets digits to the number of characters it read: 2 for "16 identical lines", so rest
    // begins with the space after the number.
    size_t digits = 0;
    const long long held = std::stoll(line.substr(prefix.size()), &digits);
    const std::string rest = line.substr(prefix.size() + digits);
    // The line is itself one of those logged, so with 16 held it stands for 17. A count alone
    // stands for just the held ones.
    if (rest == " identical lines held back since the last one)")
        return {held + 1, false};
    if (rest == " identical lines held back since the last one; this line only counts them)")
        return {held, true};
    return {0, false};
}

TEST_P(TLimitSchedule, WrittenLinesAndCountsAddUpAndNoCountWaitsAMinuteBeyondItsLastLine)
{
    long long total = 0;
    std::chrono::steady_clock::time_point lastHeld{};
    bool owing = false;
    // The flag alone says where the line came from: true for TakeDue and TakeAll, false for Admit.
    // Its wording must agree.
    auto add = [&](const std::string& line, bool alone) {
        const auto [lines, wasAlone] = Counted(line, "exit refused");
        EXPECT_NE(lines, 0) << line;
        EXPECT_EQ(wasAlone, alone) << line;
        // Either way a count was given. A count alone of 1 yields lines == 1, so the first test
        // would miss it.
        if (lines > 1 || wasAlone) {
            EXPECT_LE(Now - lastHeld, TOmLogLimit::kPeriod) << line;
            owing = false;
        }
        total += lines;
    };
    // Steps the clock through the due times up to the given moment, then to that moment itself. A
    // count due exactly then is taken before the line of that second is admitted.
    auto takeDue = [&](std::chrono::steady_clock::time_point until) {
        while (auto due = Limit.NextDue()) {
            if (*due > until)
                break;
            Now = *due;
            for (const TOmLogLimit::TOwed& owed : Limit.TakeDue())
                add(owed.Line, true);
        }
        Now = until;
    };
    const std::vector<int>& seconds = GetParam().Seconds;
    for (int second : seconds) {
        takeDue(std::chrono::steady_clock::time_point{} + std::chrono::seconds(second));
        if (auto line = Limit.Admit("ERROR", "App", "exit refused"))
            add(*line, false);
        else {
            lastHeld = Now;
            owing = true;
        }
    }
    // Counts due within 30 seconds are taken as due, the rest by TakeAll. Of a hundred lines at
    // second 0, ten are written and 90 would be due at 60s, so TakeAll gives them: 10 + 90 = 100.
    takeDue(Now + 30s);
    for (const TOmLogLimit::TOwed& owed : Limit.TakeAll())
        add(owed.Line, true);
    EXPECT_FALSE(owing);
    EXPECT_EQ(total, static_cast<long long>(seconds.size()));
}

// At one line every 59 seconds the text is never quiet for a minute: the tenth comes at 531s, the
// eleventh is held at 590s and its count is due at 591s.
INSTANTIATE_TEST_SUITE_P(
    Schedules, TLimitSchedule,
    ::testing::Values(TSchedule{"HundredInASecond", Every(0, 1, 1, 100)},
                      TSchedule{"OneASecondForFiveMinutes", Every(0, 300, 1)},
                      TSchedule{"BurstsHalfAMinuteApart", Every(0, 300, 30, 40)},
                      TSchedule{"BurstsJustOverAMinuteApart", Every(0, 400, 61, 25)},
                      TSchedule{"OneEvery59Seconds", Every(0, 1200, 59)}),
    [](const auto& info) { return std::string(info.param.Name); });

// The threads of this process named as the limit's thread.
int Wakers()
{
    int count = 0;
    // Linux shows each thread as a directory here, with its name in comm. The result is -1 when
    // the list cannot be opened.
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* task = ::readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        // A thread that ended after it was listed has no comm to read and is not counted.
        if (std::getline(comm, name) && name == "om-log-limit")
            ++count;
    }
    ::closedir(tasks);
    return count;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers slow the program down, so the waits for its thread get more time.
constexpr auto kSlack = 8s;
#else
constexpr auto kSlack = 2s;
#endif

class TLimitedLogTest : public ::testing::Test {
protected:
    // Returns a copy made under the lock, so a test can look through it while the limit's thread
    // goes on writing.
    std::vector<std::string> Lines()
    {
        const std::lock_guard<std::mutex> guard(FLock);
        return FLines;
    }
    bool Eventually(size_t count)
    {
        // Bounds the wait, so a count that never comes fails the test instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + kSlack;
        while (Lines().size() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return Lines().size() >= count;
    }
    TOmLimitedLog::TSink Sink()
    {
        // Runs on the test's thread for lines written at once and on the limit's thread for counts
        // due, hence the lock. It captures the fixture, which must outlive the log.
        return [this](const std::string& level, const std::string& category, const std::string& line) {
            const std::lock_guard<std::mutex> guard(FLock);
            FLines.push_back(level + "|" + category + "|" + line);
        };
    }

private:
    std::mutex FLock;
    std::vector<std::string> FLines;
};

TEST_F(TLimitedLogTest, ItsThreadWritesTheCountWhenItFallsDue)
{
    const int before = Wakers();
    TOmLimitedLog log(Sink(), 300ms);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 15; ++i)
        log.Log("WARNING", "Login", "exit refused");
    // Ten lines written at once and the count of the five held make 11; the second round brings
    // the total to 22.
    ASSERT_TRUE(Eventually(11));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(Lines().back(), "WARNING|Login|" + Alone(5));
    // Quiet for a period, the text starts afresh; the sleeping thread wakes
    // for its new count.
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 15; ++i)
        log.Log("WARNING", "Login", "exit refused");
    ASSERT_TRUE(Eventually(22));
    EXPECT_EQ(Lines()[11], "WARNING|Login|exit refused");
    EXPECT_EQ(Lines().back(), "WARNING|Login|" + Alone(5));
    // One thread served both rounds.
    EXPECT_EQ(Wakers(), before + 1);
}

TEST_F(TLimitedLogTest, TheFlushWritesWhatIsOwedAndEndsTheThreadWhichOnlyAHeldLineStarts)
{
    const int before = Wakers();
    {
        // With a period of an hour no count falls due during the test, so those seen come from
        // Flush or the destructor.
        TOmLimitedLog log(Sink(), 1h);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(log.Log("ERROR", "App", "exit refused"));
        EXPECT_EQ(Wakers(), before);
        // The second round shows that the log still works after a flush: the text is still held
        // back, and a held line starts a thread again.
        for (int round = 1; round <= 2; ++round) {
            EXPECT_FALSE(log.Log("ERROR", "App", "exit refused"));
            EXPECT_FALSE(log.Log("ERROR", "App", "exit refused"));
            EXPECT_EQ(Wakers(), before + 1);
            log.Flush();
            EXPECT_EQ(Wakers(), before);
            ASSERT_EQ(Lines().size(), 10u + static_cast<size_t>(round));
            EXPECT_EQ(Lines().back(), "ERROR|App|" + Alone(2));
        }
        // Left owed on purpose, for the destructor to write as a count of 1.
        EXPECT_FALSE(log.Log("ERROR", "App", "exit refused"));
    }
    // The destructor flushes too.
    EXPECT_EQ(Wakers(), before);
    EXPECT_EQ(Lines().back(), "ERROR|App|" + Alone(1));
}

}  // namespace
