/*
 * Drives application sessions against the fixture host full.so and compares the host's recorded
 * calls, in exact order, with what creation, attach, update, detach and teardown should cause. A
 * test gets its session from Open, drains the host's record through Calls and releases the session
 * itself, because the fixture does not own it. Lines the host sends arrive in Output, and returned
 * sessions are noted by Owner. Posted work runs on the event queue that the fixture starts, so
 * those tests wait for a recorded effect before checking it. The tests near the end hold a thread
 * at a chosen point to force one particular interleaving.
 */
#include "app_client.h"

#include "om/AppFactory.h"
#include "om/AppSession.h"
#include "om/AttributeMap.h"
#include "om/EventQueue.h"
#include "om/SessionHelper.h"
#include "om/WallClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using app_test::TAppSandbox;
using app_test::TClientEnd;
using app_test::TRecordingOwner;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Two processing threads let one worker be held while another stays free. The closing blank line
// lets a derived fixture append a further section.
const std::string Registry = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\SessionManager]\n"
                             "\"EnforceThreadingModel\"=\"1\"\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n"
                             "\"ProcessingThreads\"=\"2\"\n\"MaximumThreads\"=\"2\"\n\n";

// Gives the pointer the text that Calls searches for in the host's record, so both sides have to
// print pointers the same way.
std::string Ptr(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// A missing record counts as not unbound, so a wait on this fails instead of passing by accident.
bool IsUnbound(TOmAppSession& session)
{
    const TOmThreadRecordRef record = session.GetThreadRecord();
    return record && record->BoundThread() == 0;
}

// Any other pointer ("0x" and hexadecimal digits) as "ptr".
std::string NamePointers(const std::string& text)
{
    std::string named;
    for (size_t i = 0; i < text.size();) {
        // Skips "0x" and every hexadecimal digit after it, so "V3.SetAttributes(0x7f10)" becomes
        // "V3.SetAttributes(ptr)". The cast keeps isxdigit defined for bytes above 127.
        if (text.compare(i, 2, "0x") == 0) {
            named += "ptr";
            for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
            }
        } else {
            named += text[i++];
        }
    }
    return named;
}

// Target of the session's output delegate, which may be called from a thread of the host.
class TOutput {
public:
    int32_t Take(const char* text)
    {
        {
            std::lock_guard guard(FLock);
            Lines.push_back(text);
        }
        // Called after the lock is released, so a hook that blocks does not hold up another
        // thread's line.
        if (OnLine)
            OnLine();
        return 1;
    }
    // Tests read this without the lock, so they do it once the sending call has returned.
    std::vector<std::string> Lines;
    // Runs as each line arrives, on the sending thread.
    std::function<void()> OnLine;

private:
    std::mutex FLock;
};

// One application of the full fixture host in a session.
class AppSessionTest : public testing::Test {
protected:
    explicit AppSessionTest(const std::string& extraRegistry = "") : Sandbox(Registry + extraRegistry)
    {
        Sandbox.AddHosts({"full.so"});
        Factory = TOmAppFactory::Instance();
        OmStartEventQueue(nullptr, TOmDelegate(), TOmDelegate());
    }
    ~AppSessionTest() override
    {
        // The queue stops before the client is destroyed, so no worker can still be running one of
        // the client's events.
        OmStopEventQueue();
        // The platform's stop destroys the queue at once once its workers are gone.
        EXPECT_TRUE(app_test::WaitUntil([] { return TOmEventQueue::Instance()->CanDestroy(); }));
        Client.reset();
        // Removes a clock that a test may have installed, so it does not carry over into the next
        // one.
        OmSetWallClock(nullptr);
    }

