#include "om/UsageLog.h"

#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/SystemLog.h"
#include "om/WallClock.h"

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::atomic<int64_t> gNow{0};

ACE_Time_Value TestClock()
{
    return ACE_Time_Value(static_cast<time_t>(gNow.load()));
}

// Seconds of a local time in the tests' zone (three hours east of UTC, no DST).
int64_t Local(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    return std::mktime(&tm);
}

using om_test::ReadFile;

// "%Y-%m-%d %H:%M:%S" in UTC, as the log writes its times.
std::string UtcText(int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string HeaderAt(const std::string& date)
{
    return "#Software: Microsoft Internet Information Server 4.0\n"
           "#Version: 1.0\n"
           "#Date: " +
           date +
           "\n"
           "#Fields: date time c-ip s-ip cs-method cs-uri-stem sc-status sc-bytes cs-bytes cs(User-Agent) "
           "cs-username\n";
}

void StartLogging(uint8_t)
{
    OmStartLogging("OmbrelServer", true);
}
void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}
void DestroyConfiguration(uint8_t)
{
    TOmSingletonManager::Instance()->Unregister(OmServerConfigurationName);
}
void StopLogging(uint8_t)
{
    OmStopLogging();
}

// A private folder (the working directory is its "work" sub-folder), its own
// registry, the system log and the configuration, and the test clock.
class AccessLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "XST-3", 1);
        ::tzset();
        FOldDir = fs::current_path();
        fs::create_directories(FSandbox.Dir() + "/work");
        fs::current_path(FSandbox.Dir() + "/work");
        gNow = Local(2026, 5, 13, 9, 30, 0);
        OmSetWallClock(&TestClock);
    }
    void TearDown() override
    {
        FLog.reset();
        OmPlatformStop();
        OmSetWallClock(nullptr);
        fs::current_path(FOldDir);
    }

    // Starts the platform over a registry whose Logs key holds `values`
    // ("name"="value" lines), then makes the access log.
    void Start(const std::string& values = "")
    {
        FSandbox.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n" + values + "\n");
        TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateConfiguration),
                                    OmMakeDelegate(&DestroyConfiguration), OmMakeDelegate(&StopLogging), 0);
        FLog = std::make_unique<TOmUsageLog>();
    }

    static std::string Quoted(const std::string& path)
    {
        std::string text;
        for (const char c : path)
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return "\"" + text + "\"";
    }

    // The system log's lines as "LEVEL|category|message" (default LogDir).
    std::vector<std::string> SystemLogLines() const
    {
        std::vector<std::string> lines;
        for (const om_test::TLogEntry& entry : om_test::ReadLogEntries(FSandbox.Dir() + "/logs/system"))
            lines.push_back(entry.Level + "|" + entry.Category + "|" + entry.Message);
        return lines;
    }

    std::string DefaultFile(const std::string& date = "20260513") const
    {
        return FSandbox.Dir() + "/logs/access/access" + date + ".log";
    }

    om_test::TRegistrySandbox FSandbox{"", "ombrel-access"};
    fs::path FOldDir;
    std::unique_ptr<TOmUsageLog> FLog;
};

TOmUsageEntry Bob()
{
    TOmUsageEntry entry;
    entry.UserName = "bob";
    entry.AppName = "Demo";
    entry.ClientIp = "10.0.0.5";
    entry.ServerIp = "10.0.0.1";
    entry.Browser = "IE5";
    entry.Os = "WinNT";
    return entry;
}

