// A slow application host for the server's tests and its load tool, built
// like the sample host: the application "Slow" (and, built with
// SLOW_WORKER_HOOKS, "SlowHooks", whose host has worker-thread hooks and
// says so in its label when its code runs on a thread that did not run them)
// shows the sample's window, and a click on its button first waits, as an
// application waiting on a database or a file would: for the number of
// milliseconds typed in the field, or until the file named there exists (at
// most a minute; it makes "<file>.waiting" first). With "post:" before the
// wait, the click posts it to the server (TOmApplicationClass::PostEvent),
// which runs it on an event-queue worker in step with the session's lines.
// When the application stops, a file waited for gets "<file>.stopped" beside
// it; typed as "stop<ms>:<file>", the stop first takes that many ms, and as
// "stop:<file>" it first waits for the file (making "<file>.stopping"). Built
// with SLOW_BLOCKING_INIT, the host ("SlowInit") initialises as one that
// waits on something: it makes "slowinit.waiting" in the working folder
// and returns once "slowinit.release" is there (at most a minute). Built with
// SLOW_BLOCKING_CREATE, the application ("SlowCreate") is created as one whose
// constructor waits: each creation adds a line to "slowcreate.waiting" in the
// working folder and returns once "slowcreate.release" is there (at most a
// minute).
#include "om/HostFramework.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#define SLOW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#if defined(SLOW_BLOCKING_INIT)
constexpr char AppName[] = "SlowInit";
bool OnThreadThatRanTheHooks() { return true; }
#elif defined(SLOW_BLOCKING_CREATE)
constexpr char AppName[] = "SlowCreate";
bool OnThreadThatRanTheHooks() { return true; }
#elif defined(SLOW_WORKER_HOOKS)
constexpr char AppName[] = "SlowHooks";
// Set by the hooks: the host's code must run only on threads that ran them.
thread_local bool tHooksRan = false;
bool OnThreadThatRanTheHooks() { return tHooksRan; }
#else
constexpr char AppName[] = "Slow";
bool OnThreadThatRanTheHooks() { return true; }
#endif

class TSlowWindow final : public TOmTypedWindow {
public:
    TSlowWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application)
        : TOmTypedWindow(adapter, application, true, false)
    {
        SetTitle(AppName);
        Locate(-1, -1, 320, 80);
        FMessage = Add("message", "Label", "", 10, 10, 300, 20);
        FDelay = Add("name", "TextField", "", 10, 40, 200, 24);
        Add("greet", "Button", "Wait", 220, 40, 90, 24)->SetActionListener(OmMakeDelegate(this, &TSlowWindow::OnClick));
    }

    std::string GenerateTypeString() override { return "SlowWindow"; }

    void OnStop() override
    {
        std::string wait = FDelay->GetValue();
        if (wait.rfind("post:", 0) == 0)
            wait.erase(0, 5);
        if (wait.rfind("stop:", 0) == 0) {
            wait.erase(0, 5);
            WaitFor(wait, ".stopping");
        } else if (const size_t colon = wait.find(':'); wait.rfind("stop", 0) == 0 && colon != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(wait.c_str() + 4)));
            wait.erase(0, colon + 1);
        }
        if (!wait.empty() && std::isdigit(static_cast<unsigned char>(wait[0])) == 0)
            if (FILE* stopped = std::fopen((wait + ".stopped").c_str(), "w"))
                std::fclose(stopped);
    }

    // Waits, then shows how many waits the window has seen.
    void WaitAndShow(const std::string& wait)
    {
        if (!wait.empty() && std::isdigit(static_cast<unsigned char>(wait[0])) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(wait.c_str())));
        } else if (!wait.empty()) {
            WaitFor(wait, ".waiting");
        }
        FMessage->SetValue("Waited " + std::to_string(++FClicks) +
                               (OnThreadThatRanTheHooks() ? "" : " on a thread without the hooks"),
                           1);
        Flush();
    }

