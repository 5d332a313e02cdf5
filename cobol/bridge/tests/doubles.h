// Doubles of the COBOL window, component, panel and push-channel classes, and
// a small application (factory and application subclass), registered by names
// of their own. They answer the methods that the bridge invokes through its
// entries, call the hidden Base functions as the library's classes do, and
// record every call: in memory, and appended to the file that the variable
// BRIDGE_DOUBLES_LOG names, when set.
#pragma once

#include <cobapi/OmbrelsApplication.h>
#include <cobapi/OmbrelsAppfactory.h>

#include <functional>
#include <string>
#include <vector>

namespace bridge_doubles {

void Record(const std::string& call);
std::vector<std::string> Calls();
// The recorded calls that begin with the prefix.
std::vector<std::string> Calls(const std::string& prefix);
void ClearCalls();

// Runs inside every window's notify-file-chosen, after its record (empty: none).
void SetFileChosenHook(std::function<void()> hook);

// The last application the factory made.
cobrt::Ref LastApplication();

// "test-window": create (application, main flag, frame flag, type text,
// component count). Its add-components creates that many components, adds
// them with BaseAddComponent and gives the first an action listener that calls
// the application's message-box "Clicked" with the component's tag.
class TestWindow : public OmbrelsInvalidationEvtSrc {
public:
    using Super = OmbrelsInvalidationEvtSrc;
    static constexpr std::string_view cobol_name = "test-window";

    static cobrt::Value create(cobrt::Ref cls, cobrt::ArgSpan arguments);
    void initialize(cobrt::Ref application, cobrt::Flag mainWindow, cobrt::Flag frame, std::string_view type,
                    std::int32_t components);
    std::int32_t get_token() const { return FToken; }
    cobrt::Flag is_main_window() const { return FMain; }
    cobrt::Ref add_close_listener(cobrt::Ref target, std::string_view method);
    void add_components();
    void generate_type_string(cobrt::Field type);
    std::int32_t get_main_panel_token();
    void start();
    void stop();
    void invalidate() override;
    void on_close_internal();
    void notify_file_chosen(std::string_view file);
    void notify_file_sent(std::string_view file);
    void play_sound(std::string_view text);
    // Test hooks: fire the close event; use that component token as main panel.
    void fire_close();
    void use_main_panel(std::int32_t token) { FMainPanel = token; }
    std::int32_t component_token(std::int32_t index) const;
    static void define(cobrt::ClassDef<TestWindow>& c);

private:
    std::string Name() const;
    std::int32_t FToken = 0;
    cobrt::Flag FMain = 0;
    std::string FType;
    std::int32_t FComponentCount = 0;
    std::vector<cobrt::Ref> FComponents;
    std::vector<cobrt::Ref> FCloseListeners;
    std::int32_t FMainPanel = 0;
    cobrt::Ref FApplication;
};

// "test-component": create (window token or 0, type, argument text).
class TestComponent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "test-component";

    static cobrt::Ref create(cobrt::Ref cls, std::int32_t window, std::string_view type, std::string_view argument);
    void initialize(std::int32_t window, std::string_view type, std::string_view argument);
    std::int32_t get_token() const { return FToken; }
    void value_changed(cobrt::PicX<100>& value);
    void attribute_changed(cobrt::PicX<100>& name, cobrt::PicX<100>& value);
    void action(cobrt::PicX<100>& action, cobrt::PicX<100>& argument);
    void get_specification(cobrt::Field specification);
    void reset();
    void invalidate();
    cobrt::Flag is_container() const { return FContainer; }
    cobrt::Flag is_added_to_window() const { return FAdded; }
    void set_added_to_window(cobrt::Flag added);
    void setparentpanelbytag(cobrt::PicX<100>& tag);
    // Test hooks.
    void set_container(cobrt::Flag container) { FContainer = container; }
    void set_added(cobrt::Flag added) { FAdded = added; }
    void set_own_specification(std::string_view text) { FOwnSpecification = text; }
    void listen(cobrt::Ref application) { FListener = application; }
    static void define(cobrt::ClassDef<TestComponent>& c);

protected:
    virtual const char* Kind() const { return "component"; }
    std::int32_t FToken = 0;
    cobrt::Flag FContainer = 0;

private:
    cobrt::Flag FAdded = 0;
    std::string FOwnSpecification;
    cobrt::Ref FListener;
};

// "test-panel": a container.
class TestPanel : public TestComponent {
public:
    using Super = TestComponent;
    static constexpr std::string_view cobol_name = "test-panel";
    TestPanel() { FContainer = 1; }
    static void define(cobrt::ClassDef<TestPanel>&) {}

protected:
    const char* Kind() const override { return "panel"; }
};

// "test-application": records its hooks and the callbacks it is given.
class TestApplication : public OmbrelsApplication {
public:
    using Super = OmbrelsApplication;
    static constexpr std::string_view cobol_name = "test-application";
    void start() override { Record("app:start"); }
    void stop() override { Record("app:stop"); }
    void invalidate() override { Record("app:invalidate"); }
    // Targets of callbacks: "heard-<c>" records "heard:<c>" and a text argument.
    template <char C>
    cobrt::Value heard(cobrt::ArgSpan arguments);
    static void define(cobrt::ClassDef<TestApplication>& c);
};

// "test-appfactory": creates "test-application" objects.
class TestAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "test-appfactory";
    void getappname(cobrt::Field name) { name.set_z("Bridged"); }
    cobrt::Ref createapp(std::int32_t application) override;
    static void define(cobrt::ClassDef<TestAppfactory>& c);
};

// "test-window-factory": makes a main test window for the application.
class TestWindowFactory : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "test-window-factory";
    cobrt::Ref create_window(cobrt::Ref application, std::string_view type, std::string_view token);
    static void define(cobrt::ClassDef<TestWindowFactory>& c);
};

} // namespace bridge_doubles
