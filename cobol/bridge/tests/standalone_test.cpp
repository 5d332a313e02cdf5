// The stand-alone process's connection, session and event loop on real
// threads and a real loopback socket, against a recording application.
#include "scripted_host.h"

#include "cobol/StandaloneConnection.h"
#include "cobol/StandaloneSession.h"

#include <om/Exceptions.h>
#include <om/OutgoingMessage.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using bridge_test::TScriptedHost;
using Strings = std::vector<std::string>;
using testing::ElementsAre;

// A gate that a test opens for a thread that waits at it.
class TGate {
public:
    // The gate stays open once opened, so later waits pass straight through and TearDown can open
    // it again without effect.
    void Open()
    {
        std::lock_guard guard(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(FLock);
        // The arrival is announced before the wait begins. WaitEntered can therefore tell a test
        // that the other thread is now inside its command, which holds until Open is called.
        FEntered = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
    }
    bool WaitEntered()
    {
        std::unique_lock lock(FLock);
        // The wait is bounded, so a thread that does not arrive fails the test instead of hanging
        // it.
        return FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FEntered; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
    bool FEntered = false;
};

// A runnable that runs a function.
class TRunnable final : public IOmRunnable {
public:
    explicit TRunnable(std::function<void()> body) : FBody(std::move(body)) {}
    int32_t AddRef() override { return ++FRefs; }
    int32_t Release() override
    {
        // The count is kept in a local because the object, and FRefs with it, is gone after the
        // delete.
        const int32_t left = --FRefs;
        if (left == 0)
            delete this;
        return left;
    }
    void Run() override { FBody(); }

private:
    // The count starts at 1, the reference of whoever created the object.
    std::atomic<int32_t> FRefs{1};
    std::function<void()> FBody;
};

// An application that records what reaches it; an action named "block"
// waits at the gate, one named "write" writes a server error, one named
// "post" posts a runnable that records "posted".
class TRecordingApp final : public IOmHostApp {
public:
    void Start() override { Record("Start"); }
    void Stop() override { Record("Stop"); }
    // The application is not counted. The fixture keeps it for the whole life of the program, so a
    // Release must not delete it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void ComponentValueChanged(const char* w, const char* c, const char* v) override
    {
        Record(std::string("VC ") + w + "," + c + "," + v);
    }
    void ComponentAttributeChanged(const char* w, const char* c, const char* a, const char* v) override
    {
        Record(std::string("AC ") + w + "," + c + "," + a + "," + v);
    }
    void ComponentAction(const char* w, const char* c, const char* a, const char* v) override
    {
        // The call is recorded before its action is carried out, so a command that blocks or
        // throws still shows in Calls.
        Record(std::string("A ") + w + "," + c + "," + a + "," + v);
        const std::string action = a;
        if (action == "block")
            Gate.Wait();
        if (action == "write")
            Session->ServerError(v);
        if (action == "post")
            Post([this] { Record("posted"); });
        if (action == "throw")
            throw EExLogic("failing command");
    }
    void SetSession(IOmHostSession* session) override { Session = session; }
    IOmHostSession* GetSession() override { return Session; }
    void Reset() override { Record("Reset"); }
    void CloseWindow(const char* window) override { Record(std::string("CloseWindow ") + window); }
    void CreateWindow(const char*, const char*) override {}
    void AddWindow(void*) override {}
    void SetAttributes(IOmAttributes* attributes) override { Attributes = attributes; }
    const char* GetAttribute(const char*, const char* defaultValue) override { return defaultValue; }
    bool Store(IOmSessionDataWriter*) override { return true; }
    bool Retreive(IOmSessionDataReader*) override { return true; }
    void ForwardToHandler(void*) override {}
    int32_t GetPollTime() override
    {
        // The default of -1 adds no line to a response, a value such as 25 adds "PT:25", and this
        // special value makes the call throw. The field is atomic because the test sets it while
        // the event thread may read it.
        if (PollTime.load() == kThrowingPollTime)
            throw EExLogic("no poll time");
        return PollTime.load();
    }
    void OnAuthentication(bool, const char*) override {}
    int32_t GetModel() override { return 2; }
    IOmHostApp* QueryVersion(int32_t version) override { return version <= 2 ? this : nullptr; }
    void Initialize() override {}
    // The poster is kept for Post, which tests also call from threads of their own, hence the
    // atomic pointer.
    void SetUserData(IOmEventPoster* poster) override { Poster = poster; }
    bool IsActive() override { return false; }
    bool SendLine(const char*) override { return false; }
    void SetOutputSink(IOmOutputSink*) override {}

    void Post(std::function<void()> body)
    {
        auto* runnable = new TRunnable(std::move(body));
        Poster.load()->Post(runnable);
        // This gives up the creator's reference alone. The runnable lives on for as long as the
        // loop holds one of its own, and the last release deletes it.
        runnable->Release();
    }
    void Record(const std::string& call)
    {
        std::lock_guard guard(FLock);
        FCalls.push_back(call);
        FChanged.notify_all();
    }
    Strings Calls()
    {
        std::lock_guard guard(FLock);
        return FCalls;
    }
    bool WaitCalls(std::size_t count)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FCalls.size() >= count; });
    }

    static constexpr int32_t kThrowingPollTime = -7;
    TGate Gate;
    std::atomic<int32_t> PollTime{-1};
    std::atomic<IOmEventPoster*> Poster{nullptr};
    IOmHostSession* Session = nullptr;
    IOmAttributes* Attributes = nullptr;

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    Strings FCalls;
};

