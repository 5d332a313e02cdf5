// Preprocessed COBOL programs compiled by cobc and served as processes of
// their own: a GUI-syntax program and a SCREEN SECTION program under the real
// server's process host with a scripted client, and a program of cases (with
// a program it calls) against a test that plays the process host and reads
// what the program writes to standard error.
#include "process_app_server.h"
#include "scripted_host.h"

#include <omtest/LineMatch.h>
#include <omtest/ScriptedClient.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using omtest::Capture;
using omtest::Match;
using omtest::TLines;
using omtest::TScriptedClient;
using server_test::EngineLog;
using server_test::Eventually;
using server_test::Running;

constexpr std::size_t kNone = std::string::npos;

// A name left empty in a "Y:" line repeats the previous line's: written out.
TLines Expanded(const TLines& lines)
{
    TLines out;
    std::string window, component;
    for (const std::string& line : lines) {
        if (line.rfind("Y:", 0) != 0) {
            out.push_back(line);
            continue;
        }
        const std::size_t second = line.find(':', 2);
        const std::size_t third = second == kNone ? kNone : line.find(':', second + 1);
        if (third == kNone) {
            out.push_back(line);
            continue;
        }
        if (second > 2)
            window = line.substr(2, second - 2);
        if (third > second + 1)
            component = line.substr(second + 1, third - second - 1);
        out.push_back("Y:" + window + ":" + component + line.substr(third));
    }
    return out;
}

// The "::A:" lines after a component line.
std::map<std::string, std::string> Attributes(const TLines& lines, std::size_t at)
{
    std::map<std::string, std::string> attributes;
    for (std::size_t i = at + 1; i < lines.size() && lines[i].rfind("::A:", 0) == 0; ++i) {
        const std::size_t colon = lines[i].find(':', 4);
        attributes[lines[i].substr(4, colon - 4)] = colon == kNone ? "" : lines[i].substr(colon + 1);
    }
    return attributes;
}

// The component line's tag, after checking the attributes it must carry.
std::string Component(const TLines& lines, const std::string& pattern,
                      const std::map<std::string, std::string>& attributes, std::size_t from = 0)
{
    std::smatch m;
    const std::size_t at = Match(lines, pattern, &m, from);
    if (at == kNone) {
        ADD_FAILURE() << "no line " << pattern;
        return "";
    }
    const auto carried = Attributes(lines, at);
    for (const auto& [name, value] : attributes)
        EXPECT_EQ(carried.count(name) ? carried.at(name) : "<none>", value) << pattern << " " << name;
    return m[1].str();
}

