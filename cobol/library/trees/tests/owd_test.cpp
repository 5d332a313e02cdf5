// Window-definition files over the bridge: what reading logs, the definitions
// a file makes (read back through the dump), hostile files, the type string
// and building into a window.
#include "trees_fixture.h"

#include <cobol/windows/OmbrelsWindow.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

using namespace trees_test;

// Carries the handler of a test to the window that is built from it. Handler reads a definition
// file, Built stores the result here and starts the application, and the window passes its own
// building and its type string on to the handler. What comes out is seen in three places: the
// debug log, the first CreateWindowType call of the session, and the lines heard when a component
// joins a panel. Built must set this before it makes the window.
Ref gHandler;
// The start of the log file's heading, which Log removes so that the tests compare just their own
// lines.
const char kStart[] = "-------------- MF COBOL API log - start";

// A window built from the handler of the test, twice when asked.
class OwdWindow : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    // Also the first part of every expected type string, so a new name here changes those texts
    // too.
    static constexpr std::string_view cobol_name = "trees-test-owd-window";
    // How often add_all_components runs the handler's definitions into the same window.
    static inline int Builds = 1;
    void add_all_components()
    {
        for (int i = 0; i < Builds; ++i)
            cobrt::invoke(gHandler, "add-all-components", self());
    }
    // Handing this to the handler puts the file's time into the type name.
    void generate_type_string(cobrt::Field out) { cobrt::invoke(gHandler, "generate-type-string", self(), out); }
    void add_component_to_panel(Ref panel, Ref component)
    {
        // The addition runs before the line is written, so additions that happen inside it are
        // heard first.
        OmbrelsWindow::add_component_to_panel(panel, component);
        windows_test::Hear(TTreesTest::Text(panel, "get-tag") + " <- " + TTreesTest::Text(component, "get-tag"));
    }
    static void define(cobrt::ClassDef<OwdWindow>& c)
    {
        c.method("add-all-components", &OwdWindow::add_all_components)
            .method("add-component-to-panel", &OwdWindow::add_component_to_panel)
            .method("generate-type-string", &OwdWindow::generate_type_string);
    }
};

const cobrt::Registrar<OwdWindow> gWindow;

class Owd : public TTreesTest {
protected:
    void TearDown() override
    {
        // The count is static and outlives the test; left at 2 it would double the components of
        // the tests that follow.
        OwdWindow::Builds = 1;
        TTreesTest::TearDown();
    }
    std::string Path(const std::string& name) const { return Box.Box().Dir() + "/" + name; }
    std::string Write(const std::string& name, const std::string& content) const
    {
        // Binary mode keeps the bytes as given, and an existing file is replaced. The unnamed
        // stream is closed at the end of the statement, so the file is complete when its path is
        // answered.
        std::ofstream(Path(name), std::ios::binary) << content;
        return Path(name);
    }
    // Sets the file's time; a window type names its file's time, and the
    // process keeps each window type's layout.
    static void Touch(const std::string& path, int year, int month, int day, int hour, int minute, int second)
    {
        // The structure counts years from 1900 and months from 0, so March 2004 is stored as 104
        // and 2. The zeroed daylight flag makes mktime read the values as standard time in the
        // current zone.
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        const time_t at = ::mktime(&tm);
        const struct timeval times[2] = {{at, 0}, {at, 0}};
        EXPECT_EQ(::utimes(path.c_str(), times), 0);
    }
    // The debug log's text since the last look.
    std::string Log()
    {
        const std::string text = om_test::ReadFile(Path("mfcobolout.log"));
        // The limit keeps substr from throwing if the log has become shorter than what was seen
        // before.
        std::string fresh = text.substr(std::min(FSeen, text.size()));
        // The heading is dropped at the first look alone. Without a line feed, find answers npos,
        // npos + 1 wraps to 0, and nothing is erased.
        if (FSeen == 0 && fresh.find(kStart) == 0)
            fresh.erase(0, fresh.find('\n') + 1);
        FSeen = text.size();
        return fresh;
    }
    Ref Handler(const std::string& path)
    {
        // The look discards older lines, so the caller's next Log shows just what reading this
        // file wrote.
        Log();
        return cobrt::invoke(Cls("ombrels-owd-handler"), "create", path).ref();
    }
    std::string Dump(Ref handler)
    {
        // Earlier text is discarded here too, so a test that wants the lines of the reading must
        // call Log before Dump.
        Log();
        cobrt::invoke(handler, "display");
        return Log();
    }
    // The window's definition lines after building the handler's definitions.
    std::string Built(Ref handler)
    {
        // Set before the window exists, since the window asks for it during the build.
        gHandler = handler;
        const Ref window = NewWindow(true, false, "trees-test-owd-window");
        cobrt::invoke(Application, "add-window", window);
        App->Start();
        Build();
        const Strings types = Session.Calls("CreateWindowType|");
        // The first window type is the one of interest; an empty text means that none was created.
        return types.empty() ? std::string() : types.front();
    }

private:
    std::size_t FSeen = 0;
};