TEST(AccessLogDirectory, AbsoluteAccessDirAloneElseBelowLogDir)
{
    struct TCase {
        std::string LogDir, AccessDir, Expected;
    };
    const TCase cases[] = {
        {"..\\logs", "access", "../logs/access"},
        {"/var/log/om", "access", "/var/log/om/access"},
        {"..\\logs", "/srv/weblogs", "/srv/weblogs"},
        {"..\\logs", "\\\\srv\\logs", "//srv/logs"},
        {"..\\logs", "D:\\weblogs", "D:/weblogs"},
        {"..\\logs", "\\weblogs", "/weblogs"},
        {"logs", "sub\\access", "logs/sub/access"},
        {"", "access", "access"},
        {"..\\logs", "", "../logs"},
        {"", "", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TOmUsageLog::MakeDirectory(c.LogDir, c.AccessDir), c.Expected)
            << "LogDir=" << c.LogDir << " AccessLogDir=" << c.AccessDir;
}

// A User-Agent's first comment is its platform; the rest names the browser.
TEST(AccessLogUserAgent, TheFirstCommentIsTheOperatingSystem)
{
    struct TCase {
        const char* Agent;
        const char* Browser;
        const char* Os;
    };
    for (const TCase& test : {
             TCase{"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0",
                   "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0", "Windows NT 10.0; Win64; x64"},
             TCase{"curl/8.0.1", "curl/8.0.1", ""},
             TCase{"Tool/1 (no end", "Tool/1 (no end", ""},
             TCase{"(Only; a comment)", "", "Only; a comment"},
         }) {
        std::string browser = "x", os = "x";
        OmSplitUserAgent(test.Agent, browser, os);
        EXPECT_EQ(browser, test.Browser) << test.Agent;
        EXPECT_EQ(os, test.Os) << test.Agent;
    }
}

TEST_F(AccessLogTest, DefaultsWriteHeaderAndEntriesBelowTheWorkingDirectory)
{
    Start();
    EXPECT_EQ(FLog->Directory(), "../logs/access");
    gNow = Local(2026, 5, 13, 9, 30, 5);
    FLog->LogEnd(Bob());
    TOmUsageEntry start = Bob();
    start.UserName = "";
    FLog->LogStart(start);
    TOmUsageEntry unknown;
    unknown.UserName = "carol";
    unknown.AppName = "Demo";
    unknown.ClientIp = "10.0.0.6";
    unknown.ServerIp = "10.0.0.1";
    FLog->LogEnd(unknown);
    // The whole file, byte for byte: every entry is flushed when written.
    // Times are UTC, three hours behind the local clock.
    EXPECT_EQ(ReadFile(DefaultFile()), HeaderAt("2026-05-13 06:30:00") +
                                           "2026-05-13 06:30:05 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n"
                                           "2026-05-13 06:30:05 10.0.0.5 10.0.0.1 GET /Demo/Start 200 0 0 IE5+(WinNT) -\n"
                                           "2026-05-13 06:30:05 10.0.0.6 10.0.0.1 GET /Demo/End 200 0 0 "
                                           "unknown+(unknown) carol\n");
}

// Each column of an entry holds what the header's "#Fields:" line names it.
TEST_F(AccessLogTest, TheHeaderNamesWhatEachColumnHolds)
{
    Start();
    gNow = Local(2026, 5, 13, 9, 30, 5);
    FLog->LogStart(Bob());
    const std::vector<std::string> lines = Lines(ReadFile(DefaultFile()));
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_EQ(lines[3].rfind("#Fields: ", 0), 0u) << lines[3];
    const std::map<std::string, std::string> columns = om_test::AccessLogColumns(lines[3], lines[4]);
    EXPECT_EQ(columns, (std::map<std::string, std::string>{{"date", "2026-05-13"},
                                                           {"time", "06:30:05"},
                                                           {"c-ip", "10.0.0.5"},
                                                           {"s-ip", "10.0.0.1"},
                                                           {"cs-method", "GET"},
                                                           {"cs-uri-stem", "/Demo/Start"},
                                                           {"sc-status", "200"},
                                                           {"sc-bytes", "0"},
                                                           {"cs-bytes", "0"},
                                                           {"cs(User-Agent)", "IE5+(WinNT)"},
                                                           {"cs-username", "bob"}}));
}

// An empty value is written "-": a reader splitting at blanks finds every
// column the header names.
TEST_F(AccessLogTest, EmptyValuesKeepTheirColumns)
{
    Start();
    TOmUsageEntry entry;
    entry.AppName = "Demo";
    FLog->LogStart(entry);
    const std::vector<std::string> lines = Lines(ReadFile(DefaultFile()));
    ASSERT_EQ(lines.size(), 5u);
    const std::map<std::string, std::string> columns = om_test::AccessLogColumns(lines[3], lines[4]);
    EXPECT_EQ(columns.size(), 11u) << ::testing::PrintToString(columns);
    for (const char* name : {"c-ip", "s-ip", "cs-username"})
        EXPECT_EQ(columns.count(name) ? columns.at(name) : "", "-") << name;
}

TEST_F(AccessLogTest, ClientTextsCannotAddColumnsOrLines)
{
    Start();
    struct TCase {
        std::string User, App, Browser, Os, Tail;
    };
    const TCase cases[] = {
        {"bob smith", "Demo", "Mozilla 5.0", "X11; Linux", "GET /Demo/End 200 0 0 Mozilla+5.0+(X11;+Linux) bob+smith"},
        {"eve\nx 1 2", "Demo", "IE5", "WinNT", "GET /Demo/End 200 0 0 IE5+(WinNT) eve%0Ax+1+2"},
        {"a\tb\rc\x7f", "My App", "B\x01", "O\x1f", "GET /My+App/End 200 0 0 B%01+(O%1F) a%09b%0Dc%7F"},
        {"50%+é", "Demo", "", "", "GET /Demo/End 200 0 0 +() 50%+é"},
    };
    for (const TCase& c : cases) {
        TOmUsageEntry entry = Bob();
        entry.UserName = c.User;
        entry.AppName = c.App;
        entry.Browser = c.Browser;
        entry.Os = c.Os;
        FLog->LogEnd(entry);
    }
    const std::vector<std::string> lines = Lines(ReadFile(DefaultFile()));
    ASSERT_EQ(lines.size(), 4u + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& line = lines[4 + i];
        EXPECT_EQ(line, "2026-05-13 06:30:00 10.0.0.5 10.0.0.1 " + cases[i].Tail);
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 10) << line;
    }
}

