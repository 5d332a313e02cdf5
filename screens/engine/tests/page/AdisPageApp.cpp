// A COBOL application library for the page's tests: its factory makes the
// library application and the ADIS main window, as the screen bridge's does,
// and a stand-in of the bridge application shows screens made with the
// engine through "ombrels-adis-screen". What the stand-in, its services and
// its panels see goes to the main window's log view, so the client reads it.
#include "adis/AaCodeWrapper.h"
#include "adis/AaField.h"
#include "adis/AaScreen.h"
#include "adis/AdisApi.h"

#include <cobapi/OmbrelsAppfactory.h>
#include <cobapi/cobapi.h>
#include <cobrt/cobrt.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define PAGE_EXPORT extern "C" __attribute__((visibility("default")))

using cobrt::Field;
using cobrt::Ref;

namespace {

constexpr char kAppName[] = "ADIS";

Ref gApplicationDouble;

void Log(const std::string& text)
{
    if (gApplicationDouble)
        cobrt::invoke(gApplicationDouble, "log", text);
}

std::string Name(Ref object) { return cobrt::class_name_of(object); }

// The engine's screens of the session, kept for the life of the process.
std::vector<std::unique_ptr<TAaScreen>> gScreens;

void AddField(TAaScreen& screen, int32_t row, int32_t column, int32_t length, const char* text, bool active)
{
    auto field = std::make_unique<TAaField>(row, column, length, 0, "", true, text, 0);
    field->SetActive(active);
    screen.AddField(std::move(field));
}

// Labels and fields of screen code as the run time hands it over: the
// pointer set to each item's line and column, texts with their attribute,
// alphanumeric fields (one of attribute 5, one secure), and a field with a
// numeric picture whose record follows the code's end.
constexpr const char* kItemsCode[] = {
    "02150101", "1002494E616D65202020202020",       // 1,1 "Name      " attribute 2
    "02150201", "100544546F74616C",                 // 2,1 "Total" attribute 5
    "02150301", "A0050004",                         // 3,1 5 characters, attribute 5
    "0215030B", "A0000004",                         // 3,11 5 characters
    "02150401", "0F000006", "A0000007", "0F000086", // 4,1 8 characters, secure
    "02150501", "A0000095",                         // 5,1 150 characters
    "02150601", "A0000095",                         // 6,1 150 characters
    "02150701", "C000005A", "00000000",             // 7,1 picture at offset 89, end
    "000A342F3838304035402F3E30",                   // "-(11)9.9(7)"
};

// The code and the data block live as long as the process: static texts point into the code.
std::vector<uint8_t> gCode;
std::string gData;

std::unique_ptr<TAaScreen> ItemsScreen()
{
    for (const char* hex : kItemsCode)
        for (const char* p = hex; p[0] && p[1]; p += 2)
            gCode.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    // The data offsets run over the static texts too.
    gData = "Name      Total" "abcde12.5 secret  " + std::string(140, 'a') + "\xE9\xE8\xFC" + "bbbbbbb" +
            std::string(100, 'u') + "\xA3\xFF" + std::string(48, 'v') + "12.50000000";
    TAaOpcodeStream stream(gCode.data(), gCode.size(), gData.data(), 0, 0);
    return TAaScreenBuilder().Build(stream);
}

// Stands for the session's bridge application.
class AdisApplicationDouble : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-adis-application";

    static Ref create(Ref cls, Ref window, Ref panel)
    {
        const Ref object = cobrt::invoke(cls, "new").ref();
        cobrt::invoke(object, "initialize", window, panel);
        return object;
    }
    void initialize(Ref window, Ref panel)
    {
        FWindow = window;
        FPanel = panel;
        gApplicationDouble = self();
    }
    void set_log_cb(Ref callback)
    {
        FLog = callback;
        Log("set-log-cb");
    }
    void log(std::string_view text)
    {
        if (!FLog)
            return;
        const Ref message = cobrt::CharArray::make(text);
        cobrt::invoke(FLog, "invoke", message);
        cobrt::invoke(message, "finalize");
    }
    void start_app_thread()
    {
        Log("start-app-thread");
        ShowFirst();
    }
    void on_function_key(Ref event)
    {
        cobrt::PicX<100> key;
        cobrt::invoke(event, "get-modified-key-name", key);
        Log("on-function-key " + std::string(key.z()) + " " + Name(event));
        if (key.z() == "F1")
            StoreAndShowAgain();
        else if (key.z() == "F2")
            ShowChoicesOnly(true);
        else if (key.z() == "F3")
            ShowChoicesOnly(false);
    }
    void on_main_window_close() { Log("on-main-window-close"); }
    void on_data_entered() { Log("on-data-entered"); }
    Ref create_page(Ref screen, Field name)
    {
        return cobrt::invoke(FPanel, "create-page", screen, name).ref();
    }

    static void define(cobrt::ClassDef<AdisApplicationDouble>& c)
    {
        using A = AdisApplicationDouble;
        c.factory("create", &A::create)
            .method("initialize", &A::initialize)
            .method("set-log-cb", &A::set_log_cb)
            .method("log", &A::log)
            .method("start-app-thread", &A::start_app_thread)
            .method("on-function-key", &A::on_function_key)
            .method("on-main-window-close", &A::on_main_window_close)
            .method("on-data-entered", &A::on_data_entered)
            .method("create-page", &A::create_page);
    }

private:
    Ref NewScreen(TAaScreen& screen, std::string_view name)
    {
        cobrt::PicX<100> text;
        text.set_z(name);
        return cobrt::invoke(cobrt::find_class("aa-screen"), "create", self(),
                             static_cast<std::int32_t>(screen.Handle()), text.field())
            .ref();
    }