class TTestSession final : public OmStandaloneSession {
public:
    TTestSession(TRecordingApp* app, const TOmDelegate& output) : OmStandaloneSession("Test", output), FApp(app) {}
    void Initialize() override {}
    void CreateApplication() override
    {
        // The application gets the session's writer before the session learns of the application,
        // so no command can reach an application that has nothing to write to.
        FApp->SetSession(GetWriter());
        SetApplication(FApp);
    }

private:
    TRecordingApp* FApp;
};

// A connection run on a thread of its own, as the process's main thread runs it.
class TRunningConnection {
public:
    TRunningConnection(OmStandaloneConnection& connection, int port, int32_t id = 7) : Connection(connection)
    {
        // Run does not return until the connection ends, so it needs a thread of its own. The
        // async policy guarantees one, where a deferred task would not start until someone waited
        // for it.
        FDone = std::async(std::launch::async, [this, port, id] { Connection.Run(port, id); });
    }
    ~TRunningConnection() { Finished(); }
    // Generous: a line past the bound takes a million one-byte reads, which
    // a loaded machine may spread over many seconds.
    bool Finished(int timeoutMs = 60000)
    {
        // Waiting leaves the future as it is, so Finished can be called repeatedly. It says that
        // Run has ended, not how: an exception from Run would stay in the future.
        return FDone.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }

    OmStandaloneConnection& Connection;

private:
    // The destructor of a future made by std::async blocks until the task has ended. A test must
    // therefore end the connection before this object goes out of scope.
    std::future<void> FDone;
};

// Lines the connection hands over, kept for the test.
class TLineRecorder {
public:
    void OnLine(std::string line, bool* stop)
    {
        std::lock_guard guard(FLock);
        // The line is recorded before the decision to stop, so "stop" itself is among the kept
        // lines.
        FLines.push_back(line);
        *stop = line == "stop";
    }
    Strings Lines()
    {
        std::lock_guard guard(FLock);
        return FLines;
    }

private:
    std::mutex FLock;
    Strings FLines;
};

