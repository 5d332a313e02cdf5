// The table of the COBOL class library end to end: the "T1" demo builds a
// table over a model of its own in a plug-in that links libcobol_app_api.so;
// the client asks for cells, edits them and moves its view, and reads what
// the server's protocol writer made of the table's answers.
#include "cobol_demo_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

using CobolTableE2e = CobolDemoE2e;

// The tag of the component line of that type in a window definition.
std::string TagOfType(const TLines& lines, const std::string& type)
{
    for (const std::string& line : lines) {
        const std::size_t end = line.find(':' + type + ':', 1);
        if (line.rfind(':', 0) == 0 && end != std::string::npos && line.find(':', 1) == end)
            return line.substr(1, end - 1);
    }
    return "";
}

// The response's lines about the component, as "key value" (the window field,
// present only on a response's first line, left out).
TLines About(const TLines& lines, const std::string& tag)
{
    TLines out;
    for (const std::string& line : lines) {
        if (line.rfind("Y:", 0) != 0)
            continue;
        const std::size_t window = line.find(':', 2);
        const std::string rest = line.substr(window + 1);
        if (rest.rfind(tag + ":", 0) != 0)
            continue;
        std::string attribute = rest.substr(tag.size() + 1);
        attribute[attribute.find(':')] = ' ';
        out.push_back(attribute);
    }
    return out;
}

TEST_F(CobolTableE2e, T1ServesCellsEditsPortAndDisplaySettingsFromItsModel)
{
    omtest::TScriptedClient& client = Connect();
    const TLines started = OpenDemo(client, "T1");
    const std::string table = TagOfType(started, "G2"), transcript = TagOfType(started, "L");
    ASSERT_FALSE(table.empty()) << ::testing::PrintToString(started);
    ASSERT_FALSE(transcript.empty());
    TLines tableLines;
    for (const std::string& line : started)
        if (line.rfind(":" + table + ":", 0) == 0)
            tableLines.push_back(line);
    EXPECT_EQ(tableLines, TLines{":" + table + ":G2::0,0:1,1:L"}) << ::testing::PrintToString(started);
    // The model goes out once the window is on the client; "go" sets it again.
    const TLines model{"t_ms 12,3", "t_cl_0 Name", "t_cw_0 3334", "t_cl_1 Paid", "t_cw_1 3333", "t_ca_1 C", "t_cwr_1 1",
                       "t_csp_1 2", "t_cl_2 Size", "t_cw_2 3333", "t_ca_2 R"};
    EXPECT_EQ(About(started, table), model);

    const auto ask = [&](const std::string& line) { return Ask(client, {line}); };
    const std::string action = "A|MainWindow|" + table + "|";
    EXPECT_EQ(About(ask(action + "go|"), table), model);

    EXPECT_EQ(About(ask(action + "t_req|7,10,1,2,2"), table),
              (TLines{"t_update 0", "t_vx_7,0,1 e-paid-10/b-1", "t_ e-size-10/a-r/s-Large", "t_ e-paid-11/b-0",
                      "t_ e-size-11/a-r/s-Large", "t_update 1"}));
    EXPECT_EQ(About(ask(action + "t_req|,0,0,1,1"), table),
              (TLines{"t_update 0", "t_ a-c/im-folder.gif", "t_update 1"}));
    const TLines rows = About(ask(action + "t_req|3,10,0,2,3"), table);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[1], "t_vx_3,0,0 sb-r10c0");
    EXPECT_EQ(rows[4], "t_ s-r11c0");
    const TLines outside = ask(action + "t_req|8,11,0,2,3");
    EXPECT_TRUE(About(outside, table).empty()) << ::testing::PrintToString(outside);

    TLines edits;
    for (const char* edit : {"paid-10,0", "size-11,2", "size-10,a,b", "paid-11,"}) {
        const TLines reply = ask(action + "dx|" + edit);
        EXPECT_TRUE(About(reply, table).empty());
        for (const std::string& line : About(reply, transcript))
            edits.push_back(line);
    }
    EXPECT_EQ(edits, (TLines{"ttip paid-10|0|0|0", "ttip size-11|2|1|2", "ttip size-10|a,b|1|0", "ttip paid-11||0|0"}));

    // The port is the client's; the application moves it by commands.
    EXPECT_TRUE(About(ask("AC|MainWindow|" + table + "|t_port|5,0,20,4"), transcript).empty());
    const TLines port = ask(action + "port|");
    EXPECT_EQ(About(port, transcript), (TLines{"ttip edit event dead", "ttip port 5,0,20,4"}));
    EXPECT_EQ(About(port, table), (TLines{"t_port 12,3,1,1", "t_es 12,3,1,1"}));

    EXPECT_EQ(About(ask(action + "look|"), table),
              (TLines{"chvis 0", "tntl 2", "tmsw -5", "sbg 255,0,0", "localstore 1"}));
}

