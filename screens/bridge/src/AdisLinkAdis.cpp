// ombrels-adis-link-adis: the engine's entries into the COBOL side (each finds
// its target and invokes one method with its arguments unchanged), the served
// program's entry point, the thread programs, and the engine's seam to them.
#include "AdisBridgeSupport.h"
#include "AdisLink.h"

#include "adis/AaCobolSide.h"

#include <atomic>
#include <cstring>
#include <string_view>

using cobrt::Field;
using cobrt::Ref;

namespace {

// Widths of the callers' text fields; the short one is also the width of the key name that an
// accept writes back.
constexpr std::size_t kShortText = 100;
constexpr std::size_t kLongText = 500;

OmbClassRef gApplicationClass("ombrels-adis-application");
OmbClassRef gScreenClass("ombrels-adis-screen");
OmbClassRef gKeyGroupClass("ombrels-key-group");

// Atomic because it may be set on one thread and called on another; it stays null until
// CobSetAdisAppEntrypoint stores a pointer.
std::atomic<void*> gEntryPoint{nullptr};

// A text read up to its NUL or its width, never past either.
std::string_view Text(const char* text, std::size_t width)
{
    // A 100-byte name without a NUL gives all 100 characters, "abc" with its NUL gives 3, and a
    // null pointer gives an empty text.
    return text ? std::string_view(text, ::strnlen(text, width)) : std::string_view();
}

// Asks the application class for the calling thread's application, answered through the
// by-reference argument. The result is null when the class finds none, which the entry-link
// program below uses as its sign not to run.
Ref ThreadApplication()
{
    Ref application;
    cobrt::invoke(gApplicationClass.get(), "get-app", cobrt::by_ref(application));
    return application;
}

// The engine's requests, each through its entry.
class TAdisCobolSide final : public TAaCobolSide {
public:
    // The engine holds a bare pointer to this object, so the destructor has to withdraw it before
    // the object is gone.
    TAdisCobolSide() { AaSetCobolSide(this); }
    ~TAdisCobolSide() override { AaSetCobolSide(nullptr); }

    // The entry writes the handle straight into the reference's id, so no conversion is needed on
    // the way back.
    void GetApplication(Ref* app) override { CobAdisGetApplication(&app->id); }
    void ScreenCreate(Ref* cobScreen, uint32_t engineScreen, const char* name) override
    {
        CobAdisScreenCreate(&cobScreen->id, engineScreen, name);
    }
    void ScreenDisplay(Ref cobScreen) override { CobAdisScreenDisplay(cobScreen.id); }
    void ScreenAccept(Ref cobScreen, int32_t* timeOut, char* keyName) override
    {
        CobAdisScreenAccept(cobScreen.id, timeOut, keyName);
    }
    void ScreenDestroy(Ref cobScreen) override { CobAdisScreenDestroy(cobScreen.id); }
    void GetKey(char* keyBlock) override { CobAdisGetKey(keyBlock); }
    void KeyGroupCreate(Ref* group) override { CobAdisKeyGroupCreate(&group->id); }
    void KeyGroupAddKey(Ref group, const char* keyName) override { CobAdisKeyGroupAddKey(group.id, keyName); }
    void SetKeyGroup(Ref app, Ref group) override { CobAdisSetKeyGroup(app.id, group.id); }
    void AddWindow(Ref app, uint32_t window) override { CobAddWindow(app.id, window); }
    void MessageBox(Ref app, const char* title, const char* text) override { CobMessageBox(app.id, title, text); }
    void ErrorDialog(Ref app, const char* text) override { CobErrorDialog(app.id, text); }
};

// Its constructor registers the COBOL side with the engine while the library's statics are set up.
// Nothing refers to it by name, yet without it the engine would have no way to reach these
// entries.
const TAdisCobolSide gSide;

// The parameter block holds a 4-byte object reference, copied out bytewise so that its alignment
// does not matter. Without a block the reference stays null.
int32_t ThreadProgram(void* parameter, std::string_view method)
{
    Ref application;
    if (parameter)
        std::memcpy(&application, parameter, sizeof application);
    cobrt::invoke(application, method);
    return 0;
}

} // namespace

