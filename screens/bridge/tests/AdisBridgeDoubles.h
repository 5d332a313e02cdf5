// Doubles of the session side for tests of the screen bridge's COBOL side: the
// session thread runs posted callbacks one at a time, in order, each once,
// behind a double of the session's application; the main window, screens and
// the served program write what they are asked into one journal.
#pragma once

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
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace adis_test {

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

// A safety bound for waits on other threads; no test relies on its length.
inline constexpr auto kBound = std::chrono::seconds(30);

// Gives the kernel's id of the calling thread. TestWindow::Where compares it with the id the
// session thread stored for itself, so both sides must use this function.
inline long ThreadId() { return ::syscall(SYS_gettid); }

// What the doubles saw, in order, with a wait for a line to appear.
class TJournal {
public:
    void Add(std::string line)
    {
        {
            // The lock covers only the append; the notify follows its release, so a woken waiter
            // does not run straight into a mutex that is still held.
            std::lock_guard lock(FLock);
            FLines.push_back(std::move(line));
        }
        FChanged.notify_all();
    }
    // Succeeds as soon as at least count equal lines are present, those added before the call
    // included, and gives false once kBound has passed. Lines are not consumed: a second wait for
    // the same text returns at once unless count is raised or Clear ran in between.
    bool WaitFor(const std::string& line, int count = 1)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, kBound, [&] { return Count(line) >= count; });
    }
    // Hands out a copy, so a test can search it while other threads go on adding lines.
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(FLock);
        return FLines;
    }
    // Takes no lock itself. The caller must hold FLock, as WaitFor's predicate and CountOf do;
    // locking here would lock the same non-recursive mutex twice.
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

// The one journal for the session thread, the program's thread and the test. SetUp clears it, so
// lines of an earlier test cannot satisfy a wait.
inline TJournal gJournal;

