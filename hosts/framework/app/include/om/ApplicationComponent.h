// TOmApplicationComponent: the host-side model of one component of a window.
// It keeps the value and the attributes the client shows, sends each change
// once the component is live on the client, and queues what cannot be sent
// yet (not live, or no session) for SendStoredChanges.
#pragma once

#include "om/Delegate.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class IOmSessionDataReader;
class IOmSessionDataWriter;
class TOmApplicationWindow;
class TOmSessionAdapter;

// One attribute; the qualifier, when set, goes between dollar signs before the
// value in the definition line.
class TOmComponentAttribute {
public:
    TOmComponentAttribute(std::string name, std::string qualifier, std::string value);
    virtual ~TOmComponentAttribute() = default;
    virtual std::string GetValue() const { return FValue; }
    // Marks the attribute changed when the value differs.
    virtual void SetValue(const std::string& value);
    virtual std::unique_ptr<TOmComponentAttribute> Clone() const;

    const std::string& Name() const noexcept { return FName; }
    const std::string& Qualifier() const noexcept { return FQualifier; }
    const std::string& Value() const noexcept { return FValue; }
    bool IsChanged() const noexcept { return FChanged; }
    void SetChanged(bool changed) noexcept { FChanged = changed; }
    void SetQualifier(std::string qualifier) { FQualifier = std::move(qualifier); }

private:
    std::string FName;
    std::string FQualifier;
    bool FChanged = true;
    std::string FValue;
};

// A change waiting to be sent: of the value (empty name) or of an attribute.
struct TOmStoredChange {
    enum : uint8_t { State = 0, Command = 1 };
    std::string Tag;
    std::string Name;
    std::string Value;
    uint8_t Kind = State;
};

class TOmApplicationComponent {
public:
    // Tagged with the window's next component number.
    TOmApplicationComponent(const std::string& type, int32_t x, int32_t y, int32_t width, int32_t height,
                            const std::string& argument, TOmApplicationWindow* window);
    // No tag and no window until SetWindow.
    TOmApplicationComponent(const std::string& type, int32_t x, int32_t y, int32_t width, int32_t height,
                            const std::string& argument);
    // For components the client names before the application made them.
    TOmApplicationComponent(const std::string& tag, const std::string& type, int32_t x, int32_t y, int32_t width,
                            int32_t height, const std::string& argument, TOmApplicationWindow* window);
    TOmApplicationComponent(const TOmApplicationComponent&) = delete;
    TOmApplicationComponent& operator=(const TOmApplicationComponent&) = delete;

    virtual ~TOmApplicationComponent();
    virtual std::string GetValue() const { return FValue; }
    // True when the value changed; sent when live and connected, else queued.
    virtual bool SetValue(const std::string& value, uint8_t flag);
    // Sends the changed value and attributes again ("items" before the value).
    virtual void Reset();
    // Live without sending anything; nothing counts as changed.
    virtual void MarkSent();
    // The component's part of a persisted window; false when a write fails.
    virtual bool Store(IOmSessionDataWriter* writer);
    // False on another scripting name or a missing or malformed field; what was
    // read before stays applied.
    virtual bool Retreive(IOmSessionDataReader* reader);
    // Sends the queue in order and empties it; nothing while disconnected.
    virtual void SendStoredChanges();
    virtual void RequestFocus();
    virtual bool IsAddedToWindow() const { return FAddedToWindow; }
    virtual std::string GetAttribute(const std::string& name, const std::string& defaultValue) const;
    // False only when the attribute already holds this value.
    virtual bool SetAttribute(const std::string& name, const std::string& qualifier, const std::string& value);
    virtual void Action(const char* action, const char* argument);
    // The definition line and the attribute lines, formatted by the session;
    // makes the component live.
    virtual std::string GetSpecification();
    virtual void ValueChanged(const char* value);
    virtual void AttributeChanged(const char* name, const char* value);
    virtual void StoreChange(const std::string& tag, const std::string& name, const std::string& value);
    virtual void StoreCommandChange(const std::string& tag, const std::string& name, const std::string& value);
    virtual void StoreValueChange(const std::string& tag, const std::string& value);
    // A one-time command: never kept as an attribute.
    virtual void SendCommandAttribute(const std::string& name, const std::string& value);
    // Replaces the first queued record of the same change.
    virtual void AddStoredChange(const TOmStoredChange& change);
    // Forgets the queued commands named `name` or "`name`-...": for a
    // component whose reset sends again what those commands built.
    void DropStoredCommands(std::string_view name);
    virtual bool AcceptsAttribute(const std::string& name);
    virtual void DropRequest(int32_t number, const char* text);
    virtual void SetParentPanel(TOmApplicationComponent* panel);
    virtual void SetAddedToWindow(bool added) { FAddedToWindow = added; }
    virtual bool IsContainer() const { return false; }

