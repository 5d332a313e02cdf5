// The GUI-syntax frame, screen and page window: the screen's text rule in
// process; everything else in a served program under a test that plays the
// process host and reads what the client would get.
#include "scripted_host.h"

#include <cobrt/cobrt.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The served program for one scenario in a folder of its own, connected to
// the test's host; its standard error read as the program's reports.
class TServed {
public:
    // Files given by name and text are written in the program's folder first.
    explicit TServed(const std::string& scenario, const std::vector<std::pair<std::string, std::string>>& files = {})
        : FDir(fs::temp_directory_path() / ("adis_gui_" + std::to_string(::getpid()) + "_" + scenario))
    {
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        for (const auto& [name, text] : files)
            std::ofstream(FDir / name) << text;
        int err[2];
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const std::string port = std::to_string(FHost.Port());
        FPid = ::fork();
        FServedPid = FPid;
        if (FPid == 0) {
            ::dup2(err[1], 2);
            if (::chdir(FDir.c_str()) != 0)
                ::_exit(126);
            ::execl(GUI_SERVED_PATH, GUI_SERVED_PATH, "-", scenario.c_str(), port.c_str(), "1", nullptr);
            ::_exit(127);
        }
        ::close(err[1]);
        FErr = err[0];
        EXPECT_TRUE(FHost.Accept());
        EXPECT_EQ(FHost.ReadLine(), "ZELID:1");
    }
    ~TServed()
    {
        FHost.Close();
        if (FPid > 0 && !Ended()) {
            ADD_FAILURE() << "the served program did not end";
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        ::close(FErr);
        fs::remove_all(FDir);
    }

    void Send(const std::string& line) { EXPECT_TRUE(FHost.Send(line)); }

    // Every line up to the first that matches the pattern (that one too).
    Lines Until(const std::string& pattern)
    {
        const std::regex re(pattern);
        Lines lines;
        std::string line;
        while (FHost.ReadLine(line)) {
            lines.push_back(line);
            if (std::regex_match(line, re))
                return lines;
        }
        ADD_FAILURE() << "no line matches " << pattern << ": " << testing::PrintToString(lines);
        return lines;
    }

    // The value of the program's next report of the name.
    std::string Report(const std::string& name)
    {
        if (const std::optional<std::string> value = NextReport(name, 10000))
            return *value;
        ADD_FAILURE() << "no report " << name << ": " << FErrText;
        return "<none>";
    }

    // Sends the line until the program reports the name, and returns the
    // report: a click that reaches the program before its accept has begun
    // changes nothing, as for any client.
    std::string ReportAfter(const std::string& line, const std::string& name)
    {
        for (int i = 0; i < 10; ++i) {
            Send(line);
            if (const std::optional<std::string> value = NextReport(name, 1000))
                return *value;
        }
        ADD_FAILURE() << "no report " << name << " after " << line << ": " << FErrText;
        return "<none>";
    }

    // The served program's own trace file.
    std::string Log() const
    {
        std::ifstream in(FDir / ("adisout." + std::to_string(FServedPid) + ".log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::optional<std::string> NextReport(const std::string& name, int timeoutMs)
    {
        const std::string head = name + " [";
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t feed = FErrText.find('\n', FErrRead);
            if (feed != std::string::npos) {
                const std::string line = FErrText.substr(FErrRead, feed - FErrRead);
                FErrRead = feed + 1;
                if (line.rfind(head, 0) == 0 && line.back() == ']')
                    return line.substr(head.size(), line.size() - head.size() - 1);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Fill(static_cast<int>(left.count())))
                return std::nullopt;
        }
    }
    bool Fill(int timeoutMs)
    {
        pollfd p{FErr, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        char chunk[4096];
        const ssize_t n = ::read(FErr, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        FErrText.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // The program ends once the host's connection has.
    bool Ended()
    {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                // A sanitizer's report comes on standard error too.
                while (Fill(1000))
                    ;
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << FErrText;
                EXPECT_EQ(FErrText.find("runtime error"), std::string::npos) << FErrText;
                return true;
            }
            ::usleep(50000);
        }
        return false;
    }

    fs::path FDir;
    bridge_test::TScriptedHost FHost;
    pid_t FPid = -1;
    pid_t FServedPid = -1;
    int FErr = -1;
    std::string FErrText;
    std::size_t FErrRead = 0;
};

TEST(GuiScreenText, TrimsAndCutsATextToItsTarget)
{
    const cobrt::Ref screen = cobrt::find_class("aa-gui-screen");
    ASSERT_EQ(screen, cobrt::find_class("ombrels-gui-screen"));
    struct TCase {
        std::string source;
        int32_t length;
        std::string expected;
    };
    const TCase cases[] = {
        {"abc   ", 6, "abc"},
        {"  abc  def ", 11, "abc  def"},
        {"abcdef", 3, "abc"},
        {"      ", 6, ""},
        {"abc", -4, ""},
        {std::string(99, 'x'), 99, std::string(99, 'x')},
        {std::string(100, ' '), 100, ""},
        {"short", 100, "short"},
        {std::string(150, 'y'), 150, std::string(99, 'y')},
    };
    for (const TCase& c : cases) {
        std::string source = c.source;
        std::string target(100, '#');
        cobrt::invoke(screen, "space-to-z-string", cobrt::Field(target.data(), target.size()), int32_t{100},
                      cobrt::Field(source.data(), source.size()), c.length);
        EXPECT_EQ(target.substr(0, target.find('\0')), c.expected) << c.source << " " << c.length;
        EXPECT_NE(target.find('\0'), std::string::npos);
    }
}

// The lines from the first one that is `first` on.
Lines From(const Lines& lines, const std::string& first)
{
    Lines from;
    std::copy_if(std::find(lines.begin(), lines.end(), first), lines.end(), std::back_inserter(from),
                 [](const std::string& line) { return line != "::ENDRESPONSE"; });
    return from;
}

TEST(GuiClasses, AFurtherWindowShowsTheScreenAsAPageOfItsBinderPanelAndAClickEndsTheAccept)
{
    TServed served("layout");
    served.Send("Start");
    EXPECT_EQ(served.Report("unbuilt frame panel"), "0");
    const Lines shown = From(served.Until(".*:p:X000000002OMBGUI1"), "CreateWindowType:ombrels-gui-frame");
    // The frame: its binder panel fills it; the keys of the session on it too.
    // The page: its own type; the screen's panel with each component placed
    // on the character grid; shown twice, made once.
    const Lines expected = {
        "CreateWindowType:ombrels-gui-frame",
        ":2:WC::0,0:0,0:L",
        ":1:N:MainPanel:0,0:1,1:L",
        "::A:a:C",
        "::A:f:B",
        "::A:wx:100",
        "::A:wy:100",
        "END_OF_FIELDS",
        "CreateWindow:ombrels-gui-frame:F1:C,C:0,0:Detail",
        "::END",
        "Y:F1:MainPanel:f:B",
        "Y::MainPanel:visible:1",
        "Y:MainWindow:5:fkeys:*kg0\t\tEnter",
        "Y:F1:2:fkeys:*kg0\t\tEnter",
        "CreateWindowType:ombrels-gui-window1",
        ":6:WC::0,0:0,0:L",
        ":1:Ap:MainPanel:0,0:1,1:L",
        "::A:ih:480",
        "::A:iw:640",
        ":2:L:Customer:24,28:200,14:L",
        "::A:a:NW",
        "::A:f:N",
        "::A:fn:Courier New,P,14",
        "::A:opaque:0",
        "::A:wx:0",
        "::A:wy:0",
        ":3:E::112,28:160,14:L",
        "::A:a:NW",
        "::A:f:N",
        "::A:fn:Courier New,P,14",
        "::A:maxlength:20",
        "::A:w:20",
        "::A:wx:0",
        "::A:wy:0",
        ":4:B:Send:256,56:48,14:L",
        "::A:a:NW",
        "::A:f:N",
        "::A:fn:Courier New,P,14",
        "::A:wx:0",
        "::A:wy:0",
        ":5:L:  x:20,27:200,21:L",
        "::A:a:NW",
        "::A:f:N",
        "::A:fn:Courier New,P,14",
        "::A:opaque:0",
        "::A:wx:0",
        "::A:wy:0",
        "END_OF_FIELDS",
        "CreatePage:F1:1:ombrels-gui-window1:X000000002OMBGUI1",
        "Y:X000000002OMBGUI1:2:1:Customer",
        "Y::3:1:Bob",
        "Y::4:1:Send",
        "Y::5:1:  x",
        "::END",
        "Y:X000000002OMBGUI1:MainPanel:f:B",
        "Y::MainPanel:visible:1",
        "Y:F1:1:p:X000000002OMBGUI1",
    };
    EXPECT_EQ(shown, expected);

    // A value change does not end the accept; the click does. The accept
    // follows the shown page and sends no line of its own.
    served.Send("VC|X000000002OMBGUI1|3|Alice");
    EXPECT_EQ(served.ReportAfter("A|X000000002OMBGUI1|4|Click|", "accept"), "1 13 0 send");
    EXPECT_EQ(served.Report("value"), "Alice" + std::string(15, ' '));
    // The next screen of the window: the next page of the same panel.
    const Lines next = served.Until(".*:p:X000000002OMBGUI2");
    EXPECT_EQ(served.Report("end"), "layout");
    const std::string all = testing::PrintToString(next);
    EXPECT_EQ(std::count(next.begin(), next.end(), "CreatePage:F1:1:ombrels-gui-window2:X000000002OMBGUI2"), 1) << all;
    EXPECT_EQ(std::count(next.begin(), next.end(), "Y:X000000002OMBGUI2:2:1:Hi Alice 1/13"), 1) << all;
}

// The first capture of the first line that matches.
std::string Find(const Lines& lines, const std::string& pattern)
{
    const std::regex re(pattern);
    std::smatch match;
    for (const std::string& line : lines)
        if (std::regex_match(line, match, re))
            return match[1].str();
    return "";
}

TEST(GuiClasses, OnlyAButtonOrAnEnabledKeyOfAnyWindowEndsAnAcceptAndNothingEarlierCounts)
{
    TServed served("accepts");
    served.Send("Start");
    const Lines shown = served.Until(".*:p:X000000002OMBGUI1");
    const std::string all = testing::PrintToString(shown);
    const std::string field = Find(shown, ":([0-9]+):E::8,14:80,14:L");
    const std::string five = Find(shown, ":([0-9]+):B:Five:8,28:40,14:L");
    const std::string frameKeys = Find(From(shown, "CreateWindowType:ombrels-gui-frame"), ":([0-9]+):WC::0,0:0,0:L");
    ASSERT_FALSE(field.empty() || five.empty() || frameKeys.empty()) << all;
    // The enabled key is the frame's too.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Y:F1:" + frameKeys + ":fkeys:*kg0\t\tF3\tEnter"), shown.end())
        << all;

    // Clicked and typed while the program reads the field: no accept runs.
    served.Send("A|X000000002OMBGUI1|" + five + "|Click|");
    served.Send("VC|X000000002OMBGUI1|" + field + "|typing");
    served.Send("VC|X000000002OMBGUI1|" + field + "|go");
    const Lines second = served.Until("CreatePage:MainWindow:4:ombrels-gui-window2:X000000001OMBGUI2");
    served.Send("VC|X000000002OMBGUI1|" + field + "|more");
    served.Send("A|F1|" + frameKeys + "|FK|F5");
    served.Send("A|F1|" + frameKeys + "|FK|F3");
    EXPECT_EQ(served.Report("by key"), "1 3 0 null");
    served.Until("CreatePage:MainWindow:4:ombrels-gui-window3:X000000001OMBGUI3");
    const std::string high = "2";
    served.Send("A|X000000001OMBGUI3|" + high + "|Click|");
    EXPECT_EQ(served.Report("by button"), "1 5 0 high");
    EXPECT_EQ(served.Report("end"), "accepts");
}

TEST(GuiClasses, ValuesAreWrittenLaterAndReadBackCutOrPaddedWhateverTheirLength)
{
    TServed served("values");
    served.Send("Start");
    EXPECT_EQ(served.Report("into 10"), "abc       ");
    EXPECT_EQ(served.Report("into 2"), "ab********");
    EXPECT_EQ(served.Report("negative"), "**********");
    EXPECT_EQ(served.Report("100 kept"), std::string(100, 'q'));
    EXPECT_EQ(served.Report("100 read into 30"), std::string(30, 'q'));
    // Without a window the page is the main window's.
    const Lines shown = served.Until("CreatePage:MainWindow:4:ombrels-gui-window2:X000000001OMBGUI2");
    const std::string all = testing::PrintToString(shown);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "CreatePage:MainWindow:4:ombrels-gui-window1:X000000001OMBGUI1"),
              shown.end())
        << all;
    const std::string values[] = {"abc", "xyz" + std::string(17, ' '), std::string(100, 'q'), "negative"};
    for (const std::string& value : values)
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [&](const std::string& line) { return line.ends_with(":1:" + value); }),
                  1)
            << value << all;
    EXPECT_EQ(Find(shown, "(.*never.*)"), "") << all;

