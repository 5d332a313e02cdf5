/*
 * Checks the system log from outside: entries go in through the logging functions, and the tests
 * read back the files or what a failure prints to standard error. A settable clock fixes the time,
 * and a sandbox registry supplies the directories, which are read at the start and again when the
 * date changes. Log and clock are global, so the fixture sets and resets them around its tests.
 * Line and DayFile build the expected text from the time, so gNow must hold the entry's time when
 * Line is called. The last tests try the path helpers without a log.
 */
#include "om/ConfigKey.h"
#include "om/SystemLog.h"

#include "fixtures/registry_sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Atomic because several logging threads may read the clock at once.
std::atomic<std::time_t> gNow{0};

std::time_t TestClock()
{
    return gNow.load();
}

std::time_t Local(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0, so December 2026 is stored as 126
    // and 11. The -1 below lets mktime work out daylight saving.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string Format(std::time_t time, const char* format)
{
    std::tm tm{};
    localtime_r(&time, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

std::string DayFile(std::time_t time)
{
    return Format(time, "system%Y%m%d.log");
}

// The line as the log writes it at the test clock's time.
std::string Line(const std::string& rest)
{
    return Format(gNow, "%d%b%Y %H:%M:%S") + "\t" + rest;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    const std::string text = om_test::ReadFile(path);
    size_t start = 0;
    // Each round takes the text up to the next newline; at the end, start lies just behind the
    // last one.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Holds when the text is empty or ends in a newline. This is an EXPECT because an ASSERT can't
    // be used in a function that returns a value.
    EXPECT_EQ(start, text.size()) << "unterminated last line in " << path;
    return lines;
}

// A string value line of a .reg file.
std::string RegValue(const std::string& name, const std::string& value)
{
    std::string escaped;
    for (char c : value) {
        // In a .reg file a backslash or quote inside a string needs a backslash before it, so a\b
        // is written as a\\b.
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "\"" + name + "\"=\"" + escaped + "\"\n";
}

const char kLogsKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n";

std::string LogsReg(const std::string& logDir, const std::string& systemLogDir = "")
{
    std::string reg = kLogsKey;
    // An empty argument leaves the value out altogether, which lets a test reach the default.
    if (!logDir.empty())
        reg += RegValue("LogDir", logDir);
    if (!systemLogDir.empty())
        reg += RegValue("SystemLogDir", systemLogDir);
    return reg;
}

// Changes LogDir in the sandbox already in place, either because its path is known only then or
// because the log is running. The ASSERT leaves just this helper, not the test that called it.
void SetLogDir(const std::string& dir)
{
    TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
    TOmConfigKey logs = source.GetRootKey()
                            .OpenSubKey("SOFTWARE", true)
                            .OpenSubKey("Ombrel", true)
                            .OpenSubKey("OmbrelServer", true)
                            .OpenSubKey("Logs", true);
    ASSERT_TRUE(logs.SetString("LogDir", dir));
}

// What the log's failures print goes to standard error.
std::string CaptureStderr(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

const char kFailure[] = "!! OmbrelPlatform logging error: ";

class SystemLog : public testing::Test {
protected:
    void SetUp() override
    {
        // A fixed time makes file names and time stamps predictable; tests move it on to cross
        // midnight.
        gNow = Local(2026, 12, 12, 3, 54, 49);
        OmSetLogClock(&TestClock);
    }
    void TearDown() override
    {
        // A log left running would make the next test's OmStartLogging do nothing, since a second
        // start keeps the first log.
        OmStopLogging();
        OmSetLogClock(nullptr);
    }
};

// Runs in another working directory and comes back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : FSaved(fs::current_path())
    {
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    // Also runs when an assertion leaves the test early, so later tests start from the old
    // directory.
    ~WorkingDirectory() { fs::current_path(FSaved); }

private:
    fs::path FSaved;
};

}  // namespace

TEST_F(SystemLog, WritesTabSeparatedEntriesToTheDayFile)
{
    TRegistrySandbox sandbox(LogsReg("replaced below", "sys"));
    // The sandbox's path is known only now, so LogDir is replaced here. SystemLogDir stays "sys",
    // and the file ends up in logs/sys.
    SetLogDir(sandbox.Dir() + "/logs");
    OmStartLogging("OmbrelServer", false);
    ASSERT_TRUE(OmIsLogging());
    OmLogError("Cat", "error text");
    OmLogWarning("Cat", "warning text");
    OmLogInfo("Cat", "info text");
    OmLogDebug("Cat", "debug text");
    OmLogError("no category");
    OmLogWarning("no category");
    OmLogInfo("no category");
    OmLogError("", "empty category");
    OmLog("NOTICE", "", "own level");
    OmLog("NOTICE", "Cat", "own level");
    OmLogAssertion("x != 0");
    // A null text is logged as an empty message.
    OmLogAssertion(nullptr);

    const std::vector<std::string> expected = {
        Line("OmbrelServer\tCat\tERROR\terror text"),
        Line("OmbrelServer\tCat\tWARNING\twarning text"),
        Line("OmbrelServer\tCat\tINFO\tinfo text"),
        Line("OmbrelServer\tCat\tDEBUG\tdebug text"),
        Line("OmbrelServer\t<none>\tERROR\tno category"),
        Line("OmbrelServer\t<none>\tWARNING\tno category"),
        Line("OmbrelServer\t<none>\tINFO\tno category"),
        Line("OmbrelServer\t\tERROR\tempty category"),
        Line("OmbrelServer\t<none>\tNOTICE\town level"),
        Line("OmbrelServer\tCat\tNOTICE\town level"),
        Line("OmbrelServer\tServer Assertion Error\tERROR\tx != 0"),
        Line("OmbrelServer\tServer Assertion Error\tERROR\t"),
    };
    EXPECT_EQ(Lines(sandbox.Dir() + "/logs/sys/" + DayFile(gNow)), expected);
    // Compares the helper with a literal stamp, so that the format is fixed by text and not just
    // by the helper itself.
    EXPECT_EQ(Line(""), "12Dec2026 03:54:49\t");
}

TEST_F(SystemLog, EscapesControlCharactersInEveryField)
{
    TRegistrySandbox sandbox;
    SetLogDir(sandbox.Dir());
    OmStartLogging("My\tLog\n", false);
    // Tab, newline, form feed and carriage return are each written as a backslash and a letter, so
    // that an entry keeps to one line and its columns. The backslash in the text is not doubled.
    OmLog("LE\rVEL", "c\ta\nt", "tab\tnl\nff\fcr\rback\\slash");
    OmLogError("one\ttwo", "x");
    // Without a SystemLogDir value the file goes to the system directory below LogDir.
    EXPECT_EQ(Lines(sandbox.Dir() + "/system/" + DayFile(gNow)),
              (std::vector<std::string>{
                  Line("My\\tLog\\n\tc\\ta\\nt\tLE\\rVEL\ttab\\tnl\\nff\\fcr\\rback\\slash"),
                  Line("My\\tLog\\n\tone\\ttwo\tERROR\tx"),
              }));
}

TEST_F(SystemLog, EntriesOutsideStartAndStopAreDropped)
{
    TRegistrySandbox sandbox;
    SetLogDir(sandbox.Dir());
    const std::string file = sandbox.Dir() + "/system/" + DayFile(gNow);
    EXPECT_FALSE(OmIsLogging());
    OmLogError("before");
    OmStartLogging("First", false);
    OmStartLogging("Second", false);  // keeps the first log
    OmLogError("during");
    OmStopLogging();
    EXPECT_FALSE(OmIsLogging());
    OmLogError("after");
    // Just the entry made while the log ran is there, under the first name; the others are not
    // kept for later.
    EXPECT_EQ(Lines(file), (std::vector<std::string>{Line("First\t<none>\tERROR\tduring")}));
}

TEST_F(SystemLog, DirectoryComesFromTheRegistryOrTheDefaults)
{
    TRegistrySandbox base;
    const std::string dir = base.Dir();
    // The same path written with backslashes, to check that both separators are understood.
    std::string backslashed = dir;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    // Pairs the registry text of a case with the directory where its file must appear. A relative
    // SystemLogDir is placed below LogDir; an absolute one, as in the last case, stands by itself.
    struct Case {
        std::string reg;
        std::string directory;
    } cases[] = {
        {"", dir + "/logs/system"},  // no Logs key: ../logs/system from the working directory
        {kLogsKey, dir + "/logs/system"},
        {LogsReg(dir + "/base"), dir + "/base/system"},
        {LogsReg("", "sys"), dir + "/logs/sys"},
        {LogsReg(backslashed + "\\base", "sub\\inner"), dir + "/base/sub/inner"},
        {LogsReg(dir + "/ignored", backslashed + "\\abs\\sys"), dir + "/abs/sys"},
    };
    // Lies one level below dir, so the default ../logs/system leads to dir/logs/system.
    WorkingDirectory cwd(dir + "/work");
    for (const Case& c : cases) {
        TRegistrySandbox sandbox(c.reg);
        OmStartLogging("Log", false);
        OmLogInfo("here");
        OmStopLogging();
        EXPECT_EQ(Lines(c.directory + "/" + DayFile(gNow)),
                  (std::vector<std::string>{Line("Log\t<none>\tINFO\there")}))
            << c.reg;
        // The first two cases use the same directory; without this the second would find two
        // lines.
        fs::remove_all(c.directory);
    }
    // An unused LogDir must not be created either.
    EXPECT_FALSE(fs::exists(dir + "/ignored"));
}

TEST_F(SystemLog, MovesToTheNewDayFileAtMidnight)
{
    TRegistrySandbox sandbox;
    SetLogDir(sandbox.Dir() + "/first");
    gNow = Local(2026, 12, 12, 23, 59, 59);
    const std::time_t lastSecond = gNow;
    OmStartLogging("Log", false);
    OmLogInfo("before midnight");
    SetLogDir(sandbox.Dir() + "/second");  // read again only at the change of date
    OmLogInfo("still the same day");
    // The next entry is the first with a new date, which makes the log read the registry again and
    // open the new day's file.
    gNow = Local(2026, 12, 13, 0, 0, 1);
    OmLogInfo("after midnight");

    // Line takes its stamp from the clock, so the clock goes back to when the first two entries
    // were written.
    gNow = lastSecond;
    EXPECT_EQ(Lines(sandbox.Dir() + "/first/system/system20261212.log"),
              (std::vector<std::string>{Line("Log\t<none>\tINFO\tbefore midnight"),
                                        Line("Log\t<none>\tINFO\tstill the same day")}));
    gNow = Local(2026, 12, 13, 0, 0, 1);
    EXPECT_EQ(Lines(sandbox.Dir() + "/second/system/system20261213.log"),
              (std::vector<std::string>{Line("Log\t<none>\tINFO\tafter midnight")}));
    EXPECT_FALSE(fs::exists(sandbox.Dir() + "/first/system/system20261213.log"));
}

// A fatal signal's handler writes to the descriptor it reads, without the
// log's lock: the day's file takes the same number, and none is left after the stop.
TEST_F(SystemLog, TheDescriptorForASignalHandlerFollowsTheDayFile)
{
    TRegistrySandbox sandbox;
    SetLogDir(sandbox.Dir() + "/logs");
    // The answer is -1 while no log is running.
    EXPECT_EQ(OmSystemLogDescriptor(), -1);
    gNow = Local(2026, 12, 12, 23, 59, 59);
    OmStartLogging("Log", false);
    const int fd = OmSystemLogDescriptor();
    ASSERT_GE(fd, 0);
    // Writes past the log, as a signal handler would. The log itself adds nothing on this day, so
    // this is the file's one line.
    ASSERT_EQ(::write(fd, "first day\n", 10), 10);
    gNow = Local(2026, 12, 13, 0, 0, 1);
    OmLogInfo("after midnight");
    // The same number now leads to the second day's file, so a caller that read it before midnight
    // still writes to the current one.
    EXPECT_EQ(OmSystemLogDescriptor(), fd);
    ASSERT_EQ(::write(fd, "second day\n", 11), 11);
    EXPECT_EQ(Lines(sandbox.Dir() + "/logs/system/system20261212.log"), (std::vector<std::string>{"first day"}));
    EXPECT_EQ(Lines(sandbox.Dir() + "/logs/system/system20261213.log"),
              (std::vector<std::string>{Line("Log\t<none>\tINFO\tafter midnight"), "second day"}));
    OmStopLogging();
    EXPECT_EQ(OmSystemLogDescriptor(), -1);
}

TEST_F(SystemLog, RetriesTheDirectoryAfterAFailureAtTheChangeOfDate)
{
    TRegistrySandbox sandbox;
    SetLogDir(sandbox.Dir() + "/first");
    gNow = Local(2026, 12, 12, 23, 59, 59);
    OmStartLogging("Log", false);
    const std::string blocker = sandbox.Dir() + "/blocker";
    // A plain file at this path makes it impossible to create a directory below it.
    om_test::WriteFile(blocker, "a file where a directory should be");
    SetLogDir(blocker);
    gNow = Local(2026, 12, 13, 0, 0, 1);
    // The first entry of the new day runs into the failure; it is printed in full with the reason,
    // since it reaches no file.
    EXPECT_EQ(CaptureStderr([] { OmLogInfo("lost"); }),
              kFailure + std::string("Unable to log entry:  ") + Line("Log\t<none>\tINFO\tlost") + " (" + blocker +
                  "/system/system20261213.log: Not a directory; entries are lost without a further word until one "
                  "is written)\n");
    // Further losses are silent until an entry has been written again.
    EXPECT_EQ(CaptureStderr([] { OmLogInfo("lost too"); }), "");
    // Once the path is free, the next entry tries again, creates the directories and is kept
    // without a new start.
    fs::remove(blocker);
    EXPECT_EQ(CaptureStderr([] { OmLogInfo("kept"); }), "");
    EXPECT_EQ(Lines(blocker + "/system/system20261213.log"),
              (std::vector<std::string>{Line("Log\t<none>\tINFO\tkept")}));
}

TEST_F(SystemLog, StartFailuresArePrintedUnlessQuiet)
{
    TRegistrySandbox sandbox;
    const std::string blocker = sandbox.Dir() + "/blocker";
    om_test::WriteFile(blocker, "");
    SetLogDir(blocker);
    std::string out = CaptureStderr([] { OmStartLogging("Log", false); });
    EXPECT_EQ(out, kFailure + std::string("Failed to create the directory of \"") + blocker + "/system/" +
                       DayFile(gNow) + "\": Not a directory\n");
    // A failed start leaves no log running, so the next call is a fresh attempt and not a second
    // start.
    EXPECT_FALSE(OmIsLogging());
    EXPECT_EQ(CaptureStderr([] { OmStartLogging("Log", true); }), "");
    EXPECT_FALSE(OmIsLogging());

    // The day's file can't be opened: it is a directory.
    SetLogDir(sandbox.Dir());
    const std::string file = sandbox.Dir() + "/system/" + DayFile(gNow);
    fs::create_directories(file);
    EXPECT_EQ(CaptureStderr([] { OmStartLogging("Log", false); }),
              kFailure + std::string("Failed to open \"") + file + "\" for appending: Is a directory\n");
    EXPECT_FALSE(OmIsLogging());
    EXPECT_EQ(CaptureStderr([] { OmStartLogging("Log", true); }), "");
    // With no log running, an entry is dropped without a message.
    EXPECT_EQ(CaptureStderr([] { OmLogError("nobody listens"); }), "");
}

TEST_F(SystemLog, AnEntryThatCannotBeWrittenIsLostAloneUnlessQuiet)
{
    for (bool quiet : {false, true}) {
        TRegistrySandbox sandbox;
        SetLogDir(sandbox.Dir());
        const std::string file = sandbox.Dir() + "/system/" + DayFile(gNow);
        OmStartLogging("Log", quiet);
        // The log may still have the removed file open, and a write there would succeed unseen.
        // The lost entry shows that it goes by what stands at the path.
        fs::remove(file);
        fs::create_directory(file);  // a directory now stands where the file was
        // The quiet flag given at the start also silences losses that come later.
        const std::string expected =
            quiet ? "" : kFailure + std::string("Unable to log entry:  ") + Line("Log\t<none>\tERROR\tlost") + " (" +
                             file + ": Is a directory; entries are lost without a further word until one is written)\n";
        EXPECT_EQ(CaptureStderr([] { OmLogError("lost"); }), expected);
        // Removes the empty directory, so the next entry can create the file again under the
        // running log.
        fs::remove(file);
        OmLogError("written");
        EXPECT_EQ(Lines(file), (std::vector<std::string>{Line("Log\t<none>\tERROR\twritten")}));
        OmStopLogging();
    }
}

// The descriptor of this process open on `path`, or -1.
int DescriptorOn(const std::string& path)
{
    // With error codes nothing is thrown here: an unreadable directory gives no entries, and an
    // unreadable link gives an empty path that doesn't match.
    std::error_code error;
    for (const auto& link : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        // Linux adds " (deleted)" to the link of a removed file, so a descriptor still open on one
        // is not found by its old path.
        if (fs::read_symlink(link.path(), unreadable) == fs::path(path))
            return std::stoi(link.path().filename().string());
    }
    return -1;
}

// Log rotation renames the day's file, or copies it and removes it (as
// compression does): the next entry goes to a new file at the day's path,
// through the descriptor number the log had, which a writer knowing only the
// number (a signal handler) relies on.
TEST_F(SystemLog, FollowsItsFileWhenRotatedOnTheSameDescriptor)
{
    TRegistrySandbox sandbox;
    SetLogDir(sandbox.Dir());
    const std::string file = sandbox.Dir() + "/system/" + DayFile(gNow);
    OmStartLogging("Log", false);
    OmLogInfo("first");
    const int fd = DescriptorOn(file);
    ASSERT_GE(fd, 0);
    // An open descriptor follows a file through a rename, so without a look at the path the next
    // entry would land in the .1 file.
    fs::rename(file, file + ".1");
    OmLogInfo("after the rename");
    fs::copy_file(file, file + ".2");
    fs::remove(file);
    OmLogInfo("after the removal");
    EXPECT_EQ(Lines(file + ".1"), (std::vector<std::string>{Line("Log\t<none>\tINFO\tfirst")}));
    EXPECT_EQ(Lines(file + ".2"), (std::vector<std::string>{Line("Log\t<none>\tINFO\tafter the rename")}));
    EXPECT_EQ(Lines(file), (std::vector<std::string>{Line("Log\t<none>\tINFO\tafter the removal")}));
    EXPECT_EQ(DescriptorOn(file), fd);
    // Close-on-exec keeps the file from being inherited by programs started later. A call such as
    // dup2 leaves the flag unset on the number it fills, so it is checked after the file was
    // replaced.
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    OmStopLogging();
    EXPECT_EQ(DescriptorOn(file), -1);
}

TEST_F(SystemLog, ConcurrentEntriesAreWrittenAsWholeLines)
{
    TRegistrySandbox sandbox;
    SetLogDir(sandbox.Dir());
    OmStartLogging("Log", false);
    constexpr int kThreads = 8;
    constexpr int kEntries = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // The messages carry 0, 2000, 4000, 6000 or 8000 filler characters, so a line that was
            // split or mixed with another would show.
            for (int n = 0; n < kEntries; ++n)
                OmLogInfo("T" + std::to_string(t),
                          std::to_string(n) + " " + std::string((n % 5) * 2000, 'x'));
        });
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::string> lines = Lines(sandbox.Dir() + "/system/" + DayFile(gNow));
    // 8 threads with 200 entries each make 1600 lines.
    ASSERT_EQ(lines.size(), size_t{kThreads * kEntries});
    // The entry number expected next from each thread. Threads may interleave freely, but the
    // entries of one must stay in order.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        // time stamp, name, category, level, message
        const size_t category = line.find('\t', line.find('\t') + 1) + 1;
        const size_t level = line.find('\t', category) + 1;
        const size_t message = line.find('\t', level) + 1;
        // Works because the clock stands still, so the lines share one stamp.
        ASSERT_EQ(line.substr(0, category), Line("Log\t"));
        ASSERT_EQ(line.substr(level, message - level), "INFO\t");
        // Skips the T and leaves out the tab: for T3 the field and its tab are 3 characters long,
        // and 3 - 2 leaves one digit.
        const int t = std::stoi(line.substr(category + 1, level - category - 2));
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 80);
        const int n = next[t]++;  // each thread's entries in its own order
        EXPECT_EQ(line.substr(message),
                  std::to_string(n) + " " + std::string((n % 5) * 2000, 'x'));
    }
}