    // The session of a new application; the host's record starts after it.
    TOmAppSession* Open(const std::string& application)
    {
        const TOmAppSessionContextRef context = OmCreateAppSessionContext();
        const std::string user = "bob";
        IOmHostApp* app = Factory->CreateApp(application, nullptr, context.Get(), &user);
        EXPECT_NE(app, nullptr);
        Sandbox.ClearCalls();
        TOmAppSession* session =
            TOmAppSession::Create(&Owner, app, context.Get(), OmMakeDelegate(&Output, &TOutput::Take));
        // The client is built on the session's thread record, so it can only be made here; a
        // second Open replaces the client of the first session.
        Client = std::make_unique<TClientEnd>(session->GetThreadRecord());
        Context = context;
        return session;
    }

    // The host's calls with the known objects named.
    std::vector<std::string> Calls(TOmAppSession* session)
    {
        // Pass nullptr once the session is released, since its address no longer stands for a live
        // object.
        std::vector<std::string> calls;
        for (const app_test::TCall& call : Sandbox.Calls()) {
            if (call.Fixture != "full")
                continue;
            std::string text = call.What;
            // Known pointers are named before NamePointers turns the rest into "ptr". The cast
            // matters because the poster base may lie at another address than the session itself.
            for (const auto& [pointer, name] :
                 {std::pair{Ptr(static_cast<IOmEventPoster*>(session)), "poster"},
                  std::pair{Ptr(Client ? Client->GetPacket() : nullptr), "packet"}}) {
                for (size_t at; (at = text.find(pointer)) != std::string::npos;)
                    text.replace(at, pointer.size(), name);
            }
            calls.push_back(NamePointers(text));
        }
        // A call that another thread records between the copy above and this line is lost, so
        // tests that need such a call wait for it first.
        Sandbox.ClearCalls();
        return calls;
    }

    TAppSandbox Sandbox;
    TOmAppFactory* Factory = nullptr;
    TRecordingOwner Owner;
    TOutput Output;
    TOmAppSessionContextRef Context;
    std::unique_ptr<TClientEnd> Client;
};

TEST_F(AppSessionTest, CreationHandsOverThePartsTheApplicationHas)
{
    // The version questions decide what is handed over: a version-2 part receives the poster, and
    // a version-3 part receives the output sink only if IsActive says so. V3Idle has the part but
    // is not active, so its list ends at the question.
    const std::pair<const char*, std::vector<std::string>> rows[] = {
        {"V1", {"V1.QueryVersion(2)", "V1.QueryVersion(3)"}},
        {"V2", {"V2.QueryVersion(2)", "V2.SetUserData(poster)", "V2.QueryVersion(3)"}},
        {"V3",
         {"V3.QueryVersion(2)", "V3.SetUserData(poster)", "V3.QueryVersion(3)", "V3.IsActive",
          "V3.SetOutputSink(ptr)"}},
        {"V3Idle", {"V3Idle.QueryVersion(2)", "V3Idle.SetUserData(poster)", "V3Idle.QueryVersion(3)",
                    "V3Idle.IsActive"}},
    };
    for (const auto& [application, expected] : rows) {
        TOmAppSession* session = Open(application);
        EXPECT_THAT(Calls(session), ElementsAreArray(expected)) << application;
        EXPECT_EQ(session->GetSessionId().rfind("session-", 0), 0u);
        EXPECT_EQ(session->GetLastActivity(), 0);
        session->Release();
    }
}

TEST_F(AppSessionTest, OutputSinkReachesTheDelegateUnchanged)
{
    TOmAppSession* session = Open("V3");
    // The "emit" action makes the host send its parameter through the sink. The backslash and "t"
    // are two characters and must arrive as such, not as a tab.
    session->OnAction("W", "C", "emit", "CV|x|a\\tb ü");
    EXPECT_THAT(Output.Lines, ElementsAre("CV|x|a\\tb ü"));
    session->Release();
}

