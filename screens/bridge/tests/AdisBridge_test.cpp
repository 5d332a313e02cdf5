// The screen bridge's COBOL side with real threads: the served program runs on
// the application thread that the bridge starts through the run time, and the
// session side is one thread that runs posted callbacks one at a time, in order,
// each once, behind a double of the session's application.
#include "AdisLink.h"

#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

// A safety bound for waits on other threads; no test relies on its length.
constexpr auto kBound = std::chrono::seconds(30);

long ThreadId() { return ::syscall(SYS_gettid); }

// What the doubles saw, in order, with a wait for a line to appear.
class TJournal {
public:
    void Add(std::string line)
    {
        {
            std::lock_guard lock(FLock);
            FLines.push_back(std::move(line));
        }
        FChanged.notify_all();
    }
    bool WaitFor(const std::string& line, int count = 1)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, kBound, [&] { return Count(line) >= count; });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(FLock);
        return FLines;
    }
    int Count(const std::string& line) const
    {
        return static_cast<int>(std::count(FLines.begin(), FLines.end(), line));
    }
    int CountOf(const std::string& line)
    {
        std::lock_guard lock(FLock);
        return Count(line);
    }
    void Clear()
    {
        std::lock_guard lock(FLock);
        FLines.clear();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::string> FLines;
};

TJournal gJournal;

// The session thread: posted work runs here one at a time, in order, once.
class TSessionThread {
public:
    TSessionThread() : FThread([this] { Loop(); }) {}
    ~TSessionThread()
    {
        Post({});
        FThread.join();
    }
    void Post(std::function<void()> work)
    {
        {
            std::lock_guard lock(FLock);
            FQueue.push_back(std::move(work));
        }
        FChanged.notify_all();
    }
    // Runs the work on the session thread and waits until it has run.
    void Run(std::function<void()> work)
    {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Post([&] {
            work();
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    long Id() const { return FId.load(); }

private:
    void Loop()
    {
        FId = ThreadId();
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(FLock);
                FChanged.wait(lock, [&] { return !FQueue.empty(); });
                work = std::move(FQueue.front());
                FQueue.pop_front();
            }
            if (!work)
                return;
            work();
        }
    }
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FQueue;
    std::atomic<long> FId{0};
    std::thread FThread;
};

TSessionThread* gSession = nullptr;

// Double of the session's library application.
class TestSessionApp final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "adis-test-session-app";

    void post_event(Ref callback)
    {
        gSession->Post([callback] { cobrt::invoke(callback, "invoke"); });
    }
    void request_exit() { gJournal.Add("request-exit"); }
    void message_box(std::string_view title, std::string_view text, Ref callback)
    {
        FAnswer = callback;
        gJournal.Add("message-box [" + std::string(title) + "] [" + std::string(text) + "]");
    }
    void show_error_dialog(std::string_view text, Ref callback)
    {
        FAnswer = callback;
        gJournal.Add("error-dialog [" + std::string(text) + "]");
    }
    void add_window(Ref window) { gJournal.Add("add-window " + std::to_string(window.id)); }
    Ref get_main_window() { return FMainWindow; }
    void show_document(std::string_view document, std::string_view target)
    {
        gJournal.Add("show-document [" + std::string(document) + "] [" + std::string(target) + "]");
    }
    static void define(cobrt::ClassDef<TestSessionApp>& c)
    {
        using T = TestSessionApp;
        c.method("post-event", &T::post_event)
            .method("request-exit", &T::request_exit)
            .method("message-box", &T::message_box)
            .method("show-error-dialog", &T::show_error_dialog)
            .method("add-window", &T::add_window)
            .method("get-main-window", &T::get_main_window)
            .method("show-document", &T::show_document);
    }
    Ref FMainWindow;
    Ref FAnswer;
};

