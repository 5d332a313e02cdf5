// Java applications made by the plug-in and driven as the server drives them.
#include "plugin_fixture.h"

#include "om/AttributeMap.h"
#include "om/IOmHostApp.h"
#include "omtest/RecordingSession.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

using namespace oj_test;

namespace {

// The server's event queue: one worker thread, attached to the machine by the
// plug-in's worker hooks, runs what the application posts.
class TWorkerPoster final : public IOmEventPoster {
public:
    // Both hooks run on the new thread, not on the constructing one, since attachment to the
    // machine belongs to a single thread.
    TWorkerPoster(void (*init)(), void (*fini)())
        : FThread([this, init, fini] {
              init();
              Work();
              fini();
          })
    {
    }
    // Stopping does not drop what is queued: Work returns once the queue is empty, so the join
    // also waits for the runnables still in it.
    ~TWorkerPoster()
    {
        {
            // Setting the flag under the lock keeps the worker from missing it between testing its
            // condition and going to sleep.
            const std::lock_guard<std::mutex> guard(FLock);
            FStopping = true;
        }
        FSignal.notify_all();
        FThread.join();
    }
    void Post(IOmRunnable* runnable) override
    {
        // The queue holds a reference of its own, taken before the worker can see the runnable.
        // Work gives it back after the run.
        runnable->AddRef();
        const std::lock_guard<std::mutex> guard(FLock);
        FQueue.push_back(runnable);
        FSignal.notify_all();
    }
    // Runs on the caller's thread. Unlike Post it takes no reference, so its Release gives back
    // one that the caller hands over.
    void RunNow(IOmRunnable* runnable) override
    {
        runnable->Run();
        runnable->Release();
    }
    // Waits until everything posted so far has run.
    void Drain()
    {
        std::unique_lock<std::mutex> lock(FLock);
        // An empty queue is not enough: the worker takes a runnable out before it runs it, and
        // FBusy covers that time.
        FSignal.wait(lock, [this] { return FQueue.empty() && !FBusy; });
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            FSignal.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            // With nothing queued, the wait can have ended only because of FStopping.
            if (FQueue.empty())
                return;
            IOmRunnable* runnable = FQueue.front();
            FQueue.pop_front();
            FBusy = true;
            // The runnable runs and is released without the lock, so it may itself post, and other
            // threads can post meanwhile.
            lock.unlock();
            runnable->Run();
            runnable->Release();
            lock.lock();
            FBusy = false;
            // Wakes Drain, which sleeps on the same condition variable as the worker. That sharing
            // is why notify_all is used throughout.
            FSignal.notify_all();
        }
    }

    std::mutex FLock;
    std::condition_variable FSignal;
    std::deque<IOmRunnable*> FQueue;
    bool FBusy = false;
    bool FStopping = false;
    // Declared last, because members are made in this order and the thread uses the lock, the
    // signal, the queue and the flags as soon as it starts.
    std::thread FThread;
};

class TApplicationTest : public TPluginTest {
protected:
    void SetUp() override
    {
        TPluginTest::SetUp();
        Load(Settings());
        // The hooks come from the plug-in, so it must be loaded before the poster is made.
        Poster = std::make_unique<TWorkerPoster>(Fn<void()>("OmAppWorkerThreadInit"),
                                                 Fn<void()>("OmAppWorkerThreadFini"));
        Attributes.SetText("AppName", "Probe");
    }
    void TearDown() override
    {
        // The worker ends with a hook of the plug-in, so it is joined before the base class tears
        // down.
        Poster.reset();
        TPluginTest::TearDown();
    }
    // SetUp asks for these just before it loads the plug-in, so a derived fixture can change the
    // machine's options by overriding this.
    virtual TJvmSettings Settings() { return WithApps({"apps.ProbeFactory"}); }