    const std::string& GetTag() const noexcept { return FTag; }
    void SetTag(const std::string& tag) { FTag = tag; }
    const std::string& GetType() const noexcept { return FType; }
    const std::string& GetArg() const noexcept { return FArg; }
    void SetArg(const std::string& argument) { FArg = argument; }
    // The scripting name: the attribute "$n".
    std::string GetName() const { return GetAttribute("$n", ""); }
    int32_t GetX() const noexcept { return FX; }
    int32_t GetY() const noexcept { return FY; }
    int32_t GetWidth() const noexcept { return FWidth; }
    int32_t GetHeight() const noexcept { return FHeight; }
    int32_t GetInitialX() const noexcept { return FInitialX; }
    int32_t GetInitialY() const noexcept { return FInitialY; }
    int32_t GetInitialWidth() const noexcept { return FInitialWidth; }
    int32_t GetInitialHeight() const noexcept { return FInitialHeight; }
    bool IsLive() const noexcept { return FLive; }
    bool IsValueChanged() const noexcept { return FValueChanged; }

    // 0 "N", 1 "H", 2 "V", 3 "B"; another mode stores nothing and answers false.
    bool SetFill(int32_t mode, const std::string& qualifier = "");
    bool SetVisible(bool visible, const std::string& qualifier = "");
    bool SetBoolAttribute(const std::string& name, bool flag, const std::string& qualifier = "");
    // Typed attributes. A setter stores, sends or queues as SetAttribute does;
    // a getter answers the stated value when the attribute is absent.
    // The decimal value of the attribute; `defaultValue` when it is absent.
    int32_t GetIntAttribute(const std::string& name, int32_t defaultValue) const;
    bool GetBoolAttribute(const std::string& name, bool defaultValue) const;
    bool SetIntAttribute(const std::string& name, int32_t value, const std::string& qualifier = "");
    // The layout cell: "gridx", "gridy", "gridwidth", "gridheight"; absent or
    // -1 reads as the initial x, y, width or height.
    int32_t GetGridX() const { return GridValue("gridx", FInitialX); }
    int32_t GetGridY() const { return GridValue("gridy", FInitialY); }
    int32_t GetGridWidth() const { return GridValue("gridwidth", FInitialWidth); }
    int32_t GetGridHeight() const { return GridValue("gridheight", FInitialHeight); }
    // Padding and weights: "ipadx", "ipady", "wx", "wy" (absent: 0) go
    // through GetIntAttribute and SetIntAttribute.
    // 0 "N", 1 "H", 2 "V", 3 "B"; absent or unknown reads 0.
    int32_t GetFill() const;
    // 0 "NW", 1 "N", 2 "NE", 3 "W", 4 "C", 5 "E", 6 "SW", 7 "S", 8 "SE";
    // absent or unknown reads 4. Another index stores nothing and answers false.
    int32_t GetAnchor() const;
    bool SetAnchor(int32_t anchor, const std::string& qualifier = "");
    // "in": top, left, bottom, right.
    std::array<int32_t, 4> GetInsets() const { return Numbers<4>("in"); }
    bool SetInsets(const std::array<int32_t, 4>& insets, const std::string& qualifier = "");
    // "bc", "fc", "hc": red, green, blue.
    std::array<int32_t, 3> GetColor(const std::string& name) const { return Numbers<3>(name); }
    bool SetColor(const std::string& name, const std::array<int32_t, 3>& color, const std::string& qualifier = "");
    // "fn": family, style character, size; absent reads "Dialog", 'P', 11.
    struct TFont {
        std::string Family;
        char Style;
        int32_t Size;
    };
    TFont GetFont() const;
    bool SetFont(const TFont& font, const std::string& qualifier = "");
    bool IsVisible() const { return GetBoolAttribute("visible", true); }
    bool IsEnabled() const { return GetBoolAttribute("enabled", true); }
    bool SetEnabled(bool enabled, const std::string& qualifier = "")
    {
        return SetBoolAttribute("enabled", enabled, qualifier);
    }
    bool IsMovable() const { return GetIntAttribute("move", 0) != 0; }
    bool SetMovable(bool movable, const std::string& qualifier = "")
    {
        return SetBoolAttribute("move", movable, qualifier);
    }
    // "borders", "tbor", "imagef", "imageu", "imager", "imagem" are plain texts
    // (absent: ""), read and written by GetAttribute and SetAttribute.
    // Enters the component under the name in its window's map of scripting
    // names (replacing another holder) and stores it as "$n".
    void SetScriptingName(const std::string& name);
    // Removes the attribute without telling the client.
    void RemoveAttribute(const std::string& name);
    // False when the value was already there; only the value alone counts.
    bool StoreAttribute(const std::string& name, const std::string& qualifier, const std::string& value);
    // Sets the value without sending; true when it changed.
    bool ApplyValue(const std::string& value);