// Double of the main window, of a screen, of a program's window and of the
// key-press event; each writes what it is asked into the journal.
class TestWindow final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "adis-test-window";

    Ref get_application() { return FApplication; }
    void set_function_keys(Ref) { gJournal.Add("set-function-keys on " + Where()); }
    void wait_for_key() { gJournal.Add("wait-for-key"); }
    // A window whose pages have nowhere to go.
    Ref get_binder_panel()
    {
        gJournal.Add("get-binder-panel on " + Where());
        return Ref();
    }
    void set_title(Field title) { gJournal.Add("set-title " + std::string(title.z()) + " on " + Where()); }
    void close() { gJournal.Add("close " + std::to_string(self().id)); }
    void initialize(Ref application, int32_t number)
    {
        gJournal.Add("initialize " + std::to_string(application.id) + " " + std::to_string(number));
    }
    // A log view: the text object's characters.
    void append(Ref text)
    {
        cobrt::PicX<501> field;
        cobrt::invoke(text, "getvaluez", field.field());
        gJournal.Add("append " + std::string(field.z()));
    }
    // A key-press event's modified name.
    void get_modified_key_name(Field name) { name.set_z(FKey); }
    static void define(cobrt::ClassDef<TestWindow>& c)
    {
        using T = TestWindow;
        c.method("get-application", &T::get_application)
            .method("set-function-keys", &T::set_function_keys)
            .method("wait-for-key", &T::wait_for_key)
            .method("get-binder-panel", &T::get_binder_panel)
            .method("set-title", &T::set_title)
            .method("close", &T::close)
            .method("append", &T::append)
            .method("initialize", &T::initialize)
            .method("get-modified-key-name", &T::get_modified_key_name);
    }
    static std::string Where() { return gSession && ThreadId() == gSession->Id() ? "session" : "other"; }
    Ref FApplication;
    std::string FKey;
};

class TestScreen final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "adis-test-screen";

    void do_display() { gJournal.Add("display " + FName); }
    void do_accept() { gJournal.Add("accept " + FName); }
    void store_values() { gJournal.Add("store-values " + FName); }
    void done_accept() { gJournal.Add("done-accept " + FName); }
    void set_window(Ref) { gJournal.Add("set-window " + FName); }
    static void define(cobrt::ClassDef<TestScreen>& c)
    {
        using T = TestScreen;
        c.method("do-display", &T::do_display)
            .method("do-accept", &T::do_accept)
            .method("store-values", &T::store_values)
            .method("done-accept", &T::done_accept)
            .method("set-window", &T::set_window);
    }
    std::string FName;
};

const cobrt::Registrar<TestSessionApp> gSessionAppClass;
const cobrt::Registrar<TestWindow> gWindowClass;
const cobrt::Registrar<TestScreen> gScreenClass;

// The served program: a script run on the application thread.
std::function<int32_t()> gScript;
int32_t ServedProgram() { return gScript ? gScript() : 0; }
int32_t OtherProgram() { return 7; }

template <class T>
Ref NewObject(const cobrt::Registrar<T>& registrar)
{
    return cobrt::new_object(registrar.cls());
}

