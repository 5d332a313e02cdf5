// The link programs' entries, called as the bridge calls them, on objects of
// a test class registered in this program.
#include <cobapi/cobapi.h>
#include <cobrt/cobrt.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Held while a call is appended. The first test clears and reads the list without it, after the
// entries it called have returned.
std::mutex gLock;
std::vector<std::string> gCalls;
void Called(std::string call)
{
    std::lock_guard guard(gLock);
    gCalls.push_back(std::move(call));
}

// Answers every application entry's method and records how it was called.
class EntryApp : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "entry-app";

    virtual void start() { Called("start"); }
    void stop() { Called("stop"); }
    void invalidate() { Called("invalidate"); }
    void poll() { Called("notify-client-poll"); }
    // Only the action "mine" counts as handled, so one call can expect 1 and another, with
    // "Closed", 0.
    Flag action(std::string_view source, std::string_view action, std::string_view data)
    {
        Called("action " + std::string(source) + "/" + std::string(action) + "/" + std::string(data));
        return action == "mine" ? 1 : 0;
    }
    // The type "none" answers an empty reference, which the test reads as id 0. Other types answer
    // the application itself, so the test can compare the window with the id it already holds.
    Ref window_factory(std::string_view type, std::string_view token)
    {
        Called("window " + std::string(type) + "/" + std::string(token));
        return type == "none" ? Ref() : self();
    }
    // Records nothing, so get-token leaves no trace in the list of calls.
    std::int32_t token() { return 77; }
    void authentication(std::int32_t result, std::string_view user)
    {
        Called("auth " + std::to_string(result) + "/" + std::string(user));
    }
    void chosen(Ref window, std::string_view file) { Called("chosen " + std::to_string(window.id) + "/" + std::string(file)); }
    void sent(Ref window, std::string_view file) { Called("sent " + std::to_string(window.id) + "/" + std::string(file)); }
    void run() { Called("invoke"); }

    static void define(cobrt::ClassDef<EntryApp>& c)
    {
        // The names on the left are what an entry looks a method up by; the C++ names are free to
        // differ, as poll and run do.
        c.method("start", &EntryApp::start)
            .method("stop", &EntryApp::stop)
            .method("invalidate", &EntryApp::invalidate)
            .method("notify-client-poll", &EntryApp::poll)
            .method("application-action", &EntryApp::action)
            .method("invoke-window-factory", &EntryApp::window_factory)
            .method("get-token", &EntryApp::token)
            .method("on-authentication", &EntryApp::authentication)
            .method("notify-file-chosen", &EntryApp::chosen)
            .method("notify-file-sent", &EntryApp::sent)
            .method("invoke", &EntryApp::run);
    }
};

// An application's own "start", overriding by name.
class OwnStartApp : public EntryApp {
public:
    using Super = EntryApp;
    static constexpr std::string_view cobol_name = "own-start-app";
    // No C++ override: registering it as "start" is what puts it ahead of the inherited method.
    // "stop" is not registered again, so it still reaches EntryApp.
    void own_start() { Called("own start"); }
    static void define(cobrt::ClassDef<OwnStartApp>& c) { c.method("start", &OwnStartApp::own_start); }
};

constexpr int kThreads = 8;
// Each "start" waits until all eight are inside: serialised entries would
// never get there.
struct WaitingApp : EntryApp {
    using Super = EntryApp;
    static constexpr std::string_view cobol_name = "waiting-app";
    static inline std::mutex Lock;
    static inline std::condition_variable Arrived;
    // Inside only grows and is compared for equality, so it serves one round of eight starts in a
    // process.
    static inline int Inside = 0;
    static inline int AllMet = 0;
    // Replaces the virtual start of EntryApp. The inherited registration of "start" points to that
    // virtual method, so define has nothing to add.
    void start() override
    {
        std::unique_lock guard(Lock);
        ++Inside;
        Arrived.notify_all();
        // Waiting releases the lock, which lets the next thread in. The last arrival finds the
        // condition true and does not wait. After ten seconds without all eight the wait gives up,
        // AllMet stays short and the test fails instead of hanging.
        if (Arrived.wait_for(guard, std::chrono::seconds(10), [] { return Inside == kThreads; }))
            ++AllMet;
    }
    static void define(cobrt::ClassDef<WaitingApp>&) {}
};

// These put the classes under their names at program start, before NewObject looks them up.
const cobrt::Registrar<EntryApp> gEntryApp;
const cobrt::Registrar<WaitingApp> gWaitingApp;
const cobrt::Registrar<OwnStartApp> gOwnStartApp;

uint32_t NewObject(std::string_view cls) { return cobrt::invoke(cobrt::find_class(cls), "new").ref().id; }