TEST(StandaloneConnection, GreetsReadsWholeLinesAndEndsOnCloseResetOrStop)
{
    struct TCase {
        const char* Name;
        std::function<void(TScriptedHost&)> Script;
        Strings Lines;
        const char* Printed;
    };
    // A line ends at the line feed, so "one" keeps its carriage return. Text after "stop" and the
    // unfinished "partial" are not handed over. In the reset case 104 is Linux's ECONNRESET. The
    // last case sends one byte more than kMaxLine without a line feed and expects the run to end
    // with no line and nothing printed.
    const TCase cases[] = {
        {"handler stops",
         [](TScriptedHost& h) {
             h.SendRaw("one\r\ntwo\n");
             h.SendRaw("sp");
             // The pause makes it likely that the two halves of "split" arrive in separate reads,
             // so the connection has to join them.
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             h.SendRaw("lit\nstop\nafter\n");
         },
         {"one\r", "two", "split", "stop"}, ""},
        {"orderly close", [](TScriptedHost& h) { h.SendRaw("last\npartial"); h.Close(); }, {"last"}, ""},
        {"reset", [](TScriptedHost& h) { h.Reset(); }, {}, "App side read error: 104 (10060? 121?)\n"},
        {"line past its bound",
         [](TScriptedHost& h) { h.SendRaw(std::string(OmStandaloneConnection::kMaxLine + 1, 'x')); }, {}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedHost host;
        TLineRecorder recorder;
        testing::internal::CaptureStdout();
        {
            // The block ends the connection's thread before the captured output and the recorded
            // lines are compared.
            OmStandaloneConnection connection;
            TRunningConnection running(connection, host.Port());
            // The handler is set while the connection may already be running. That is early enough
            // because the host sends nothing before its script starts.
            running.Connection.SetLineHandler(OmMakeDelegate(&recorder, &TLineRecorder::OnLine));
            ASSERT_TRUE(host.Accept());
            EXPECT_EQ(host.ReadLine(), "ZELID:7");
            c.Script(host);
            EXPECT_TRUE(running.Finished());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.Printed);
        EXPECT_EQ(recorder.Lines(), c.Lines);
        // The case with the stop line is the one that expects more than one line. There the
        // connection itself has to close, while in the orderly close and the reset the host has
        // closed its own end.
        if (c.Lines.size() > 1) {
            EXPECT_TRUE(host.WaitClosed());
        }
    }
}

TEST(StandaloneConnection, ARefusedConnectionThrowsItsText)
{
    int port;
    {
        TScriptedHost closed;
        port = closed.Port();
    }
    OmStandaloneConnection connection;
    try {
        // Run is called on the test's own thread here, so its exception can be caught directly.
        connection.Run(port, 1);
        FAIL() << "connected";
    } catch (const EExLogic& error) {
        EXPECT_EQ(std::string(error.Message()),
                  "connection failed to 127.0.0.1:" + std::to_string(port) + ".: Connection refused\n");
    }
}

TEST(StandaloneConnection, TextsOfTwoWritersNeverInterleave)
{
    TScriptedHost host;
    OmStandaloneConnection connection;
    TRunningConnection running(connection, host.Port());
    ASSERT_TRUE(host.Accept());
    ASSERT_EQ(host.ReadLine(), "ZELID:7");
    // Together the writers send 400 texts of 65,536 bytes, 25 MiB in all. That is far more than a
    // socket usually buffers, so sends are likely to be taken in parts, where two texts could mix.
    constexpr int kTexts = 200;
    constexpr std::size_t kSize = 64 * 1024;
    const auto writer = [&](char fill) {
        for (int i = 0; i < kTexts; ++i) {
            // One letter, 65,534 more and the line feed make 65,536 bytes, so each line reads back
            // as 65,535 characters.
            auto* message = new TOmOutgoingMessage(std::string(1, fill) + std::string(kSize - 2, fill) + "\n");
            running.Connection.SendMessage(message);
        }
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    int whole = 0;
    std::string line;
    // The lines are read while the writers are still running. Joining them first would hang as
    // soon as the socket's buffers were full.
    while (whole < 2 * kTexts && host.ReadLine(line)) {
        ASSERT_EQ(line.size(), kSize - 1);
        // A line made of a single letter throughout shows that no part of the other writer's text
        // slipped into it.
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "texts interleaved";
        ++whole;
    }
    a.join();
    b.join();
    EXPECT_EQ(whole, 2 * kTexts);
    // Without the shutdown, Run would go on waiting for the host, and the destructor of `running`
    // would wait for Run.
    running.Connection.Shutdown();
}

// The session's output on its way to the connection. With HoldAlive, the
// read thread that answered a keep-alive waits, once the answer has gone,
// until the event thread has sent the exit: the exit lands between the
// keep-alive's answer and the rest of its handling.
class THeldOutput {
public:
    explicit THeldOutput(OmStandaloneConnection& connection) : FConnection(connection) {}
    void SendMessage(TOmOutgoingMessage* message)
    {
        // The text is copied first because SendMessage takes the message over and it may be gone
        // afterwards.
        const std::string text = message->Text();
        FConnection.SendMessage(message);
        std::unique_lock lock(FLock);
        if (text == "ZEL:EXIT\n") {
            // The flag stays set, so a keep-alive answered after the exit is not held.
            FExitSent = true;
            FChanged.notify_all();
        } else if (text == "ZEL:ALIVE\n" && HoldAlive.load()) {
            // The wait gives up the lock, which lets the event thread come in and report the exit.
            // Its bound keeps a test in which no exit comes from hanging.
            FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FExitSent; });
        }
    }
    std::atomic<bool> HoldAlive{false};

private:
    OmStandaloneConnection& FConnection;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FExitSent = false;
};