extern "C" {

int32_t CobAdisLog(const char* text)
{
    cobrt::invoke(ThreadApplication(), "log", Text(text, kLongText));
    return 0;
}

int32_t CobAdisScreenDisplay(uint32_t screen)
{
    // Returns without waiting for the screen to be shown: the application keeps the display as
    // pending and posts it later.
    cobrt::invoke(ThreadApplication(), "on-display", Ref(screen));
    return 0;
}

int32_t CobAdisScreenAccept(uint32_t screen, int32_t* timeOut, char* keyName)
{
    // Gives the by-reference argument a target when the caller passes no time-out; what is written
    // to it is dropped.
    int32_t none = 0;
    // Unlike the texts read elsewhere, the key name is an output: the field lies over the caller's
    // buffer, which must have 100 bytes.
    cobrt::invoke(ThreadApplication(), "on-accept", Ref(screen), cobrt::by_ref(timeOut ? *timeOut : none),
                  Field(keyName, kShortText));
    return 0;
}

int32_t CobAdisScreenDestroy(uint32_t screen)
{
    // Goes to the screen itself, so the calling thread needs no application here.
    cobrt::invoke(Ref(screen), "finalize");
    return 0;
}

// The caller's cell is zeroed before the first invoke, so it shows no old handle while the
// application is looked up and the screen is made.
int32_t CobAdisScreenCreate(uint32_t* screen, uint32_t engineScreen, const char* name)
{
    *screen = 0;
    const Ref application = ThreadApplication();
    *screen = cobrt::invoke(gScreenClass.get(), "create", application, static_cast<int32_t>(engineScreen),
                            Text(name, kShortText))
                  .ref()
                  .id;
    return 0;
}

int32_t CobAdisGetKey(char* keyBlock)
{
    // The field covers exactly the caller's three bytes, and the key is written into them.
    cobrt::invoke(ThreadApplication(), "on-get-key", Field(keyBlock, 3));
    return 0;
}

int32_t CobAdisGetApplication(uint32_t* application)
{
    Ref answer;
    cobrt::invoke(gApplicationClass.get(), "get-app", cobrt::by_ref(answer));
    *application = answer.id;
    return 0;
}

int32_t CobAdisKeyGroupCreate(uint32_t* group)
{
    *group = cobrt::invoke(gKeyGroupClass.get(), "create").ref().id;
    return 0;
}

int32_t CobAdisKeyGroupAddKey(uint32_t group, const char* keyName)
{
    cobrt::invoke(Ref(group), "add-key", Text(keyName, kShortText));
    return 0;
}

int32_t CobAdisSetKeyGroup(uint32_t application, uint32_t group)
{
    cobrt::invoke(Ref(application), "set-key-group", Ref(group));
    return 0;
}

int32_t CobAddWindow(uint32_t application, uint32_t window)
{
    // Queued by the application, so the window may not be added yet when this returns.
    cobrt::invoke(Ref(application), "post-add-window", Ref(window));
    return 0;
}

int32_t CobMessageBox(uint32_t application, const char* title, const char* text)
{
    // The application method waits for the box's callback before it returns, although its name
    // says post.
    cobrt::invoke(Ref(application), "post-message-box", Text(title, kShortText), Text(text, kLongText));
    return 0;
}

int32_t CobErrorDialog(uint32_t application, const char* text)
{
    cobrt::invoke(Ref(application), "post-error-dialog", Text(text, kLongText));
    return 0;
}

int32_t CobSetAdisAppEntrypoint(void* const* entry)
{
    // A null cell clears the stored entry point instead of leaving the earlier one in place.
    void* pointer = nullptr;
    if (entry)
        std::memcpy(&pointer, entry, sizeof pointer);
    gEntryPoint.store(pointer);
    return 0;
}

// The program runs on the calling thread, and this returns only when it does, with its return
// code.
int32_t CobCallAdisAppEntrypoint(void)
{
    return cobrt::call_procedure(reinterpret_cast<int32_t (*)()>(gEntryPoint.load()), "CobCallAdisAppEntrypoint");
}

int32_t ombrels0adis0link0adis(void*) { return 0; }
int32_t OMBRELS0ADIS0LINK0ADIS(void*) { return 0; }

// A thread that no application took ends without running the program.
int32_t ombrels0adis0entry0link(void*)
{
    // For a thread that is to end unrun, the application class registers a null application under
    // its id. The lookup then answers null, and the program is skipped.
    if (ThreadApplication())
        CobCallAdisAppEntrypoint();
    return 0;
}
int32_t OMBRELS0ADIS0ENTRY0LINK(void* parameter) { return ombrels0adis0entry0link(parameter); }

// The monitor and display-queue programs differ only in the method they invoke on the application
// from their parameter; the thread lives as long as that method runs.
int32_t ombrels0adis0monitor(void* parameter) { return ThreadProgram(parameter, "do-monitor"); }
int32_t OMBRELS0ADIS0MONITOR(void* parameter) { return ThreadProgram(parameter, "do-monitor"); }

int32_t ombrels0adis0display0queue(void* parameter) { return ThreadProgram(parameter, "do-display-queue"); }
int32_t OMBRELS0ADIS0DISPLAY0QUEUE(void* parameter) { return ThreadProgram(parameter, "do-display-queue"); }

} // extern "C"