TEST_F(Owd, ReadingLogsEveryEventThatBuildsNothing)
{
    const std::string path = Write("events.owd", "<?xml version=\"1.0\"?><w width=\"1\" height=\"2\" depth=\"3\">"
                                                 "<!--note--><?pi data?>text<components/></w>");
    Handler(path);
    // The known attributes width and height get a line without their value; an unknown one gives
    // its name on the next line. The empty components element logs nothing.
    EXPECT_EQ(Log(), "xml-start-of-document\n1.0\nGot window width\nGot window height\n"
                     "Got unknown window attribute: \ndepth\nnote\npi\ndata\ntext\nxml-end-of-document\n"
                     "XML processing successful\n");
}

TEST_F(Owd, TheExampleFileDumpsItsDefinitionsInDocumentOrder)
{
    const Ref handler = Handler(std::string(TREES_FIXTURES) + "/order.owd");
    // Component entries follow each other without a line feed, and a panel's contents come right
    // after it with no sign of the nesting.
    EXPECT_EQ(Dump(handler), "Main Panel\n"
                             "Component: Label    Name:     Value: Customer"
                             "Component: Panel    Name:     Value: "
                             "Component: Button    Name: ok    Value: OK"
                             "Component: Button    Name:     Value: Cancel");
}

// Each row: a file's content, the dump it gives, lines its reading must log.
TEST_F(Owd, FilesOfEveryShapeKeepWhatWasRead)
{
    const std::string big(150, 'v'), longName(100, 'n'), longGrid(99, ' ');
    // Seventy panels are opened and none is closed. Reading stops at the limit of 64 levels, so
    // the dump has the labels 0 to 63.
    std::string deep = "<components>";
    for (int i = 0; i < 70; ++i)
        deep += "<Panel><Label Value=\"" + std::to_string(i) + "\"/>";
    std::string deepDump = "Main Panel\n";
    for (int i = 0; i < 64; ++i)
        deepDump += "Component: Panel    Name:     Value: Component: Label    Name:     Value: " + std::to_string(i);
    const std::string head = "<w><!--", tail = "--><components><Label Value=\"x\"/></components></w>";
    // The comment is padded so that head, padding and tail make 100000 bytes, the largest size
    // accepted; one more space makes the file too large.
    const std::string exact = head + std::string(100000 - head.size() - tail.size(), 'c') + tail;
    // Some rules the rows pin down: a second components element replaces the first, type and
    // attribute names keep their case, UTF-8 turns into single bytes in the dump, an overlong
    // attribute name or grid value is dropped while a long Value stays whole, and what was read
    // before an error is kept.
    const struct {
        const char* what;
        std::string content;
        std::string dump;
        Strings logged;
    } table[] = {
        {"no components", "<w a=\"1\"><Button Value=\"x\"/></w>", "",
         {"Got unknown window attribute: ", "a", "Got unknown window attribute: ", "Value"}},
        {"a second components",
         "<w><components><Label Value=\"a\"/></components><components><Label Value=\"b\"/></components></w>",
         "Main Panel\nComponent: Label    Name:     Value: b", {}},
        {"elements after components", "<w><components><Label Value=\"a\"/></components><Label Value=\"z\"/></w>",
         "Main Panel\nComponent: Label    Name:     Value: a", {"Got unknown window attribute: ", "Value"}},
        {"nested panels",
         "<components><Panel><Panel><Label Value=\"in\"/></Panel><Label Value=\"after\"/></Panel><Label "
         "Value=\"top\"/></components>",
         "Main Panel\nComponent: Panel    Name:     Value: Component: Panel    Name:     Value: Component: Label    "
         "Name:     Value: inComponent: Label    Name:     Value: afterComponent: Label    Name:     Value: top",
         {}},
        {"inside a button", "<components><Button Value=\"b\"><Label Value=\"l\"/></Button></components>",
         "Main Panel\nComponent: Button    Name:     Value: bComponent: Label    Name:     Value: l", {}},
        {"other case", "<components><panel gridx=\"1\"/></components>",
         "Main Panel\nComponent: panel    Name:     Value:     Attribute: gridx =     Value: 1", {}},
        {"attributes of components", "<components width=\"3\"><Label/></components>",
         "Main Panel\nComponent: Label    Name:     Value: ", {}},
        {"references", "<components><Label Value=\"a&amp;b&#65;\" Name=\"&lt;\"/></components>",
         "Main Panel\nComponent: Label    Name: <    Value: a&bA", {}},
        {"UTF-8", "<components><Label Value=\"Gr\xC3\xB6\xC3\x9F" "e\"/></components>",
         "Main Panel\nComponent: Label    Name:     Value: Gr\xF6\xDF" "e", {}},
        {"a long value", "<components><Button GridX=\"" + big + "\" Value=\"" + big + "\"/></components>",
         "Main Panel\nComponent: Button    Name:     Value: " + big, {}},
        {"a long name", "<components><Label " + longName + "=\"1\" ok=\"2\"/></components>",
         "Main Panel\nComponent: Label    Name:     Value:     Attribute: ok =     Value: 2", {}},
        {"truncated", "<components><Label Value=\"a\"/><Label", "Main Panel\nComponent: Label    Name:     Value: a",
         {"xml-exception", "Exception processing file"}},
        {"binary", std::string("\x01\xff\x00<", 4), "", {"xml-exception", "Exception processing file"}},
        {"empty", "", "", {"xml-exception", "Exception processing file"}},
        {"too deep", deep, deepDump, {"ERROR: Panels nested too deeply."}},
        {"exactly 100,000 bytes", exact, "Main Panel\nComponent: Label    Name:     Value: x",
         {"XML processing successful"}},
        {"100,001 bytes", exact + " ", "", {}},
    };
    for (const auto& row : table) {
        const std::string path = Write("shape.owd", row.content);
        const Ref handler = Handler(path);
        const std::string log = Log();
        std::size_t at = 0;
        for (const std::string& line : row.logged) {
            // Both line feeds make sure that a whole line matches, and starting from the last
            // match demands the given order.
            at = log.find("\n" + line + "\n", at);
            EXPECT_NE(at, std::string::npos) << row.what << ": " << line << "\n" << log.substr(0, 2000);
            if (at == std::string::npos)
                break;
            // Moves past the leading line feed alone. Neighbouring lines share a line feed, so
            // skipping the whole match would miss the next line, as with "Got unknown window
            // attribute: " followed by "a".
            ++at;
        }
        EXPECT_EQ(Dump(handler), row.dump) << row.what;
    }
    // What the table's reading wrote that has no line of its own.
    Write("shape.owd", "<components><Button Value=\"" + big + "\"/></components>");
    Handler(Path("shape.owd"));
    // This message ends without a line feed and the next event runs on behind it, so the line
    // search of the table could not find it. The value is still kept, as the row for long values
    // shows.
    EXPECT_NE(Log().find("xml-start-of-document\nERROR: Value too large: " + big + "xml-end-of-document\n"),
              std::string::npos);
    Write("shape.owd", exact + " ");
    Handler(Path("shape.owd"));
    // The whole log is this one message: the file is refused before any of it is parsed.
    EXPECT_EQ(Log(), "File too large: " + Path("shape.owd"));
    // A path that does not exist and a directory are refused alike. The handler is still usable:
    // it dumps nothing and builds a window without panels.
    for (const std::string& missing : {Path("missing.owd"), Box.Box().Dir()}) {
        const Ref handler = Handler(missing);
        EXPECT_EQ(Log(), "Open failed: " + missing);
        EXPECT_EQ(Dump(handler), "");
        EXPECT_EQ(Built(handler).find("G:"), std::string::npos);
    }
}

