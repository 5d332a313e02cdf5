// A served program for the class tests, run as the process host runs one:
// the bridge's factory class and this program's entry recorded, then
// "ombrels-main". The entry runs on the bridge's application thread the
// scenario that the application name (second argument) names, driving the
// bridge application's GUI operations and the screens; what the program
// gets back goes to standard error, one "name [value]" line each.
#include <cobapi/cobapi.h>
#include <cobrt/cobrt.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

extern "C" {
void OaAppInitialize(void);
int32_t CobSetAdisAppEntrypoint(void* const* entry);
}

using cobrt::Field;
using cobrt::Ref;

namespace {

std::string gScenario;

void Report(const std::string& name, const std::string& value)
{
    std::fprintf(stderr, "%s [%s]\n", name.c_str(), value.c_str());
    std::fflush(stderr);
}

Ref App()
{
    Ref application;
    cobrt::invoke(cobrt::find_class("ombrels-adis-application"), "get-app", cobrt::by_ref(application));
    return application;
}

Ref Open(const char* title)
{
    return cobrt::invoke(App(), "gui-open-window", int32_t{1}, std::string_view(title), int32_t{0}, int32_t{0},
                         int32_t{25}, int32_t{80}, int32_t{0})
        .ref();
}

Ref NewScreen() { return cobrt::invoke(App(), "gui-create-screen").ref(); }

// The program's item: the text padded with blanks to its length.
struct TItem {
    TItem(const std::string& text, std::size_t length) : Text(text) { Text.resize(length, ' '); }
    Field field() { return Field(Text.data(), Text.size()); }
    int32_t length() const { return static_cast<int32_t>(Text.size()); }
    std::string Text;
};

Ref Label(Ref screen, double line, double column, double lines, TItem text)
{
    return cobrt::invoke(screen, "add-label", line, column, lines, text.field(), text.length()).ref();
}

Ref Button(Ref screen, int32_t id, double line, double column, double size, TItem text)
{
    return cobrt::invoke(screen, "add-button", id, line, column, size, text.field(), text.length()).ref();
}

Ref Edit(Ref screen, int32_t id, double line, double column, double lines, double size, TItem text)
{
    return cobrt::invoke(screen, "add-textedit", id, line, column, lines, size, text.field(), text.length()).ref();
}

void Display(Ref window, Ref screen) { cobrt::invoke(App(), "gui-display", window, screen); }

// "type code1 code2 component", the component named from the ones given.
std::string Accept(Ref screen, std::initializer_list<std::pair<Ref, const char*>> named)
{
    char status[3] = {'x', 'x', 'x'};
    Ref component(12345);
    cobrt::invoke(App(), "gui-accept", screen, Field(status, 3), cobrt::by_ref(component));
    std::string name = component ? "other" : "null";
    for (const auto& [ref, text] : named)
        if (component && ref == component)
            name = text;
    return std::string(1, status[0]) + " " + std::to_string(static_cast<uint8_t>(status[1])) + " " +
           std::to_string(static_cast<uint8_t>(status[2])) + " " + name;
}

// The buffer as the program holds it afterwards.
std::string GetValue(Ref screen, Ref component, std::string buffer, int32_t length)
{
    cobrt::invoke(screen, "get-value", component, Field(buffer.data(), buffer.size()), length);
    return buffer;
}

void SetValue(Ref screen, Ref component, TItem value)
{
    cobrt::invoke(screen, "set-value", component, value.field(), value.length());
}

// A further window, a screen of every kind of component shown twice on it
// and accepted; the typed value and the key on a second screen of the window.
void Layout()
{
    const Ref orders = Open("Orders");
    const Ref detail = Open("Detail");
    const Ref frame = cobrt::invoke(cobrt::find_class("aa-gui-frame"), "create",
                                    cobrt::invoke(orders, "get-application").ref())
                          .ref();
    Report("unbuilt frame panel", std::to_string(cobrt::invoke(frame, "get-binder-panel").ref().id));
    const Ref screen = NewScreen();
    Label(screen, 2, 3, 1, TItem("Customer", 10));
    const Ref field = Edit(screen, 7, 2, 14, 1, 20, TItem("Bob", 20));
    const Ref button = Button(screen, 13, 4, 32, 6, TItem("Send", 4));
    Label(screen, 1.99, 2.5, 1.5, TItem("  x", 5));
    Display(detail, screen);
    Display(detail, screen);
    const std::string key = Accept(screen, {{button, "send"}, {field, "field"}});
    Report("accept", key);
    const std::string value = GetValue(screen, field, std::string(20, '*'), 20);
    Report("value", value);
    const Ref next = NewScreen();
    const std::string typed = value.substr(0, value.find(' '));
    Edit(next, 1, 1, 1, 1, 20, TItem("Hi " + typed + " " + key.substr(0, 1) + "/" + key.substr(2, 2), 20));
    Display(detail, next);
}

// A click outside an accept, a value change and a key that is not enabled
// during one, an enabled F3 pressed in the further window, a button whose
// identifier is above one byte.
void Accepts()
{
    char function[1] = {1};
    char keys[4] = {1, '1', 3, 1};
    cobrt::invoke(App(), "gui-adis-config", Field(function, 1), Field(keys, 4));
    Open("Orders");
    const Ref detail = Open("Detail");
    const Ref first = NewScreen();
    const Ref field = Edit(first, 1, 1, 1, 1, 10, TItem("wait", 10));
    const Ref five = Button(first, 261, 2, 1, 5, TItem("Five", 4));
    Display(detail, first);
    // Read while the client types, until it says so.
    while (GetValue(first, field, std::string(10, ' '), 10).rfind("go", 0) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Accepted without a display: shown in the main window.
    const Ref second = NewScreen();
    Label(second, 1, 1, 1, TItem("Second", 6));
    Report("by key", Accept(second, {{five, "five"}}));
    const Ref third = NewScreen();
    const Ref high = Button(third, 261, 1, 1, 5, TItem("High", 4));
    Report("by button", Accept(third, {{high, "high"}, {five, "five"}}));
}

// Values written and read back; a screen with no window shows in the main
// window; a window without a binder panel shows no page.
void Values()
{
    Open("Orders");
    const Ref screen = NewScreen();
    const Ref a = Edit(screen, 1, 1, 1, 1, 20, TItem("start", 20));
    const Ref b = Edit(screen, 2, 2, 1, 1, 30, TItem("", 30));
    Display(Ref(), screen);
    SetValue(screen, a, TItem("abc", 3));
    Report("into 10", GetValue(screen, a, std::string(10, '*'), 10));
    Report("into 2", GetValue(screen, a, std::string(10, '*'), 2));
    Report("negative", GetValue(screen, a, std::string(10, '*'), -1));
    SetValue(screen, a, TItem("xyz", 20));
    SetValue(screen, b, TItem(std::string(100, 'q'), 100));
    Report("100 kept", GetValue(screen, b, std::string(100, 'p'), 100));
    Report("100 read into 30", GetValue(screen, b, std::string(30, '*'), 30));
    SetValue(screen, b, TItem("negative", 8));
    cobrt::invoke(screen, "set-value", b, TItem("never", 5).field(), int32_t{-1});

    const Ref typed = NewScreen();
    const Ref c = Edit(typed, 1, 1, 1, 1, 40, TItem("", 40));
    const Ref ok = Button(typed, 3, 3, 1, 2, TItem("OK", 2));
    Report("accept", Accept(typed, {{ok, "ok"}}));
    Report("long", GetValue(typed, c, std::string(120, '*'), 120));

    const Ref lost = NewScreen();
    Display(c, lost);
    Report("after", "done");
}

// A screen of a window-definition file: the file's components beside the
// screen's own on the page.
void Definitions()
{
    Open("Orders");
    char name[100] = "defined.owd";
    const Ref screen = cobrt::invoke(App(), "gui-create-screen-owd", Field(name, sizeof name)).ref();
    Label(screen, 3, 1, 1, TItem("Own", 3));
    Display(Ref(), screen);
    cobrt::invoke(screen, "finalize");
}

int32_t Served()
{
    if (gScenario == "layout")
        Layout();
    else if (gScenario == "accepts")
        Accepts();
    else if (gScenario == "values")
        Values();
    else if (gScenario == "definitions")
        Definitions();
    Report("end", gScenario);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    gScenario = argc > 2 ? argv[2] : "";
    const uint32_t factoryClass = cobrt::find_class("ombrels-adis-app-factory").id;
    CobSetAppFactoryClass(&factoryClass);
    OaAppInitialize();
    void* entry = reinterpret_cast<void*>(&Served);
    CobSetAdisAppEntrypoint(&entry);
    const int status = cobrt::call_program("ombrels-main", nullptr).value_or(1);
    // The bridge's threads end with the session; none is left unjoined.
    cobrt::wait_for_threads(std::chrono::seconds(10));
    std::fflush(nullptr);
    ::_exit(status);
}
