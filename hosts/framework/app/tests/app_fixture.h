// What the application tests drive the framework with: the server's side
// (a counting session context, a recording poster, the attribute map and the
// recording session) and small host classes on the framework.
#pragma once

#include "om/AttributeMap.h"
#include "om/HostFramework.h"
#include "om/ServerEvent.h"
#include "omtest/RecordingSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace framework_test {

using TLines = std::vector<std::string>;

// The session context: counts its own references and the handlers (call
// scopes) handed out and not yet given back.
class TCountingContext final : public IOmServerEventHandlerProvider, public IOmServerEventHandler {
public:
    void GetHandler(TOmServerEventHandlerRef& handler) override { handler = TOmServerEventHandlerRef(this); }
    void Reserved1() override { ++References; }
    void Reserved2() override { --References; }
    int32_t AddRef() override { return ++Handlers; }
    int32_t Release() override { return --Handlers; }

    std::atomic<int32_t> References{0};
    std::atomic<int32_t> Handlers{0};
};

class TRecordingPoster final : public IOmEventPoster {
public:
    void Post(IOmRunnable* runnable) override
    {
        runnable->AddRef();
        Posted.push_back(runnable);
    }
    void RunNow(IOmRunnable* runnable) override
    {
        runnable->Run();
        runnable->Release();
    }
    // Runs and releases what was posted.
    void RunAll()
    {
        for (IOmRunnable* runnable : Posted) {
            runnable->Run();
            runnable->Release();
        }
        Posted.clear();
    }
    std::vector<IOmRunnable*> Posted;
};

// A component that can be made to fail and that counts its specifications.
class TTestComponent final : public TOmApplicationComponent {
public:
    using TOmApplicationComponent::TOmApplicationComponent;
    std::string GetSpecification() override
    {
        ++Specifications;
        return TOmApplicationComponent::GetSpecification();
    }
    void SendStoredChanges() override
    {
        if (FailSending)
            throw EExLogic("cannot send");
        TOmApplicationComponent::SendStoredChanges();
    }
    bool Store(IOmSessionDataWriter* writer) override
    {
        return FailStoring ? false : TOmApplicationComponent::Store(writer);
    }
    int Specifications = 0;
    bool FailSending = false;
    bool FailStoring = false;
};

// A typed window with one label "0" (value "v"); records its starts and stops
// in the session's record as "OnStart|<token>", "OnStop|<token>".
class TTestWindow : public TOmTypedWindow {
public:
    TTestWindow(TOmApplicationClass* application, const std::string& type, bool mainWindow, bool frame = false)
        : TOmTypedWindow(application->GetSessionAdapter(), application, mainWindow, frame), FType(type)
    {
        Label = new TTestComponent("Label", 1, 2, 3, 4, "text", this);
        AddComponent(Label);
    }
    // A given token (a text literal would otherwise pick the flag form).
    TTestWindow(TOmApplicationClass* application, const std::string& type, const char* token)
        : TOmTypedWindow(application->GetSessionAdapter(), application, token), FType(type)
    {
        Label = new TTestComponent("Label", 1, 2, 3, 4, "text", this);
        AddComponent(Label);
    }
    std::string GenerateTypeString() override { return FType; }
    void OnStart() override { Mark("OnStart"); }
    void OnStop() override { Mark("OnStop"); }
    void OnClose() override { Mark("OnClose"); }
    void Reset() override
    {
        if (FailReset)
            throw EExLogic("cannot reset");
        TOmTypedWindow::Reset();
    }
    void UnknownComponentAction(const std::string& name, const std::string& action,
                                const std::string& parameter) override
    {
        Mark("Unknown:" + name + ":" + action + ":" + parameter);
    }

    TTestComponent* Label;
    bool FailReset = false;
    bool* Deleted = nullptr;

protected:
    ~TTestWindow() override
    {
        if (Deleted != nullptr)
            *Deleted = true;
    }

private:
    void Mark(const std::string& what) { Marks.push_back(what + "|" + GetName()); }

    std::string FType;

public:
    TLines Marks;
};

class TTestApp final : public TOmApplicationClass {
public:
    using TOmApplicationClass::TOmApplicationClass;
    void ApplicationAction(const std::string& source, const std::string& action,
                           const std::string& parameter) override
    {
        Actions.push_back(source + "|" + action + "|" + parameter);
        TOmApplicationClass::ApplicationAction(source, action, parameter);
    }
    TLines Actions;
};

// An application over the recording session at a client version, with the
// counting context, the poster and the attribute map attached as the server
// attaches them.
class ApplicationTest : public ::testing::Test {
protected:
    explicit ApplicationTest(uint32_t version = 0x10013) : Session(version)
    {
        App = new TTestApp(&Session, &Context);
        App->QueryVersion(2)->SetUserData(&Poster);
        Attributes.SetText("AppName", "TestApp");
    }
    ~ApplicationTest() override
    {
        if (App != nullptr)
            TearDownApp();
    }
    void TearDownApp()
    {
        App->Stop();
        App->SetSession(nullptr);
        App->SetAttributes(nullptr);
        App->SetUserData(nullptr);
        EXPECT_EQ(App->Release(), 0);
        App = nullptr;
        EXPECT_EQ(Session.RefCount(), 1);
        EXPECT_EQ(Context.References, 0);
        EXPECT_EQ(Context.Handlers, 0);
    }
    // The server's attach of a new client.
    void Attach()
    {
        App->SetSession(&Session);
        App->SetAttributes(&Attributes);
        App->Reset();
        App->Start();
    }
    // A window added to the application; the test keeps no reference.
    TTestWindow* AddWindow(TTestWindow* window)
    {
        App->AddWindow(window);
        window->Release();
        return window;
    }
    TLines Calls()
    {
        TLines calls = Session.Calls();
        Session.Clear();
        return calls;
    }

    omtest::TRecordingSession Session;
    TCountingContext Context;
    TRecordingPoster Poster;
    TOmAttributeMap Attributes;
    TTestApp* App;
};

}  // namespace framework_test