    // OmAppCreateApp2 for the session, then the server's attach.
    void Attach()
    {
        App = CreateApp("Probe", &Session);
        ASSERT_NE(App, nullptr);
        // Gives the application the queue for its events. Clearing the user data leaves it without
        // a poster, as Detach does and one test does earlier.
        App->QueryVersion(2)->SetUserData(Poster.get());
        App->SetSession(&Session);
        App->SetAttributes(&Attributes);
        App->Reset();
        App->Start();
        // The test's thread calls the natives as the application's own.
        const jint handle = TUtJNIUtils::CallMethod(Env(), Java(), "getHandle", "()I", 'I').i;
        ExpectNoJavaException(Env());
        ActFor(handle);
    }
    // The server's teardown.
    void Detach()
    {
        // The test's thread stops acting for the application before the application goes.
        ActFor(0);
        App->Stop();
        App->SetSession(nullptr);
        App->SetAttributes(nullptr);
        App->SetUserData(nullptr);
        // The test's reference must be the last: one kept anywhere else would show here as a count
        // above zero.
        EXPECT_EQ(App->Release(), 0);
        App = nullptr;
    }
    // Takes the recorded calls, one to a line, and empties the record, so that a later expectation
    // sees just what came after.
    std::string JavaCalls()
    {
        return CallStaticText(Env(), "apps/ProbeApplication", "takeCalls", "()Ljava/lang/String;");
    }
    // The Java application.
    jobject Java()
    {
        JNIEnv* env = Env();
        const jclass type = env->FindClass("apps/ProbeApplication");
        // The object is found through a static field and not through App, so it can still be
        // called when the host's application has been released.
        return env->GetStaticObjectField(type,
                                         env->GetStaticFieldID(type, "last", "Lapps/ProbeApplication;"));
    }
    // The flags are static, so they can be set before there is an application, as a test of a
    // failing start needs.
    void SetFlag(const char* name, bool value)
    {
        JNIEnv* env = Env();
        const jclass type = env->FindClass("apps/ProbeApplication");
        env->SetStaticBooleanField(type, env->GetStaticFieldID(type, name, "Z"), value ? JNI_TRUE : JNI_FALSE);
    }
    // For methods that return nothing. The compiler cannot check the arguments against the
    // signature, so they must match it in number and type.
    void CallJava(const char* method, const char* signature, ...)
    {
        JNIEnv* env = Env();
        va_list arguments;
        va_start(arguments, signature);
        TUtJNIUtils::CallMethodV(env, Java(), method, signature, 'V', arguments);
        va_end(arguments);
        ExpectNoJavaException(env);
    }
    // Clears the session's record with the reading, as JavaCalls does for Java's.
    std::vector<std::string> TakeSession()
    {
        std::vector<std::string> calls = Session.Calls();
        Session.Clear();
        return calls;
    }

    // The number given here is what Java later reads as its protocol version: 0x10013 is 65555.
    omtest::TRecordingSession Session{0x10013};
    TOmAttributeMap Attributes;
    std::unique_ptr<TWorkerPoster> Poster;
    IOmHostApp* App = nullptr;
};

// A machine that tracks its native memory, and so counts its inflated monitors.
class TApplicationMonitorsTest : public TApplicationTest {
protected:
    TJvmSettings Settings() override
    {
        // Starts from the base fixture's settings, so that the Probe application stays listed.
        TJvmSettings settings = TApplicationTest::Settings();
        settings.Options = "-XX:NativeMemoryTracking=summary";
        return settings;
    }
    jlong LiveMonitors()
    {
        JNIEnv* env = Env();
        const jclass type = env->FindClass("apps/ProbeApplication");
        const jlong count = env->CallStaticLongMethod(type, env->GetStaticMethodID(type, "liveMonitors", "()J"));
        ExpectNoJavaException(env);
        return count;
    }
};

}  // namespace