// A session over a connection to a scripted host, served as the process
// serves it. As in the process, the session, its loop, the application and
// the connection outlive the test: the loop's thread may still be ending.
class StandaloneSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        Running = std::make_unique<TRunningConnection>(Connection, Host.Port());
        // The session is kept for good, since its loop's thread may still use it after the test
        // has ended.
        Session = Keep(new TTestSession(&App, OmMakeDelegate(&Output, &THeldOutput::SendMessage)));
        // A session that cannot go on shuts the connection down through this handler, which is
        // what ends Run on the other thread.
        Session->SetAbortHandler(OmMakeDelegate(&Running->Connection, &OmStandaloneConnection::Shutdown));
        Session->Setup();
        // The cast gives the delegate an object of the class that declares OnHostLine. From here
        // on the lines read by the connection's thread go to the session, and a test sends its
        // first line after this point.
        Running->Connection.SetLineHandler(
            OmMakeDelegate(static_cast<OmStandaloneSession*>(Session), &OmStandaloneSession::OnHostLine));
        ASSERT_TRUE(Host.Accept());
        ASSERT_EQ(Host.ReadLine(), "ZELID:7");
    }
    void TearDown() override
    {
        // The gate opens first, because a thread still held at it could not end its command. Then
        // the loop is stopped and the connection shut down, after which Run must return.
        App.Gate.Open();
        Session->GetEventLoop()->Stop();
        Running->Connection.Shutdown();
        EXPECT_TRUE(Running->Finished());
    }
    template <class T>
    static T* Keep(T* object)
    {
        // Never destroyed: what it holds stays reachable until the end.
        static auto* kept = new std::vector<void*>;
        kept->push_back(object);
        return object;
    }
    // Takes the lines of one response, with its end marker as the last one.
    Strings Response() { return Host.ReadUntil("::ENDRESPONSE"); }

    TScriptedHost Host;
    TRecordingApp& App = *Keep(new TRecordingApp);
    OmStandaloneConnection& Connection = *Keep(new OmStandaloneConnection);
    // Members are built in the order they are declared, so the connection has to stand above the
    // output that refers to it.
    THeldOutput& Output = *Keep(new THeldOutput(Connection));
    // Members are destroyed in reverse order, so the connection's thread is waited for while the
    // host still has its sockets.
    std::unique_ptr<TRunningConnection> Running;
    TTestSession* Session = nullptr;
};

TEST_F(StandaloneSession, CommandsReachTheApplicationAndEachLineGetsItsResponse)
{
    const Strings lines = {"VC|w|c|v",     "AC|w|c|a|v", "A|w|c|act|v", "DW|F1", "Start",
                           "BEGINTUNNEL",  "ANAM|x",     "Unknown|1"};
    // Each response is read before the next line goes out, so the calls are recorded in the order
    // of the lines.
    for (const std::string& line : lines) {
        ASSERT_TRUE(Host.Send(line));
        EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"}) << line;
    }
    // Eight lines lead to six calls. DW arrives as CloseWindow, and Start becomes a Reset followed
    // by a Start. BEGINTUNNEL, ANAM and the unknown command reach the application not at all, yet
    // each was answered.
    EXPECT_EQ(App.Calls(), (Strings{"VC w,c,v", "AC w,c,a,v", "A w,c,act,v", "CloseWindow F1", "Reset", "Start"}));

    // The poll time, when there is one, and what the application wrote.
    App.PollTime = 25;
    Host.Send("A|w|c|write|oops");
    // The response holds what the application wrote, then the poll time, then the end marker.
    EXPECT_EQ(Response(), (Strings{"ServerError:oops", "PT:25", "::ENDRESPONSE"}));
}