    void ShowFirst()
    {
        // An empty screen displayed, then the screen of every kind of item accepted.
        auto& empty = *gScreens.emplace_back(std::make_unique<TAaScreen>(false));
        cobrt::invoke(NewScreen(empty, "EMPTY"), "do-display");

        auto& s = *gScreens.emplace_back(ItemsScreen());
        s.GetField(0)->SetActive(false);
        FLong = s.GetField(3);
        FUntouched = s.GetField(4);
        s.AddImageField(new TAaImageField("logo", 10, 20, 30, 40));
        FChoice = new TAaChoiceField("red,green,blue", "green", 2, 21, 10);
        FChoice->SetActive(true);
        s.AddChoiceField(FChoice);
        for (const char* name : {"P1", "P2"})
            s.AddPanel(cobrt::invoke(cobrt::find_class("adis-page-test-panel"), "create", name).ref().id);
        FItems = &s;
        FUntouchedText = FUntouched->GetText();
        FScreen = NewScreen(s, "ITEMS");
        cobrt::invoke(FScreen, "do-accept");
    }

    // After F1: the values back into the screen, then the screen shown again
    // with new values and enabled states.
    void StoreAndShowAgain()
    {
        cobrt::invoke(FScreen, "store-values");
        Log("long field " + std::to_string(FLong->GetText().size()) + " " + FLong->GetText());
        Log(std::string("untouched field ") + (FUntouched->GetText() == FUntouchedText ? "kept" : "changed"));
        Log("choice " + FChoice->Value());
        FItems->GetField(0)->SetText("fghij");
        FItems->GetField(0)->SetActive(true);
        FItems->GetField(1)->SetActive(false);
        FItems->GetLabel(0)->SetText("Renamed");
        cobrt::invoke(FScreen, "do-accept");
    }

    // A field that takes no input and two choices, taking input or not.
    void ShowChoicesOnly(bool active)
    {
        auto& s = *gScreens.emplace_back(std::make_unique<TAaScreen>(false));
        AddField(s, 1, 1, 4, "off", false);
        for (int32_t row : {2, 3}) {
            auto* choice = new TAaChoiceField("a,b", "a", row, 1, 3);
            choice->SetActive(active);
            s.AddChoiceField(choice);
        }
        cobrt::invoke(NewScreen(s, active ? "CHOICES" : "NOINPUT"), "do-accept");
    }

    Ref FWindow;
    Ref FPanel;
    Ref FLog;
    Ref FScreen;
    TAaScreen* FItems = nullptr;
    TAaField* FLong = nullptr;
    TAaField* FUntouched = nullptr;
    std::string FUntouchedText;
    TAaChoiceField* FChoice = nullptr;
};

// Stands for the function-key service that panels are given.
class AdisServicesDouble : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-adis-services";

    static Ref create(Ref cls, Ref application)
    {
        Log(std::string("services for ") + (application == gApplicationDouble ? "the application" : "another"));
        return cobrt::invoke(cls, "new").ref();
    }
    static void define(cobrt::ClassDef<AdisServicesDouble>& c) { c.factory("create", &AdisServicesDouble::create); }
};

// A panel object of the served program: adds a label of its name.
class AdisTestPanel : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "adis-page-test-panel";

    static Ref create(Ref cls, std::string_view name)
    {
        const Ref object = cobrt::invoke(cls, "new").ref();
        cobrt::invoke(object, "initialize", name);
        return object;
    }
    void initialize(std::string_view name) { FName = name; }
    Ref create_panel(Ref services, Ref page, Ref container)
    {
        static Ref first;
        if (!first)
            first = services;
        Log("create-panel " + FName + " " + Name(services) + (services == first ? " (first)" : " (another)") + " " +
            Name(page) + " " + Name(container));
        const Ref placement =
            cobrt::invoke(cobrt::find_class("ombrels-layout-placement"), "create", 0, 300, 80, 18).ref();
        const Ref label = cobrt::invoke(cobrt::find_class("ombrels-text-label"), "create", placement, FName, page).ref();
        cobrt::invoke(container, "add-component", label);
        cobrt::invoke(placement, "finalize");
        return Ref();
    }
    static void define(cobrt::ClassDef<AdisTestPanel>& c)
    {
        c.factory("create", &AdisTestPanel::create)
            .method("initialize", &AdisTestPanel::initialize)
            .method("create-panel", &AdisTestPanel::create_panel);
    }

private:
    std::string FName;
};

// Each session: the library application, the ADIS main window, added.
class AdisPageAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "adis-page-test-appfactory";
    Ref createapp(std::int32_t token) override
    {
        const Ref application = cobrt::invoke(cobrt::find_class("ombrels-application"), "create", token).ref();
        const Ref window = cobrt::invoke(cobrt::find_class("ombrels-adis-main-window"), "create", application).ref();
        cobrt::invoke(application, "add-window", window);
        return application;
    }
    static void define(cobrt::ClassDef<AdisPageAppfactory>&) {}
};

const cobrt::Registrar<AdisApplicationDouble> gApplicationClass;
const cobrt::Registrar<AdisServicesDouble> gServicesClass;
const cobrt::Registrar<AdisTestPanel> gPanelClass;
const cobrt::Registrar<AdisPageAppfactory> gFactory;

const struct TRecordFactory {
    TRecordFactory()
    {
        const uint32_t factory = gFactory.cls().id;
        CobSetAppFactoryClass(&factory);
    }
} gRecordFactory;

} // namespace

PAGE_EXPORT int32_t OmAppGetNumAppNames() { return 1; }
PAGE_EXPORT int32_t OmAppGetMaxAppNamesSize() { return sizeof kAppName; }
PAGE_EXPORT void OmAppGetAppName(int32_t index, char* buffer)
{
    if (index == 0)
        std::strcpy(buffer, kAppName);
}
