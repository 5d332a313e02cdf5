// The native peers of com.ombrels.api.Window and com.ombrels.api.Component:
// a typed window and a component of the framework that forward their hooks
// to the Java objects, which drive them through the natives of
// com/ombrels/api/platform/WindowBase and ComponentBase.
#pragma once

#include "oj/Peer.h"

#include "om/HostFramework.h"

#include <jni.h>

#include <memory>
#include <string>
#include <unordered_set>

class TOjApplication;
class TOjApplicationLink;
class TOjComponent;

class TOjWindow : public TOjPeer, public TOmTypedWindow {
public:
    // A top-level window with a generated token, counted as "TOjWindow".
    TOjWindow(TOjApplication* application, bool mainWindow, bool frame);
    // A page with the given token, in the binder panel of the parent window.
    TOjWindow(TOjApplication* application, const std::string& token, const std::string& parentToken,
              const std::string& panelTag);

    const TOjCallbackRow* GetCallbackTable(int& count) override;
    // Its application's description (while the application lives), then
    // window "<token>".
    std::string Describe() const override;
    jobject GetClassLoader() override { return FClassLoader ? FClassLoader->Get() : nullptr; }
    // A native's hold is a reference on the window.
    bool TryAddHold() noexcept override { return TryAddRef(); }
    void ReleaseHold() noexcept override { Release(); }

    void OnClose() override;
    // The framework keeps a window that a call closed until that call
    // returns; from Java it is gone at once, as its handle says.
    void Close() override;
    bool StoreExtra(IOmSessionDataWriter* writer) override;
    bool RetreiveExtra(IOmSessionDataReader* reader) override;
    void OnStart() override;
    void OnStop() override;
    TOmApplicationComponent* CreateMainPanel() override;
    void Reset() override;
    std::string GenerateTypeString() override;

    // The application's lock, which outlives the application: once it has
    // ended the window is Java's alone, and its natives are refused.
    TOjApplicationLink& GetLink() const noexcept { return *FLink; }

    // addComponents() runs once: a window whose components are being made or
    // have been made is not added again.
    enum class TMaking { NotYet, Running, Done, Failed };
    TMaking GetMaking() const noexcept { return FMaking; }
    // Why the components could not be made: the text, and the Java exception
    // that addComponents() threw (null for a refused type name).
    const std::string& GetFailure() const noexcept { return FFailure; }
    const TOjGlobalRefHolder& GetFailureCause() const noexcept { return FFailureCause; }
    // The Java class of the window, for messages.
    std::string GetClassName() const;
    // Whether the window holds the component in its order already.
    bool Holds(const TOmApplicationComponent* component) const { return Owns(component); }

    // The component peers made for the window: it destroys those it never
    // took in as well.
    void Created(TOjComponent* component) { FCreated.insert(component); }
    void Destroyed(TOjComponent* component) { FCreated.erase(component); }

protected:
    ~TOjWindow() override;

private:
    void Bind();
    // Runs addComponents(), keeping what it threw.
    void MakeComponents();

    bool FIsPage = false;
    std::string FParentWindowToken;
    std::string FPanelTag;
    TOjApplication* FApplication;
    std::shared_ptr<TOjApplicationLink> FLink;
    TOjGlobalRefHolder FClassLoader;
    std::unordered_set<TOjComponent*> FCreated;
    TMaking FMaking = TMaking::NotYet;
    std::string FFailure;
    TOjGlobalRefHolder FFailureCause;
};

// Refuses, as IllegalArgumentException naming it, a tag or window type name
// that the protocol cannot carry: empty, or holding ':', '|' or a line break
// (its fields have no escape for them).
void OjCheckProtocolName(const char* what, const std::string& name);

class TOjComponent : public TOjPeer, public TOmApplicationComponent {
public:
    // Tagged by the window; counted as "TOjComponent".
    TOjComponent(const std::string& type, int32_t x, int32_t y, int32_t width, int32_t height,
                 const std::string& argument, TOjWindow* window);
    ~TOjComponent() override;

    TOjWindow* GetOjWindow() const noexcept { return FWindow; }
    // The client's values reach Java from now on: the component has a value
    // listener, or its class overrides what receives them. Until then they
    // are only kept, which is all that getValue() needs, and a click costs no
    // call into Java for each field the client reports.
    void HearValues() noexcept { FHearsValues = true; }

    const TOjCallbackRow* GetCallbackTable(int& count) override;
    // Its window's description, then tag "<tag>".
    std::string Describe() const override;
    jobject GetClassLoader() override { return FWindow->GetClassLoader(); }
    // A native's hold is a reference on the component's window, which
    // deletes the component.
    TOjPeer* GetHoldOwner() noexcept override { return FWindow; }

    void Reset() override;
    bool IsAddedToWindow() const override;
    void Action(const char* action, const char* argument) override;
    std::string GetSpecification() override;
    void ValueChanged(const char* value) override;
    void AttributeChanged(const char* name, const char* value) override;
    void SetParentPanel(TOmApplicationComponent* panel) override;
    void SetAddedToWindow(bool added) override;
    bool IsContainer() const override;

private:
    bool CallBoolean(const char* name, const char* context) const;

    TOjWindow* FWindow;
    bool FHearsValues = false;
};