// A one-shot gate between the test and the program's thread.
class TGate {
public:
    void Open()
    {
        {
            std::lock_guard lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

std::string ReadLog()
{
    std::ifstream in("adisout.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Ref ScreenNamed(const std::string& name)
{
    const Ref screen = NewObject(gScreenClass);
    cobrt::pin<TestScreen>(screen)->FName = name;
    return screen;
}

class AdisBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDirectory = std::filesystem::temp_directory_path() / ("adis_bridge_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDirectory);
        FPrevious = std::filesystem::current_path();
        std::filesystem::current_path(FDirectory);
        gJournal.Clear();
        gSession = &FSession;
        FSessionApp = NewObject(gSessionAppClass);
        FMainWindow = NewObject(gWindowClass);
        cobrt::pin<TestWindow>(FMainWindow)->FApplication = FSessionApp;
        cobrt::pin<TestSessionApp>(FSessionApp)->FMainWindow = FMainWindow;
        FApplication = cobrt::invoke(cobrt::find_class("ombrels-adis-application"), "create", FMainWindow, Ref()).ref();
        ASSERT_TRUE(FApplication);
        void* entry = reinterpret_cast<void*>(&ServedProgram);
        CobSetAdisAppEntrypoint(&entry);
    }

    void TearDown() override
    {
        // No run-time thread outlives a test.
        EXPECT_TRUE(cobrt::wait_for_threads(kBound));
        FSession.Run([] {});
        cobrt::invoke(FApplication, "finalize");
        gScript = nullptr;
        gSession = nullptr;
        std::filesystem::current_path(FPrevious);
        std::filesystem::remove_all(FDirectory);
    }

    void Start()
    {
        FSession.Run([&] { cobrt::invoke(FApplication, "start-app-thread"); });
    }
    void Key(const std::string& name)
    {
        FSession.Run([&] { cobrt::invoke(FApplication, "on-function-key-named", std::string_view(name)); });
    }
    void Close()
    {
        FSession.Run([&] { cobrt::invoke(FApplication, "on-main-window-close"); });
    }

    TSessionThread FSession;
    Ref FSessionApp;
    Ref FMainWindow;
    Ref FApplication;
    std::filesystem::path FDirectory;
    std::filesystem::path FPrevious;
};

TEST_F(AdisBridge, AcceptEndsOnAnExitKeyWithItsNameAndTheNewestDisplayFirst)
{
    const Ref page = ScreenNamed("page");
    TGate accepting;
    std::string keyName;
    uint32_t found = 0;
    gScript = [&] {
        CobAdisGetApplication(&found);
        CobAdisScreenDisplay(ScreenNamed("first").id);
        CobAdisScreenDisplay(ScreenNamed("second").id);
        CobAdisScreenDisplay(page.id);
        accepting.Wait();
        char field[100];
        std::memset(field, '*', sizeof field);
        int32_t timeOut = 5;
        CobAdisScreenAccept(page.id, &timeOut, field);
        keyName.assign(field, sizeof field);
        return 0;
    };
    Start();
    // Before the page is shown no key counts.
    Key("Enter");
    accepting.Open();
    ASSERT_TRUE(gJournal.WaitFor("accept page"));
    // A thread never registered finds the one application registered.
    uint32_t fromSession = 0;
    FSession.Run([&] { CobAdisGetApplication(&fromSession); });
    Key("Enter");
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));

    EXPECT_EQ(found, FApplication.id);
    EXPECT_EQ(fromSession, FApplication.id);
    EXPECT_EQ(keyName, std::string("Enter") + '\0' + std::string(94, ' '));
    const std::vector<std::string> lines = gJournal.Lines();
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    // The newest display is on show before the accept; none of the three twice.
    EXPECT_LT(at("display page"), at("accept page"));
    for (const char* screen : {"display first", "display second", "display page"})
        EXPECT_LE(gJournal.CountOf(screen), 1) << screen;
    EXPECT_LT(at("accept page"), at("store-values page"));
    EXPECT_LT(at("store-values page"), at("request-exit"));
}

TEST_F(AdisBridge, AcceptGoesOnPastKeysThatDoNotEndItAndFieldChanges)
{
    const Ref page = ScreenNamed("page");
    std::string keyName;
    gScript = [&] {
        char field[100];
        int32_t timeOut = 0;
        CobAdisScreenAccept(page.id, &timeOut, field);
        keyName = field;
        return 0;
    };
    Start();
    ASSERT_TRUE(gJournal.WaitFor("accept page"));
    Key("a");
    FSession.Run([&] { cobrt::invoke(FApplication, "on-data-entered"); });
    Key("F3");
    EXPECT_EQ(gJournal.CountOf("store-values page"), 0);
    const Ref services = cobrt::invoke(cobrt::find_class("ombrels-adis-services"), "create", FApplication).ref();
    FSession.Run([&] { cobrt::invoke(services, "send-fkey", std::string_view("Enter")); });
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    EXPECT_EQ(keyName, "Enter");
    EXPECT_EQ(gJournal.CountOf("store-values page"), 1);
}

TEST_F(AdisBridge, GetKeyEndsAtTheFirstKeyWithItsResolution)
{
    struct Case {
        const char* key;
        std::string bytes;
    };
    const Case cases[] = {{"a", std::string("3a\0", 3)}, {"F3", std::string("1\3\0", 3)}, {"Enter", std::string("0\0\0", 3)}};
    std::vector<std::string> results;
    TGate next[4];
    gScript = [&] {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            char block[3] = {'x', 'x', 'x'};
            CobAdisGetKey(block);
            results.emplace_back(block, 3);
            next[i].Wait();
        }
        // A field change ends a get-key wait too.
        char block[3] = {'x', 'x', 'x'};
        CobAdisGetKey(block);
        results.emplace_back(block, 3);
        return 0;
    };
    Start();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(gJournal.WaitFor("wait-for-key"));
        gJournal.Clear();
        Key(cases[i].key);
        next[i].Open();
    }
    ASSERT_TRUE(gJournal.WaitFor("wait-for-key"));
    FSession.Run([&] { cobrt::invoke(FApplication, "on-value-change", FMainWindow); });
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    ASSERT_EQ(results.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(results[i], cases[i].bytes) << cases[i].key;
    EXPECT_EQ(results.back(), std::string("0\0\0", 3));
}

// Where the program is when the main window closes.
enum class EAbortAt { Accept, GetKey, MessageBox };

class AdisBridgeAbort : public AdisBridge, public ::testing::WithParamInterface<EAbortAt> {};

TEST_P(AdisBridgeAbort, EndsTheProgramThreadAtItsWaitAndBothCompanions)
{
    const Ref page = ScreenNamed("page");
    std::atomic<bool> pastWait{false};
    gScript = [&] {
        char field[100];
        int32_t timeOut = 0;
        char block[3];
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        switch (GetParam()) {
        case EAbortAt::Accept: CobAdisScreenAccept(page.id, &timeOut, field); break;
        case EAbortAt::GetKey: CobAdisGetKey(block); break;
        case EAbortAt::MessageBox: CobMessageBox(app, "Title", "Text"); break;
        }
        pastWait = true;
        return 0;
    };
    Start();
    switch (GetParam()) {
    case EAbortAt::Accept: ASSERT_TRUE(gJournal.WaitFor("accept page")); break;
    case EAbortAt::GetKey: ASSERT_TRUE(gJournal.WaitFor("wait-for-key")); break;
    case EAbortAt::MessageBox: ASSERT_TRUE(gJournal.WaitFor("message-box [Title] [Text]")); break;
    }
    // Returns once the monitor and the display queue have ended.
    Close();
    EXPECT_TRUE(cobrt::wait_for_threads(kBound));
    EXPECT_FALSE(pastWait.load());
    // Nothing was posted after the abort, and a second close does nothing.
    Close();
    EXPECT_EQ(gJournal.CountOf("request-exit"), 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, AdisBridgeAbort,
                         ::testing::Values(EAbortAt::Accept, EAbortAt::GetKey, EAbortAt::MessageBox));

TEST_F(AdisBridge, ProgramThatReturnsAtOnceEndsTheSessionAndACloseAfterwardsDoesNothing)
{
    for (int round = 0; round < 20; ++round) {
        gJournal.Clear();
        const Ref application =
            round == 0 ? FApplication
                       : cobrt::invoke(cobrt::find_class("ombrels-adis-application"), "create", FMainWindow, Ref()).ref();
        uint32_t found = 0;
        gScript = [&] {
            CobAdisGetApplication(&found);
            return 0;
        };
        FSession.Run([&] { cobrt::invoke(application, "start-app-thread"); });
        ASSERT_TRUE(gJournal.WaitFor("request-exit"));
        ASSERT_TRUE(cobrt::wait_for_threads(kBound));
        EXPECT_EQ(found, application.id) << round;
        FSession.Run([&] { cobrt::invoke(application, "on-main-window-close"); });
        if (round != 0)
            cobrt::invoke(application, "finalize");
    }
    // After the end no thread is registered: nobody finds an application.
    uint32_t none = 99;
    CobAdisGetApplication(&none);
    EXPECT_EQ(none, 0u);
}

TEST_F(AdisBridge, DialogsBlockUntilAnsweredAndCarryTheirTextsCut)
{
    const std::string longText(500, 'm');
    TGate sessionBusy;
    std::atomic<bool> added{false};
    gScript = [&] {
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        const Ref window = NewObject(gWindowClass);
        // The session thread is busy: an added window does not wait for it.
        CobAddWindow(app, window.id);
        added = true;
        sessionBusy.Open();
        char text[501];
        std::memcpy(text, longText.c_str(), 501);
        CobMessageBox(app, "Title", text);
        CobErrorDialog(app, "Broken");
        return 0;
    };
    FSession.Post([&] { cobrt::invoke(FApplication, "start-app-thread"); });
    FSession.Post([&] { sessionBusy.Wait(); });
    ASSERT_TRUE(gJournal.WaitFor("initialize " + std::to_string(FSessionApp.id) + " 20050225"));
    EXPECT_TRUE(added.load());
    ASSERT_TRUE(gJournal.WaitFor("message-box [Title] [" + std::string(80, 'm') + "]"));
    EXPECT_EQ(gJournal.CountOf("error-dialog [Broken]"), 0);
    FSession.Run([&] { cobrt::invoke(cobrt::pin<TestSessionApp>(FSessionApp)->FAnswer, "invoke"); });
    ASSERT_TRUE(gJournal.WaitFor("error-dialog [Broken]"));
    EXPECT_EQ(gJournal.CountOf("request-exit"), 0);
    FSession.Run([&] { cobrt::invoke(cobrt::pin<TestSessionApp>(FSessionApp)->FAnswer, "invoke"); });
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
}

TEST_F(AdisBridge, KeyGroupIsSetOnItsCallersThreadAndLogTextsReachTheCallbackOnlyOnceSet)
{
    TGate logged, loggedBefore;
    gScript = [&] {
        uint32_t app = 0, group = 0;
        CobAdisGetApplication(&app);
        CobAdisKeyGroupCreate(&group);
        CobAdisKeyGroupAddKey(group, "Enter");
        CobAdisSetKeyGroup(app, group);
        CobAdisLog("before");
        loggedBefore.Open();
        logged.Wait();
        char text[500];
        std::memset(text, 'x', sizeof text);
        CobAdisLog(text);
        return 0;
    };
    Start();
    ASSERT_TRUE(gJournal.WaitFor("set-function-keys on other"));
    loggedBefore.Wait();
    const Ref logView = NewObject(gWindowClass);
    FSession.Run([&] {
        cobrt::invoke(FApplication, "set-log-cb",
                      cobrt::invoke(cobrt::find_class("callback"), "new", logView, "append ").ref());
    });
    logged.Open();
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
    const std::string log = ReadLog();
    EXPECT_NE(log.find("] adis-bridge.log no callback \n"), std::string::npos) << log;
    EXPECT_EQ(log.find("before"), std::string::npos);
    EXPECT_EQ(gJournal.CountOf("append " + std::string(500, 'x')), 1);
}

TEST_F(AdisBridge, MissingEntryPointEndsTheProgramThreadAndTheSessionAsANormalEnd)
{
    void* none = nullptr;
    CobSetAdisAppEntrypoint(&none);
    Start();
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));
}