// Responses read by `next` until a line matches `pattern`.
TLines Collect(const std::function<TLines()>& next, const std::string& pattern, TLines lines = {})
{
    while (Match(lines, pattern) == kNone) {
        const TLines more = Expanded(next());
        if (more.empty())
            break;
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

std::string Print(const TLines& lines) { return testing::PrintToString(lines); }

// A program that cobc built from a source of this folder.
std::string GuiProgram(const std::string& name)
{
    return (fs::path(GUI_PROGRAMS) / (name + ".exe")).string();
}
// The libraries its programs find beside the server.
const std::vector<std::string> kLibraries{COBOL_APP_API_PATH, ADIS_BRIDGE_PATH};
// Every accept of the programs is held back as on a loaded machine: a key,
// button or value sent before the accept is shown would be forgotten, so the
// tests wait for the bridge's trace to say it is shown.
const std::pair<std::string, std::string> kAcceptPause{"OMBREL_TEST_ACCEPT_PAUSE_MS", "300"};

class GuiBridgeServer : public server_test::ProcessAppServer {
protected:
    // Programs it calls are found in the programs' folder.
    void Serve(const std::string& program)
    {
        LayOut(GuiProgram(program), "Gui", kLibraries);
        server_test::TEnvironment environment = server_test::CobolProgramEnvironment();
        environment.emplace_back("COB_LIBRARY_PATH", GUI_PROGRAMS);
        environment.push_back(kAcceptPause);
        StartServer(environment);
    }
    // The session's lines up to the first that matches `pattern`.
    TLines Open(TScriptedClient& client, const std::string& pattern)
    {
        StartSession(client);
        return Collect(Reader(client), pattern);
    }
    static std::function<TLines()> Reader(TScriptedClient& client)
    {
        return [&client] {
            TLines response;
            client.ReadResponse(response, server_test::kProgramWaitMs);
            return response;
        };
    }
};

std::string LineLabel(const TLines& lines, int line);
std::string LastValue(const TLines& lines, const std::string& page, const std::string& tag);

TEST_F(GuiBridgeServer, GuiProgramShowsItsScreenOnASecondWindowAndAnswersTheTypedNameAndTheButton)
{
    Serve("guiorder");
    TScriptedClient client;
    const TLines shown = Open(client, "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1:Bob");
    const std::string all = Print(shown);

    EXPECT_TRUE(Match(shown, "Y:MainWindow:[0-9]+:t:Orders") != kNone ||
                Match(shown, "CreateWindow:[^:]*:MainWindow:.*:Orders") != kNone)
        << all;
    // The frame: one binder panel filling it.
    const std::size_t frameType = Match(shown, "CreateWindowType:ombrels-gui-frame");
    ASSERT_NE(frameType, kNone) << all;
    const std::string panel =
        Component(shown, ":([0-9]+):N:[^:]*:0,0:1,1:L", {{"a", "C"}, {"f", "B"}, {"wx", "100"}, {"wy", "100"}},
                  frameType);
    const std::string frame = Capture(shown, "CreateWindow:ombrels-gui-frame:(F[0-9]+):.*:Detail");
    ASSERT_NE(frame, "") << all;

    // The page in that panel, with a type of its own.
    std::smatch page;
    ASSERT_NE(Match(shown, "CreatePage:" + frame + ":" + panel + ":([^:]+):(X[0-9]{9}OMBGUI([0-9]+))", &page),
              kNone)
        << all;
    const std::string pageType = page[1].str(), pageKey = page[2].str();
    const int number = std::stoi(page[3].str());
    const std::size_t block = Match(shown, "CreateWindowType:" + pageType);
    ASSERT_NE(block, kNone) << all;
    Component(shown, ":([0-9]+):L:Customer:24,28:200,[0-9]+:L", {{"a", "NW"}, {"f", "N"}}, block);
    const std::string button = Component(shown, ":([0-9]+):B:Send:256,56:48,14:L",
                                         {{"a", "NW"}, {"f", "N"}, {"wx", "0"}, {"wy", "0"}}, block);
    const std::string field =
        Component(shown, ":([0-9]+):E::112,28:160,[0-9]+:L", {{"w", "20"}, {"maxlength", "20"}}, block);
    EXPECT_NE(Match(shown, "Y:" + pageKey + ":" + field + ":1:Bob"), kNone) << all;
    EXPECT_NE(Match(shown, "Y:" + frame + ":" + panel + ":p:" + pageKey), kNone) << all;

    // The typed name and the button end the accept; the next screen of the
    // same frame answers with them.
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    EXPECT_TRUE(client.SendLine("VC|" + pageKey + "|" + field + "|Alice"));
    EXPECT_TRUE(client.SendLine("A|" + pageKey + "|" + button + "|Click|"));
    const std::string next = "X[0-9]{9}OMBGUI" + std::to_string(number + 1);
    const TLines answered = Collect(Reader(client), "Y:" + next + ":[0-9]+:1:Hi Alice 1/13");
    EXPECT_NE(Match(answered, "CreatePage:" + frame + ":" + panel + ":[^:]+:" + next), kNone) << Print(answered);
    EXPECT_NE(Match(answered, "Y:" + next + ":[0-9]+:1:Hi Alice 1/13"), kNone) << Print(answered);

    EXPECT_TRUE(client.SendLine("EXIT"));
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), kNone) << EngineLog();
}

