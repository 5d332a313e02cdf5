// The session adapter over the recording session: the version gates and their
// fallbacks, the detached state, the session's references, and a detach racing
// a sending thread.
#include "om/FrameworkTexts.h"
#include "om/ProtocolPacket.h"
#include "om/SessionAdapter.h"
#include "omtest/RecordingSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using omtest::TRecordingSession;
using TLines = std::vector<std::string>;
namespace texts = om::framework;

// An operation on the adapter; answers a result worth comparing, or "".
using TOperation = std::function<std::string(TOmSessionAdapter&)>;

// Copies the characters before giving up the reference, since the release that answers 0 is the
// text's last. The expected 0 also shows that the caller was handed the sole reference.
std::string Take(IOmSharedText* text)
{
    std::string result = text->GetText();
    EXPECT_EQ(text->Release(), 0);
    return result;
}

// The leading "=" keeps the result from being empty, which Record would leave out. The first item
// holds a comma, so the two forms differ: =a,b,c below 1.7 and =a\,b,c from 1.7 on.
std::string FormatTwo(TOmSessionAdapter& adapter)
{
    TOmItemList list;
    list.Append("a,b");
    list.Append("c");
    return "=" + Take(adapter.FormatItemList(&list));
}

// One row of the gate table: Below is what Record must return one version under the gate, At what
// it must return from the gate on. An empty Below means that the operation is dropped without a
// message.
struct TGateCase {
    const char* Name;
    uint32_t Version;  // the first version that gets the operation itself
    TOperation Call;
    TLines Below;
    TLines At;
};

// The line the recording session keeps when the adapter answers a gated operation with an upgrade
// message through ServerError.
std::string Upgrade(const char* text)
{
    return std::string("ServerError|") + text;
}

// Three tests walk this table, so a new row must also hold for the newest clients and for a
// detached adapter. Rows whose Below and At agree, such as "skin" in lower case, show that the
// item name is matched by exact case and that other items pass through ungated. SaveUrlToFile
// falls back to ShowDocument with the target Download, which loses the file name.
const std::vector<TGateCase>& GateCases()
{
    static const std::vector<TGateCase> cases{
        {"Skin", 0x10006, [](auto& a) { a.ExecuteMenuItem("Skin"); return ""; }, {Upgrade(texts::UpgradeSkin)},
         {"ExecuteMenuItem|Skin"}},
        {"AddToWebpage", 0x10010, [](auto& a) { a.ExecuteMenuItem("AddToWebpage"); return ""; },
         {Upgrade(texts::UpgradeWebpage)}, {"ExecuteMenuItem|AddToWebpage"}},
        {"skin in other case", 0x10006, [](auto& a) { a.ExecuteMenuItem("skin"); return ""; },
         {"ExecuteMenuItem|skin"}, {"ExecuteMenuItem|skin"}},
        {"other item", 0x10001, [](auto& a) { a.ExecuteMenuItem("About"); return ""; }, {"ExecuteMenuItem|About"},
         {"ExecuteMenuItem|About"}},
        {"Print", 0x10005, [](auto& a) { a.Print("W1", "page"); return ""; }, {Upgrade(texts::UpgradePrint)},
         {"Print|W1|page"}},
        {"SaveUrlToFile", 0x10001, [](auto& a) { a.SaveUrlToFile("http://x/f", "f.txt"); return ""; },
         {"ShowDocument|http://x/f|Download"}, {"SaveUrlToFile|http://x/f|f.txt"}},
        {"FormatItemList", 0x10007, FormatTwo, {"=a,b,c"}, {"=a\\,b,c"}},
        {"ShowWorkingDialog", 0x10008, [](auto& a) { a.ShowWorkingDialog("t", "x", 1); return ""; }, {},
         {"ShowWorkingDialog|t|x|1"}},
        {"CloseWorkingDialog", 0x10008, [](auto& a) { a.CloseWorkingDialog(); return ""; }, {},
         {"CloseWorkingDialog"}},
        {"ShowErrorDialog", 0x10008, [](auto& a) { a.ShowErrorDialog("boom"); return ""; },
         {"ServerError|MsgBox:Error:boom"}, {"ShowErrorDialog|boom"}},
        {"RegisterSeeplineChannel", 0x1000E,
         [](auto& a) { a.RegisterSeeplineChannel("a", "b", "c", "d", "e", 1); return ""; }, {},
         {"RegisterSeeplineChannel|a|b|c|d|e|1"}},
        {"AlertWithIcon", 0x1000E, [](auto& a) { a.AlertWithIcon("a", "b", "c", "d", "e"); return ""; }, {},
         {"AlertWithIcon|a|b|c|d|e"}},
        {"AlertWithAnimatedIcons", 0x1000E,
         [](auto& a) { a.AlertWithAnimatedIcons("a", "b", 3, "c", "d", "e"); return ""; }, {},
         {"AlertWithAnimatedIcons|a|b|3|c|d|e"}},
        {"HideIcon", 0x1000E, [](auto& a) { a.HideIcon("a"); return ""; }, {}, {"HideIcon|a"}},
        {"AlertWithPopup", 0x1000E, [](auto& a) { a.AlertWithPopup("a", "b", "c", "d", 4, "e", "f"); return ""; },
         {}, {"AlertWithPopup|a|b|c|d|4|e|f"}},
        {"AlertWithBringToFront", 0x1000E, [](auto& a) { a.AlertWithBringToFront("a", "b"); return ""; }, {},
         {"AlertWithBringToFront|a|b"}},
        {"ShowIcon", 0x1000E, [](auto& a) { a.ShowIcon("a", "b", "c", "d"); return ""; }, {},
         {"ShowIcon|a|b|c|d"}},
        {"SetSeeplineChannelToken", 0x1000E, [](auto& a) { a.SetSeeplineChannelToken("a", "b"); return ""; }, {},
         {"SetSeeplineChannelToken|a|b"}},
        {"StartOmbrel", 0x10013, [](auto& a) { a.StartOmbrel("a", 2, "b", "c", "d", "e"); return ""; },
         {Upgrade(texts::UpgradeStart)}, {"StartOmbrel|a|2|b|c|d|e"}},
    };
    return cases;
}

