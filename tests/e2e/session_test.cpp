// Commands, batches, tunnels, the end of a session, errors, bounds and posted work.
#include "e2e_support.h"

#include <algorithm>
#include <string>

namespace e2e {
namespace {

// The host's calls during the start are compared as one whole list, so an extra or reordered call
// fails here just as a missing one does. The access log is looked at afterwards, on its own.
TEST_F(SessionE2e, StartAttachesTheApplicationAndWritesTheAccessLog)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    StartDemo(client, "10008");
    EXPECT_EQ(Harness.HostCalls(), (TLines{"Demo.Create()", "Demo.SetSession(set)", "Demo.SetAttributes(set)",
                                            "Demo.Reset", "Demo.Start"}));
    // The client can have its reply before the access entry is written, so the entry is waited
    // for. The ASSERT also keeps front() from being called on an empty list.
    ASSERT_TRUE(omtest::WaitFor([&] { return !Harness.AccessLines().empty(); }));
    const std::string entry = Harness.AccessLines().front();
    EXPECT_NE(entry.find(" 127.0.0.1 127.0.0.1 GET /Demo/Start 200 0 0 unknown+(unknown) "), std::string::npos)
        << entry;
}

TEST_F(SessionE2e, ApplicationCommandsReachTheHostUnescaped)
{
    // Client lines are checked on both ends: the reply the client gets, and the host's record of
    // the calls they caused.
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    StartDemo(client);
    // The literal a\\nb puts a backslash and an n on the wire, and the host is given a real line
    // feed. The empty action name in A|W|ok|| reaches it as Click.
    EXPECT_EQ(Ask(client, {"VC|W|memo|a\\nb", "AC|W|c|color|red", "A|W|ok||", "DW|W"}), Closing);
    // The line feed of the value splits its record line.
    const TLines calls = Harness.HostCalls();
    const auto first = std::find(calls.begin(), calls.end(), "Demo.ComponentValueChanged(W|memo|a");
    ASSERT_NE(first, calls.end());
    // Comparing from the match to the end of the record also shows that nothing was called after
    // CloseWindow.
    EXPECT_EQ(TLines(first, calls.end()),
              (TLines{"Demo.ComponentValueChanged(W|memo|a", "b)", "Demo.ComponentAttributeChanged(W|c|color|red)",
                      "Demo.ComponentAction(W|ok|Click|)", "Demo.CloseWindow(W)"}));
    EXPECT_EQ(Ask(client, {"A|W|b|write|hello"}), (TLines{"ServerError:hello", "::END", "PT:700", "::ENDRESPONSE"}));
    // After a poll of -1 the reply has no PT line, unlike the one just before it.
    EXPECT_EQ(Ask(client, {"A|W|b|poll|-1"}), (TLines{"::ENDRESPONSE"}));
}

TEST_F(SessionE2e, GroupsAreAnsweredOnceAndLinesKeepTheirOrder)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    StartDemo(client);
    // Five lines of different kinds share one group and must bring a single answer. Many rounds
    // give a wrongly timed second answer the chance to appear.
    for (int round = 0; round < 200; ++round)
        ASSERT_EQ(Ask(client, {"VC|W|a|" + std::to_string(round), "VC|W|b|1", "AC|W|c|x|y", "A|W|d|e|f",
                               "VC|W|e|2"}),
                  Closing)
            << round;
    // A surplus answer could equal the expected one and pass as the next round's, so only silence
    // after the last round shows that there was one answer for each group.
    EXPECT_FALSE(client.HasInput(200));

    // Nested groups run when the outer one ends; EG alone does nothing.
    EXPECT_TRUE(client.Send({"EG", "BG", "VC|W|n|1", "BG", "VC|W|n|2", "EG", "VC|W|n|3"}));
    // The stray EG changes nothing; then the depth goes 1, 2 and back to 1, so the outer group is
    // still open and even the inner group's line must stay unanswered.
    EXPECT_FALSE(client.HasInput(200)) << client.Pending();
    // An empty group inside, then the outer group closes and runs.
    EXPECT_EQ(Ask(client, {"EG"}), Closing);
    TLines order = Harness.HostCalls("Demo.ComponentValueChanged(W|n|");
    EXPECT_EQ(order, (TLines{"Demo.ComponentValueChanged(W|n|1)", "Demo.ComponentValueChanged(W|n|2)",
                             "Demo.ComponentValueChanged(W|n|3)"}));