TEST_F(GuiBridgeServer, ScreenSectionProgramFillsItsFieldsReadsThemBackAndShowsADocument)
{
    Serve("guiscreen");
    TScriptedClient client;
    const TLines shown = Open(client, "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1:Bob *");
    const std::string all = Print(shown);

    EXPECT_TRUE(Match(shown, "Y:MainWindow:[0-9]+:t:Ombrel") != kNone ||
                Match(shown, "CreateWindow:[^:]*:MainWindow:.*:Ombrel") != kNone)
        << all;
    std::smatch page;
    ASSERT_NE(Match(shown, "CreatePage:MainWindow:([0-9]+):[^:]+:(X[0-9]{9}OMBGUI([0-9]+))", &page), kNone) << all;
    const std::string panel = page[1].str(), pageKey = page[2].str();
    const int number = std::stoi(page[3].str());
    // Values reach the fields through set-value.
    const std::string name = Capture(shown, "Y:" + pageKey + ":([0-9]+):1:Bob *");
    ASSERT_NE(name, "") << all;
    // A value shown FROM an item is text of its line, as on a terminal.
    EXPECT_NE(Match(shown, "Y:" + pageKey + ":[0-9]+:1: *Oslo *"), kNone) << all;
    const std::string ok = Capture(shown, ":([0-9]+):B:OK:.*");
    const std::string windowComponent = Capture(shown, ":([0-9]+):WC::.*");
    ASSERT_NE(ok, "") << all;

    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    EXPECT_TRUE(client.SendLine("VC|" + pageKey + "|" + name + "|Alice"));
    EXPECT_TRUE(client.SendLine("A|" + pageKey + "|" + ok + "|Click|"));
    // The group written onto the same window, on a page made in its place
    // for its field, showing the key type and the typed name.
    const std::string next = "X[0-9]{9}OMBGUI" + std::to_string(number + 1);
    const TLines group = Collect(Reader(client), "Y:" + next + ":[0-9]+:1:1 Alice *");
    EXPECT_NE(Match(group, "CreatePage:MainWindow:" + panel + ":[^:]+:" + next), kNone) << Print(group);

    // F3, enabled by the program's x"AF", ends the group's accept.
    ASSERT_TRUE(AcceptsShown(2)) << EngineLog();
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + windowComponent + "|FK|F3"));
    const TLines document = Collect(Reader(client), ".*DM:Exit.*");
    const std::string line = Capture(document, "(.*ShowDocument.*)");
    EXPECT_NE(line.find("http://example.invalid/ombrel?x=1"), kNone) << Print(document);
    EXPECT_NE(line.find("_parent"), kNone) << Print(document);
    // The program's end ends the session: the client leaves, the process ends.
    EXPECT_NE(Match(document, ".*DM:Exit.*"), kNone) << Print(document);
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), kNone) << EngineLog();
}

TEST_F(GuiBridgeServer, AMenuKeepsItsTextsBlanksTakesNumbersAsNumbersAndEndsOnAKeyEnabledAfterItsDisplay)
{
    Serve("guiserve");
    TScriptedClient client;
    const TLines shown = Open(client, ".*:L:14/12/2026:.*");
    const std::string all = Print(shown);
    const std::string page = Capture(shown, "CreatePage:MainWindow:[0-9]+:[^:]+:(X[0-9]{9}OMBGUI[0-9]+)");
    ASSERT_NE(page, "") << all;

    // Texts keep their leading blanks: written into their lines, in the
    // fixed-pitch font they start at their own columns, 11, 14 and 15.
    for (const auto& [line, text] : {std::pair{2, " {10}Quantity:"}, {3, " {13}Price:"}, {4, " {14}Code:"},
                                     {5, "14/12/2026"}}) {
        EXPECT_NE(Match(shown, "Y:" + page + ":" + LineLabel(shown, line) + ":1:" + text + ".*"), kNone)
            << text << all;
    }
    // Numbers show as their pictures edit them.
    std::map<std::string, std::string> fields;
    for (const auto& [name, line] : {std::pair{"qty", 28}, {"price", 42}, {"code", 56}})
        fields[name] = Capture(shown, ":([0-9]+):E::168," + std::to_string(line) + ":.*");
    EXPECT_NE(Match(shown, "Y:" + page + ":" + fields["qty"] + ":1:00007"), kNone) << all;
    EXPECT_NE(Match(shown, "Y:" + page + ":" + fields["price"] + ":1:-001.50"), kNone) << all;
    EXPECT_NE(Match(shown, "Y:" + page + ":" + fields["code"] + ":1:005"), kNone) << all;

    // Typed numbers reach the items as MOVE leaves them; an entry that is no
    // number leaves its item as it was and the field shows the item again.
    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + fields["qty"] + "|42"));
    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + fields["price"] + "|12.5"));
    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + fields["code"] + "|x1"));
    // F3, enabled by x"AF" between the display and the accept, is among
    // the keys the client is told to send, and ends the accept.
    const std::string sendsF3 = "Y:MainWindow:[0-9]+:fkeys:.*F3.*";
    ASSERT_NE(Match(Collect(Reader(client), sendsF3, shown), sendsF3), kNone) << all;
    const std::string keys = Capture(shown, ":([0-9]+):WC::.*");
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + keys + "|FK|F3"));
    const TLines ended = Collect(Reader(client), ".*DM:Exit.*");
    const std::string rest = Print(ended);
    // The refused entry: the item again, in the field's place on its line.
    EXPECT_EQ(LastValue(ended, page, LineLabel(shown, 4)), "              Code: 005") << rest;
    // The last display comes before the end.
    const std::size_t result = Match(ended, ".*Got 00042  012.50 005 1.*");
    EXPECT_NE(result, kNone) << rest;
    EXPECT_LT(result, Match(ended, ".*DM:Exit.*")) << rest;
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), kNone) << EngineLog();
}