// "T2": a table over a model that sorts, inserts and deletes its rows; the
// client selects, presses keys, clicks and sorts, and reads the table's lines
// and the listeners' reports (a label's tool tip, their numbers left out).
TEST_F(CobolTableE2e, T2SelectsSortsAndFollowsItsModelsRows)
{
    omtest::TScriptedClient& client = Connect();
    const TLines started = OpenDemo(client, "T2");
    const std::string table = TagOfType(started, "G2"), label = TagOfType(started, "L");
    ASSERT_FALSE(table.empty()) << ::testing::PrintToString(started);
    ASSERT_FALSE(label.empty());
    const std::string action = "A|MainWindow|" + table + "|", attribute = "AC|MainWindow|" + table + "|";
    // What the listeners reported with the table's last answer.
    TLines heard;
    const auto ask = [&](const std::string& line) {
        const TLines reply = Ask(client, {line});
        heard.clear();
        for (const std::string& report : About(reply, label))
            heard.push_back(report.substr(report.find(' ', 5) + 1));
        return About(reply, table);
    };

    EXPECT_EQ(ask(action + "select|-;3,2,5,5"), TLines{"t_sel_ 3,0,1,4"});
    EXPECT_EQ(heard, (TLines{"sel 3,0,1,4", "now 3,0,1,4"}));
    EXPECT_EQ(ask(action + "select|3;12,9,2,2"), (TLines{"tsn 3", "t_sel_ 9,3,1,1"}));
    EXPECT_EQ(ask(action + "select|1;6,1,9,1"), (TLines{"tsn 1", "t_sel_ 6,0,4,4"}));
    EXPECT_EQ(ask(action + "select|2;3,0,1,1"), TLines{"tsn 2"});
    EXPECT_EQ(heard, TLines{"now 6,0,4,4"});
    const TLines report{"ERROR|COBOL-Ombrel|Exception raised in Ombrels Cobol API class:",
                        "ERROR|COBOL-Ombrel|ombrels-table-component", "ERROR|COBOL-Ombrel|Table selection mode"};
    EXPECT_TRUE(WaitLog(report.back()));
    const TLines log = Harness.LogLines();
    EXPECT_NE(std::search(log.begin(), log.end(), report.begin(), report.end()), log.end())
        << ::testing::PrintToString(log);

    // The client's selections are taken as they come and not sent back.
    EXPECT_TRUE(ask(attribute + "t_sel_|2,1,0,3").empty());
    EXPECT_EQ(heard, TLines{"sel 2,1,1,3"});
    EXPECT_TRUE(ask(attribute + "t_sel_|50,0,1,1").empty());
    EXPECT_EQ(heard, TLines{"sel 50,0,1,1"});
    EXPECT_TRUE(ask(attribute + "t_sel_|2,1,3").empty());
    EXPECT_EQ(heard, TLines{"attribute t_sel_ 2,1,3"});

    // Keys and clicks reach their listeners and no action listener.
    EXPECT_TRUE(ask(action + "key|27").empty());
    EXPECT_EQ(heard, TLines{"key 27 '' 00000"});
    EXPECT_TRUE(ask(action + "Click|").empty());
    EXPECT_EQ(heard, TLines{"click 0"});
    EXPECT_TRUE(ask(action + "DoubleClick|x").empty());
    EXPECT_EQ(heard, TLines{"click 1"});

    // A sort clears the selection, then the model sorts and says all changed.
    EXPECT_EQ(ask(action + "select|0;4,2,1,1"), (TLines{"tsn 0", "t_sel_ 4,0,1,4"}));
    EXPECT_EQ(ask(action + "t_sort|3,0,-1,0"), (TLines{"t_sel_ -1,-1,0,0", "t_dch 0,0,10,4"}));
    EXPECT_EQ(heard, (TLines{"sel -1,-1,0,0", "sort 3,0,-1,0 4,0,1,4", "sel -1,-1,0,0"}));
    EXPECT_EQ(ask(action + "t_req|q,0,0,1,2"), (TLines{"t_update 0", "t_vx_q,0,0 s-r9c0", "t_ s-r9c1", "t_update 1"}));

    // Inserted rows move the selection and the client is told; deleted rows move it silently.
    EXPECT_EQ(ask(action + "select|0;7,0,1,1"), TLines{"t_sel_ 7,0,1,4"});
    EXPECT_EQ(ask(action + "ins|5,2"), (TLines{"t_rins 5,2", "t_sel_ 9,0,1,4"}));
    EXPECT_EQ(heard, TLines{"sel 9,0,1,4"});
    EXPECT_EQ(ask(action + "ins|10,2"), TLines{"t_rins 10,2"});
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(ask(action + "del|2,2"), TLines{"t_rdel 2,2"});
    EXPECT_EQ(heard, TLines{"sel 7,0,1,4"});
    EXPECT_EQ(ask(action + "del|11,1"), TLines{"t_rdel 11,1"});
    EXPECT_TRUE(heard.empty());
    std::ifstream debug(Harness.Dir() + "/mfcobolout.log");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(debug), {}).find("handle-rows-deleted: do nothing\n"),
              std::string::npos);
    EXPECT_EQ(ask(action + "del|0,11"), TLines{"t_rdel 0,11"});
    EXPECT_EQ(heard, TLines{"sel -1,0,0,4"});

    EXPECT_EQ(ask(action + "sortlook|"), (TLines{"showsrt 2,1,5,0", "lssrt 0,1", "sort 1"}));
}

}  // namespace
}  // namespace e2e