TEST_F(Owd, TheTypeStringIsTheClassNameAndTheFilesTime)
{
    const char* zone = std::getenv("TZ");
    // Copied because setenv may overwrite what getenv points to; afterwards the pointer just tells
    // whether the variable was set.
    const std::string oldZone = zone ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string path = Write("typed.owd", "<w/>");
    const Ref handler = Handler(path);
    Log();
    const Ref window = NewWindow(false, false, "trees-test-owd-window");
    // One handler serves all the calls, so the file's time has to be read at each request and not
    // once when the file is parsed.
    const auto typeAt = [&](int year, int month, int day, int hour, int minute, int second) {
        Touch(path, year, month, day, hour, minute, second);
        cobrt::PicX<100> type;
        cobrt::invoke(handler, "generate-type-string", window, type);
        return std::string(type.z());
    };
    // The numbers are joined without leading zeros: March is 3 and five past is 5.
    EXPECT_EQ(typeAt(2004, 3, 9, 23, 5, 7), "trees-test-owd-window2004-3-9-23-5-7");
    EXPECT_EQ(typeAt(2021, 12, 31, 8, 0, 5), "trees-test-owd-window2021-12-31-8-0-5");
    // Each type string is also written to the debug log, on a line of its own.
    EXPECT_EQ(Log(), "trees-test-owd-window2004-3-9-23-5-7\ntrees-test-owd-window2021-12-31-8-0-5\n");
    ::unlink(path.c_str());
    cobrt::PicX<100> type;
    cobrt::invoke(handler, "generate-type-string", window, type);
    // With the file gone all six numbers are 0, and the class name is still there.
    EXPECT_EQ(type.z(), "trees-test-owd-window0-0-0-0-0-0");
    if (zone)
        ::setenv("TZ", oldZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(Owd, PanelsBuildInDocumentOrderAndUnknownTypesGiveNothing)
{
    // Grid values of several shapes: 2.7 is cut to 2, the spaces around 3 are ignored, x counts as
    // 0 and -1 is kept. Missing positions become 0 and missing sizes 1.
    const std::string path =
        Write("panels.owd", "<components><Panel GridX=\"2.7\" GridY=\" 3 \"><Odd/><Panel GridWidth=\"2\" "
                            "GridHeight=\"-1\"/></Panel><Thing/><Panel GridX=\"x\"/></components>");
    // The tests that compare a layout use a time of their own, so none of them meets a layout kept
    // under the same type name.
    Touch(path, 2001, 1, 1, 0, 0, 0);
    const Ref handler = Handler(path);
    // Building twice shows that the definitions survive the first use and yield new components the
    // second time.
    OwdWindow::Builds = 2;
    Log();
    const std::string built = Built(handler);
    // The panels are numbered in document order, and the inner one names its parent's tag, 1. Odd
    // and Thing take no number.
    const std::string set = ":1:G:MainPanel:2,3:1,1:L\n:2:G:1:0,0:2,-1:L\n:3:G:MainPanel:0,0:1,1:L\n";
    EXPECT_NE(built.find(set), std::string::npos) << built;
    // The second round continues at 4, and its inner panel refers to 4, not to the panel of the
    // first round.
    EXPECT_NE(built.find(":4:G:MainPanel:2,3:1,1:L\n:5:G:4:0,0:2,-1:L\n:6:G:MainPanel:0,0:1,1:L\n"),
              std::string::npos)
        << built;
    const std::string unknown = "Unknown type: OddUnknown type: ThingUnknown type: OddUnknown type: Thing";
    // Just the beginning is compared, because more is logged after the two rounds of building.
    EXPECT_EQ(Log().substr(0, unknown.size()), unknown);
}

} // namespace

namespace {

TEST_F(Owd, TheExampleFileBuildsLabelsPanelsAndButtonsIntoTheMainPanel)
{
    // Works on a copy, so that Touch does not change the time of the fixture itself.
    const std::string path = Write("order.owd", om_test::ReadFile(std::string(TREES_FIXTURES) + "/order.owd"));
    Touch(path, 2002, 2, 2, 2, 2, 2);
    windows_test::ClearHeard();
    // Tags follow the order of creation, but the lines do not: the main panel's label 1 and the
    // window's own component 5 come before panel 2, which is followed by its buttons.
    EXPECT_EQ(Built(Handler(path)), "CreateWindowType|trees-test-owd-window2002-2-2-2-2-2|:1:L:Customer:0,0:1,1:L\n"
                                    ":5:WC::0,0:0,0:L\n:2:G:MainPanel:0,1:2,1:L\n:3:B:OK:0,0:1,1:L\n"
                                    ":4:B:Cancel:1,0:1,1:L\n");
    // The panel holds its buttons when it joins the main panel: they go in
    // while it does (each line is written once its addition has returned).
    EXPECT_EQ(windows_test::Heard(), (Strings{"MainPanel <- 1", "2 <- 3", "2 <- 4", "MainPanel <- 2", "MainPanel <- 5"}));
}

TEST_F(Owd, TextsReachTheClientWholeAndOnceEncoded)
{
    const std::string big(150, 'v');
    // A grid value of 100 characters or more counts as empty.
    const std::string grid98 = std::string(97, ' ') + "7", grid100 = std::string(99, ' ') + "7";
    const std::string path = Write("texts.owd", "<components><Label Value=\"Gr\xC3\xB6\xC3\x9F" "e\"/><Button Value=\"" + big +
                                                    "\"/><Label Value=\"a&amp;b\"/><Button/><Label GridX=\"" + grid98 +
                                                    "\" Value=\"98\"/><Label GridX=\"" + grid100 +
                                                    "\" Value=\"100\"/></components>");
    Touch(path, 2003, 3, 3, 3, 3, 3);
    // The library's bytes go to the client in UTF-8 once; no "Value": an empty text.
    EXPECT_EQ(Built(Handler(path)), "CreateWindowType|trees-test-owd-window2003-3-3-3-3-3|:1:L:Gr\xC3\xB6\xC3\x9F"
                                    "e:0,0:1,1:L\n:2:B:" + big + ":0,0:1,1:L\n:3:L:a&b:0,0:1,1:L\n:4:B::0,0:1,1:L\n"
                                    ":5:L:98:7,0:1,1:L\n:6:L:100:0,0:1,1:L\n:7:WC::0,0:0,0:L\n");
}

} // namespace
