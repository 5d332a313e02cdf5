// A bridged application made as a host makes it (OmAppCreateApp2 over a
// recording session), with the test application's factory, the doubles of
// the window and component classes, and the hidden Base functions at hand.
#pragma once

#include "doubles.h"
#include "host_support.h"

#include "cobol/BaseFunctions.h"
#include "cobol/MfApplication.h"
#include "cobol/MfComponent.h"
#include "cobol/MfWindow.h"

#include <omtest/RecordingSession.h>
#include <om/IOmHostApp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bridge_test {

using cobrt::Flag;
using cobrt::Ref;
using Strings = std::vector<std::string>;

class TBridgedApp : public ::testing::Test {
public:
    void SetUp() override
    {
        OmAppPokeObjectCounter(&Counter);
        RecordFactoryClass("test-appfactory");
        OmAppInitialize2(nullptr);
        char error[500] = {};
        App = OmAppCreateApp2("Bridged", &Session, nullptr, error, sizeof error);
        ASSERT_NE(App, nullptr);
        Cobol = bridge_doubles::LastApplication();
        bridge_doubles::ClearCalls();
    }
    void TearDown() override
    {
        if (App != nullptr)
            App->Release();
        OmAppFinalize();
        OmAppPokeObjectCounter(nullptr);
    }

    TMfApplication* Mf() const { return static_cast<TMfApplication*>(App); }
    uint32_t AppToken() const { return Mf()->GetToken(); }
    // Releases the application now.
    void ReleaseApp()
    {
        App->Release();
        App = nullptr;
    }

    // A window double: main or frame or dialog, with its type and components.
    Ref NewWindow(bool main, bool frame, const std::string& type = "Form", int32_t components = 0)
    {
        return cobrt::invoke(cobrt::find_class("test-window"), "create", Cobol, Flag(main ? 1 : 0), Flag(frame ? 1 : 0),
                             std::string_view(type), components)
            .ref();
    }
    static uint32_t TokenOf(Ref object) { return static_cast<uint32_t>(cobrt::invoke(object, "get-token").int32()); }
    static TMfWindow* WindowOf(Ref window) { return OmMfFromToken<TMfWindow>(TokenOf(window)); }
    static TMfComponent* ComponentOf(Ref component) { return OmMfFromToken<TMfComponent>(TokenOf(component)); }
    // A window double added to the application as COBOL adds it.
    Ref AddedWindow(bool main, bool frame, const std::string& type = "Form", int32_t components = 0)
    {
        const Ref window = NewWindow(main, frame, type, components);
        cobrt::invoke(Cobol, "add-window", window);
        return window;
    }
    // A component double in the window (0: none).
    Ref NewComponent(uint32_t window, const char* cls = "test-component", std::string_view argument = "")
    {
        return cobrt::invoke(cobrt::find_class(cls), "create", static_cast<int32_t>(window), std::string_view("B"),
                             argument)
            .ref();
    }
    // A callback on the test application's "heard-<c>".
    Ref Heard(char c) const
    {
        return cobrt::invoke(cobrt::find_class("callback"), "new", Cobol, std::string("heard-") + c).ref();
    }
    static Strings Calls() { return bridge_doubles::Calls(); }
    static Strings Calls(const std::string& prefix) { return bridge_doubles::Calls(prefix); }
    static void ClearCalls() { bridge_doubles::ClearCalls(); }

    THostSandbox Box;
    omtest::TRecordingSession Session;
    TRecordingCounter Counter;
    IOmHostApp* App = nullptr;
    Ref Cobol;
};

} // namespace bridge_test
