// TOmApplicationWindow: the host-side window. It holds its components in the
// order the client must see them and its main panel, and it owns every
// component it has taken in.
#pragma once

#include "om/ApplicationComponent.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class TOmApplicationClass;
class TOmSessionAdapter;

class TOmApplicationWindow {
public:
    inline static constexpr char MainWindowToken[] = "MainWindow";

    // The window takes a reference on the adapter (none when null). The
    // application may be null.
    TOmApplicationWindow(const std::string& token, TOmSessionAdapter* adapter, TOmApplicationClass* application,
                         const std::string& typeString);
    TOmApplicationWindow(const TOmApplicationWindow&) = delete;
    TOmApplicationWindow& operator=(const TOmApplicationWindow&) = delete;

    // The count starts at 1; the release that reaches 0 deletes.
    virtual int32_t AddRef();
    virtual int32_t Release();
    // Enters the component under its tag, at the end of the order.
    virtual void AddComponent(TOmApplicationComponent* component);
    virtual TOmApplicationComponent* GetComponentByTag(const std::string& tag) const;
    // Places the component in the order after the panel it belongs to (a
    // container goes to the end).
    virtual void AddComponentToPanel(TOmApplicationComponent* panel, TOmApplicationComponent* component);
    // Deletes every component the window has taken in, once each.
    virtual void RemoveAllComponents();
    // The base makes a TOmDefaultMainPanel at 0,0 of size 1,1.
    virtual TOmApplicationComponent* CreateMainPanel();

    const std::string& GetName() const noexcept { return FToken; }
    bool IsMainWindow() const { return FToken == MainWindowToken; }
    // The next component tag, "0" first.
    std::string NextComponentNumber();
    // Made on first use.
    TOmApplicationComponent* GetMainPanel();
    std::vector<TOmApplicationComponent*> GetComponents() const { return FOrdered; }
    TOmSessionAdapter* GetSessionAdapter() const noexcept { return FAdapter; }
    TOmApplicationClass* GetApplication() const noexcept { return FApplication; }
    const std::string& GetTypeString() const noexcept { return FTypeString; }

protected:
    // Only through Release.
    virtual ~TOmApplicationWindow();

private:
    // Remembers a component to delete with the window.
    void Own(TOmApplicationComponent* component);

    std::atomic<int32_t> FRefCount{1};
    std::string FToken;
    std::string FTypeString;
    std::atomic<int32_t> FComponentNumber{0};
    std::map<std::string, TOmApplicationComponent*> FByTag;
    std::vector<TOmApplicationComponent*> FOrdered;
    TOmSessionAdapter* FAdapter;
    TOmApplicationClass* FApplication;
    TOmApplicationComponent* FMainPanel = nullptr;
    // Every component taken in, in order, and the same as a set.
    std::vector<TOmApplicationComponent*> FOwned;
    std::unordered_set<TOmApplicationComponent*> FOwnedSet;
};
