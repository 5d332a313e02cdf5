// The recording session: what it records, how it answers version queries, and
// that its definition lines and item lists are the server's own.
#include "omtest/RecordingSession.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using omtest::TRecordingSession;
using TLines = std::vector<std::string>;

// A fixed list for FormatItemList. It owns its strings, so the pointers from Item stay valid as
// long as the list does.
class TList final : public IOmItemList {
public:
    explicit TList(TLines items) : FItems(std::move(items)) {}
    int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
    // The index is not checked: it must be from 0 to Count() - 1.
    const char* Item(int32_t index) const override { return FItems[static_cast<size_t>(index)].c_str(); }

private:
    TLines FItems;
};

// Formats the items through the session and returns the text as a string of its own.
std::string Formatted(TRecordingSession& session, const TLines& items)
{
    TList list(items);
    IOmSharedText* text = session.FormatItemList(&list);
    // Copied before the release, after which the shared text may no longer be read. The count of 0
    // then shows that the caller held the only reference.
    std::string result = text->GetText();
    EXPECT_EQ(text->Release(), 0);
    return result;
}

TEST(RecordingSession, RecordsWritingCallsInOrderWithTheirArguments)
{
    TRecordingSession session;
    session.SetComponentValue("W1", "0", "v", 1, 1);
    session.ServerError(nullptr);
    session.CreateWindow("D1", "T", -1, 5, 320, 80, "Title");
    session.StartOmbrel("a", 7, "b", "c", "d", "e");
    session.SendPacket();
    // Five calls give five texts in call order. They cover a null text, a negative number and a
    // call without arguments.
    EXPECT_EQ(session.Calls(), (TLines{"SetComponentValue|W1|0|v|1|1", "ServerError|", "CreateWindow|D1|T|-1|5|320|80|Title",
                                       "StartOmbrel|a|7|b|c|d|e", "SendPacket"}));
    // The prefix "S" drops only the CreateWindow call and keeps the order of the other four.
    EXPECT_EQ(session.Calls("S"), (TLines{"SetComponentValue|W1|0|v|1|1", "ServerError|", "StartOmbrel|a|7|b|c|d|e",
                                          "SendPacket"}));
    session.Clear();
    EXPECT_TRUE(session.Calls().empty());
}

TEST(RecordingSession, AnswersVersionQueriesAtItsClientVersionAndCountsReferences)
{
    TRecordingSession session(0x10007);
    // The client's own version is still answered, and one above it is the first to give null.
    EXPECT_EQ(session.QueryVersion(0x10007), &session);
    EXPECT_EQ(session.QueryVersion(0x10008), nullptr);
    EXPECT_EQ(session.GetProtocolVersion(), 0x10007u);
    // The queries above have added no reference, so the count is still the initial 1.
    EXPECT_EQ(session.RefCount(), 1);
    EXPECT_EQ(session.AddRef(), 2);
    EXPECT_EQ(session.Release(), 1);
    EXPECT_EQ(session.Release(), 0);  // a double never deletes itself
    EXPECT_EQ(session.RefCount(), 0);
}

TEST(RecordingSession, FormatsAsTheServerDoesAtItsClientVersionAndRecordsNothingForIt)
{
    TRecordingSession session(0x10007);
    char line[256];
    session.AddCellPanel("0", "Label", "a:b", 1, 2, 3, 4, line);
    // The colon separates fields, so the one inside "a:b" is escaped with a backslash. Position
    // and size appear as the pairs 1,2 and 3,4.
    EXPECT_STREQ(line, ":0:Label:a\\:b:1,2:3,4:L\n");
    session.SendAttributeLine("0", "f", "q", "B", line);
    EXPECT_STREQ(line, "::A:f:$q$B\n");
    // This type yields an empty line at this version. The buffer still held the previous line, so
    // the check also shows that it was overwritten.
    session.AddCellPanel("1", "CellPanel", "x", 0, 0, 1, 1, line);
    EXPECT_STREQ(line, "");
    // The numbers change places: n = 1 and m = 2 are written as "2,1".
    EXPECT_STREQ(session.FormatLocation("grid", "x", 1, 2, line), "grid/2,1/x");
    EXPECT_TRUE(session.IsLocation("grid/2,1/x"));
    EXPECT_FALSE(session.IsLocation("grid"));
    EXPECT_EQ(Formatted(session, {"a,b", "c"}), "a\\,b,c");
    // One minor version lower, the comma inside an item is left out instead of escaped: "a,b"
    // becomes "ab".
    session.SetClientVersion(0x10006);
    EXPECT_EQ(session.QueryVersion(0x10007), nullptr);
    EXPECT_EQ(Formatted(session, {"a,b", "c"}), "ab,c");
    // None of the formatting, location or version calls above may leave a record.
    EXPECT_TRUE(session.Calls().empty());
}

// Four threads with 500 rounds each must leave 4 * 500 = 2000 texts; a lost append would lower
// that number.
TEST(RecordingSession, RecordsFromManyThreads)
{
    TRecordingSession session;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&session] {
            for (int i = 0; i < 500; ++i) {
                // Each round pairs an AddRef with a Release, so the count must return to 1 once
                // the threads are joined.
                session.AddRef();
                session.SetPollTime(i);
                session.Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(session.Calls().size(), 2000u);
    EXPECT_EQ(session.RefCount(), 1);
}

}  // namespace