TEST_F(AppSessionTest, ALineSentAsTheClientLeavesDoesNotDeadlockTheDetach)
{
    TOmAppSession* session = Open("V3");
    session->Attach(*Client, false);
    Calls(session);
    // The line reaches the session, which takes its own lock (as one that ends
    // on the line does), once the leaving client is taking the sink away.
    std::atomic<bool> sending{false};
    // Holds the sending thread inside the delegate until the detach has begun to remove the sink,
    // then asks for the session's lock. If Detach kept that lock while the host waited for the
    // line to finish, neither thread could go on.
    Output.OnLine = [&] {
        sending = true;
        EXPECT_TRUE(app_test::WaitUntil([&] { return !Sandbox.CallTexts("V3.SetOutputSink(null)").empty(); }));
        session->GetAttribute("UserName", "");
    };
    session->OnAction("W", "C", "emitfromthread", "bye");
    // Detach must not start before the line is under way, or the two would not overlap.
    ASSERT_TRUE(app_test::WaitUntil([&] { return sending.load(); }));
    session->Detach(false);

    EXPECT_THAT(Sandbox.CallTexts("V3.SetOutputSink"), ElementsAre("full:V3.SetOutputSink(null)"));
    session->Release();
}

TEST_F(AppSessionTest, AttachAndDetach)
{
    TOmAppSession* session = Open("V3");
    Calls(session);

    // With true, the host also gets the attributes and a Reset before Start; the later attach with
    // false goes from SetSession straight to Start.
    session->Attach(*Client, true);
    EXPECT_THAT(Calls(session), ElementsAre("V3.SetSession(packet)", "V3.SetAttributes(ptr)", "V3.Reset",
                                            "V3.Start"));
    EXPECT_EQ(Context->SessionHelper().Get(), Client->Helper.Get());
    // A link half that is not joined is its own partner, so a different partner shows that the
    // client is connected to the session.
    EXPECT_NE(Client->Link.Partner(), &Client->Link);
    EXPECT_TRUE(session->IsAttached());

    TOmAttributeMap attributes;
    // The owner's record is built from these two attributes, which is where "bob" and "V3" in
    // "bob|V3|stop" come from.
    attributes.SetText("UserName", "bob");
    attributes.SetText("AppName", "V3");
    session->UpdateAttributes(attributes);
    Calls(session);

    // With true the host is stopped first and the owner is told "stop"; with false there is no
    // Stop call and the owner is told "keep". Either way the version and activity are asked again
    // before the sink is taken back.
    session->Detach(true);
    EXPECT_THAT(Calls(session), ElementsAre("V3.Stop", "V3.SetSession(null)", "V3.QueryVersion(3)", "V3.IsActive",
                                            "V3.SetOutputSink(null)"));
    EXPECT_THAT(Owner.Returns, ElementsAre("bob|V3|stop"));
    EXPECT_EQ(Owner.LastReturned, session);
    EXPECT_EQ(Client->Link.Partner(), &Client->Link);
    EXPECT_FALSE(session->IsAttached());
    EXPECT_EQ(Context->SessionHelper().Get(), nullptr);

    session->Attach(*Client, false);
    EXPECT_THAT(Calls(session), ElementsAre("V3.SetSession(packet)", "V3.Start"));
    session->Detach(false);
    EXPECT_THAT(Calls(session), ElementsAre("V3.SetSession(null)", "V3.QueryVersion(3)", "V3.IsActive",
                                            "V3.SetOutputSink(null)"));
    EXPECT_THAT(Owner.Returns, ElementsAre("bob|V3|stop", "bob|V3|keep"));
    session->Release();
}

TEST_F(AppSessionTest, StopThatThrowsStillDetaches)
{
    TOmAppSession* session = Open("Throwing");
    session->Attach(*Client, false);
    Calls(session);
    session->Detach(true);
    // The steps after Stop still run when it throws. No IsActive follows the version question, so
    // there is no sink to remove.
    EXPECT_THAT(Calls(session), ElementsAre("Throwing.Stop", "Throwing.SetSession(null)",
                                            "Throwing.QueryVersion(3)"));
    // No attributes were set, so the user and application fields are empty.
    EXPECT_THAT(Owner.Returns, ElementsAre("||stop"));
    session->Release();
}