TEST_F(GuiBridgeServer, ACalledProgramShowsOnTheWindowItIsGivenAndElseOnItsCallersFirstWindow)
{
    Serve("guiwin");
    TScriptedClient client;
    const TLines shown = Open(client, ".*:B:Done:.*");
    const std::string all = Print(shown);
    const std::string side = Capture(shown, "CreateWindow:ombrels-gui-frame:(F[0-9]+):.*:Side");
    ASSERT_NE(side, "") << all;
    std::smatch page;
    ASSERT_NE(Match(shown, "CreatePage:" + side + ":[0-9]+:[^:]+:(X[0-9]{9}OMBGUI[0-9]+)", &page), kNone) << all;
    const std::string done = Capture(shown, ":([0-9]+):B:Done:.*");

    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    EXPECT_TRUE(client.SendLine("A|" + page[1].str() + "|" + done + "|Click|"));
    const TLines home = Collect(Reader(client), ".*:B:Home:.*");
    EXPECT_NE(Match(home, "CreatePage:MainWindow:[0-9]+:[^:]+:X[0-9]{9}OMBGUI[0-9]+"), kNone) << Print(home);
    EXPECT_EQ(Match(home, "CreatePage:" + side + ":.*"), kNone) << Print(home);
    EXPECT_TRUE(client.SendLine("EXIT"));
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), kNone) << EngineLog();
}

// The responses read by `next`, each kept apart, up to the one in which a
// line matches `pattern`.
std::vector<TLines> Responses(const std::function<TLines()>& next, const std::string& pattern)
{
    std::vector<TLines> responses;
    while (responses.empty() || Match(responses.back(), pattern) == kNone) {
        TLines more = Expanded(next());
        if (more.empty())
            break;
        responses.push_back(std::move(more));
    }
    return responses;
}

TLines Joined(const std::vector<TLines>& responses)
{
    TLines all;
    for (const TLines& response : responses)
        all.insert(all.end(), response.begin(), response.end());
    return all;
}

// The tag of the label of a line of the page: at column 1, y = 14 x line,
// as wide as the page.
std::string LineLabel(const TLines& lines, int line)
{
    // A colon in the text comes escaped.
    return Capture(lines, ":([0-9]+):L:(?:[^:\\\\]|\\\\.)*:8," + std::to_string(14 * line) + ":640,14:L");
}

// The text `lines` give the component last: none for one made empty.
std::string LastValue(const TLines& lines, const std::string& page, const std::string& tag)
{
    if (tag.empty())
        return "<no component>";
    const std::string head = "Y:" + page + ":" + tag + ":1:";
    std::string value;
    for (const std::string& line : lines)
        if (line.rfind(head, 0) == 0)
            value = line.substr(head.size());
    return value;
}