TEST_F(TApplicationTest, TheServersEventsReachJava)
{
    Attach();
    EXPECT_EQ(JavaCalls(), "start");
    // Java is asked first. It does not handle the action, so the framework goes on to treat it as
    // its poll, and "poll" follows.
    App->ComponentAction("", "PollTimer", "Click", "x");
    EXPECT_EQ(JavaCalls(), "action|PollTimer|Click|x\npoll");
    SetFlag("handleAction", true);
    App->ComponentAction("", "PollTimer", "Click", "y");
    EXPECT_EQ(JavaCalls(), "action|PollTimer|Click|y");
    // handleAction is still true, yet a throwing handler counts as one that did not handle the
    // action, and the poll runs again.
    SetFlag("throwAction", true);
    App->ComponentAction("", "PollTimer", "Click", "z");
    EXPECT_EQ(JavaCalls(), "action|PollTimer|Click|z\npoll");
    EXPECT_EQ(CountLog("TUtJNIUtils", "WARNING",
                       "Java exception while TOjApplication invoking applicationAction() on an Application: "
                       "java.lang.IllegalStateException: action refused"),
              1);

    SetFlag("throwStop", true);
    // Empties the session's record, so that the check for a dialog below speaks of the stop alone.
    TakeSession();
    Detach();
    // The application is invalidated although its stop threw.
    EXPECT_EQ(JavaCalls(), "stop\ninvalidate");
    EXPECT_EQ(CountLog("Probe", "ERROR",
                       "Unhandled exception in TOjApplication::Stop while trying to execute "
                       "com.ombrels.api.Application.stop().  "),
              1);
    // A failing stop is logged but shows the user no dialog, unlike a failing start.
    EXPECT_TRUE(Session.Calls("ShowErrorDialog").empty());
    EXPECT_EQ(Counter.Live("TOjApplication"), 0);
    EXPECT_EQ(Counter.Created("TOjApplication"), 1);
}

TEST_F(TApplicationTest, AThrowingStartEndsTheSessionThroughTheFatalDialog)
{
    // Attach itself starts the application, so the flag has to be set before it.
    SetFlag("throwStart", true);
    Attach();
    EXPECT_EQ(CountLog("Probe", "ERROR",
                       "Unhandled exception in TOjApplication::Start while trying to execute "
                       "com.ombrels.api.Application.start().  application \"Probe\", session 0x"),
              1);
    // The message holds a session number that the test does not know, so its beginning and its end
    // are checked apart.
    EXPECT_TRUE(Log("Probe").back().Message.ends_with(" of user \"\"; Terminating connection to client."))
        << Log("Probe").back().Message;
    EXPECT_EQ(CountLog("TUtJNIUtils", "WARNING",
                       "Java exception while TOjApplication invoking start() on an Application: "
                       "java.lang.IllegalStateException: start refused"),
              1);
    EXPECT_EQ(Session.Calls("ShowErrorDialog"),
              std::vector<std::string>{"ShowErrorDialog|A fatal exception has occured in this Ombrel."});
    // Plays the client's closing of the dialog, which is what makes the session exit.
    App->ComponentAction("", "ErrorDlg", "Closed", "A fatal exception has occured in this Ombrel.");
    EXPECT_EQ(Session.Calls("Exit"), std::vector<std::string>{"Exit"});
    Detach();
}

TEST_F(TApplicationTest, NativesReachTheFrameworkAndTheSession)
{
    Attach();
    // Attaching leaves entries in both records. They are dropped so that the whole lists can be
    // compared below.
    TakeSession();
    JavaCalls();
    CallJava("callServices", "()V");
    const std::vector<std::string> expected = {
        "ServerError|MsgBox:title:text",
        "ShowErrorDialog|error",
        "ShowWorkingDialog|working|message|1",
        "CloseWorkingDialog",
        "ExecuteMenuItem|item",
        "ServerError|server error",
        "SaveUrlToFile|http://x|file",
        "ShowDocument|http://doc|_blank",
        "RegisterSeeplineChannel|c1|c2|c3|c4|c5|1",
        "AlertWithIcon|a1|a2|a3|a4|a5",
        "AlertWithAnimatedIcons|b1|b2|3|b3|b4|b5",
        "HideIcon|h1",
        "AlertWithPopup|p1|p2|p3|p4|4|p5|p6",
        "AlertWithBringToFront|f1|f2",
        "ShowIcon|i1|i2|i3|i4",
        "SetSeeplineChannelToken|t1|t2",
        "StartOmbrel||6|s2||s4|s5",
        "Print|.pdf|option",
        "ServerError|MsgBox::",  // null texts read as ""
    };
    // The lists are compared whole, so a missing, extra or reordered call fails the test.
    EXPECT_EQ(TakeSession(), expected);
    // The second field of "variable" is the AppName that SetUp stored, and 65555 is the session's
    // 0x10013. There is no user yet, so that text is empty.
    EXPECT_EQ(JavaCalls(), "user|\nvariable|Probe|\npoll time|5\nprotocol|65555");
    // Without a session the native has no version to read and answers 0 instead of throwing.
    App->SetSession(nullptr);
    JNIEnv* env = Env();
    const jint version = TUtJNIUtils::CallMethod(env, Java(), "getProtocolVersion", "()I", 'I').i;
    ExpectNoJavaException(env);
    EXPECT_EQ(version, 0);
    Detach();
}

