// An application library of the multi-application host, built once per
// application (HOST_APP_NAME, HOST_APP_CLASS): a factory class answering the
// host's questions, an application whose start shows one window with a label,
// and the entry points the host's configuration names. It links
// cobol_app_host.so by its file name. Finalisations and the library's unload
// are appended to the file that COBOL_HOST_TRACE names, when it is set.
#include <cobapi/OmbrelsApplication.h>
#include <cobapi/OmbrelsAppfactory.h>
#include <cobol/foundation/OmbBase.h>
#include <cobol/windows/OmbrelsWindow.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#define APP_EXPORT extern "C" __attribute__((visibility("default")))

using cobrt::Ref;

namespace {

constexpr std::string_view kName = HOST_APP_NAME;
// The last window shown, the last event received and the object its listener
// made and kept, for the tests.
std::atomic<std::uint32_t> gLastWindow{0};
std::atomic<std::uint32_t> gLastEvent{0};
std::atomic<std::uint32_t> gLastKept{0};

void Trace(const std::string& line)
{
    const char* path = std::getenv("COBOL_HOST_TRACE");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Answers a value change on the label with a tool tip naming the application.
class HostAppListener : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = HOST_APP_CLASS "-listener";
    void initialize(Ref label) { FLabel = label; }
    void on_value(Ref event)
    {
        gLastEvent.store(event.id);
        FKept = cobrt::invoke(cobrt::find_class("ombrels-color"), "create", 1, 2, 3).ref();
        gLastKept.store(FKept.id);
        cobrt::PicX<100> value;
        cobrt::invoke(FLabel, "get-value", value);
        cobrt::invoke(FLabel, "set-tool-tip", std::string(kName) + " got " + std::string(value.z()));
    }
    static void define(cobrt::ClassDef<HostAppListener>& c)
    {
        c.method("initialize", &HostAppListener::initialize).method("on-value", &HostAppListener::on_value);
    }

private:
    Ref FLabel;
    Ref FKept;
};

// The application's window type: its own name, as window types are shared
// by every application of the host.
class HostAppWindow : public OmbrelsWindow {
public:
    using Super = OmbrelsWindow;
    static constexpr std::string_view cobol_name = HOST_APP_CLASS "-window";
    static void define(cobrt::ClassDef<HostAppWindow>&) {}
};

class HostAppApplication : public OmbrelsApplication {
public:
    using Super = OmbrelsApplication;
    static constexpr std::string_view cobol_name = HOST_APP_CLASS "-application";
    void start() override
    {
        const Ref window = cobrt::invoke(cobrt::find_class(HOST_APP_CLASS "-window"), "create", self(), cobrt::Flag{1},
                                         cobrt::Flag{1})
                               .ref();
        cobrt::invoke(window, "set-title", std::string(kName) + " window");
        const Ref placement = cobrt::invoke(cobrt::find_class("ombrels-layout-placement"), "create", 0, 0, 1, 1).ref();
        const Ref label = cobrt::invoke(cobrt::find_class("ombrels-component"), "create-do-not-use", "L", placement,
                                        kName, window)
                              .ref();
        cobrt::invoke(label, "set-fg-color", cobrt::invoke(cobrt::find_class("ombrels-color"), "get-white"));
        const Ref listener = OmbBase::create_instance(cobrt::find_class(HOST_APP_CLASS "-listener"), label);
        cobrt::invoke(label, "add-value-change-listener", listener, "on-value");
        cobrt::invoke(cobrt::invoke(window, "get-main-panel").ref(), "add-component", label);
        cobrt::invoke(self(), "add-window", window);
        gLastWindow.store(window.id);
    }
    static void define(cobrt::ClassDef<HostAppApplication>& c) { c.method("start", &HostAppApplication::start); }
};

// Every answer differs from the base class's, so each is seen to come from here.
class HostAppFactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = HOST_APP_CLASS "-appfactory";
    Ref createapp(std::int32_t token) override
    {
        return cobrt::invoke(cobrt::find_class(HOST_APP_CLASS "-application"), "create", token).ref();
    }
    void getappname(cobrt::Field name) { name.set_z(kName); }
    void getversiontext(cobrt::Field text) override { text.set_z(std::string(kName) + " 1.0"); }
    std::int32_t getminsupportedprotocol() override { return 0x21000; }
    std::int32_t getpreferredprotocol() override { return 0x22001; }
    std::int32_t doesapprequireimmediateauthentication() override { return 0; }
    std::int32_t getdoesapprequireworkingdialogatstartup() override { return 1; }
    std::int32_t getstartupworkingdialogspecs(cobrt::Field title, cobrt::Field message) override
    {
        title.set_z(std::string(kName) + " starts");
        message.set_z("One moment");
        return 1;
    }
    std::int32_t doesapprequiresecureconnection() override { return 0; }
    Ref finalize() override
    {
        Trace("finalize " + std::string(kName));
        return Super::finalize();
    }
    static void define(cobrt::ClassDef<HostAppFactory>& c) { c.method("getappname", &HostAppFactory::getappname); }
};

// The same application under another name, with no version text, no working
// dialog and the base class's other answers.
class HostAppQuietFactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = HOST_APP_CLASS "-quiet-appfactory";
    void getappname(cobrt::Field name) { name.set_z(std::string(kName) + "Quiet"); }
    void getversiontext(cobrt::Field text) override { text.set_z(""); }
    std::int32_t getdoesapprequireworkingdialogatstartup() override { return 0; }
    std::int32_t doesapprequireimmediateauthentication() override { return 1; }
    std::int32_t doesapprequiresecureconnection() override { return 1; }
    Ref finalize() override
    {
        Trace("finalize " + std::string(kName) + "Quiet");
        return Super::finalize();
    }
    static void define(cobrt::ClassDef<HostAppQuietFactory>& c)
    {
        c.method("getappname", &HostAppQuietFactory::getappname);
    }
};

const cobrt::Registrar<HostAppWindow> gWindow;
const cobrt::Registrar<HostAppListener> gListener;
const cobrt::Registrar<HostAppApplication> gApplication;
const cobrt::Registrar<HostAppFactory> gFactory;
const cobrt::Registrar<HostAppQuietFactory> gQuietFactory;

const struct TUnloadTrace {
    ~TUnloadTrace() { Trace("unload " + std::string(kName)); }
} gUnloadTrace;

} // namespace

// The entry points: the cell is the run time's 4-byte handle; the result is not read.
APP_EXPORT int32_t CreateFactory(Ref* factory)
{
    *factory = cobrt::invoke(gFactory.cls(), "create").ref();
    return 0;
}

APP_EXPORT int32_t CreateQuietFactory(Ref* factory)
{
    *factory = cobrt::invoke(gQuietFactory.cls(), "create").ref();
    return 0;
}

APP_EXPORT int32_t LeaveNull(Ref*) { return 0; }

APP_EXPORT std::uint32_t LastWindow() { return gLastWindow.load(); }

APP_EXPORT std::uint32_t LastEvent() { return gLastEvent.load(); }

APP_EXPORT std::uint32_t LastKept() { return gLastKept.load(); }