// The session thread: posted work runs here one at a time, in order, once.
class TSessionThread {
public:
    TSessionThread() : FThread([this] { Loop(); }) {}
    ~TSessionThread()
    {
        // An empty function is the stop signal. It goes to the back of the queue, so work posted
        // before it still runs, and the join then waits for Loop to return.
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
        // These locals live on the caller's stack and the posted work refers to them, which holds
        // only because Run stays here until done is set. Run must not be called on the session
        // thread: that thread would wait for work that only it can take from the queue.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Post([&] {
            work();
            // Notifying with the lock held keeps the waiter from returning, and so from destroying
            // cv, before this callback has finished using it.
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    // Gives 0 until Loop has stored the id; atomic because other threads read it.
    long Id() const { return FId.load(); }

private:
    void Loop()
    {
        // Stored before any work is taken, so work that asks Where on this thread finds the id in
        // place.
        FId = ThreadId();
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(FLock);
                FChanged.wait(lock, [&] { return !FQueue.empty(); });
                // The work is moved out and the lock released before it runs, so the work may
                // itself call Post without blocking on FLock.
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
    // Declared last, so the queue, its lock and the id are constructed before the thread starts to
    // use them.
    std::thread FThread;
};

// Points at the running fixture's FSession without owning it. SetUp sets it and TearDown clears
// it; post_event needs it set.
inline TSessionThread* gSession = nullptr;

// Double of the session's library application.
class TestSessionApp final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "adis-test-session-app";

    void post_event(Ref callback)
    {
        // The callback reference is captured by value, because the work runs later, after this
        // call may have returned.
        gSession->Post([callback] { cobrt::invoke(callback, "invoke"); });
        if (FPosted)
            FPosted();
    }
    void request_exit() { gJournal.Add("request-exit"); }
    void message_box(std::string_view title, std::string_view text, Ref callback)
    {
        // Stored before the journal line is added: a test waits for that line and then invokes
        // FAnswer, so the other order could give it the answer of an earlier dialog.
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
        // The bridge reaches these methods by the quoted names, so a name changed here must change
        // with the strings that invoke it.
        c.method("post-event", &T::post_event)
            .method("request-exit", &T::request_exit)
            .method("message-box", &T::message_box)
            .method("show-error-dialog", &T::show_error_dialog)
            .method("add-window", &T::add_window)
            .method("get-main-window", &T::get_main_window)
            .method("show-document", &T::show_document);
    }
    Ref FMainWindow;
    // The callback of the latest dialog; each dialog replaces it. A test answers the dialog by
    // invoking it on the session thread.
    Ref FAnswer;
    // Told on the posting thread after each post.
    std::function<void()> FPosted;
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
    void show_accepting() { gJournal.Add("show-accepting"); }
    // A window whose pages have nowhere to go.
    Ref get_binder_panel()
    {
        // The null reference returned below is what leads to the logged error that
        // GuiSyntaxOperations counts, one for each time a screen is shown.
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
        // One character wider than the longest text a test logs, which has 500.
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
            .method("show-accepting", &T::show_accepting)
            .method("get-binder-panel", &T::get_binder_panel)
            .method("set-title", &T::set_title)
            .method("close", &T::close)
            .method("append", &T::append)
            .method("initialize", &T::initialize)
            .method("get-modified-key-name", &T::get_modified_key_name);
    }
    // Gives "session" only on the thread that gSession runs; with no session set the answer is
    // "other".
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
    void store_values()
    {
        // Two lines for one call: the first tells which screen, the second on which thread, so a
        // test can count either without the other.
        gJournal.Add("store-values " + FName);
        gJournal.Add("store-values on " + TestWindow::Where());
    }
    void done_accept() { gJournal.Add("done-accept " + FName); }
    void set_window(Ref window)
    {
        FWindow = window;
        gJournal.Add("set-window " + FName);
    }
    Ref get_window() const { return FWindow; }
    static void define(cobrt::ClassDef<TestScreen>& c)
    {
        using T = TestScreen;
        c.method("do-display", &T::do_display)
            .method("do-accept", &T::do_accept)
            .method("store-values", &T::store_values)
            .method("done-accept", &T::done_accept)
            .method("set-window", &T::set_window)
            .method("get-window", &T::get_window);
    }
    std::string FName;
    Ref FWindow;
};

// Being inline, these are one object each however many test sources include this header, so each
// class has a single registrar in the program.
inline const cobrt::Registrar<TestSessionApp> gSessionAppClass;
inline const cobrt::Registrar<TestWindow> gWindowClass;
inline const cobrt::Registrar<TestScreen> gScreenClass;

// The served program: a script run on the application thread.
inline std::function<int32_t()> gScript;
// Runs on the application thread that the bridge starts, so a test sets gScript before Start. With
// no script it returns 0 like a program that ends at once.
inline int32_t ServedProgram() { return gScript ? gScript() : 0; }
// A second entry point with a result of its own, by which a test can tell which of the two was
// called.
inline int32_t OtherProgram() { return 7; }

template <class T>
Ref NewObject(const cobrt::Registrar<T>& registrar)
{
    return cobrt::new_object(registrar.cls());
}

// A one-shot gate between the test and the program's thread.
class TGate {
public:
    // The gate stays open once opened, so it does not matter whether Open or Wait comes first.
    void Open()
    {
        {
            std::lock_guard lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    // Has no time limit, unlike the journal's wait: a gate that is never opened holds its thread
    // for good.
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

inline std::string ReadLog()
{
    // The path is relative and so depends on SetUp having changed the current directory. If there
    // is no such file the result is an empty string.
    std::ifstream in("adisout." + std::to_string(::getpid()) + ".log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Ref ScreenNamed(const std::string& name)
{
    const Ref screen = NewObject(gScreenClass);
    // The name is what the screen writes into its journal lines, such as "display page".
    cobrt::pin<TestScreen>(screen)->FName = name;
    return screen;
}

class AdisBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        FDirectory = std::filesystem::temp_directory_path() / ("adis_bridge_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDirectory);
        FPrevious = std::filesystem::current_path();
        std::filesystem::current_path(FDirectory);
        gJournal.Clear();
        gSession = &FSession;
        FSessionApp = NewObject(gSessionAppClass);
        FMainWindow = NewObject(gWindowClass);
        // Window and application refer to each other. Both links are set before the bridge
        // application is created over the window below.
        cobrt::pin<TestWindow>(FMainWindow)->FApplication = FSessionApp;
        cobrt::pin<TestSessionApp>(FSessionApp)->FMainWindow = FMainWindow;
        FApplication = cobrt::invoke(cobrt::find_class("ombrels-adis-application"), "create", FMainWindow, Ref()).ref();
        ASSERT_TRUE(FApplication);
        // The entry takes the address of a cell that holds the function's address. The cell may be
        // a local, as its content is copied.
        void* entry = reinterpret_cast<void*>(&ServedProgram);
        CobSetAdisAppEntrypoint(&entry);
    }

    void TearDown() override
    {
        // No run-time thread outlives a test.
        EXPECT_TRUE(cobrt::wait_for_threads(kBound));
        // Empty work as a fence: the queue is in order, so everything posted earlier has run when
        // this returns. It comes after the wait for threads, which could otherwise still post, and
        // before the application is finalized.
        FSession.Run([] {});
        cobrt::invoke(FApplication, "finalize");
        gScript = nullptr;
        gSession = nullptr;
        // The process leaves the directory before it is removed.
        std::filesystem::current_path(FPrevious);
        std::filesystem::remove_all(FDirectory);
    }

    void Start()
    {
        // Returns when the start method has run on the session thread; the program itself may not
        // have begun by then, or may already have ended.
        FSession.Run([&] { cobrt::invoke(FApplication, "start-app-thread"); });
    }
    void Key(const std::string& name)
    {
        // Returns once the handler has run, so keys sent one after another are handled in that
        // order.
        FSession.Run([&] { cobrt::invoke(FApplication, "on-function-key-named", std::string_view(name)); });
    }
    void Close()
    {
        FSession.Run([&] { cobrt::invoke(FApplication, "on-main-window-close"); });
    }

    // Each test has its own session thread, since a fixture object is built for each test.
    // Declared first, it is destroyed after the references below.
    TSessionThread FSession;
    Ref FSessionApp;
    Ref FMainWindow;
    Ref FApplication;
    std::filesystem::path FDirectory;
    std::filesystem::path FPrevious;
};

} // namespace adis_test