TEST_F(TApplicationTest, ASecondAuthenticationRequestReplacesTheFirst)
{
    Attach();
    JavaCalls();
    JNIEnv* env = Env();
    CallJava("requestAuthentication", "(Ljava/lang/String;)V", TUtJNIUtils::NewString(env, "first"));
    CallJava("requestAuthentication", "(Ljava/lang/String;)V", TUtJNIUtils::NewString(env, "second"));
    // A request alone calls nothing back: the answer comes with OnAuthentication.
    EXPECT_EQ(JavaCalls(), "");
    App->OnAuthentication(true, "bob");
    // One line, not two: of the two requests made, a single one gets the answer.
    EXPECT_EQ(JavaCalls(), "auth|1|bob");
    // Once a request has been answered, another can be made.
    CallJava("requestAuthentication", "(Ljava/lang/String;)V", TUtJNIUtils::NewString(env, "third"));
    App->OnAuthentication(false, "eve");
    EXPECT_EQ(JavaCalls(), "auth|0|");  // the framework keeps no name of a refused user
    Detach();
}

TEST_F(TApplicationTest, HandlesThatNameNoLiveApplicationAreRefused)
{
    Attach();
    JNIEnv* env = Env();
    const jint handle = TUtJNIUtils::CallMethod(env, Java(), "getHandle", "()I", 'I').i;
    ExpectNoJavaException(env);
    // Makes a native call with the handle tried and answers the class of the exception it raised,
    // or "" if the call was accepted.
    const auto refusal = [&](jint tried) {
        return CallStaticText(env, "apps/ProbeApplication", "callWithHandle",
                              "(Lapps/ProbeApplication;I)Ljava/lang/String;", Java(), tried);
    };
    EXPECT_EQ(refusal(handle), "");
    EXPECT_EQ(refusal(0), "java.lang.IllegalStateException");
    // Flipping bit 18 leaves the 18 bits below it alone: a handle 5 would become 262149. The lower
    // bits alone must therefore not be enough to find an application.
    EXPECT_EQ(refusal(handle ^ (1 << 18)), "java.lang.IllegalStateException");  // the same slot as a window
    Detach();
    EXPECT_EQ(refusal(handle), "java.lang.IllegalStateException");  // released
    // The server carries on.
    JavaCalls();
    Attach();
    EXPECT_EQ(JavaCalls(), "start");
    Detach();
}