// A thread of the run time that waits for an event on the rendezvous given.
std::atomic<bool> gWaiterPast{false};
int32_t Waiter(void* parameter)
{
    Ref threading;
    std::memcpy(&threading, parameter, sizeof threading);
    cobrt::invoke(threading, "wait-for-event",
                  cobrt::invoke(cobrt::find_class("callback"), "new", threading, "on-callback ").ref());
    gWaiterPast = true;
    return 5;
}

TEST_F(AdisBridge, RendezvousLogsAWrongStateAndGoesOnAndAnAbortEndsTheNextWaitBeforePosting)
{
    const Ref threading = cobrt::invoke(cobrt::find_class("ombrels-adis-threading"), "create", FSessionApp).ref();
    const auto callback = [](Ref target, std::string_view method) {
        return cobrt::invoke(cobrt::find_class("callback"), "new", target, method).ref();
    };
    // Posted and waited for while running; the work answers as a dialog would.
    cobrt::invoke(threading, "post-and-wait", callback(threading, "on-callback "));
    cobrt::invoke(threading, "wait-for-event", callback(FMainWindow, "wait-for-key "));
    EXPECT_EQ(gJournal.CountOf("wait-for-key"), 1);
    EXPECT_EQ(ReadLog().find("WAITING-FOR-EVENT"), std::string::npos);
    FSession.Run([&] { cobrt::invoke(threading, "wrap-event-cb", callback(FMainWindow, "wait-for-key ")); });
    const std::string log = ReadLog();
    for (const char* line : {"] Error: Expected NOT ADIS-RUNNING\n", "] Error: Expected ADIS-WAITING-FOR-CALLBACK\n",
                             "] Error: Expected ADIS-WAITING-FOR-EVENT\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;

    // Aborted while the program computes: its next wait ends it, nothing posted.
    Ref aborted = cobrt::invoke(cobrt::find_class("ombrels-adis-threading"), "create", FSessionApp).ref();
    cobrt::invoke(aborted, "on-app-abort");
    ASSERT_TRUE(cobrt::register_program("adis-test-waiter", &Waiter));
    uint32_t thread = 0;
    ASSERT_EQ(CBL_THREAD_CREATE("adis-test-waiter ", &aborted, sizeof aborted, 8, 0, 0, &thread), 0);
    int32_t result = -1;
    ASSERT_EQ(CBL_THREAD_WAIT(thread, &result), 0);
    cobrt::unregister_program("adis-test-waiter");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(gWaiterPast.load());
    FSession.Run([] {});
    EXPECT_EQ(ReadLog().find("ADIS-WAITING-FOR-CALLBACK\n", log.size()), std::string::npos);
    cobrt::invoke(threading, "finalize");
    cobrt::invoke(aborted, "finalize");
}

TEST_F(AdisBridge, GuiSyntaxOperations)
{
    const auto id = [](Ref r) { return std::to_string(r.id); };
    Ref first, second, third, screen, owdScreen;
    std::string status1, status2, status3;
    Ref value1, value2;
    TGate acceptShown;
    const std::string document = std::string(150, 'd');
    gScript = [&] {
        uint32_t app = 0;
        CobAdisGetApplication(&app);
        const Ref self(app);
        const auto open = [&](const char* title) {
            return cobrt::invoke(self, "gui-open-window", int32_t{1}, std::string_view(title), int32_t{0}, int32_t{0},
                                 int32_t{80}, int32_t{25}, int32_t{0})
                .ref();
        };
        first = open("First");
        second = open("Second");
        cobrt::invoke(self, "gui-close-window", first);
        third = open("Third");
        screen = cobrt::invoke(self, "gui-create-screen").ref();
        owdScreen = cobrt::invoke(self, "gui-create-screen-owd", std::string_view("CUSTDEF")).ref();
        cobrt::invoke(self, "gui-display", first, screen);
        char status[3] = {'x', 'x', 'x'};
        cobrt::invoke(self, "gui-accept", screen, Field(status, 3), cobrt::by_ref(value1));
        status1.assign(status, 3);
        cobrt::invoke(self, "gui-accept", screen, Field(status, 3), cobrt::by_ref(value2));
        status2.assign(status, 3);
        char function[1] = {18};
        char parameters[8] = "zzzzzzz";
        cobrt::invoke(self, "gui-adis-config", Field(function, 1), Field(parameters, 8));
        function[0] = 26;
        cobrt::invoke(self, "gui-adis-config", Field(function, 1), Field(parameters, 8));
        status3.assign(parameters, 4);
        char target[] = "_blank";
        cobrt::invoke(self, "show-document", Field(const_cast<char*>(document.data()), document.size()),
                      int32_t{150}, Field(target, 6), int32_t{6});
        return 0;
    };
    Start();
    // Shown at the display and at each accept.
    ASSERT_TRUE(gJournal.WaitFor("get-binder-panel on session", 2));
    // Neither a key that ends nothing nor a field change ends it; a button does.
    Key("F3");
    FSession.Run([&] { cobrt::invoke(FApplication, "on-value-change", FMainWindow); });
    FSession.Run([&] { cobrt::invoke(FApplication, "on-button", int32_t{0x0107}, FMainWindow); });
    ASSERT_TRUE(gJournal.WaitFor("get-binder-panel on session", 3));
    gJournal.Add("second");
    Key("Enter");
    ASSERT_TRUE(gJournal.WaitFor("wait-for-key"));
    Key("a");
    ASSERT_TRUE(gJournal.WaitFor("request-exit"));

    EXPECT_EQ(first, FMainWindow);
    EXPECT_NE(second, FMainWindow);
    EXPECT_NE(third, FMainWindow);
    EXPECT_NE(second, third);
    for (const auto& [window, title] : {std::pair{second, "Second"}, std::pair{third, "Third"}}) {
        EXPECT_EQ(cobrt::class_name_of(window), "ombrels-gui-frame");
        cobrt::PicX<100> shown;
        cobrt::invoke(window, "get-title", shown.field());
        EXPECT_EQ(shown.z(), title);
    }
    EXPECT_EQ(cobrt::class_name_of(screen), "ombrels-gui-screen");
    EXPECT_EQ(cobrt::class_name_of(owdScreen), "ombrels-gui-screen");
    EXPECT_EQ(status1, std::string("1\x07\0", 3));
    EXPECT_EQ(value1, FMainWindow);
    EXPECT_EQ(status2, std::string("0\0\0", 3));
    EXPECT_EQ(value2, Ref());
    EXPECT_EQ(status3, std::string("3a\0z", 4));
    const std::vector<std::string> expected = {
        "set-title First on session",
        "add-window " + id(second),
        "close " + id(first),
        "add-window " + id(third),
        "set-function-keys on session",
        "get-binder-panel on session",
        "get-binder-panel on session",
        "get-binder-panel on session",
        "second",
        "wait-for-key",
        "show-document [" + document.substr(0, 100) + "] [_blank]",
        "request-exit",
    };
    EXPECT_EQ(gJournal.Lines(), expected);
    // A window without a binder panel gets no page; the display and the
    // accepts went on.
    const std::string log = ReadLog();
    std::size_t shows = 0;
    for (std::size_t at = 0; (at = log.find("screen shown on a window without a binder panel", at)) != std::string::npos; ++at)
        ++shows;
    EXPECT_EQ(shows, 3u) << log;
}

TEST(AdisBridgeEntries, EntryPointFactoryAndName)
{
    // The cell's pointer is copied; a second call wins.
    void* cell = reinterpret_cast<void*>(&OtherProgram);
    CobSetAdisAppEntrypoint(&cell);
    cell = nullptr;
    EXPECT_EQ(CobCallAdisAppEntrypoint(), 7);
    cell = reinterpret_cast<void*>(&ServedProgram);
    CobSetAdisAppEntrypoint(&cell);
    gScript = [] { return 3; };
    EXPECT_EQ(CobCallAdisAppEntrypoint(), 3);
    gScript = nullptr;

    char name[100];
    std::memset(name, 'z', sizeof name);
    GetAppName(name);
    EXPECT_EQ(std::string(name, sizeof name), std::string("ombrels-adis-lib") + '\0' + std::string(83, ' '));

    uint32_t factory = 12345;
    CreateOmbrelsAdisAppFactory(&factory);
    ASSERT_NE(factory, 12345u);
    EXPECT_EQ(cobrt::class_name_of(Ref(factory)), "ombrels-adis-app-factory");
    EXPECT_EQ(cobrt::find_class("aa-appfactory"), cobrt::find_class("ombrels-adis-app-factory"));
    cobrt::PicX<100> answered;
    cobrt::invoke(Ref(factory), "getappname", answered.field());
    EXPECT_EQ(answered.z(), "ombrels-adis-lib");
    EXPECT_EQ(cobrt::invoke(Ref(factory), "getpreferredprotocol").int32(), 0x22000);

    // The programs run by name; the link programs do nothing.
    for (const char* program : {"ombrels-adis-link-adis", "OMBRELS-ADIS-LINK-LIB"})
        EXPECT_EQ(cobrt::call_program(program, nullptr), 0) << program;
    for (const char* program : {"OMBRELS-ADIS-ENTRY-LINK", "ombrels-adis-monitor", "OMBRELS-ADIS-DISPLAY-QUEUE"})
        EXPECT_NE(cobrt::find_entry(program), nullptr) << program;
    for (const char* alias : {"aa-app-bridge", "aa-app-threading"})
        EXPECT_TRUE(cobrt::find_class(alias)) << alias;

    // An entry whose target is null or stale does nothing and does not crash.
    uint32_t screen = 77;
    CobAdisScreenCreate(&screen, 1, "NAME");
    CobAdisScreenDisplay(0);
    CobAdisScreenDestroy(0xFFFFFF);
    CobAdisSetKeyGroup(0, 0);
    CobAdisKeyGroupAddKey(0, "Enter");
}

} // namespace
