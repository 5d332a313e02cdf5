// A complete application host in one file: the application "Hello" shows a
// window with a label, a text field and a button; a click on the button
// greets the name typed in the field.
//
// A host is a shared library in the server's Apps folder. It exports plain C
// functions that the server looks up by name: the list of its applications
// and one creation function. The application object implements IOmHostApp:
// the server calls it with the user's actions, and it answers by writing
// protocol lines through the session (IOmHostSession) it was given.
#include "om/IOmHostApp.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#define HELLO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char AppName[] = "Hello";
constexpr char WindowType[] = "HelloWindow";
constexpr char Window[] = "Hello1";

class THelloApp final : public IOmHostApp {
public:
    // Called at every attachment of a client: show the window.
    void Start() override
    {
        if (FSession == nullptr)
            return;
        // A window type is a list of component lines (name, type, text,
        // position and size), formatted by the session.
        char line[512];
        std::string definition;
        FSession->AddCellPanel("message", "Label", "Type your name and press the button.", 10, 10, 300, 20, line);
        definition += line;
        FSession->AddCellPanel("name", "TextField", "", 10, 40, 200, 24, line);
        definition += line;
        FSession->AddCellPanel("greet", "Button", "Greet", 220, 40, 90, 24, line);
        definition += line;
        FSession->CreateWindowType(WindowType, definition.c_str());
        FSession->CreateWindow(Window, WindowType, -1, -1, 320, 80, "Hello");
        FSession->SendPacket();
    }

    // The client reports what the user typed before it reports the click.
    void ComponentValueChanged(const char* window, const char* component, const char* value) override
    {
        if (std::strcmp(window, Window) == 0 && std::strcmp(component, "name") == 0)
            FName = value;
    }

    void ComponentAction(const char* window, const char* component, const char* /*action*/,
                         const char* /*value*/) override
    {
        if (FSession == nullptr || std::strcmp(window, Window) != 0 || std::strcmp(component, "greet") != 0)
            return;
        const std::string greeting = "Hello, " + (FName.empty() ? std::string("world") : FName) + "!";
        FSession->SetComponentValue(Window, "message", greeting.c_str(), 0, 1);
        FSession->SendPacket();
    }

    // The next client starts afresh.
    void Reset() override { FName.clear(); }

    void SetSession(IOmHostSession* session) override { FSession = session; }
    IOmHostSession* GetSession() override { return FSession; }

    int32_t AddRef() override { return ++FReferences; }
    int32_t Release() override
    {
        const int32_t count = --FReferences;
        if (count == 0)
            delete this;
        return count;
    }

    // Version 1 of the contract only: the server never calls the later parts.
    IOmHostApp* QueryVersion(int32_t) override { return nullptr; }

    // What this application does not need.
    void Stop() override {}
    void ComponentAttributeChanged(const char*, const char*, const char*, const char*) override {}
    void CloseWindow(const char*) override {}
    void CreateWindow(const char*, const char*) override {}
    void AddWindow(void*) override {}
    void SetAttributes(IOmAttributes*) override {}
    const char* GetAttribute(const char*, const char* defaultValue) override { return defaultValue; }
    bool Store(IOmSessionDataWriter*) override { return false; }
    bool Retreive(IOmSessionDataReader*) override { return false; }
    void ForwardToHandler(void*) override {}
    int32_t GetPollTime() override { return -1; }
    void OnAuthentication(bool, const char*) override {}
    int32_t GetModel() override { return 0; }
    void Initialize() override {}
    void SetUserData(IOmEventPoster*) override {}
    bool IsActive() override { return false; }
    bool SendLine(const char*) override { return false; }
    void SetOutputSink(IOmOutputSink*) override {}

private:
    ~THelloApp() override = default;

    std::atomic<int32_t> FReferences{1};  // the creator's
    IOmHostSession* FSession = nullptr;
    std::string FName;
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

// Anyone may use Hello: no log-in first (without this function the server
// asks every user to authenticate).
HELLO_EXPORT int32_t OmAppDoesAppRequireImmediateAuthentication(const char*)
{
    return 0;
}

// One new application per client session; the server holds the reference.
HELLO_EXPORT IOmHostApp* OmAppCreateApp(const char* name, IOmHostSession* session, void* /*context*/)
{
    if (name == nullptr || std::strcmp(name, AppName) != 0)
        return nullptr;
    IOmHostApp* application = new THelloApp;
    application->SetSession(session);
    return application;
}
