// Trees, menus and window definitions end to end: the "TR1" demo's
// "order-window" builds "order.owd" from the harness's working folder (the
// example file, dated 2004-03-09 23:05:07), a tree and the File menu bar, in
// a plug-in that links libcobol_app_api.so; the client reads what the
// server's protocol writer made of it and drives the tree and the menu.
#include "cobol_demo_support.h"

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>

namespace e2e {
namespace {

class CobolTreesE2e : public CobolDemoE2e {
protected:
    void SetUp() override
    {
        // The type string names the file's local time; the harness inherits the zone.
        const char* zone = std::getenv("TZ");
        FZone = zone ? std::optional<std::string>(zone) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        CobolDemoE2e::SetUp();
        const std::string path = Harness.Dir() + "/order.owd";
        std::ofstream(path) << std::ifstream(std::string(TREES_FIXTURES) + "/order.owd").rdbuf();
        std::tm at{};
        at.tm_year = 2004 - 1900;
        at.tm_mon = 2;
        at.tm_mday = 9;
        at.tm_hour = 23;
        at.tm_min = 5;
        at.tm_sec = 7;
        const struct timeval times[2] = {{::timegm(&at), 0}, {::timegm(&at), 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }
    void TearDown() override
    {
        CobolDemoE2e::TearDown();
        if (FZone)
            ::setenv("TZ", FZone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // The tag of the first definition line of that type ("TR", "U", "L" ...).
    static std::string TagOf(const TLines& lines, const std::string& type)
    {
        for (const std::string& line : lines)
            if (line.size() > 1 && line[0] == ':' && line[1] != ':') {
                const std::size_t end = line.find(':', 1);
                if (line.compare(end + 1, type.size() + 1, type + ":") == 0)
                    return line.substr(1, end - 1);
            }
        return "";
    }
    // The debug log's lines after the start line.
    std::string DebugLog() const
    {
        std::ifstream file(Harness.Dir() + "/mfcobolout.log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

private:
    std::optional<std::string> FZone;
};

TEST_F(CobolTreesE2e, OrderWindowShowsItsDefinitionTreeAndMenuAndAnswersTheClient)
{
    omtest::TScriptedClient& client = Connect();
    const TLines started = OpenDemo(client, "TR1");
    // Plain components of the main panel first, then the panel and its buttons;
    // the writer doubles the description's backslashes.
    EXPECT_EQ(started, (TLines{"CreateWindowType:order-window2004-3-9-23-5-7", ":1:L:Customer:0,0:1,1:L",
                               ":5:TR:0.:0,7:2,3:L", ":6:L:Transcript:0,11:2,1:L",
                               ":7:U:M21mi5\\\\nFile\\\\n3\\\\nN11mi6\\\\nOpen\\\\nN11mi7\\\\n-\\\\nN11mi8\\\\nExit\\\\n:0,0:0,0:L",
                               ":8:WC::0,0:0,0:L", ":2:G:MainPanel:0,1:2,1:L", ":3:B:OK:0,0:1,1:L",
                               ":4:B:Cancel:1,0:1,1:L", "END_OF_FIELDS",
                               "CreateWindow:order-window2004-3-9-23-5-7:MainWindow:C,C:0,0:",
                               // The node added before the window was on the client.
                               "Y:MainWindow:5:na-000000000:Early", "Y::1:1:Customer", "Y::6:1:Transcript",
                               "Y::3:1:OK", "Y::4:1:Cancel", "::END", "Y:MainWindow:MainPanel:f:B",
                               // Once it is, the tree starts (that node goes) and takes the example's nodes.
                               "Y::5:nr-000000000: ", "Y::5:na-000000000:Fruit", "Y::5:na-000000000,000000000:Berries",
                               "Y::5:na-000000000,000000001:Pears", "Y::5:nn-000000000,000000001:Apples",
                               "Y::5:na-000000001:Nuts", "Y::5:tr_in-000000001:3", "Y::5:tr_cval-000000001:1",
                               "Y::5:tr_cvis-000000001:1", "Y::5:nn-:Trees", "::END", "ClWrkDlg", "::ENDRESPONSE"}));
    const std::string tree = TagOf(started, "TR"), bar = TagOf(started, "U");
    ASSERT_EQ(tree, "5");
    ASSERT_EQ(bar, "7");

    // An action the tree leaves to its listener, which starts the tree again
    // (its two nodes go) and builds the example anew; the root keeps its label.
    EXPECT_EQ(Ask(client, {"A|MainWindow|5|build|"}),
              (TLines{"Y:MainWindow:5:nr-000000000: ", "Y::5:nr-000000000: ", "Y::5:na-000000000:Fruit",
                      "Y::5:na-000000000,000000000:Berries", "Y::5:na-000000000,000000001:Pears",
                      "Y::5:nn-000000000,000000001:Apples", "Y::5:na-000000001:Nuts", "Y::5:tr_in-000000001:3",
                      "Y::5:tr_cval-000000001:1", "Y::5:tr_cvis-000000001:1", "::END", "::ENDRESPONSE"}));
    const struct {
        const char* ask;
        TLines reply;
    } table[] = {
        {"A|MainWindow|5|tr_sel|0,1", {"Y:MainWindow:6:ttip:selected Apples", "::END", "::ENDRESPONSE"}},
        {"A|MainWindow|5|tr_wexp|0", {"Y:MainWindow:6:ttip:will expand Fruit", "::END", "::ENDRESPONSE"}},
        {"A|MainWindow|5|Click|1", {"Y:MainWindow:6:ttip:click Nuts 0", "::END", "::ENDRESPONSE"}},
        {"A|MainWindow|5|tr_sel|0,7", {"::ENDRESPONSE"}},
        {"A|MainWindow|5|tr_wexp|1,x", {"::ENDRESPONSE"}},
        // The listener removes the selected node.
        {"A|MainWindow|5|remove|",
         {"Y:MainWindow:5:tr_usel-000000000,000000001: ", "Y::5:nr-000000000,000000001: ", "::END", "::ENDRESPONSE"}},
        // Open's, File's and the bar's listeners, then the component's, which disables and renames Exit.
        {"A|MainWindow|7|S|mi6",
         {"Y:MainWindow:6:ttip:open-file from ombrels-menu-item", "Y::6:ttip:open-file from ombrels-menu",
          "Y::6:ttip:open-file from ombrels-menu-bar", "Y::6:ttip:S mi6", "Y::7:m_mi8:e0", "Y::7:m_mi8:lQuit", "::END",
          "::ENDRESPONSE"}},
    };
    for (const auto& row : table)
        EXPECT_EQ(Ask(client, {row.ask}), row.reply) << row.ask;

    // Back to the session: the tree as it is now, its selection last.
    EXPECT_EQ(Ask(client, {"A|MainWindow|5|tr_sel|1"}),
              (TLines{"Y:MainWindow:6:ttip:selected Nuts", "::END", "::ENDRESPONSE"}));
    TLines back;
    omtest::TScriptedClient& returned = Return(client, "TR1", back);
    const TLines window =
        WindowThen(started, {"Y:MainWindow:5:nn-:Trees", "Y::5:na-000000000:Fruit",
                             "Y::5:na-000000000,000000000:Berries", "Y::5:na-000000001:Nuts",
                             "Y::5:tr_in-000000001:3", "Y::5:tr_cval-000000001:1", "Y::5:tr_cvis-000000001:1",
                             "Y::5:tr_sel-000000001: ", "Y::6:ttip:selected Nuts", "Y::MainPanel:f:B", "::END",
                             "::ENDRESPONSE"});
    EXPECT_EQ(back, window);
    ExpectStartsInALoop(returned, window);
    // Live again: one command each.
    EXPECT_EQ(Ask(returned, {"A|MainWindow|5|remove|"}),
              (TLines{"Y:MainWindow:5:tr_usel-000000001: ", "Y::5:nr-000000001: ", "::END", "::ENDRESPONSE"}));

    const std::string log = DebugLog();
    for (const char* line : {"\nxml-start-of-document\n1.0\nUTF-8\nGot window width\nGot window height\n",
                             "\nxml-end-of-document\nXML processing successful\n",
                             "\norder-window2004-3-9-23-5-7\nneed to implement for exception\n",
                             "\nClient selected an invalid tree node\nClient expanded an invalid tree node\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
}  // namespace e2e