// The page a response made last.
std::string NewestPage(const TLines& lines)
{
    std::string page;
    for (const std::string& line : lines)
        if (const std::string made = Capture({line}, "CreatePage:MainWindow:[0-9]+:[^:]+:(X[0-9]{9}OMBGUI[0-9]+)");
            !made.empty())
            page = made;
    return page;
}

TEST_F(GuiBridgeServer, TextsAndFieldsAtPositionsShowWhereTheProgramPutsThemAndWhatTheUserTypesReachesIt)
{
    Serve("guiat");
    TScriptedClient client;
    StartSession(client);
    const std::vector<TLines> first = Responses(Reader(client), ":[0-9]+:E::88,280:.*");
    ASSERT_FALSE(first.empty());
    const TLines& shown = first.back();
    const std::string all = Print(shown);
    const std::string page = NewestPage(shown);
    ASSERT_NE(page, "") << all;
    const std::string keys = Capture(Joined(first), ":([0-9]+):WC::.*");

    // Each text at its line and column (leading blanks in the fixed-pitch
    // font): AT with 4 digits, 6 digits and an item; LINE with COL, COLUMN
    // (items) and POSITION; a binary item as its number; columns of
    // characters, not bytes; a place off the page at its edge, cut there. All of them reach the client in the
    // response that shows the page.
    const std::map<int, std::string> texts = {
        {1, std::string(79, ' ') + "F"}, {2, "  Menu"}, {4, "  Name:  Ann"}, {5, "  Count  -12"},
        {6, "  Code"},                    {7, "  Opção  x"}, {20, "  Option:"}, {3, ""}, {21, ""},
    };
    for (const auto& [line, text] : texts)
        EXPECT_EQ(LastValue(shown, page, LineLabel(shown, line)), text) << line << all;
    // The option's field: its item's size and value.
    const std::string option = Component(shown, ":([0-9]+):E::88,280:16,14:L", {{"w", "2"}, {"maxlength", "2"}});
    EXPECT_EQ(LastValue(shown, page, option), "00") << all;
    const std::string message = LineLabel(shown, 22);

    // Enter ends the accept; 7 is no option: the message appears and the
    // field waits again holding 07.
    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + option + "|7"));
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + keys + "|FK|Enter"));
    const TLines again = Collect(Reader(client), "Y:" + page + ":" + message + ":1:  Try 1: 07");
    EXPECT_EQ(LastValue(again, page, message), "  Try 1: 07") << Print(again);
    EXPECT_EQ(LastValue(again, page, option), "07") << Print(again);
    // A text that is no number ends no accept: the field shows the item
    // again, which Enter then takes; the message is written again in its
    // place.
    ASSERT_TRUE(AcceptsShown(2)) << EngineLog();
    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + option + "|x1"));
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + keys + "|FK|Enter"));
    const TLines refused = Collect(Reader(client), "Y:" + page + ":" + option + ":1:07");
    EXPECT_EQ(LastValue(refused, page, option), "07") << Print(refused);
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + keys + "|FK|Enter"));
    const TLines rewritten = Collect(Reader(client), "Y:" + page + ":" + message + ":1:  Try 2: 07");
    EXPECT_EQ(LastValue(rewritten, page, message), "  Try 2: 07") << Print(rewritten);

    // 1 is the option: SPACES blank the message's line, and the name's field
    // covers its text, on a page made with it that keeps the lines.
    ASSERT_TRUE(AcceptsShown(3)) << EngineLog();
    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + option + "|1"));
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + keys + "|FK|Enter"));
    const TLines name = Collect(Reader(client), ":[0-9]+:E::80,56:80,14:L");
    const std::string second = NewestPage(name);
    ASSERT_NE(second, "") << Print(name);
    const std::string nameField = Capture(name, ":([0-9]+):E::80,56:80,14:L");
    EXPECT_EQ(LastValue(name, second, nameField), "Ann") << Print(name);
    EXPECT_EQ(LastValue(name, second, LineLabel(name, 4)), "  Name:") << Print(name);
    EXPECT_EQ(LastValue(name, second, LineLabel(name, 20)), "  Option: 01") << Print(name);
    EXPECT_EQ(LastValue(name, second, LineLabel(name, 22)), "") << Print(name);

    // F3, enabled by the program, ends that accept; the typed name stays
    // where it was typed, and the program answers with it and the key.
    ASSERT_TRUE(AcceptsShown(4)) << EngineLog();
    EXPECT_TRUE(client.SendLine("VC|" + second + "|" + nameField + "|Bob"));
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + keys + "|FK|F3"));
    const TLines answered = Collect(Reader(client), ":[0-9]+:E::88,280:.*");
    const std::string third = NewestPage(answered);
    ASSERT_NE(third, "") << Print(answered);
    EXPECT_EQ(LastValue(answered, third, LineLabel(answered, 4)), "  Name:  Bob") << Print(answered);
    EXPECT_EQ(LastValue(answered, third, LineLabel(answered, 24)), "  Got Bob 1") << Print(answered);

    // ERASE blanks every line before the next text.
    ASSERT_TRUE(AcceptsShown(5)) << EngineLog();
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + keys + "|FK|Enter"));
    const TLines erased = Collect(Reader(client), ":[0-9]+:E::24,42:.*");
    const std::string fourth = NewestPage(erased);
    ASSERT_NE(fourth, "") << Print(erased);
    EXPECT_EQ(LastValue(erased, fourth, LineLabel(erased, 2)), "  Done") << Print(erased);
    for (const int line : {4, 5, 20, 24})
        EXPECT_EQ(LastValue(erased, fourth, LineLabel(erased, line)), "") << line << Print(erased);

    ASSERT_TRUE(AcceptsShown(6)) << EngineLog();
    EXPECT_TRUE(client.SendLine("A|MainWindow|" + keys + "|FK|F3"));
    EXPECT_NE(Match(Collect(Reader(client), ".*DM:Exit.*"), ".*DM:Exit.*"), kNone);
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    const std::string log = EngineLog();
    EXPECT_EQ(log.find("ADIS ERROR"), kNone) << log;
    // The place off the page is logged once.
    const std::size_t off = log.find("off the page");
    EXPECT_NE(off, kNone) << log;
    EXPECT_EQ(log.find("off the page", off + 1), kNone) << log;
}