TLines Record(TRecordingSession& session, TOmSessionAdapter& adapter, const TOperation& call)
{
    // Clearing first confines the lines to this one call; a non-empty result goes last, after
    // whatever the session recorded.
    session.Clear();
    const std::string result = call(adapter);
    TLines lines = session.Calls();
    if (!result.empty())
        lines.push_back(result);
    return lines;
}

TEST(SessionAdapter, EachGateSendsTheOperationFromItsVersionAndTheFallbackBelow)
{
    TRecordingSession session;
    TOmSessionAdapter* adapter = OmCreateSessionAdapter(&session);
    for (const TGateCase& gate : GateCases()) {
        // The version is set after the adapter was made and changes between calls, so the gate has
        // to be judged at each call. For Skin the two sides are 0x10005 and 0x10006; for
        // AddToWebpage they are 0x1000F and 0x10010.
        session.SetClientVersion(gate.Version - 1);
        EXPECT_EQ(Record(session, *adapter, gate.Call), gate.Below) << gate.Name << " below";
        session.SetClientVersion(gate.Version);
        EXPECT_EQ(Record(session, *adapter, gate.Call), gate.At) << gate.Name << " at";
    }
    adapter->Release();
}

// The newest clients (3.0, the highest version the server speaks) print,
// save and start applications like every client from each gate's version on.
TEST(SessionAdapter, TheNewestClientGetsEveryGatedOperation)
{
    TRecordingSession session;
    TOmSessionAdapter* adapter = OmCreateSessionAdapter(&session);
    // Both versions lie above the highest gate in the table, 0x10013. A gate that compared just
    // the minor half would fail here, as 0x30000 has a minor part of 0.
    for (const uint32_t version : {0x22100u, 0x30000u}) {
        session.SetClientVersion(version);
        for (const TGateCase& gate : GateCases())
            EXPECT_EQ(Record(session, *adapter, gate.Call), gate.At) << gate.Name << " at " << std::hex << version;
    }
    adapter->Release();
    // And through the server's own writer: a print, no upgrade message.
    auto* packet = new TOmProtocolPacket({}, {});
    packet->SetProtocolVersion(0x30000);
    adapter = OmCreateSessionAdapter(packet);
    adapter->Print("MainWindow", "Report");
    const std::string sent = packet->TakeText();
    EXPECT_NE(sent.find("Print:MainWindow:Report"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Upgrade required"), std::string::npos) << sent;
    adapter->Release();
    packet->Release();
}

TEST(SessionAdapter, UpgradeTextsEndWithWhereToGetTheClient)
{
    for (const char* text : {texts::UpgradeSkin, texts::UpgradeWebpage, texts::UpgradePrint, texts::UpgradeStart}) {
        const std::string upgrade = text;
        EXPECT_EQ(upgrade.rfind("MsgBox:Upgrade required:In order to ", 0), 0u);
        EXPECT_NE(upgrade.find(" you must upgrade to the latest version of Ombrels.\n" +
                               std::string(texts::UpgradeHint)),
                  std::string::npos)
            << upgrade;
    }
}

TEST(SessionAdapter, DetachedItSendsNothingAndAnswersEmptyResults)
{
    // No version is set on this session, and the list row below still expects the escaped form, so
    // its default has to be 1.7 or later.
    TRecordingSession session;
    TOmSessionAdapter* adapter = OmCreateSessionAdapter(&session);
    adapter->Detach();
    EXPECT_FALSE(adapter->IsConnected());

    // These operations have no row in the gate table; each lambda answers an empty string, so a
    // single recorded call is enough to make the comparison fail.
    const std::vector<TOperation> plain{
        [](auto& a) { a.SetComponentValue("W", "c", "v", 1, 1); return ""; },
        [](auto& a) { a.SetComponentAttribute("W", "c", "n", "v"); return ""; },
        [](auto& a) { a.CreateWindowType("T", "spec"); return ""; },
        [](auto& a) { a.ServerError("x"); return ""; },
        [](auto& a) { a.EndOfFields("W", "s", 1, 2, 3, 4, "t"); return ""; },
        [](auto& a) { a.CreateWindow("W", "T", 1, 2, 3, 4, "t"); return ""; },
        [](auto& a) { a.ShowDocument("u", "t"); return ""; },
        [](auto& a) { a.DestroyWindow("W"); return ""; },
        [](auto& a) { a.SendPacket(); return ""; },
        [](auto& a) { a.SetComponentValueAt("W", "g", "x", "v", 1, 1, 1, 2); return ""; },
        [](auto& a) { a.SetComponentAttributeAt("W", "g", "x", "n", "v", 1, 2); return ""; },
        [](auto& a) { a.SendBuffered(); return ""; },
        [](auto& a) { a.OpenDialog("W"); return ""; },
        [](auto& a) { a.SendFile("W", "a", 1, "b"); return ""; },
        [](auto& a) { a.CreatePage("a", "b", "c", "d"); return ""; },
        [](auto& a) { a.SendResponse(); return ""; },
        [](auto& a) { a.SetPollTime(5); return ""; },
        [](auto& a) { a.RequestAuthentication("a", "b"); return ""; },
        [](auto& a) { a.SendAuthTicket("t"); return ""; },
        [](auto& a) { a.Exit(); return ""; },
        [](auto& a) { a.SetPacketSink(TOmDelegate{}); return ""; },
    };
    for (const TOperation& call : plain)
        EXPECT_EQ(Record(session, *adapter, call), TLines{});
    for (const TGateCase& gate : GateCases()) {
        TLines lines = Record(session, *adapter, gate.Call);
        // The only result: the list in the form of the session last bound.
        if (std::string(gate.Name) == "FormatItemList")
            EXPECT_EQ(lines, TLines{"=a\\,b,c"}) << gate.Name;
        else
            EXPECT_EQ(lines, TLines{}) << gate.Name;
    }

    char buffer[64] = "untouched";
    const char* name = "grid";
    // Comparing the pointers shows that the name itself comes back, not a copy and not the buffer,
    // which must keep its old content.
    EXPECT_EQ(adapter->FormatLocation(name, "x", 1, 2, buffer), name);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_FALSE(adapter->IsLocation("grid/2,1/x"));
    EXPECT_EQ(adapter->GetProtocolVersion(), 0u);
    EXPECT_EQ(adapter->QueryVersion(1), nullptr);
    IOmSharedText* empty = adapter->FormatItemList(nullptr);
    EXPECT_STREQ(empty->GetText(), "");
    EXPECT_EQ(empty->Release(), 0);
    TOmDelegate sink;
    // The delegate passed in has a target, so an answer that echoed it could be told from an empty
    // one.
    sink.Target = &sink;
    EXPECT_FALSE(adapter->GetPacketSink(sink).IsSet());
    EXPECT_TRUE(session.Calls().empty());
    adapter->Release();
}

// A list formatted while detached is stored by its component and replayed
// at the resume: it takes the form that the last session's client reads.
TEST(SessionAdapter, DetachedItFormatsListsAsTheLastSessionDid)
{
    TOmItemList list;
    // Between them the items hold a comma, a backslash, both line-break characters and nothing at
    // all, where a difference in form would show.
    for (const char* item : {"a,b", "c\\d", "e\nf\r", ""})
        list.Append(item);
    for (const uint32_t version : {0x10006u, 0x10007u, 0x10013u}) {
        auto* packet = new TOmProtocolPacket({}, {});
        packet->SetProtocolVersion(version);
        TOmSessionAdapter* adapter = OmCreateSessionAdapter(packet);
        const std::string attached = Take(adapter->FormatItemList(&list));
        adapter->Detach();
        // The packet is still alive here through the test's reference, but the adapter has let go
        // of it, so the form must come from what the adapter remembers.
        EXPECT_EQ(Take(adapter->FormatItemList(&list)), attached) << std::hex << version;
        EXPECT_NE(attached, "");
        adapter->Release();
        packet->Release();
    }
}

TEST(SessionAdapter, TakesAndGivesBackTheSessionsReferences)
{
    TRecordingSession first;
    TRecordingSession second;
    TOmSessionAdapter* adapter = OmCreateSessionAdapter(&first);
    // One count is the test's own object, the other the adapter's.
    EXPECT_EQ(first.RefCount(), 2);
    // Rebinding to the session already held leaves the count at 2. Whatever the adapter does
    // inside, taking and giving back must balance.
    adapter->Rebind(&first);
    EXPECT_EQ(first.RefCount(), 2);
    adapter->Rebind(&second);
    EXPECT_EQ(first.RefCount(), 1);
    EXPECT_EQ(second.RefCount(), 2);
    adapter->Detach();
    // A second detach has no session left to release; a repeated release would bring the count to
    // 0 instead of 1.
    adapter->Detach();
    EXPECT_EQ(second.RefCount(), 1);
    adapter->Rebind(&first);
    EXPECT_TRUE(adapter->IsConnected());
    EXPECT_EQ(adapter->AddRef(), 2);
    EXPECT_EQ(adapter->Release(), 1);
    EXPECT_EQ(first.RefCount(), 2);  // the adapter's own count is not forwarded
    EXPECT_EQ(adapter->Release(), 0);
    EXPECT_EQ(first.RefCount(), 1);
    EXPECT_EQ(second.RefCount(), 1);
}

// Sessions that free themselves at their last release: a call made on a
// session the adapter has already given back shows under the sanitizers.
TEST(SessionAdapter, ADetachOnAnotherThreadNeverFreesTheSessionUnderACall)
{
    auto* session = new TOmProtocolPacket({}, {});
    TOmSessionAdapter* adapter = OmCreateSessionAdapter(session);
    session->Release();  // the adapter holds the only reference
    std::atomic<bool> done{false};
    // Keeps calling while the main thread swaps sessions. A call may meet the adapter detached, so
    // the list must still come back as a text that can be read and released, which Take checks.
    std::thread sender([&] {
        TOmItemList list;
        list.Append("a");
        while (!done) {
            adapter->ServerError("x");
            Take(adapter->FormatItemList(&list));
            adapter->GetProtocolVersion();
        }
    });
    for (int round = 0; round < 2000; ++round) {
        auto* next = new TOmProtocolPacket({}, {});
        // Odd rounds speak 1.7 and even ones 1.6, so the remembered list form changes while the
        // sender formats.
        next->SetProtocolVersion(round % 2 ? 0x10007 : 0x10006);
        adapter->Detach();
        adapter->Rebind(next);
        // Leaves the adapter with the sole reference, so the next round's Detach is what gives
        // this packet up, perhaps while the sender is inside a call.
        next->Release();
    }
    // The sender must be finished before the release below, which drops the last reference to the
    // adapter it uses.
    done = true;
    sender.join();
    adapter->Release();
}

}  // namespace
