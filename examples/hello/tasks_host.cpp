// The application "Tasks", the C++ guide's own (docs/cpp.md), built as a host
// outside the server's tree. Its main window has a menu bar, a form of two
// fields whose button adds a task to a list, a greeting read from the
// application's settings and a clock that a thread of the application's own
// updates every second; the menu opens a modal window that counts the tasks.
#include "om/HostExports.h"
#include "om/HostFramework.h"
#include "om/SystemLog.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char AppName[] = "Tasks";

// The server's settings, kept from OmAppInitialize2 to OmAppFinalize.
IOmConfiguration* Settings = nullptr;

// The menu bar's items, "menu/item", in the order their numbers come back.
const char* const MenuItems[] = {"Tasks/Clear", "Tasks/Count", "Help/About"};

// A list's or a menu's lines as the session formats them for its client.
std::string ItemsText(TOmSessionAdapter* adapter, const std::vector<std::string>& lines)
{
    TOmItemList items;
    for (const std::string& line : lines)
        items.Append(line.c_str());
    IOmSharedText* text = adapter->FormatItemList(&items);
    std::string formatted = text->GetText();
    text->Release();
    return formatted;
}

// A thread of the application's own that calls `tick` every second in the
// session, through its poster, until it is destroyed. It never touches a
// window itself: the posted work does, in the session's order. What it
// throws is caught here: an exception that leaves a thread ends the whole
// server, with every user's session.
class TTicker {
public:
    TTicker(TOmPoster poster, std::function<void()> tick)
        : FThread([this, poster = std::move(poster), tick = std::move(tick)] { Run(poster, tick); })
    {
    }
    ~TTicker()
    {
        {
            const std::lock_guard guard(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

private:
    void Run(const TOmPoster& poster, const std::function<void()>& tick)
    {
        try {
            std::unique_lock lock(FLock);
            while (!FWake.wait_for(lock, std::chrono::seconds(1), [this] { return FStop; }))
                poster.Post(tick);
        } catch (const std::exception& e) {
            OmLogError(AppName, std::string("The clock stopped: ") + e.what());
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;  // last: it starts once the rest is there
};

// The second window: modal, so the main window takes no input while it shows.
class TCountWindow final : public TOmTypedWindow {
public:
    static constexpr char Token[] = "Count";

    TCountWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application, size_t count)
        : TOmTypedWindow(adapter, application, Token)
    {
        SetTitle("Count");
        Locate(-1, -1, 220, 70);
        SetModal(true);
        auto* label = new TOmApplicationComponent("count", "Label", 10, 10, 200, 20, "", this);
        AddComponent(label);
        // A text that differs between windows of one type goes in as a value.
        label->SetValue(std::to_string(count) + (count == 1 ? " task" : " tasks"), 1);
        auto* ok = new TOmApplicationComponent("ok", "Button", 10, 40, 90, 24, "OK", this);
        AddComponent(ok);
        ok->SetActionListener(OmMakeDelegate(this, &TCountWindow::OnOk));
    }

    std::string GenerateTypeString() override { return "TasksCount"; }

private:
    void OnOk(const char*, const char*)
    {
        Close();
        Flush();
    }
};

class TTasksWindow final : public TOmTypedWindow {
public:
    TTasksWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application, const std::string& greeting)
        : TOmTypedWindow(adapter, application, true, false)
    {
        SetTitle("Tasks");
        Locate(-1, -1, 360, 250);
        auto* menu = Add("menu", "MB", "", 0, 0, 360, 24);
        menu->SetAttribute("items", "", ItemsText(adapter, {std::begin(MenuItems), std::end(MenuItems)}));
        menu->SetActionListener(OmMakeDelegate(this, &TTasksWindow::OnMenu));
        Add("greeting", "Label", greeting, 10, 30, 240, 20);
        FClock = Add("clock", "Label", "", 260, 30, 90, 20);
        Add("titleLabel", "Label", "Task", 10, 60, 60, 24);
        FTitle = Add("title", "TextField", "", 80, 60, 170, 24);
        Add("dueLabel", "Label", "Due", 10, 90, 60, 24);
        FDue = Add("due", "TextField", "", 80, 90, 170, 24);
        Add("add", "Button", "Add", 260, 60, 90, 24)->SetActionListener(OmMakeDelegate(this, &TTasksWindow::OnAdd));
        FList = Add("tasks", "List", "", 10, 120, 340, 120);
    }

    std::string GenerateTypeString() override { return "TasksWindow"; }

    // Posted by the ticker: runs in the session, as a handler does.
    void ShowTime()
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
        FClock->SetValue(text, 1);
    }

private:
    TOmApplicationComponent* Add(const char* tag, const char* type, const std::string& text, int32_t x, int32_t y,
                                 int32_t width, int32_t height)
    {
        auto* component = new TOmApplicationComponent(tag, type, x, y, width, height, text, this);
        AddComponent(component);
        return component;
    }

    // The client sends what was typed before the click.
    void OnAdd(const char*, const char*)
    {
        const std::string title = FTitle->GetValue();
        if (title.empty())
            return;
        const std::string due = FDue->GetValue();
        FTasks.push_back(due.empty() ? title : title + " (" + due + ")");
        ShowTasks();
        FTitle->SetValue("", 1);
        FDue->SetValue("", 1);
        Flush();
    }

    // A menu item chosen comes as its number among the menu bar's items.
    void OnMenu(const char*, const char* item)
    {
        const std::string chosen = item != nullptr ? item : "";
        if (chosen == "0") {
            FTasks.clear();
            ShowTasks();
        } else if (chosen == "1" && GetApplication()->GetWindow(TCountWindow::Token) == nullptr) {
            auto* window = new TCountWindow(GetSessionAdapter(), GetApplication(), FTasks.size());
            GetApplication()->AddWindow(window);
            window->Release();
        } else if (chosen == "2") {
            GetApplication()->MessageBox("About", "Tasks, the C++ guide's application");
        }
        Flush();
    }

    void ShowTasks() { FList->SetAttribute("items", "", ItemsText(GetSessionAdapter(), FTasks)); }

    TOmApplicationComponent* FClock;
    TOmApplicationComponent* FTitle;
    TOmApplicationComponent* FDue;
    TOmApplicationComponent* FList;
    std::vector<std::string> FTasks;
};

class TTasksApp final : public TOmApplicationClass {
public:
    TTasksApp(IOmHostSession* session, IOmServerEventHandlerProvider* context)
        : TOmApplicationClass(session, context)
    {
        auto* window = new TTasksWindow(GetSessionAdapter(), this,
                                        OmAppSetting(Settings, AppName, "Greeting", "Your tasks"));
        AddWindow(window);
        window->Release();
        // The main window lives as long as the application, and posted work
        // runs only while the application does: the work may use it.
        FTicker = std::make_unique<TTicker>(GetPoster(), [window] { window->ShowTime(); });
    }

protected:
    // The ticker ends first: nothing is posted to an application that goes.
    ~TTasksApp() override { FTicker.reset(); }

private:
    std::unique_ptr<TTicker> FTicker;
};

}  // namespace

OM_HOST_APPLICATIONS({AppName, false, &OmMakeHostApp<TTasksApp>});

// The server calls OmAppInitialize2, which gets its settings, when a host
// defines it, and OmAppInitialize only otherwise: the log starts here.
OM_HOST_EXPORT void OmAppInitialize2(IOmConfiguration* configuration)
{
    OmStartLogging("tasks", true);
    Settings = configuration;
    if (Settings != nullptr)
        Settings->AddRef();
}

OM_HOST_EXPORT void OmAppFinalize()
{
    if (Settings != nullptr)
        Settings->Release();
    Settings = nullptr;
    OmStopLogging();
}