    // Moves the component into the window with a fresh tag, which its queued
    // changes take too.
    void SetWindow(TOmApplicationWindow* window);
    TOmApplicationWindow* GetWindow() const noexcept { return FWindow; }
    // Set by the window that takes the component in; not counted.
    void SetAdapter(TOmSessionAdapter* adapter) noexcept { FAdapter = adapter; }
    TOmSessionAdapter* GetAdapter() const noexcept { return FAdapter; }

    // Listeners: action (const char* action, const char* argument), value
    // (const char* value), attribute (const char* name, const char* value).
    void SetActionListener(const TOmDelegate& listener) noexcept { FActionListener = listener; }
    void SetValueListener(const TOmDelegate& listener) noexcept { FValueListener = listener; }
    void SetAttributeListener(const TOmDelegate& listener) noexcept { FAttributeListener = listener; }

    const std::map<std::string, std::unique_ptr<TOmComponentAttribute>>& Attributes() const noexcept
    {
        return FAttributes;
    }
    const std::deque<TOmStoredChange>& StoredChanges() const noexcept { return FStoredChanges; }

protected:
    bool IsConnected() const;
    int32_t GridValue(const char* name, int32_t initial) const;
    // The attribute (absent: zeros) as numbers joined by ",".
    template <size_t N>
    std::array<int32_t, N> Numbers(const std::string& name) const;
    // The window's token, or the empty text without a window.
    std::string WindowToken() const;

private:
    std::string FTag;
    std::string FValue;
    int32_t FX, FY, FWidth, FHeight;
    const int32_t FInitialX, FInitialY, FInitialWidth, FInitialHeight;
    std::string FType;
    std::string FArg;
    TOmDelegate FActionListener{};
    TOmDelegate FValueListener{};
    TOmDelegate FAttributeListener{};
    bool FValueChanged = true;
    bool FLive = false;
    bool FAddedToWindow = false;
    std::map<std::string, std::unique_ptr<TOmComponentAttribute>> FAttributes;
    TOmApplicationWindow* FWindow = nullptr;
    TOmSessionAdapter* FAdapter = nullptr;
    std::deque<TOmStoredChange> FStoredChanges;
};