    TLines many;
    for (int i = 0; i < 200; ++i)
        many.push_back("VC|W|seq|" + std::to_string(i));
    // These lines go out in one Send and their replies are not read, so the test follows progress
    // through the host's calls instead.
    ASSERT_TRUE(client.Send(many));
    // Waiting for exactly 200 calls also makes every index of the loop below valid.
    ASSERT_TRUE(omtest::WaitFor([&] { return Harness.HostCalls("Demo.ComponentValueChanged(W|seq|").size() == 200; }));
    const TLines seen = Harness.HostCalls("Demo.ComponentValueChanged(W|seq|");
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[i], "Demo.ComponentValueChanged(W|seq|" + std::to_string(i) + ")");
}

TEST_F(SessionE2e, SessionControlIsEchoedAndTheConnectionStays)
{
    // Three control words are sent over one connection, and the application must outlive them all;
    // only closing the connection ends it.
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    StartDemo(client);
    EXPECT_EQ(Ask(client, {"PERSIST"}), (TLines{"PERSIST", "PT:700", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"SUSPEND"}), (TLines{"SUSPEND", "PT:700", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"EXIT"}), (TLines{"EXIT", "PT:700", "::ENDRESPONSE"}));
    EXPECT_EQ(Ask(client, {"A|W|b|write|still"}), (TLines{"ServerError:still", "::END", "PT:700", "::ENDRESPONSE"}));
    // EXIT is echoed but does not stop the application, which has just answered a write. This must
    // be checked before Close, which does lead to Demo.Stop.
    EXPECT_TRUE(Harness.HostCalls("Demo.Stop").empty());
    client.Close();
    // Release is the last of the four closing calls, so once it is recorded the slice of the last
    // four entries below is complete.
    ASSERT_TRUE(WaitCall("Demo.Release"));
    const TLines calls = Harness.HostCalls();
    EXPECT_EQ(TLines(calls.end() - 4, calls.end()),
              (TLines{"Demo.Stop", "Demo.SetSession(null)", "Demo.SetAttributes(null)", "Demo.Release"}));
    // One entry is from the start and one from the end. The ASSERT on the size protects the access
    // to index 1.
    ASSERT_TRUE(omtest::WaitFor([&] { return Harness.AccessLines().size() == 2; }));
    EXPECT_TRUE(IsDemoEndWithBytes(Harness.AccessLines()[1], "unknown+(unknown)")) << Harness.AccessLines()[1];
}

TEST_F(SessionE2e, TunnelEndDetachesAndBeginTunnelResumes)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    // The identifier is kept because the second connection needs it to find the application again.
    const std::string id = StartDemo(client);
    EXPECT_EQ(Ask(client, {"ENDTUNNEL"}), Closing);
    // Detaching takes the session away from the application without stopping it, which is what
    // leaves it there to be resumed.
    EXPECT_TRUE(WaitCall("Demo.SetSession(null)"));
    EXPECT_TRUE(Harness.HostCalls("Demo.Stop").empty());
    // With no application attached, the line gets a bare end of response and must not reach the
    // host.
    EXPECT_EQ(Ask(client, {"VC|W|x|1"}), (TLines{"::ENDRESPONSE"}));
    EXPECT_TRUE(Harness.HostCalls("Demo.ComponentValueChanged").empty());

    // Another connection resumes the same application by its identifier.
    omtest::TScriptedClient& other = Connect();
    // The number of calls so far marks where the resume begins, so the slice below holds only what
    // BEGINTUNNEL caused.
    const size_t before = Harness.HostCalls().size();
    EXPECT_EQ(Ask(other, {"CV|AppName|Demo", "CV|SessionId|" + id, "BEGINTUNNEL"}), Closing);
    const TLines calls = Harness.HostCalls();
    // A resumed application gets its new session and a Start, but no Create and no Reset: it is
    // the same object, with its state.
    EXPECT_EQ(TLines(calls.begin() + static_cast<long>(before), calls.end()),
              (TLines{"Demo.SetSession(set)", "Demo.Start"}));
    EXPECT_EQ(Harness.HostCalls("Demo.Create").size(), 1u);

    // In use there: the first connection's identifier gets a new session.
    EXPECT_EQ(Ask(client, {"CV|SessionId|" + id, "BEGINTUNNEL"}), Closing);
    EXPECT_EQ(Harness.HostCalls("Demo.Create").size(), 2u);
}