TEST_F(AppSessionTest, UpdateAttributes)
{
    TOmAppSession* session = Open("V3");
    Calls(session);
    TOmAttributeMap first;
    first.SetText("UserName", "bob");
    first.SetText("AppName", "V3");
    session->UpdateAttributes(first);
    // Lines go out in order of attribute name, not in the order they were set: AppName comes
    // before UserName. The authentication call follows the lines.
    EXPECT_THAT(Calls(session), ElementsAre("V3.QueryVersion(3)", "V3.IsActive", "V3.SendLine(CV|AppName|V3)",
                                            "V3.SendLine(CV|UserName|bob)", "V3.OnAuthentication(true|bob)"));

    // An unchanged user name is sent as a line again but causes no second OnAuthentication.
    // AppName is absent from this map and keeps its value, so an update merges and does not
    // replace.
    TOmAttributeMap same;
    same.SetText("UserName", "bob");
    same.SetText("Browser", "IE5");
    session->UpdateAttributes(same);
    EXPECT_THAT(Calls(session), ElementsAre("V3.QueryVersion(3)", "V3.IsActive", "V3.SendLine(CV|Browser|IE5)",
                                            "V3.SendLine(CV|UserName|bob)"));
    EXPECT_EQ(session->GetAttribute("AppName", "-"), "V3");
    EXPECT_EQ(session->GetAttribute("Browser", "-"), "IE5");

    TOmAttributeMap cleared;
    // An emptied user name counts as a change and reports the user as not authenticated.
    cleared.SetText("UserName", "");
    session->UpdateAttributes(cleared);
    EXPECT_THAT(Calls(session), ElementsAre("V3.QueryVersion(3)", "V3.IsActive", "V3.SendLine(CV|UserName|)",
                                            "V3.OnAuthentication(false|)"));
    session->Release();

    // Without an active version-3 part no line is sent.
    TOmAppSession* idle = Open("V3Idle");
    Calls(idle);
    idle->UpdateAttributes(first);
    EXPECT_THAT(Calls(idle), ElementsAre("V3Idle.QueryVersion(3)", "V3Idle.IsActive",
                                         "V3Idle.OnAuthentication(true|bob)"));
    idle->Release();
}

TEST_F(AppSessionTest, ListenersPassTheirTextsInOrder)
{
    TOmAppSession* session = Open("V1");
    Calls(session);
    // The bar inside the value and the empty texts below are passed on as they are, neither
    // escaped nor skipped.
    session->OnValueChanged("W1", "C1", "v|1");
    session->OnAttributeChanged("W2", "C2", "A2", "");
    session->OnAction("", "C3", "Act", "p");
    session->OnCloseWindow("W4");
    EXPECT_THAT(Calls(session), ElementsAre("V1.ComponentValueChanged(W1|C1|v|1)",
                                            "V1.ComponentAttributeChanged(W2|C2|A2|)",
                                            "V1.ComponentAction(|C3|Act|p)", "V1.CloseWindow(W4)"));
    session->Release();
}

TEST_F(AppSessionTest, SendLineOnlyForAnActiveVersion3)
{
    for (const char* application : {"V1", "V2", "V3Idle", "V3"}) {
        TOmAppSession* session = Open(application);
        // V3Idle is the telling row: it has a version-3 part, yet SendLine returns false because
        // the part is not active.
        EXPECT_EQ(session->SendLine("VC|W|C|x"), std::string(application) == "V3") << application;
        session->Release();
    }
}

