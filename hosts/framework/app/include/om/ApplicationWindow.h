// TOmApplicationWindow: the host-side window. It holds what the client needs
// to create it, its components in the order the client must see them and its
// main panel, and it owns every component it has taken in. It turns the
// client's events into calls on its components and the host's changes into
// session calls.
#pragma once

#include "om/ApplicationComponent.h"
#include "om/Event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class IOmServerEventHandlerProvider;
class TOmApplicationClass;
class TOmSessionAdapter;

class TOmApplicationWindow {
public:
    inline static constexpr char MainWindowToken[] = "MainWindow";
    // What client lines may add to one window: components for tags it does
    // not know, and attribute names its components do not hold yet. Past
    // either bound such lines are ignored (one log line per window).
    static constexpr std::size_t MaxClientComponents = 1000;
    static constexpr std::size_t MaxClientAttributes = 10000;
    using TCloseEvent = TOmEvent<TOmApplicationWindow*>;

    // The window takes a reference on the adapter (none when null). The
    // application may be null.
    TOmApplicationWindow(const std::string& token, TOmSessionAdapter* adapter, TOmApplicationClass* application,
                         const std::string& typeString);
    // A generated token: "MainWindow" for the main window (or without an
    // application), else "F" (frames) or "D" and the application's next
    // window number.
    TOmApplicationWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application, bool mainWindow,
                         bool frame, const std::string& typeString = "");
    TOmApplicationWindow(const TOmApplicationWindow&) = delete;
    TOmApplicationWindow& operator=(const TOmApplicationWindow&) = delete;

    // The count starts at 1; the release that reaches 0 deletes.
    virtual int32_t AddRef();
    virtual int32_t Release();
    // A reference only while the window is not already going: false once the
    // count has reached 0.
    bool TryAddRef() noexcept;
    // Client events; a name in location form addresses a grid cell and
    // becomes an action of the grid. True when the value or attribute changed.
    virtual bool ComponentValueChanged(const std::string& name, const std::string& value);
    virtual bool ComponentAttributeChanged(const std::string& name, const std::string& attribute,
                                           const std::string& value);
    virtual void ComponentAction(const std::string& name, const std::string& action, const std::string& parameter);
    virtual void Start() { OnStart(); }
    virtual void Stop() { OnStop(); }
    // Enters the component under its tag, at the end of the order.
    virtual void AddComponent(TOmApplicationComponent* component);
    // Host changes: false, sending nothing, while the session is away.
    virtual bool SetComponentAttribute(TOmApplicationComponent* component, const std::string& attribute,
                                       const std::string& value);
    virtual bool SetAttribute(const std::string& name, const std::string& attribute, const std::string& value);
    virtual std::string GetAttribute(const std::string& name, const std::string& attribute,
                                     const std::string& defaultValue);
    virtual void OnClose() {}
    virtual std::string GetValue(const std::string& name);
    virtual bool SetValue(const std::string& name, const std::string& value, uint8_t flag);
    virtual bool SetComponentValue(TOmApplicationComponent* component, const std::string& value);
    virtual bool SetValue(const std::string& name, const std::string& value) { return SetValue(name, value, 1); }
    // Grid cells: "name/second,first/extra". Queries raise EExLogic while the
    // session is away.
    virtual bool SetAttributeAt(const std::string& name, int32_t first, int32_t second, const std::string& extra,
                                const std::string& attribute, const std::string& value);
    virtual std::string GetAttributeAt(const std::string& name, int32_t first, int32_t second,
                                       const std::string& extra, const std::string& attribute,
                                       const std::string& defaultValue);
    virtual std::string GetValueAt(const std::string& name, int32_t first, int32_t second, const std::string& extra);
    virtual bool SetValueAt(const std::string& name, int32_t first, int32_t second, const std::string& extra,
                            const std::string& value)
    {
        return SetValueAt(name, first, second, extra, value, 1);
    }
    virtual bool SetValueAt(const std::string& name, int32_t first, int32_t second, const std::string& extra,
                            const std::string& value, uint8_t flag);
    // Kept for the next creation on the client.
    virtual void Locate(int32_t x, int32_t y, int32_t width, int32_t height);
    // Destroys the window on the client and closes it in the application.
    // The application lets its reference go once the call into it that
    // closed the window has returned, so a handler may go on using the window
    // it closed until it returns: Flush() sends the close, and other changes
    // are kept without being sent, as while the session is away, until the
    // window is added again.
    virtual void Close();
    virtual bool Store(IOmSessionDataWriter* writer);
    virtual bool Retreive(IOmSessionDataReader* reader);
    virtual bool StoreExtra(IOmSessionDataWriter*) { return true; }
    virtual bool RetreiveExtra(IOmSessionDataReader*) { return true; }
    virtual void Print(const std::string& text);
    virtual void OnStart() {}
    virtual void OnStop() {}
    virtual TOmApplicationComponent* GetComponentByTag(const std::string& tag) const;
    // Places the component in the order after the panel it belongs to (a
    // container goes to the end).
    virtual void AddComponentToPanel(TOmApplicationComponent* panel, TOmApplicationComponent* component);
    virtual void UnknownComponentAction(const std::string&, const std::string&, const std::string&) {}
    virtual void LocationEvent(const std::string& location, const std::string& event, const std::string& data);
    virtual bool FindOrCreateAndApplyValue(const std::string& name, const std::string& value,
                                           TOmApplicationComponent*& component);
    virtual bool ApplyValue(TOmApplicationComponent* component, const std::string& value);
    virtual bool FindOrCreateAndApplyValue(const std::string& name, const std::string& value);
    // True without storing when the component refuses the attribute.
    virtual bool ApplyAttribute(TOmApplicationComponent* component, const std::string& attribute,
                                const std::string& value);
    virtual bool FindOrCreateAndApplyAttribute(const std::string& name, const std::string& attribute,
                                               const std::string& value);
    // Deletes every component the window has taken in, once each.
    virtual void RemoveAllComponents();
    // Forgets the component everywhere the window holds it, deleting nothing:
    // its owner may then delete it.
    void RemoveComponent(TOmApplicationComponent* component);
    virtual void Flush();
    virtual void FlushResponse();
    virtual void InitializeWindow() {}
    // The base makes a TOmDefaultMainPanel at 0,0 of size 1,1.
    virtual TOmApplicationComponent* CreateMainPanel();
    // Creates the window on the client from what it holds.
    virtual void Reset();

    // Life cycle, driven by the application.
    void SendStoredChanges();
    void DoStart();
    void DoStop();
    bool IsRunning() const noexcept { return FRunning; }
    // Closed on the client and not added again since.
    bool IsClosed() const noexcept { return FClosed; }
    // Described but not yet created on the client: what changes meanwhile
    // goes with the creation (Reset), not ahead of it.
    bool IsAwaitingCreation() const noexcept { return FAwaitingCreation; }

    const std::string& GetName() const noexcept { return FToken; }
    bool IsMainWindow() const { return FToken == MainWindowToken; }
    const std::string& GetTitle() const noexcept { return FTitle; }
    void SetTitle(const std::string& title) { FTitle = title; }
    // A modal window: while the client shows it, the application's other
    // windows take no input. Its own component (type "WC") carries the flag
    // as its attribute "modal": made by the first call, which belongs in the
    // window's constructor, so that it goes out with the window; a later
    // call, such as SetModal(false), is sent at once.
    void SetModal(bool modal);
    bool IsModal() const;
    const std::string& GetSpec() const noexcept { return FSpecification; }
    const std::string& GetTypeString() const noexcept { return FTypeString; }
    void SetTypeString(const std::string& type) { FTypeString = type; }
    int32_t GetX() const noexcept { return FX; }
    int32_t GetY() const noexcept { return FY; }
    int32_t GetWidth() const noexcept { return FWidth; }
    int32_t GetHeight() const noexcept { return FHeight; }
    // The next component tag, "0" first.
    std::string NextComponentNumber();
    // Made on first use.
    TOmApplicationComponent* GetMainPanel();
    std::vector<TOmApplicationComponent*> GetComponents() const { return Ordered(); }
    TCloseEvent* GetOnCloseEvent() const { return FOnClose.Get(); }
    TOmSessionAdapter* GetSessionAdapter() const noexcept { return FAdapter; }
    // Takes a reference on the new adapter and hands it to every component.
    void SetSessionAdapter(TOmSessionAdapter* adapter);
    TOmApplicationClass* GetApplication() const noexcept { return FApplication; }
    IOmServerEventHandlerProvider* GetContext() const noexcept { return FContext; }
    void SetContext(IOmServerEventHandlerProvider* context) noexcept { FContext = context; }
    // A component a stored window names; consulted by Retreive, emptied by Reset.
    void RegisterComponentName(const std::string& name, TOmApplicationComponent* component);
    // The component last registered under the name, or null.
    TOmApplicationComponent* GetComponentByName(const std::string& name) const;