TEST_F(SessionE2e, StartWithoutHandshakeAndTheProtocolVariable)
{
    StartHarness();
    omtest::TScriptedClient& plain = Connect();
    // A name and Start are enough for an application that does not ask for authentication.
    EXPECT_EQ(Ask(plain, {"CV|AppName|Demo", "Start"}), Closing);
    omtest::TScriptedClient& client = Connect();
    EXPECT_EQ(Ask(client, {"CV|AppName|Demo", "CV|Protocol|10010", "CV|Protocol|10005", "Start"}),
              (TLines{"ClWrkDlg", "PT:700", "::ENDRESPONSE"}));
    // The text comes back with the backslash and the n as they were sent, so it still fits on one
    // ServerError line.
    EXPECT_EQ(Ask(client, {"CV|Browser|X", "A|W|b|write|a\\nb"}),
              (TLines{"ServerError:a\\nb", "::END", "PT:700", "::ENDRESPONSE"}));
    client.Close();
    ASSERT_TRUE(omtest::WaitFor([&] {
        // Both connections started Demo and share this log, so the loop searches all entries
        // instead of relying on an index.
        for (const std::string& line : Harness.AccessLines())
            if (IsDemoEndWithBytes(line, "X+(unknown)"))
                return true;
        return false;
    }));
}

TEST_F(SessionE2e, ErrorsAreLoggedMaskedAndTheSessionGoesOn)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    // The client sees only an ordinary end of response for an unknown command; the error itself
    // goes to the log.
    EXPECT_EQ(Ask(client, {"XYZ"}), (TLines{"::ENDRESPONSE"}));
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|(app: <none>) EExException while dispatching message "
                        "\"XYZ\"(Unknown Protocol Error)"));
    // Without an AppName the client is told of an unknown application, while the log keeps the
    // general protocol error.
    EXPECT_EQ(Ask(client, {"Start"}),
              (TLines{"ServerError:MsgBox:Error:Unknown application", "::END", "::ENDRESPONSE"}));
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|(app: <none>) EExException while dispatching message "
                        "\"Start\"(Unknown Protocol Error)"));
    // One failing line does not stop its group: the log shows both the first and the second. The
    // length 4 counts the bytes 01, FF, the bar and x.
    EXPECT_EQ(Ask(client, {"CV|Protocol|zz", "QQ|secret|more", std::string("\x01\xff|x", 4)}), (TLines{"::ENDRESPONSE"}));
    // Masking keeps the command and, for CV, the variable's name: CV|Protocol|zz becomes
    // CV|Protocol|***, and QQ|secret|more becomes QQ|***.
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|(app: <none>) EExException while dispatching message "
                        "\"CV|Protocol|***\"(Unknown Protocol Error)"));
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|(app: <none>) EExException while dispatching message "
                        "\"QQ|***\"(Unknown Protocol Error)"));
    // Addresses and the secure flag are the server's.
    EXPECT_EQ(Ask(client, {"CV|ClientIP|10.0.0.1", "CV|IsSecure|1"}), (TLines{"::ENDRESPONSE"}));
    // A refused variable is a warning, not a dispatch error, and the rest of its group is still
    // handled.
    EXPECT_TRUE(WaitLog("WARNING|TOmOpenSession|Client variable refused: ClientIP"));
    EXPECT_TRUE(WaitLog("WARNING|TOmOpenSession|Client variable refused: IsSecure"));
    // The session still works.
    TLines reply = Handshake(client);
    // The call is made for its effect on reply, as its result is dropped; only then is the reply
    // compared with the fixed one.
    TakeSessionId(reply);
    EXPECT_EQ(reply, SuccessReply());
    // The whole log is searched, not just the expected entries, so a value that slipped into some
    // other message would be found too.
    for (const std::string& line : Harness.LogLines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(SessionE2e, AuthenticatingApplicationNeedsAHandshakeFirst)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    // Setting UserName by hand does not count as authentication.
    EXPECT_EQ(Ask(client, {"CV|AppName|AuthDemo", "CV|UserName|mallory", "Start"}),
              (TLines{"ServerError:MsgBox:Error:Authentication required", "::END", "::ENDRESPONSE"}));
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|(app: AuthDemo) EExException while dispatching message "
                        "\"Start\"(Authentication required)"));
    // AppName is still set from the request before, so BEGINTUNNEL meets the same refusal as
    // Start.
    EXPECT_EQ(Ask(client, {"BEGINTUNNEL"}),
              (TLines{"ServerError:MsgBox:Error:Authentication required", "::END", "::ENDRESPONSE"}));
    // The prefix matches any call to the application, so not even a Create may have happened.
    EXPECT_TRUE(Harness.HostCalls("AuthDemo.").empty());
}