TEST_F(StandaloneSession, ClientVariablesSetTheProtocolAndNeverAServerOwnedName)
{
    const auto protocol = [&] { return Session->GetWriter()->GetProtocolVersion(); };
    // This is the session's protocol version before the client has named one.
    EXPECT_EQ(protocol(), 0x22100u);
    // The first UserName holds against the second. Protocol may be set again, and its text is read
    // as hexadecimal, so "10001" gives 0x10001. "zz" is stored as the attribute's text but, being
    // no number, leaves the version in use unchanged.
    for (const char* line : {"CV|UserName|ann", "CV|UserName|eve", "CV|Protocol|10001", "CV|Protocol|zz",
                                    "CV|Colour|red"}) {
        Host.Send(line);
        Response();
    }
    TOmAttributeMap& attributes = Session->GetAttributes();
    EXPECT_EQ(attributes.GetText("UserName", ""), "ann");
    EXPECT_EQ(attributes.GetText("Protocol", ""), "zz");
    EXPECT_EQ(attributes.GetText("Colour", ""), "red");
    EXPECT_EQ(protocol(), 0x10001u);
    // The addresses are compared, so the application has to work on the session's own map and not
    // on a copy.
    EXPECT_EQ(App.Attributes, &attributes);
}

TEST_F(StandaloneSession, KeepAlivesAreAnsweredWhileTheEventThreadIsBusy)
{
    Host.Send("A|w|c|block|");
    // From here the event thread is held in its command, so an answer that arrives now has to come
    // from another thread.
    ASSERT_TRUE(App.Gate.WaitEntered());
    for (const char* keepAlive : {"ZEL:KEEPALIVE", "ZEL:KEEPALIVE\r", "ZEL:EXIT"}) {
        Host.Send(keepAlive);
        if (std::string_view(keepAlive) != "ZEL:EXIT") {
            // One second is ample for an answer from the reading thread. The variant with a
            // carriage return counts as a keep-alive too.
            EXPECT_EQ(Host.ReadLine(1000), "ZEL:ALIVE");
        }
    }
    // The host's exit answer before any exit changes nothing.
    EXPECT_FALSE(Host.HasInput(100));
    App.Gate.Open();
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
    // A further command shows that the early ZEL:EXIT did not mark the session as ending.
    Host.Send("A|w|c|after|");
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
}

TEST_F(StandaloneSession, ALineWaitsForTheWholeUnitOfTheLineBefore)
{
    // Both lines in one segment: the second waits for the first's posted
    // work and response.
    Host.SendRaw("A|w|c|post|\nA|w|c|second|\n");
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
    // "posted" stands between the two commands although both lines were there from the start, so
    // posted work goes ahead of the next line.
    EXPECT_EQ(App.Calls(), (Strings{"A w,c,post,", "posted", "A w,c,second,"}));
}

TEST_F(StandaloneSession, PostedWorkJoinsTheRunningUnitOrGetsAResponseOfItsOwn)
{
    // From another thread while nothing runs: a response of its own.
    std::thread([&] { App.Post([&] { App.Session->ServerError("alone"); }); }).join();
    EXPECT_EQ(Response(), (Strings{"ServerError:alone", "::ENDRESPONSE"}));

    // While a line's command runs: one response after both.
    Host.Send("A|w|c|block|");
    // The command is known to be running before the other thread posts, so the posted work falls
    // into its unit.
    ASSERT_TRUE(App.Gate.WaitEntered());
    std::thread([&] { App.Post([&] { App.Session->ServerError("joined"); }); }).join();
    App.Gate.Open();
    EXPECT_EQ(Response(), (Strings{"ServerError:joined", "::ENDRESPONSE"}));
    // The joined work must not bring a second response, and 200 ms of silence are taken as proof.
    EXPECT_FALSE(Host.HasInput(200));
}