TEST_F(GuiBridgeServer, AMessageAtAPositionShowsOnTheScreenThatTheProgramAcceptsNext)
{
    Serve("guimix");
    TScriptedClient client;
    const TLines shown = Open(client, "Y:X[0-9]{9}OMBGUI[0-9]+:[0-9]+:1:  Record saved");
    const std::string all = Print(shown);
    const std::string page = NewestPage(shown);
    ASSERT_NE(page, "") << all;
    // The screen's own page holds the message's line.
    const std::string message = LineLabel(shown, 6);
    EXPECT_EQ(LastValue(shown, page, message), "  Record saved") << all;
    const std::string name = Capture(shown, ":([0-9]+):E::80,28:.*");
    const std::string ok = Capture(shown, ":([0-9]+):B:OK:.*");
    ASSERT_NE(ok, "") << all;

    ASSERT_TRUE(AcceptsShown(1)) << EngineLog();
    EXPECT_TRUE(client.SendLine("VC|" + page + "|" + name + "|Eve"));
    EXPECT_TRUE(client.SendLine("A|" + page + "|" + ok + "|Click|"));
    const TLines greeted = Collect(Reader(client), "Y:" + page + ":" + message + ":1:  Hi Eve");
    EXPECT_EQ(LastValue(greeted, page, message), "  Hi Eve") << Print(greeted);
    EXPECT_EQ(Match(greeted, "CreatePage:.*"), kNone) << Print(greeted);

    ASSERT_TRUE(AcceptsShown(2)) << EngineLog();
    EXPECT_TRUE(client.SendLine("A|" + page + "|" + ok + "|Click|"));
    EXPECT_NE(Match(Collect(Reader(client), ".*DM:Exit.*"), ".*DM:Exit.*"), kNone);
    client.Close();
    EXPECT_TRUE(Eventually([&] { return Running(Program).empty(); }));
    // A DISPLAY with no position is the program's output.
    const std::string output = ProgramOutput();
    EXPECT_NE(output.find("mix trace Eve"), kNone) << output;
    EXPECT_EQ(EngineLog().find("ADIS ERROR"), kNone) << EngineLog();
}