TEST_F(AppSessionTest, TeardownCallsEachStepOnce)
{
    TOmAppSession* session = Open("V2");
    Calls(session);
    session->Release();
    // The poster and the attributes are taken from the host before its Release, so it holds
    // neither when it goes.
    EXPECT_THAT(Calls(nullptr), ElementsAre("V2.QueryVersion(2)", "V2.SetUserData(null)", "V2.SetAttributes(null)",
                                            "V2.Release"));

    TOmAppSession* throwing = Open("Throwing");
    Calls(throwing);
    throwing->Release();
    // The same steps in the same order, so an exception in one does not skip those after it.
    EXPECT_THAT(Calls(nullptr), ElementsAre("Throwing.QueryVersion(2)", "Throwing.SetUserData(null)",
                                            "Throwing.SetAttributes(null)", "Throwing.Release"));
}

TEST_F(AppSessionTest, TouchReadsTheWallClock)
{
    OmSetWallClock([] { return ACE_Time_Value(1700000000, 123456); });
    TOmAppSession* session = Open("V1");
    EXPECT_EQ(session->GetLastActivity(), 0);
    session->Touch();
    // Milliseconds: 1700000000 s gives 1700000000000, and 123456 µs adds 123, with the remainder
    // cut off.
    EXPECT_EQ(session->GetLastActivity(), 1700000000123);
    session->Release();
}

// --- Posted work -------------------------------------------------------------

TEST_F(AppSessionTest, PostedWorkRunsOnAWorkerWithTheRecordBound)
{
    TOmAppSession* session = Open("V2");
    session->Attach(*Client, false);
    Sandbox.ClearCalls();

    // The "post" action makes the host hand a runnable to the poster it received at creation.
    session->OnAction("W", "C", "post", "from-host");
    ASSERT_TRUE(Client->WaitForOutput(1));
    EXPECT_THAT(Client->Output(), ElementsAre("Y:W:C:0:from-host\n::END\n"));
    // The output can arrive before the runnable is deleted, so the record is read only after the
    // deletion shows up.
    ASSERT_TRUE(app_test::WaitUntil([&] { return !Sandbox.CallTexts("RunnableDeleted").empty(); }));

    long runThread = 0;
    for (const app_test::TCall& call : Sandbox.Calls())
        if (call.What == "Run(from-host)")
            runThread = call.Thread;
    EXPECT_NE(runThread, 0);
    // The work has to run on a queue worker, not on the thread that called OnAction.
    EXPECT_NE(runThread, app_test::CurrentThread());
    EXPECT_THAT(Sandbox.CallTexts("RunnableDeleted"), ElementsAre("full:RunnableDeleted(from-host)"));
    // The worker unbinds the record right after the release.
    EXPECT_TRUE(app_test::WaitUntil([&] { return IsUnbound(*session); }));
    for (const std::string& line : Sandbox.LogLines())
        EXPECT_EQ(line.find("Offending protocol"), std::string::npos) << line;
    session->Detach(false);
    session->Release();
}