// A client that keeps failing its login gets ten lines, then none until the
// limit's period is over; another address is counted apart.
TEST_F(AccessLogTest, RefusedLoginsAreLimitedPerAddress)
{
    Start();
    TOmUsageEntry other = Bob();
    other.ClientIp = "10.0.0.6";
    for (int i = 0; i < 12; ++i)
        FLog->LogRefused(Bob(), "IncorrectPassword", 401);
    FLog->LogRefused(other, "UserDatabaseUnavailable", 503);
    const std::vector<std::string> lines = Lines(ReadFile(DefaultFile()));
    ASSERT_EQ(lines.size(), 4u + 11u);
    for (size_t i = 4; i < 14; ++i)
        EXPECT_EQ(lines[i], "2026-05-13 06:30:00 10.0.0.5 10.0.0.1 GET /Demo/LoginRefused/IncorrectPassword 401 0 0 "
                            "IE5+(WinNT) bob");
    EXPECT_EQ(lines[14], "2026-05-13 06:30:00 10.0.0.6 10.0.0.1 GET /Demo/LoginRefused/UserDatabaseUnavailable 503 0 0 "
                         "IE5+(WinNT) bob");
}

TEST_F(AccessLogTest, EntryAfterMidnightStartsTheNextDaysFile)
{
    gNow = Local(2026, 5, 13, 23, 59, 0);
    Start();
    gNow = Local(2026, 5, 13, 23, 59, 59);
    FLog->LogEnd(Bob());
    const std::string first = ReadFile(DefaultFile());
    gNow = Local(2026, 5, 14, 0, 0, 1);
    FLog->LogStart(Bob());
    FLog->LogEnd(Bob());
    EXPECT_EQ(ReadFile(DefaultFile()), first);
    EXPECT_EQ(first, HeaderAt("2026-05-13 20:59:00") +
                         "2026-05-13 20:59:59 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n");
    // The file is named by the local date; its times are UTC still.
    EXPECT_EQ(ReadFile(DefaultFile("20260514")),
              HeaderAt("2026-05-13 21:00:01") +
                  "2026-05-13 21:00:01 10.0.0.5 10.0.0.1 GET /Demo/Start 200 0 0 IE5+(WinNT) bob\n"
                  "2026-05-13 21:00:01 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n");
}