TEST_F(SessionE2e, ClosingEndsGroupsAndSessionsOnce)
{
    StartHarness();
    omtest::TScriptedClient& client = Connect();
    StartDemo(client);
    // The group has no EG, so its lines are still held when the connection closes.
    ASSERT_TRUE(client.Send({"BG", "VC|W|never|1", "A|W|b|write|x"}));
    client.Close();
    // Waiting for the release first gives the next check its meaning: by then the session is over,
    // and the held lines can no longer run.
    ASSERT_TRUE(WaitCall("Demo.Release"));
    EXPECT_TRUE(Harness.HostCalls("Demo.ComponentValueChanged").empty());

    // A client that leaves with output unsent.
    omtest::TScriptedClient& leaving = Connect();
    StartDemo(leaving);
    TLines burst;
    // That is 2000 texts of 200 characters, 400,000 in all, which the host writes back and the
    // client never reads.
    for (int i = 0; i < 2000; ++i)
        burst.push_back("A|W|b|write|" + std::string(200, 'x'));
    ASSERT_TRUE(leaving.Send(burst));
    leaving.Close();
    ASSERT_TRUE(omtest::WaitFor([&] { return Harness.HostCalls("Demo.Release").size() == 2; }));
    // Two sessions with a start and an end each make four entries; a session ended twice would add
    // another.
    ASSERT_TRUE(omtest::WaitFor([&] { return Harness.AccessLines().size() == 4; }));
}

TEST_F(SessionE2e, StopsWithClientsStillConnected)
{
    // The server is stopped with three kinds of connection open: one with a running application,
    // one whose application was refused, and one that has sent nothing.
    StartHarness();
    omtest::TScriptedClient& started = Connect();
    StartDemo(started);
    omtest::TScriptedClient& refused = Connect();
    Handshake(refused, "NoSuchApplication");
    Connect();
    EXPECT_EQ(Harness.Stop(), 0) << Harness.ErrorOutput();
    // Checked after the stop, so that reports made while the process ends are included.
    EXPECT_FALSE(Harness.HasSanitizerReport()) << Harness.ErrorOutput();
}

TEST_F(SessionE2e, BoundsEndTheConnectionOrRefuseTheLine)
{
    StartHarness();
    omtest::TScriptedClient& grouping = Connect();
    TLines group{"BG"};
    // The loop runs through 10000 inclusive, giving 10001 lines after BG, one more than the limit.
    for (int i = 0; i <= 10000; ++i)
        group.push_back("VC|W|a|1");
    ASSERT_TRUE(grouping.Send(group));
    EXPECT_TRUE(grouping.WaitClosed());
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|Open groups of more than 10000 lines from 127.0.0.1"));

    omtest::TScriptedClient& client = Connect();
    TLines variables;
    // The names run from v0 to v1029, enough to pass the limit of 1024 within a single group.
    for (int i = 0; i < 1030; ++i)
        variables.push_back("CV|v" + std::to_string(i) + "|1");
    EXPECT_EQ(Ask(client, variables), (TLines{"::ENDRESPONSE"}));
    // v0 to v1020 are 1021 names, and v1021 is the first refused, so three names were already
    // counted before them. A change in the variables set by the server itself moves this border.
    EXPECT_TRUE(WaitLog("ERROR|TOmOpenSession|(app: <none>) EExException while dispatching message "
                        "\"CV|v1021|***\"(Client variable refused: more than 1024 names)"));
    // The refusal of v1021 is already in the log, so an earlier one of v1020 would be there too
    // and a count of 0 can be relied on.
    EXPECT_EQ(CountLog("ERROR|TOmOpenSession|(app: <none>) EExException while dispatching message "
                       "\"CV|v1020|***\"(Client variable refused: more than 1024 names)"),
              0);
    // A known name is still set; a new one is not.
    EXPECT_EQ(Ask(client, {"CV|v0|2", "CV|AppName|Demo", "Start"}),
              (TLines{"ServerError:MsgBox:Error:Unknown application", "::END", "::ENDRESPONSE"}));
}