private:
    // Says that it waits ("<file><suffix>"), then waits until the file
    // exists, at most a minute.
    static void WaitFor(const std::string& file, const char* suffix)
    {
        if (FILE* waiting = std::fopen((file + suffix).c_str(), "w"))
            std::fclose(waiting);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (::access(file.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    TOmApplicationComponent* Add(const char* tag, const char* type, const char* text, int32_t x, int32_t y,
                                 int32_t width, int32_t height)
    {
        auto* component = new TOmApplicationComponent(tag, type, x, y, width, height, text, this);
        AddComponent(component);
        return component;
    }

    void OnClick(const char*, const char*);

    TOmApplicationComponent* FMessage;
    TOmApplicationComponent* FDelay;
    long FClicks = 0;
};

// A posted wait; keeps its window alive until it has run.
class TPostedWait final : public IOmRunnable {
public:
    TPostedWait(TSlowWindow* window, std::string wait) : FWindow(window), FWait(std::move(wait)) { FWindow->AddRef(); }
    int32_t AddRef() override { return ++FReferences; }
    int32_t Release() override
    {
        const int32_t count = --FReferences;
        if (count == 0)
            delete this;
        return count;
    }
    void Run() override { FWindow->WaitAndShow(FWait); }

private:
    ~TPostedWait() override { FWindow->Release(); }

    std::atomic<int32_t> FReferences{1};
    TSlowWindow* const FWindow;
    const std::string FWait;
};

void TSlowWindow::OnClick(const char*, const char*)
{
    static constexpr char Post[] = "post:";
    const std::string wait = FDelay->GetValue();
    if (wait.rfind(Post, 0) != 0) {
        WaitAndShow(wait);
        return;
    }
    auto* posted = new TPostedWait(this, wait.substr(sizeof Post - 1));
    GetApplication()->PostEvent(posted);
    posted->Release();
}

class TSlowApp final : public TOmApplicationClass {
public:
    TSlowApp(IOmHostSession* session, IOmServerEventHandlerProvider* context) : TOmApplicationClass(session, context)
    {
        auto* window = new TSlowWindow(GetSessionAdapter(), this);
        AddWindow(window);
        window->Release();
    }
};

}  // namespace

SLOW_EXPORT int32_t OmAppGetNumAppNames()
{
    return 1;
}
SLOW_EXPORT int32_t OmAppGetMaxAppNamesSize()
{
    return static_cast<int32_t>(sizeof AppName);
}
SLOW_EXPORT void OmAppGetAppName(int32_t index, char* buffer)
{
    if (index == 0)
        std::strcpy(buffer, AppName);
}
SLOW_EXPORT int32_t OmAppDoesAppRequireImmediateAuthentication(const char*)
{
    return 0;
}

#ifdef SLOW_BLOCKING_INIT
SLOW_EXPORT void OmAppInitialize()
{
    if (FILE* waiting = std::fopen("slowinit.waiting", "w"))
        std::fclose(waiting);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::access("slowinit.release", F_OK) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
#endif

#ifdef SLOW_WORKER_HOOKS
// Present, as in a host whose code needs per-thread set-up.
SLOW_EXPORT void OmAppWorkerThreadInit()
{
    tHooksRan = true;
}
// One without the other is noted in "slowhooks.unpaired" in the working folder.
SLOW_EXPORT void OmAppWorkerThreadFini()
{
    if (!tHooksRan)
        if (FILE* unpaired = std::fopen("slowhooks.unpaired", "a"))
            std::fclose(unpaired);
    tHooksRan = false;
}
#endif

SLOW_EXPORT IOmHostApp* OmAppCreateApp(const char* name, IOmHostSession* session, void* context)
{
    if (name == nullptr || std::strcmp(name, AppName) != 0)
        return nullptr;
#ifdef SLOW_BLOCKING_CREATE
    if (FILE* waiting = std::fopen("slowcreate.waiting", "a")) {
        std::fputs("creating\n", waiting);
        std::fclose(waiting);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::access("slowcreate.release", F_OK) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
    try {
        return new TSlowApp(session, static_cast<IOmServerEventHandlerProvider*>(context));
    } catch (...) {
        return nullptr;
    }
}