protected:
    // Only through Release.
    virtual ~TOmApplicationWindow();

    bool IsConnected() const;
    // The specification of the components (built when `cached` is empty,
    // else taken from it, the components marked as described); answers it.
    std::string ApplySpecification(const std::string& cached);

protected:
    // Whether the window deletes the component with itself.
    bool Owns(const TOmApplicationComponent* component) const;

private:
    // Remembers a component to delete with the window.
    void Own(TOmApplicationComponent* component);
    TOmApplicationComponent* FindOrCreate(const std::string& name);
    // Whether a client line may store the attribute (empty: only the value)
    // under the tag: always when the component and the attribute exist,
    // otherwise while the window's bounds allow, counting what it adds.
    bool ClientMayStore(const std::string& name, const std::string& attribute);
    std::string Location(const std::string& name, int32_t first, int32_t second, const std::string& extra);
    // The components in the client's order, flattened from the segments when
    // they changed since.
    const std::vector<TOmApplicationComponent*>& Ordered() const;
    // Appends to the segment, or to the last of the headless ones after it
    // (their container went: they continue it).
    void AppendToSegment(std::size_t segment, TOmApplicationComponent* component);
    // A container starts a segment of its own at the end of the order.
    void AppendContainer(TOmApplicationComponent* component);

    std::atomic<int32_t> FRefCount{1};
    std::string FToken;
    int32_t FX = -1, FY = -1, FWidth = 0, FHeight = 0;
    std::string FTitle;
    std::string FSpecification;
    std::string FTypeString;
    TOmEventRef<TOmApplicationWindow*> FOnClose;
    std::atomic<int32_t> FComponentNumber{0};
    bool FRunning = false;
    // Closed on the client: nothing more is sent for it until a Reset.
    bool FClosed = false;
    bool FAwaitingCreation = false;
    std::map<std::string, TOmApplicationComponent*> FByTag;
    // The order in segments, so that an add appends to one and asks no
    // component anything but whether it is a container: the first holds the
    // main panel's plain components, each later one begins with a container
    // and holds the plain components placed after it. Nothing is ever placed
    // between a container and the plain components before it.
    struct TSegment {
        std::vector<TOmApplicationComponent*> Components;
        bool Headless = false;  // its container has left
    };
    std::vector<TSegment> FSegments{1};
    std::unordered_map<const TOmApplicationComponent*, std::size_t> FSegmentOf;
    mutable std::vector<TOmApplicationComponent*> FOrdered;
    mutable bool FOrderedStale = false;
    TOmSessionAdapter* FAdapter;
    TOmApplicationClass* FApplication;
    IOmServerEventHandlerProvider* FContext = nullptr;
    std::map<std::string, TOmApplicationComponent*> FByName;
    TOmApplicationComponent* FMainPanel = nullptr;
    TOmApplicationComponent* FWindowComponent = nullptr;
    // Every component taken in, in order, and the same as a set.
    std::vector<TOmApplicationComponent*> FOwned;
    std::unordered_set<TOmApplicationComponent*> FOwnedSet;
    // What client lines have added, and whether the bound has been logged.
    std::size_t FClientComponents = 0;
    std::size_t FClientAttributes = 0;
    bool FClientBoundLogged = false;
};
