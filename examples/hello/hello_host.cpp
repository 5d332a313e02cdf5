// A complete application host in one file: the application "Hello" shows a
// window with a label, a text field and a button; a click on the button
// greets the name typed in the field.
//
// A host is a shared library in the server's Apps folder. It exports plain C
// functions that the server looks up by name: the list of its applications
// and one creation function. The application is built on the host framework:
// the framework describes the window to each new client, replays what changed
// for a returning one and keeps newer protocol from older clients.
#include "om/AsynchConnection.h"
#include "om/HostFramework.h"
#include "om/SystemLog.h"

#include <cstdint>
#include <cstring>
#include <string>

#define HELLO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char AppName[] = "Hello";

class THelloWindow final : public TOmTypedWindow {
public:
    // The application's main window, centred, with three components named by
    // their tags.
    THelloWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application)
        : TOmTypedWindow(adapter, application, true, false)
    {
        SetTitle("Hello");
        Locate(-1, -1, 320, 80);
        FMessage = Add("message", "Label", "Type your name and press the button.", 10, 10, 300, 20);
        FName = Add("name", "TextField", "", 10, 40, 200, 24);
        Add("greet", "Button", "Greet", 220, 40, 90, 24)
            ->SetActionListener(OmMakeDelegate(this, &THelloWindow::OnGreet));
    }

    std::string GenerateTypeString() override { return "HelloWindow"; }

private:
    TOmApplicationComponent* Add(const char* tag, const char* type, const char* text, int32_t x, int32_t y,
                                 int32_t width, int32_t height)
    {
        auto* component = new TOmApplicationComponent(tag, type, x, y, width, height, text, this);
        AddComponent(component);
        return component;
    }

    // The client reports what was typed before it reports the click.
    void OnGreet(const char*, const char*)
    {
        const std::string name = FName->GetValue();
        FMessage->SetValue("Hello, " + (name.empty() ? std::string("world") : name) + "!", 1);
        Flush();
    }

    TOmApplicationComponent* FMessage;
    TOmApplicationComponent* FName;
};

class THelloApp final : public TOmApplicationClass {
public:
    THelloApp(IOmHostSession* session, IOmServerEventHandlerProvider* context)
        : TOmApplicationClass(session, context)
    {
        auto* window = new THelloWindow(GetSessionAdapter(), this);
        AddWindow(window);
        window->Release();
    }
};

}  // namespace

// The applications of this host.
HELLO_EXPORT int32_t OmAppGetNumAppNames()
{
    return 1;
}
HELLO_EXPORT int32_t OmAppGetMaxAppNamesSize()
{
    return static_cast<int32_t>(sizeof AppName);
}
HELLO_EXPORT void OmAppGetAppName(int32_t index, char* buffer)
{
    if (index == 0)
        std::strcpy(buffer, AppName);
}

// The host's own system log, where the framework reports failed windows.
HELLO_EXPORT void OmAppInitialize()
{
    OmStartLogging("hello", true);
}
HELLO_EXPORT void OmAppFinalize()
{
    OmStopLogging();
}

// Anyone may use Hello: no log-in first (without this function the server
// asks every user to authenticate).
HELLO_EXPORT int32_t OmAppDoesAppRequireImmediateAuthentication(const char*)
{
    return 0;
}

// One new application per client session; the server holds the reference.
// The context is the server's session context, known to the framework by
// its first base.
HELLO_EXPORT IOmHostApp* OmAppCreateApp(const char* name, IOmHostSession* session, void* context)
{
    if (name == nullptr || std::strcmp(name, AppName) != 0)
        return nullptr;
    try {
        return new THelloApp(session, static_cast<IOmServerEventHandlerProvider*>(context));
    } catch (...) {
        OmLogCurrentException(AppName, "OmAppCreateApp");
        return nullptr;
    }
}