// A program started as the process host starts it, with the test in the
// host's place; its standard output and error come through pipes.
class TProgram {
public:
    TProgram(const std::string& path, const std::vector<std::string>& arguments, const fs::path& dir)
    {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> environment;
        for (const auto& [name, value] : server_test::CobolProgramEnvironment())
            environment.push_back(name + "=" + value);
        environment.push_back("COB_LIBRARY_PATH=" + (dir / "modules").string());
        environment.push_back(kAcceptPause.first + "=" + kAcceptPause.second);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            for (const std::string& setting : environment)
                ::putenv(const_cast<char*>(setting.c_str()));
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        FOut = out[0];
        FErr = err[0];
    }
    ~TProgram()
    {
        if (FPid > 0 && ::waitpid(FPid, nullptr, WNOHANG) == 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        ::close(FOut);
        ::close(FErr);
    }
    // Standard error up to and including a line that matches; "" when none
    // comes within a bound number of lines.
    std::string ErrorLine(const std::string& pattern)
    {
        const std::regex re(pattern);
        for (int lines = 0; lines < 100;) {
            const std::size_t feed = FErrText.find('\n');
            if (feed != kNone) {
                const std::string line = FErrText.substr(0, feed);
                FErrText.erase(0, feed + 1);
                FErrLines.push_back(line);
                ++lines;
                if (std::regex_match(line, re))
                    return line;
                continue;
            }
            if (!Fill(FErr, FErrText))
                return "";
        }
        return "";
    }
    // The exit status once the program has ended (-1: it did not in time);
    // what it wrote is read to the end.
    int Wait()
    {
        int status = -1;
        if (!Eventually([&] { return ::waitpid(FPid, &status, WNOHANG) == FPid; }))
            return -1;
        while (Fill(FOut, FOutText) || Fill(FErr, FErrText))
            ;
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return FOutText; }
    std::string Errors() const { return testing::PrintToString(FErrLines) + FErrText; }

private:
    static bool Fill(int fd, std::string& text)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, server_test::kProgramWaitMs) != 1)
            return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        text.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t FPid = -1;
    int FOut = -1;
    int FErr = -1;
    std::string FOutText, FErrText;
    std::vector<std::string> FErrLines;
};

class GuiBridgeProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = fs::temp_directory_path() / ("gui_process_" + std::to_string(::getpid()));
        fs::remove_all(FDir);
        fs::create_directories(FDir / "modules");
        FPath = server_test::LayOutProcessApp(FDir, GuiProgram("guicases"), "Cases", kLibraries);
        fs::copy_file(fs::path(GUI_PROGRAMS) / "guisub.so", FDir / "modules" / "guisub.so");
    }
    void TearDown() override { fs::remove_all(FDir); }

    fs::path FDir;
    std::string FPath;
};