    served.Send("VC|X000000001OMBGUI2|2|" + std::string(150, 'L'));
    served.Send("A|X000000001OMBGUI2|3|Click|");
    EXPECT_EQ(served.Report("accept"), "1 3 0 ok");
    EXPECT_EQ(served.Report("long"), std::string(120, 'L'));
    // A window without a binder panel: no page, one line, the program goes on.
    EXPECT_EQ(served.Report("after"), "done");
    const std::string log = served.Log();
    const std::string error = "screen shown on a window without a binder panel\n";
    EXPECT_NE(log.find(error), std::string::npos) << log;
    EXPECT_EQ(log.find(error), log.rfind(error)) << log;
}

TEST(GuiClasses, AScreenOfAWindowDefinitionFileShowsTheFilesComponentsBesideItsOwn)
{
    TServed served("definitions",
                   {{"defined.owd", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<window width=\"300\" height=\"200\"><components>\n"
                                    "<Label GridX=\"0\" GridY=\"0\" Value=\"Defined\"/>\n"
                                    "</components></window>\n"}});
    served.Send("Start");
    const Lines page = From(served.Until(".*:p:X000000001OMBGUI1"), "CreateWindowType:ombrels-gui-window1");
    const std::string all = testing::PrintToString(page);
    EXPECT_NE(Find(page, ":[0-9]+:L:(Own):8,42:200,14:L"), "") << all;
    EXPECT_NE(Find(page, ":[0-9]+:L:(Defined):.*"), "") << all;
    EXPECT_EQ(served.Report("end"), "definitions");
}

} // namespace
