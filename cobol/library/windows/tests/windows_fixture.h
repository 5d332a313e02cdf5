// A bridged application made as a host makes it (OmAppCreateApp2 over a
// recording session) whose COBOL side is the real "ombrels-application", with
// the windows and components of the library built on it, and test classes
// that record what reaches them.
#pragma once

#include "host_support.h"
#include "support.hpp"

#include "cobol/MfApplication.h"
#include "cobol/MfComponent.h"
#include "cobol/MfTokens.h"
#include "cobol/MfWindow.h"

#include <omtest/RecordingSession.h>
#include <om/IOmHostApp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace windows_test {

using cobrt::Flag;
using cobrt::Ref;
using Strings = std::vector<std::string>;

// What the test classes heard, in order.
void Hear(const std::string& what);
Strings Heard();
void ClearHeard();
// The last event a test listener was given.
cobrt::Ref LastEvent();

class TWindowsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static Ref Cls(std::string_view name) { return cobrt::find_class(name); }
    // A window of the class (main, frame flags) on the application.
    Ref NewWindow(bool main = true, bool frame = false, std::string_view cls = "ombrels-window");
    // A window made otherwise, released at the end as NewWindow's are.
    Ref KeepWindow(Ref window)
    {
        FWindows.push_back(window);
        return window;
    }
    static Ref Placement(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    // "ombrels-component" create-do-not-use.
    Ref NewComponent(std::string_view type, Ref placement, std::string_view argument, Ref window);
    // A component made otherwise: what the test leaves outside every window
    // is freed at its end (the bridge frees only what its windows hold).
    Ref Track(Ref component)
    {
        FComponents.push_back(component);
        return component;
    }
    static std::uint32_t TokenOf(Ref object);
    static TMfWindow* WindowOf(Ref window) { return OmMfFromToken<TMfWindow>(TokenOf(window)); }
    static TMfComponent* ComponentOf(Ref component) { return OmMfFromToken<TMfComponent>(TokenOf(component)); }
    // The component's tag as the COBOL side reads it.
    static std::string Tag(Ref component);
    // Builds the application's windows on the client.
    void Build() { App->Reset(); }
    // Runs the calls with no session attached, as while the client is away,
    // then attaches the session again.
    template <class Calls>
    void WhileDetached(Calls calls)
    {
        App->SetSession(nullptr);
        calls();
        App->SetSession(&Session);
    }
    // The debug log's lines after its start line.
    Strings DebugLines() const;
    // A listener object: its "heard" records "<name>:<what the event says>".
    static Ref Listener(std::string_view name);

    bridge_test::THostSandbox Box;
    foundation_test::TReports Reports;
    omtest::TRecordingSession Session{0x22000};
    IOmHostApp* App = nullptr;
    Ref Application;

private:
    std::vector<Ref> FWindows;
    std::vector<Ref> FComponents;
};

} // namespace windows_test