TEST_F(AccessLogTest, OpeningTheDaysFileAgainAppendsAnotherHeader)
{
    Start();
    FLog->LogEnd(Bob());
    FLog.reset();
    gNow = Local(2026, 5, 13, 10, 0, 0);
    FLog = std::make_unique<TOmUsageLog>();
    FLog->LogStart(Bob());
    EXPECT_EQ(ReadFile(DefaultFile()),
              HeaderAt("2026-05-13 06:30:00") +
                  "2026-05-13 06:30:00 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n" +
                  HeaderAt("2026-05-13 07:00:00") +
                  "2026-05-13 07:00:00 10.0.0.5 10.0.0.1 GET /Demo/Start 200 0 0 IE5+(WinNT) bob\n");
}

TEST_F(AccessLogTest, AbsoluteAccessDirIgnoresLogDir)
{
    Start("\"AccessLogDir\"=" + Quoted(FSandbox.Dir() + "\\weblogs") + "\n\"LogDir\"=\"elsewhere\"\n");
    EXPECT_EQ(FLog->Directory(), FSandbox.Dir() + "/weblogs");
    FLog->LogEnd(Bob());
    EXPECT_EQ(Lines(ReadFile(FSandbox.Dir() + "/weblogs/access20260513.log")).size(), 5u);
}

TEST_F(AccessLogTest, BothSettingsEmptyWriteIntoTheWorkingDirectory)
{
    Start("\"AccessLogDir\"=\"\"\n\"LogDir\"=\"\"\n");
    EXPECT_EQ(FLog->Directory(), "");
    FLog->LogEnd(Bob());
    EXPECT_EQ(Lines(ReadFile(FSandbox.Dir() + "/work/access20260513.log")).size(), 5u);
}

TEST_F(AccessLogTest, UncreatableDirectoryIsLoggedAndEntriesWaitForTheFile)
{
    // A regular file where a folder of the path must be.
    std::ofstream(FSandbox.Dir() + "/blocker") << "x";
    Start("\"AccessLogDir\"=" + Quoted(FSandbox.Dir() + "/blocker/access") + "\n\"LogDir\"=" +
          Quoted(FSandbox.Dir() + "/logs") + "\n");
    const std::string directory = FSandbox.Dir() + "/blocker/access";
    const std::vector<std::string> lines = SystemLogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ERROR|OmUsageLog|Unable to create access log directory:  " + directory),
              1)
        << ::testing::PrintToString(lines);

    FLog->LogEnd(Bob());  // dropped, without a message
    EXPECT_EQ(SystemLogLines().size(), lines.size());

    fs::remove(FSandbox.Dir() + "/blocker");
    fs::create_directories(directory);
    gNow = Local(2026, 5, 13, 9, 31, 0);
    FLog->LogStart(Bob());
    EXPECT_EQ(ReadFile(directory + "/access20260513.log"),
              HeaderAt("2026-05-13 06:31:00") +
                  "2026-05-13 06:31:00 10.0.0.5 10.0.0.1 GET /Demo/Start 200 0 0 IE5+(WinNT) bob\n");
}