TEST_F(GuiBridgeProcess, CasesOfPlacementsTextsAcceptsValuesAndACalledProgram)
{
    bridge_test::TScriptedHost host;
    TProgram program(FPath, {"-", "Cases", std::to_string(host.Port()), "7"}, FDir);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ(host.ReadLine(), "ZELID:7");
    host.Send("Start");
    const auto reader = [&host] { return host.ReadUntil("::ENDRESPONSE", server_test::kProgramWaitMs); };
    const TLines shown = Collect(reader, "Y:X[0-9]{9}OMBGUI1:[0-9]+:1:abc");
    const std::string all = Print(shown);
    const std::string page = Capture(shown, "CreatePage:MainWindow:[0-9]+:[^:]+:(X[0-9]{9}OMBGUI1)");
    ASSERT_NE(page, "") << all;

    // Placements: columns x 8, lines x 14, a label 200 wide, a button its
    // size x 8 by 14, a field its size x 8; fractions cut toward zero.
    const std::map<std::string, std::string> plain{{"a", "NW"}, {"f", "N"}, {"wx", "0"}, {"wy", "0"}};
    struct TCase {
        const char* Line;
        std::map<std::string, std::string> Attributes;
        const char* Value; // the field's value, or nullptr
    };
    const TCase cases[] = {
        {":([0-9]+):L:Label:80,42:200,14:L", plain, nullptr},
        {":([0-9]+):B:Go:8,14:32,14:L", plain, nullptr},
        {":([0-9]+):E::20,70:101,14:L", {{"w", "99"}, {"maxlength", "99"}}, "ninety-nine"},
        {":([0-9]+):E::16,98:80,14:L", {{"w", "100"}, {"maxlength", "100"}}, "hundred"},
        {":([0-9]+):E::16,126:48,14:L", {{"w", "6"}, {"maxlength", "6"}}, "abc"},
    };
    std::map<std::string, std::string> tags;
    for (const TCase& c : cases) {
        const std::string tag = Component(shown, c.Line, c.Attributes);
        tags[c.Line] = tag;
        if (c.Value) {
            EXPECT_NE(Match(shown, "Y:" + page + ":" + tag + ":1:" + c.Value), kNone) << c.Line << all;
        }
    }

    // A click outside an accept is forgotten; the accept ends on a click
    // with the identifier's lowest byte (261 gives 5).
    const std::string go = tags[cases[1].Line], abc = tags[cases[4].Line];
    ASSERT_TRUE(server_test::AcceptsShown(FDir, 1)) << EngineLog(FDir);
    host.Send("VC|" + page + "|" + abc + "|xyz");
    host.Send("A|" + page + "|" + go + "|Click|");
    EXPECT_EQ(program.ErrorLine("accept .*"), "accept 1 005 000") << program.Errors();
    // Values read into a longer item are padded, into a shorter one cut.
    EXPECT_EQ(program.ErrorLine("values .*"), "values [xyz       ] [xy]") << program.Errors();

    // The called program: start count 2, inline; its screen on the window
    // it was given, the main one.
    EXPECT_EQ(program.ErrorLine("sub [0-9]+"), "sub 002") << program.Errors();
    const TLines sub = Collect(reader, ":[0-9]+:B:Back:.*");
    const std::string subPage = Capture(sub, "CreatePage:MainWindow:[0-9]+:[^:]+:(X[0-9]{9}OMBGUI2)");
    const std::string back = Capture(sub, ":([0-9]+):B:Back:8,28:32,14:L");
    ASSERT_NE(subPage, "") << Print(sub);
    ASSERT_NE(back, "") << Print(sub);
    ASSERT_TRUE(server_test::AcceptsShown(FDir, 2)) << EngineLog(FDir);
    host.Send("A|" + subPage + "|" + back + "|Click|");
    EXPECT_EQ(program.ErrorLine("sub accept .*"), "sub accept 1 007") << program.Errors();
    EXPECT_EQ(program.ErrorLine("back.*"), "back") << program.Errors();

    // The program's end ends the session; the host then closes, and the
    // process ends with 0.
    const TLines ended = Collect(reader, ".*DM:Exit.*");
    EXPECT_NE(Match(ended, ".*DM:Exit.*"), kNone) << Print(ended);
    host.Close();
    EXPECT_EQ(program.Wait(), 0) << program.Errors();
    const std::string log = EngineLog(FDir);
    EXPECT_NE(log.find("CobGuiSetProperty: not supported"), kNone) << log;
    EXPECT_EQ(log.find("ADIS ERROR"), kNone) << log;
}

TEST_F(GuiBridgeProcess, WithoutItsFourArgumentsTheProgramPrintsTheUsageAndItsStatementsNeverRun)
{
    TProgram program(FPath, {}, FDir);
    EXPECT_EQ(program.Wait(), 0) << program.Errors();
    EXPECT_EQ(program.Output(), "Usage: exe dllname appname port id\n");
    EXPECT_EQ(program.Errors(), "{}");
}

} // namespace