TEST_F(StandaloneSession, FailingWorkIsReportedAndTheUnitStillEnds)
{
    testing::internal::CaptureStdout();
    // The exception is thrown on the event thread, where it has to be caught for the loop to go on
    // and send the response.
    App.Post([] { throw EExLogic("failing runnable"); });
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
    Host.Send("A|w|c|throw|");
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
    Host.Send("A|w|c|next|");
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
    // One text is printed for the runnable and one for the command. Both responses have been read
    // by now, so both texts are in the captured output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(OhOmbrelApp::kEventFailure) +
                                                          OhOmbrelApp::kEventFailure);
    // The throwing command was recorded before it failed, and the command after it still reached
    // the application.
    EXPECT_THAT(App.Calls(), ElementsAre("A w,c,throw,", "A w,c,next,"));

    // Run at once on the calling thread, then released.
    std::thread::id ranOn;
    auto* runnable = new TRunnable([&] { ranOn = std::this_thread::get_id(); });
    // The count goes from 1 to 2 here. RunNow gives up one reference after running, so the test's
    // own Release at the end must return 0. Without this extra reference the runnable would
    // already be deleted by then.
    runnable->AddRef();
    Session->GetEventLoop()->RunNow(runnable);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(runnable->Release(), 0);
}

TEST_F(StandaloneSession, AResponseThatCannotBeFinishedEndsTheConnection)
{
    testing::internal::CaptureStdout();
    // The command itself succeeds. The poll time is asked for while its response is being
    // finished, so the failure leaves the response without its end marker. The host would wait for
    // that marker in vain, so the connection is closed instead.
    App.PollTime = TRecordingApp::kThrowingPollTime;
    Host.Send("A|w|c|act|");
    EXPECT_TRUE(Host.WaitClosed());
    // The abort handler set in SetUp leads to the connection's Shutdown, which lets Run return.
    EXPECT_TRUE(Running->Finished());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), OhOmbrelApp::kEventFailure);
}

TEST_F(StandaloneSession, ExitClosesTheMainWindowTellsTheHostAndDropsWhatFollows)
{
    // The exit and the line after it wait behind a running command; the
    // keep-alive's answer tells that both have been read. The keep-alive,
    // read before the exit ran, is no answer to it however late its handling
    // ends.
    Output.HoldAlive = true;
    Host.Send("A|w|c|block|");
    ASSERT_TRUE(App.Gate.WaitEntered());
    // All three lines go out in one write while the event thread is held. The reading thread puts
    // the first two behind the running command and answers the keep-alive itself.
    Host.SendRaw("EXIT\nA|w|c|dropped|\nZEL:KEEPALIVE\n");
    // Reading this answer proves that the exit and the line after it are already waiting. The
    // reading thread is now held in THeldOutput until the exit has been sent.
    ASSERT_EQ(Host.ReadLine(), "ZEL:ALIVE");
    // With the gate open, the event thread ends the blocked command and goes on to the exit, whose
    // message releases the reading thread.
    App.Gate.Open();
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
    // The exit is answered as a unit of its own: the client's EXIT, the notice to the host and the
    // end marker.
    EXPECT_EQ(Response(), (Strings{"EXIT", "ZEL:EXIT", "::ENDRESPONSE"}));
    // The dropped line still gets its response.
    EXPECT_EQ(Response(), Strings{"::ENDRESPONSE"});
    // This becomes true if work posted after the exit is still run, which must not happen.
    bool ran = false;
    App.Post([&] { ran = true; });
    // This time an exit has been sent before, so the host's answer ends the connection, unlike the
    // early ZEL:EXIT in the keep-alive test.
    Host.Send("ZEL:EXIT");
    EXPECT_TRUE(Running->Finished());
    EXPECT_TRUE(Host.WaitClosed());
    EXPECT_FALSE(ran);
    // The main window's close comes from the exit, and the line that followed it left no call.
    EXPECT_EQ(App.Calls(), (Strings{"A w,c,block,", "CloseWindow MainWindow"}));
}

} // namespace