TEST_F(AppSessionTest, PostedWorkWaitsForTheClientsEvent)
{
    TOmAppSession* session = Open("V2");
    session->Attach(*Client, false);
    std::mutex lock;
    std::condition_variable changed;
    bool clientRunning = false;
    bool release = false;
    // Occupies the client's turn until the test sets release. The wait gives up the mutex, so the
    // test can take it meanwhile.
    Client->PostEvent([&] {
        std::unique_lock guard(lock);
        clientRunning = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    {
        // The client's event must be running before work is posted, or the posted work might go
        // first. A second worker is configured, so what holds the work back is the turn and not a
        // shortage of threads.
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return clientRunning; });
    }
    session->OnAction("W", "C", "post", "after-client");
    EXPECT_TRUE(Sandbox.CallTexts("Run(").empty());
    EXPECT_TRUE(Client->Output().empty());
    {
        // The flag changes under the mutex, so the waiting event cannot miss the notification.
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    ASSERT_TRUE(Client->WaitForOutput(1));
    session->Detach(false);
    session->Release();
}

TEST_F(AppSessionTest, ThrowingRunnableLeavesTheRecordUnbound)
{
    TOmAppSession* session = Open("V2");
    session->Attach(*Client, false);
    session->OnAction("W", "C", "postthrow", "boom");
    // The runnable is deleted even though its run threw, and the record must not stay bound to the
    // worker.
    ASSERT_TRUE(app_test::WaitUntil([&] { return !Sandbox.CallTexts("RunnableDeleted").empty(); }));
    EXPECT_TRUE(app_test::WaitUntil([&] { return IsUnbound(*session); }));

    // The pair goes on: the next posted work runs.
    session->OnAction("W", "C", "post", "next");
    // The record was not cleared after the first runnable, so its deletion is counted here too: 1
    // + 1 = 2.
    ASSERT_TRUE(app_test::WaitUntil([&] { return Sandbox.CallTexts("RunnableDeleted").size() == 2; }));
    session->Detach(false);
    session->Release();
}

TEST_F(AppSessionTest, QueuedWorkIsDroppedAtTeardown)
{
    TOmAppSession* session = Open("V2");
    Sandbox.ClearCalls();
    session->OnAction("W", "C", "post", "never");  // not attached: it waits
    session->Release();
    // The prefix "Run" matches both "Run(" and "RunnableDeleted", so a single entry shows that the
    // work was deleted without having run.
    EXPECT_THAT(Sandbox.CallTexts("Run"), ElementsAre("full:RunnableDeleted(never)"));
}

namespace {

// Holds up the next start of one link half (through the link's start hook)
// until the test lets it go.
class TStartPause {
public:
    explicit TStartPause(TOmSessionLink* half) : FHalf(half)
    {
        // Set before the hook is installed, so the first start that reaches the hook finds this
        // object.
        GPause = this;
        TOmSessionLink::SetStartHookForTests(&Hook);
    }
    ~TStartPause()
    {
        // Lets a held thread go before the hook and the pointer are cleared; otherwise it would
        // wait on for a Resume that never comes.
        Resume();
        TOmSessionLink::SetStartHookForTests(nullptr);
        GPause = nullptr;
    }
    TStartPause(const TStartPause&) = delete;
    TStartPause& operator=(const TStartPause&) = delete;

    bool WaitPaused()
    {
        std::unique_lock guard(FLock);
        // Gives up after 20 seconds and returns false, so a start that never happens fails the
        // test instead of hanging it.
        return FChanged.wait_for(guard, std::chrono::seconds(20), [&] { return FPaused; });
    }
    void Resume()
    {
        std::lock_guard guard(FLock);
        // The flag stays set, so a start that arrives after Resume passes without stopping.
        FResumed = true;
        FChanged.notify_all();
    }

private:
    static void Hook(TOmSessionLink& half)
    {
        TStartPause* const paused = GPause.load();
        if (paused == nullptr)
            return;
        TStartPause& pause = *paused;
        std::unique_lock guard(pause.FLock);
        // Starts of other halves pass straight through.
        if (&half != pause.FHalf)
            return;
        // Cleared so that only the first matching start is held; later starts of the same half no
        // longer match.
        pause.FHalf = nullptr;
        pause.FPaused = true;
        pause.FChanged.notify_all();
        pause.FChanged.wait(guard, [&] { return pause.FResumed; });
    }

    // The hook receives only the half, so it finds the active pause through this pointer. That
    // allows one TStartPause at a time.
    static inline std::atomic<TStartPause*> GPause{nullptr};
    std::mutex FLock;
    std::condition_variable FChanged;
    TOmSessionLink* FHalf;
    bool FPaused = false;
    bool FResumed = false;
};

}  // namespace

// The host's thread has taken its work's turn on the session's half when the
// client leaves and the last reference goes; the teardown waits in
// SetUserData(null) for that post, as a real host's does. The work is
// released unrun, and the teardown ends.
TEST_F(AppSessionTest, WorkPostedAsTheSessionEndsIsDroppedUnrun)
{
    TOmAppSession* session = Open("V2");
    session->Attach(*Client, false);
    // Needs the attach first: before it the client's half is its own partner, and the pause would
    // hold the wrong half.
    TStartPause pause(Client->Link.Partner());
    Sandbox.ClearCalls();

    // OnAction blocks in the hook, so it needs a thread of its own.
    std::thread host([&] { session->OnAction("W", "C", "post", "late"); });
    EXPECT_TRUE(pause.WaitPaused());
    std::thread ending([&] {
        session->Detach(false);
        session->Release();
    });
    // The post resumes only once the teardown has reached SetUserData(null), which guarantees that
    // the two overlap.
    EXPECT_TRUE(app_test::WaitUntil([&] { return !Sandbox.CallTexts("V2.SetUserData(null)").empty(); }));
    pause.Resume();
    host.join();
    ending.join();

    // The deletion may come from a worker after both threads have ended, so it is waited for.
    ASSERT_TRUE(app_test::WaitUntil([&] { return !Sandbox.CallTexts("RunnableDeleted").empty(); }));
    EXPECT_THAT(Sandbox.CallTexts("Run"), ElementsAre("full:RunnableDeleted(late)"));
    EXPECT_THAT(Sandbox.CallTexts("V2.Release"), ElementsAre("full:V2.Release"));
    EXPECT_TRUE(Client->Output().empty());
}

TEST_F(AppSessionTest, RunNowOnTheCallersThread)
{
    TOmAppSession* session = Open("V2");
    session->Attach(*Client, false);
    Sandbox.ClearCalls();
    session->OnAction("W", "C", "runnow", "direct");
    const std::vector<app_test::TCall> calls = Sandbox.Calls();
    // Entry 0 is the host's record of the action itself; the run and the deletion follow at 1 and
    // 2.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].What, "Run(direct)");
    EXPECT_EQ(calls[1].Thread, app_test::CurrentThread());
    EXPECT_EQ(calls[2].What, "RunnableDeleted(direct)");
    // By the time OnAction returns, the record is no longer bound to the calling thread.
    EXPECT_EQ(session->GetThreadRecord()->BoundThread(), 0u);
    session->Detach(false);
    session->Release();
}

// --- Poll time ---------------------------------------------------------------

class AppSessionPollTest : public AppSessionTest, public testing::WithParamInterface<std::pair<int, int>> {
protected:
    // Adds the cap to the base registry text by repeating the SessionManager section.
    AppSessionPollTest()
        : AppSessionTest("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\SessionManager]\n"
                         "\"MaxPollSeconds\"=\"5\"\n\n")
    {
    }
};

TEST_P(AppSessionPollTest, CappedByMaxPollSeconds)
{
    TOmAppSession* session = Open("V1");
    // The first number is what the host is told to ask for, the second what the session must
    // report.
    session->OnAction("W", "C", "poll", std::to_string(GetParam().first));
    EXPECT_EQ(session->GetPollTime(), GetParam().second);
    session->Release();
}

// A cap of 5 seconds reads as 500 in poll time units. 800 is cut to 500, -1 also yields the cap,
// 300 stays, and 500 sits exactly on the limit.
INSTANTIATE_TEST_SUITE_P(Table, AppSessionPollTest,
                         testing::Values(std::pair{800, 500}, std::pair{-1, 500}, std::pair{300, 300},
                                         std::pair{500, 500}));

TEST_F(AppSessionTest, PollTimeWithoutCapOrApplication)
{
    TOmAppSession* session = Open("V1");
    session->OnAction("W", "C", "poll", "800");
    // With no MaxPollSeconds in the registry, the host's 800 comes back unchanged.
    EXPECT_EQ(session->GetPollTime(), 800);
    session->Release();

    // A session may have no application at all; its poll time is then -1. The Context member keeps
    // the first session's context available for this one.
    TOmAppSession* empty = TOmAppSession::Create(&Owner, nullptr, Context.Get(), TOmDelegate());
    EXPECT_EQ(empty->GetPollTime(), -1);
    empty->Release();
}

}  // namespace