TEST(SystemLogPaths, RelativeAndBlank)
{
    // A path is absolute if it begins with a slash or backslash, or with a letter and a colon.
    // "1:x" is relative because a digit is no drive letter.
    const std::pair<const char*, bool> relative[] = {
        {"", true},          {"logs", true},      {"..\\logs", true}, {"./x", true},
        {"\\\\host\\share", false}, {"\\logs", false}, {"/var/log", false},
        {"D:\\logs", false}, {"d:", false},       {"1:x", true},
    };
    for (const auto& [path, expected] : relative)
        EXPECT_EQ(OmIsRelativePath(path), expected) << path;
    EXPECT_TRUE(OmIsBlank(""));
    EXPECT_TRUE(OmIsBlank(" \t\r\n"));
    EXPECT_FALSE(OmIsBlank(" x "));
}

TEST(SystemLogPaths, CreateDirectoryPath)
{
    TRegistrySandbox sandbox;
    WorkingDirectory cwd(sandbox.Dir() + "/work");
    // An empty path leaves nothing to create and counts as success.
    EXPECT_TRUE(OmCreateDirectoryPath(""));
    EXPECT_TRUE(OmCreateDirectoryPath("..\\logs\\system"));
    EXPECT_TRUE(OmIsDirectory(sandbox.Dir() + "/logs/system"));
    EXPECT_TRUE(OmCreateDirectoryPath("..\\logs\\system"));  // already there
    // The doubled separator, the blank part and the dot are skipped, which leaves mixed/sep/deep.
    EXPECT_TRUE(OmCreateDirectoryPath(sandbox.Dir() + "//mixed\\ \\sep/./deep"));
    EXPECT_TRUE(OmIsDirectory(sandbox.Dir() + "/mixed/sep/deep"));
    om_test::WriteFile(sandbox.Dir() + "/file", "");
    // A file in the middle of the path can't be passed through, so the call fails.
    EXPECT_FALSE(OmCreateDirectoryPath(sandbox.Dir() + "/file/below"));
    EXPECT_FALSE(OmIsDirectory(sandbox.Dir() + "/file"));
}