TEST(CobolEntries, EachEntryInvokesItsMethodByNameAndAnswersZero)
{
    const uint32_t app = NewObject("entry-app");
    const uint32_t own = NewObject("own-start-app");
    // Zeroed because the entry writes a single byte of each; the other three must already be 0 for
    // the comparisons with 1 and 0.
    int32_t handled = 0, other = 0;
    // The 5 is neither expected answer, so reading 0 in noWindow shows that the entry wrote it.
    uint32_t window = 5, noWindow = 5, token = 0;
    gCalls.clear();
    // A braced list is evaluated from left to right, so the calls run in the order in which the
    // recorded list is compared.
    const int32_t results[] = {
        CobApplicationStart(app),
        CobApplicationStart(own),
        CobApplicationStop(own),
        CobApplicationInvalidate(app),
        CobApplicationNotifyClientPoll(app),
        CobApplicationApplicationAction(app, &handled, "PollTimer", "mine", "data"),
        CobApplicationApplicationAction(app, &other, "MsgDlg", "Closed", ""),
        CobApplicationInvokeWindowFactory(app, &window, "Main", "F1"),
        CobApplicationInvokeWindowFactory(app, &noWindow, "none", ""),
        CobApplicationGetToken(app, &token),
        CobApplicationOnAuthentication(app, 2, "ann"),
        CobApplicationNotifyFileChosen(app, 9, "a.txt"),
        CobApplicationNotifyFileSent(app, 9, "b.txt"),
        CobRunnableRun(app),
    };
    for (int32_t result : results)
        EXPECT_EQ(result, 0);
    // Fourteen entries are called but thirteen calls recorded, as token() records none.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"start", "own start", "stop", "invalidate", "notify-client-poll",
                                                "action PollTimer/mine/data", "action MsgDlg/Closed/",
                                                "window Main/F1", "window none/", "auth 2/ann", "chosen 9/a.txt",
                                                "sent 9/b.txt", "invoke"}));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(window, app);
    EXPECT_EQ(noWindow, 0u);
    EXPECT_EQ(token, 77u);

    // A one-byte flag fills only the first byte of its cell.
    int32_t dirty = 0x7F7F7F00;
    CobApplicationApplicationAction(app, &dirty, "PollTimer", "mine", "");
    // On a little-endian machine the first byte is the lowest: 00 becomes 01 and the three 7F
    // bytes stay.
    EXPECT_EQ(dirty, 0x7F7F7F01);
}

TEST(CobolEntries, FirstEntriesOnEightThreadsDoNotWaitForEachOther)
{
    std::vector<uint32_t> apps;
    for (int i = 0; i < kThreads; ++i)
        apps.push_back(NewObject("waiting-app"));
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element and nothing is reallocated. A
    // result never stored would stay -1.
    std::vector<int32_t> results(kThreads, -1);
    // The index is copied because the loop goes on changing it; the vectors are taken by reference
    // and outlive the joins.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[i] = CobApplicationStart(apps[i]); });
    // Joining first makes the results and AllMet complete and readable without the lock.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(WaitingApp::AllMet, kThreads);
    EXPECT_EQ(results, std::vector<int32_t>(kThreads, 0));
}

TEST(CobolEntries, StringsRoundTripAndCollectionsAnswerTheirElements)
{
    for (const std::string text : {"abc", ""}) {
        SCOPED_TRACE(text);
        uint32_t string = 0;
        EXPECT_EQ(CobStringCreateObject(&string, text.c_str()), 0);
        ASSERT_NE(string, 0u);
        int32_t length = -1;
        CobStringGetLength(string, &length);
        EXPECT_EQ(length, static_cast<int32_t>(text.size()));
        std::string buffer(8, 'x');
        CobStringGetChars(string, buffer.data(), length + 1);
        // For "abc" four bytes are asked for, giving "abc", a NUL and four untouched x; for "" a
        // NUL and seven x.
        EXPECT_EQ(buffer, text + '\0' + std::string(7 - text.size(), 'x'));
    }

    const Ref collection = cobrt::OrderedCollection::make();
    int32_t size = -1;
    CobOrdColGetSize(collection.id, &size);
    EXPECT_EQ(size, 0);
    uint32_t a = 0, b = 0;
    CobStringCreateObject(&a, "a");
    CobStringCreateObject(&b, "b");
    // The null in the middle must count as an element and keep its place.
    for (uint32_t element : {a, 0u, b})
        cobrt::invoke(collection, "add", Ref(element));
    CobOrdColGetSize(collection.id, &size);
    ASSERT_EQ(size, 3);
    std::vector<uint32_t> elements;
    // Positions run from 1 to the size, as in COBOL, not from 0.
    for (int32_t index = 1; index <= size; ++index) {
        // The 99 tells a null element, which must be written as 0, from a cell left alone.
        uint32_t element = 99;
        CobOrdColGetStringAt(collection.id, index, &element);
        elements.push_back(element);
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{a, 0u, b}));
}

TEST(CobolEntries, ProgramNamesSetUpAndAreReachedByName)
{
    for (const char* name : {"ombrels-appfactory", "ombrels-appfactory-link", "ombrels-application-link",
                             "cobol_app_api-appfactory", "cobol_app_api-link", "COBOL_APP_API-LINK"}) {
        SCOPED_TRACE(name);
        // A leftover 5 would show, so the 0 below has to come from the call. An empty optional
        // would fail the comparison too.
        cobrt::return_code() = 5;
        EXPECT_EQ(cobrt::call_program(name, nullptr), std::optional<std::int32_t>(0));
    }
}

} // namespace