// A harness child with the fixture host's applications, and a client that
// has opened one of them with the handshake.
class FixtureHostE2e : public ::testing::Test {
protected:
    // An ASSERT in a helper leaves only the helper, so tests must call this inside
    // ASSERT_NO_FATAL_FAILURE or they would go on without a connection.
    void Open(const std::string& application)
    {
        omtest::THarnessOptions options;
        options.Hosts = {"full.so"};
        ASSERT_TRUE(Harness.Start(options)) << Harness.ErrorOutput();
        ASSERT_TRUE(Client.Connect(Harness.Port()));
        ASSERT_EQ(Client.RequestGroup(omtest::DemoHandshake(application)).back(), "::ENDRESPONSE");
    }
    void TearDown() override
    {
        // Nothing is left to stop when the start failed or the process has already ended.
        if (!Harness.IsRunning())
            return;
        Client.Close();
        EXPECT_EQ(Harness.Stop(), 0) << Harness.ErrorOutput();
        EXPECT_FALSE(Harness.HasSanitizerReport()) << Harness.ErrorOutput();
    }

    // Harness is declared before Client and so is destroyed after it: the connection goes before
    // the server process does.
    omtest::THarnessProcess Harness{SESSION_HARNESS_PATH, FIXTURE_HOSTS_DIR};
    omtest::TScriptedClient Client;
};

// A version-3 application takes every client line itself, Start included:
// work it posts from a thread of its own runs all the same and reaches the client.
TEST_F(FixtureHostE2e, WorkPostedFromAVersionThreeApplicationsOwnThreadRuns)
{
    ASSERT_NO_FATAL_FAILURE(Open("V3"));
    // Neither line waits for a response, since this application handles them itself; the test
    // looks only for the posted text.
    ASSERT_TRUE(Client.Send({"Start", "post:from-thread"}));
    TLines lines;
    EXPECT_TRUE(Client.ReadUntil("Y:W:C:0:from-thread", lines, 30000)) << testing::PrintToString(lines);
}

// A thread of the application's own posts work without pause: the client's
// own lines are answered all the while, not once it stops, and what it wrote
// last reaches the client, who sends nothing more.
TEST_F(FixtureHostE2e, TheClientsLinesAreAnsweredWhileTheApplicationsThreadPostsWithoutPause)
{
    ASSERT_NO_FATAL_FAILURE(Open("V2"));
    ASSERT_EQ(Client.RequestGroup({"Start"}).back(), "::ENDRESPONSE");
    // This must be answered while the stream goes on; an answer held until the stream's end would
    // already defeat the test.
    ASSERT_EQ(Client.RequestGroup({"A|W|C|stream|4000"}).back(), "::ENDRESPONSE");
    const std::string end = "Y:W:C:0:streamed end";
    bool ended = false;
    int answered = 0;
    for (int click = 0; click < 5 && !ended; ++click) {
        const std::string answer = "Y:W:C:0:click " + std::to_string(click);
        ASSERT_TRUE(Client.SendGroup({"A|W|C|runnow|click " + std::to_string(click)}));
        TLines lines;
        // The answer may come several responses later, among streamed lines, so responses are
        // gathered until it appears. more is emptied after each pass so that no line is added
        // twice.
        for (TLines more; std::find(lines.begin(), lines.end(), answer) == lines.end(); more.clear()) {
            ASSERT_TRUE(Client.ReadResponse(more, 30000)) << click;
            lines.insert(lines.end(), more.begin(), more.end());
        }
        // A click whose lines already include the end of the stream proves nothing about answers
        // during it, so it is not counted and the loop stops.
        ended = std::find(lines.begin(), lines.end(), end) != lines.end();
        answered += ended ? 0 : 1;
    }
    // Held behind the stream, the first click would be answered after its end.
    EXPECT_EQ(answered, 5);
    TLines lines;
    // If the loop has already read the end marker, reading for it again would wait for a line that
    // does not come twice.
    EXPECT_TRUE(ended || Client.ReadUntil(end, lines, 30000)) << testing::PrintToString(lines);
}

}  // namespace
}  // namespace e2e