TEST_F(AccessLogTest, ConcurrentEntriesStayWholeLines)
{
    Start();
    constexpr int Threads = 8;
    constexpr int PerThread = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([this, t] {
            TOmUsageEntry entry = Bob();
            entry.UserName = "user" + std::to_string(t);
            for (int i = 0; i < PerThread; ++i) {
                entry.AppName = "App" + std::to_string(i);
                if (i % 2 == 0)
                    FLog->LogStart(entry);
                else
                    FLog->LogEnd(entry);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> lines = Lines(ReadFile(DefaultFile()));
    ASSERT_EQ(lines.size(), 4u + Threads * PerThread);
    std::set<std::string> seen;
    for (size_t i = 4; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_EQ(line.rfind("2026-05-13 06:30:00 10.0.0.5 10.0.0.1 GET /App", 0), 0u) << line;
        ASSERT_EQ(std::count(line.begin(), line.end(), ' '), 10) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(Threads * PerThread));
}

// Log rotation renames the day's file, or copies it and removes it (as
// compression does): the next entry goes to a new file at the day's path,
// which begins with the header, and the rotated file keeps what it had.
TEST_F(AccessLogTest, FollowsItsFileWhenRotated)
{
    const std::pair<const char*, void (*)(const std::string&, const std::string&)> rotations[] = {
        {"rename", [](const std::string& from, const std::string& to) { fs::rename(from, to); }},
        {"copy and remove",
         [](const std::string& from, const std::string& to) {
             fs::copy_file(from, to);
             fs::remove(from);
         }},
    };
    Start();
    FLog->LogStart(Bob());
    for (const auto& [name, rotate] : rotations) {
        const std::string before = ReadFile(DefaultFile());
        rotate(DefaultFile(), DefaultFile() + ".1");
        gNow += 60;
        FLog->LogEnd(Bob());
        EXPECT_EQ(ReadFile(DefaultFile() + ".1"), before) << name;
        const std::string at = UtcText(gNow);
        EXPECT_EQ(ReadFile(DefaultFile()),
                  HeaderAt(at) + at + " 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n")
            << name;
        fs::remove(DefaultFile() + ".1");
    }
}

// The header comes with the first entry that can be written: after a file
// that could not take it (a full disk, a file size limit), and in a file
// emptied in place (log rotation's copy and truncate).
TEST_F(AccessLogTest, AFileLeftWithoutItsHeaderGetsItWithTheNextEntry)
{
    Start();
    FLog->LogStart(Bob());
    // Emptied in place.
    fs::resize_file(DefaultFile(), 0);
    gNow += 60;
    FLog->LogEnd(Bob());
    EXPECT_EQ(ReadFile(DefaultFile()), HeaderAt("2026-05-13 06:31:00") +
                                           "2026-05-13 06:31:00 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n");

    // The next day's file is made where no more than 100 bytes may be written.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{100, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    gNow = Local(2026, 5, 14, 9, 0, 0);
    FLog->LogStart(Bob());
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_EQ(ReadFile(DefaultFile("20260514")), "");
    gNow += 60;
    FLog->LogEnd(Bob());
    EXPECT_EQ(ReadFile(DefaultFile("20260514")),
              HeaderAt("2026-05-14 06:01:00") +
                  "2026-05-14 06:01:00 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n");
}

// With every descriptor of the process in use, a rotated file is still
// followed: the log keeps a spare one for the opening.
TEST_F(AccessLogTest, FollowsARotationWhenTheProcessIsOutOfDescriptors)
{
    Start();
    FLog->LogStart(Bob());
    fs::rename(DefaultFile(), DefaultFile() + ".1");
    std::vector<int> taken;
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlimit low{256, limit.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        FLog->LogEnd(Bob());
        for (const int fd : taken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(ReadFile(DefaultFile()), HeaderAt("2026-05-13 06:30:00") +
                                           "2026-05-13 06:30:00 10.0.0.5 10.0.0.1 GET /Demo/End 200 0 0 IE5+(WinNT) bob\n");
}

TEST_F(AccessLogTest, InstanceIsMadeOnceForAllThreads)
{
    Start();
    std::vector<TOmUsageLog*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = TOmUsageLog::Instance(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), 8);
    EXPECT_EQ(TOmUsageLog::Instance(), seen[0]);
}

}  // namespace