TEST_F(TApplicationTest, PostedRunnablesRunOnWorkersUnderTheApplicationsLoader)
{
    Attach();
    JNIEnv* env = Env();
    JavaCalls();
    CallJava("postFromThread", "(Ljava/lang/String;)V", TUtJNIUtils::NewString(env, "java"));
    std::thread server([&] {
        // A JNIEnv and its local references belong to one thread, so this thread gets its own and
        // makes its own string.
        JNIEnv* serverEnv = Env();
        TUtJNIUtils::CallMethod(serverEnv, Java(), "postRecorder", "(Ljava/lang/String;Z)V", 'V',
                                TUtJNIUtils::NewString(serverEnv, "server"), JNI_FALSE);
    });
    server.join();
    // The runnable that throws is followed by another, which shows that the worker outlives the
    // exception.
    CallJava("postRecorder", "(Ljava/lang/String;Z)V", TUtJNIUtils::NewString(env, "failing"), JNI_TRUE);
    CallJava("postRecorder", "(Ljava/lang/String;Z)V", TUtJNIUtils::NewString(env, "after"), JNI_FALSE);
    // The runnables record themselves on the worker, so the record is complete only after this.
    Poster->Drain();
    const std::string calls = JavaCalls();
    for (const char* name : {"java", "server", "failing", "after"})
        EXPECT_NE(calls.find(std::string("run|") + name + "|Ombrelsjava_host-0x"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("|false"), std::string::npos) << calls;
    EXPECT_EQ(CountLog("TUtJNIUtils", "WARNING",
                       "Java exception while TOjRunnableEvent invoking run() on a Runnable event: "
                       "java.lang.IllegalStateException: run refused"),
              1);
    // The worker releases an event before it clears FBusy, so none can be left alive once Drain
    // has returned.
    EXPECT_EQ(Counter.Live("TOjRunnableEvent"), 0);

    // Without the server's poster, the event goes at once.
    App->SetUserData(nullptr);
    CallJava("postRecorder", "(Ljava/lang/String;Z)V", TUtJNIUtils::NewString(env, "dropped"), JNI_FALSE);
    EXPECT_EQ(Counter.Live("TOjRunnableEvent"), 0);
    // Four events went through the poster, and the dropped one was made as well before it was
    // destroyed.
    EXPECT_EQ(Counter.Created("TOjRunnableEvent"), 5);
    Detach();
    EXPECT_EQ(JavaCalls().find("dropped"), std::string::npos);
}

TEST_F(TApplicationTest, TheLastReleaseHoldsTheApplicationsMonitor)
{
    Attach();
    SetFlag("probeMonitor", true);
    JavaCalls();
    Detach();
    std::string calls = JavaCalls();
    // The "monitor" line can arrive after Detach has returned, so it is waited for, at most 100
    // times 20 ms, or about two seconds.
    for (int wait = 0; wait < 100 && calls.find("monitor") == std::string::npos; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string more = JavaCalls();
        // Each reading empties the record, so the pieces are joined with the line break that one
        // reading would have had between them.
        calls += more.empty() ? "" : "\n" + more;
    }
    // The order is the point: "monitor" may come only after "invalidated", when the release has
    // finished its work on the Java object.
    EXPECT_EQ(calls, "stop\ninvalidate\ninvalidated\nmonitor");
}

// Two threads give back the last two references at once: whichever is last
// destroys the application under its monitor.
TEST_F(TApplicationTest, TheLastReleaseOnAnyThreadHoldsTheApplicationsMonitor)
{
    // Which thread comes last is chance, so the race is run many times.
    for (int round = 0; round < 200; ++round) {
        IOmHostApp* app = CreateApp("Probe", &Session);
        ASSERT_NE(app, nullptr);
        // Makes two references, one for each thread to give back.
        app->AddRef();
        std::atomic<int> ready{0};
        const auto release = [&] {
            ++ready;
            // Spins until both threads have arrived, so that their releases fall as close together
            // as possible.
            while (ready.load() < 2) {
            }
            app->Release();
        };
        std::thread other(release);
        release();
        other.join();
    }
    JNIEnv* env = Env();
    const jclass type = env->FindClass("apps/ProbeApplication");
    const jobject unguarded = env->GetStaticObjectField(
        type, env->GetStaticFieldID(type, "unguarded", "Ljava/util/concurrent/atomic/AtomicInteger;"));
    // The counter covers all rounds, so it is read once at the end.
    const jint count = TUtJNIUtils::CallMethod(env, unguarded, "get", "()I", 'I').i;
    ExpectNoJavaException(env);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Counter.Live("TOjApplication"), 0);
    JavaCalls();
}

// The last release holds the application's monitor as Java code does, which
// inflates none: sessions that come and go leave no monitor each behind them
// until the machine deflates them, about a minute later.
TEST_F(TApplicationMonitorsTest, SessionsThatComeAndGoLeaveNoInflatedMonitorEach)
{
    const jlong before = LiveMonitors();
    // A negative count would make the difference below meaningless.
    ASSERT_GE(before, 0);
    constexpr int kSessions = 300;
    for (int session = 0; session < kSessions; ++session) {
        IOmHostApp* app = CreateApp("Probe", &Session);
        ASSERT_NE(app, nullptr);
        // The reference from CreateApp is the only one, so this release destroys the application
        // at once.
        EXPECT_EQ(app->Release(), 0);
    }
    // One monitor left by each session would make the count grow by 300. Growth of up to 29 is
    // allowed for monitors that the machine inflates for other reasons.
    EXPECT_LT(LiveMonitors() - before, kSessions / 10);
    EXPECT_EQ(Counter.Live("TOjApplication"), 0);
    JavaCalls();
}
