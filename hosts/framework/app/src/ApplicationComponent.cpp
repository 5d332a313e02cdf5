/*
 * Keeps the host's copy of one component (value, attributes, geometry) and decides how each change
 * reaches the client. A change updates the local copy first; after that it waits for the
 * specification or the window's Reset, goes out at once through the session adapter, or is queued,
 * depending on whether the component is live, its window awaits creation and a session is
 * connected. GetSpecification and MarkSent clear the changed marks and make the component live,
 * Reset sends what is marked since then, and SendStoredChanges empties the queue. The typed
 * accessors for numbers, fonts, colors and the like only encode and decode texts in the same
 * attribute map.
 */
#include "om/ApplicationComponent.h"

#include "RecordFields.h"
#include "om/ApplicationWindow.h"
#include "om/Exceptions.h"
#include "om/FrameworkTexts.h"
#include "om/SessionAdapter.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace om_framework;

namespace {

// Fields of a component's record.
constexpr uint16_t NameField = 1;
// Holds an attribute's value, while the component's own value goes under ComponentValueField.
// NameField and ValueField repeat as a pair for each attribute, after CountField.
constexpr uint16_t ValueField = 2;
constexpr uint16_t ScriptingNameField = 3;
constexpr uint16_t ComponentValueField = 4;
constexpr uint16_t CountField = 5;

// Room for one line the session formats: every text may double when escaped,
// plus the numbers and separators.
constexpr size_t LineOverhead = 128;

// Texts of 3, 5 and 0 characters give 128 + 16 = 144 bytes. The terminating null comes out of the
// overhead too.
size_t LineSize(std::initializer_list<const std::string*> texts)
{
    size_t size = LineOverhead;
    for (const std::string* text : texts)
        size += 2 * text->size();
    return size;
}

}  // namespace

TOmComponentAttribute::TOmComponentAttribute(std::string name, std::string qualifier, std::string value)
    : FName(std::move(name)), FQualifier(std::move(qualifier)), FValue(std::move(value))
{
}

// The mark only goes up here: changing A to B and back to A leaves it set. GetSpecification and
// MarkSent take it down through SetChanged.
void TOmComponentAttribute::SetValue(const std::string& value)
{
    if (value != FValue)
        FChanged = true;
    FValue = value;
}

// The constructor takes no changed mark, so it is carried over by hand; otherwise Reset could
// treat the clone differently from its source.
std::unique_ptr<TOmComponentAttribute> TOmComponentAttribute::Clone() const
{
    auto copy = std::make_unique<TOmComponentAttribute>(FName, FQualifier, FValue);
    copy->FChanged = FChanged;
    return copy;
}

// Each construction with a window uses up one number of that window's counter. Without a window
// the tag stays empty until SetWindow assigns one.
TOmApplicationComponent::TOmApplicationComponent(const std::string& type, int32_t x, int32_t y, int32_t width,
                                                 int32_t height, const std::string& argument,
                                                 TOmApplicationWindow* window)
    : TOmApplicationComponent(window != nullptr ? window->NextComponentNumber() : std::string(), type, x, y,
                              width, height, argument, window)
{
}

TOmApplicationComponent::TOmApplicationComponent(const std::string& type, int32_t x, int32_t y, int32_t width,
                                                 int32_t height, const std::string& argument)
    : TOmApplicationComponent(std::string(), type, x, y, width, height, argument, nullptr)
{
}

// The other two constructors end here. The component does not enter itself in the window:
// AddComponent or AddComponentToPanel does that, and from then on the window deletes it.
TOmApplicationComponent::TOmApplicationComponent(const std::string& tag, const std::string& type, int32_t x,
                                                 int32_t y, int32_t width, int32_t height,
                                                 const std::string& argument, TOmApplicationWindow* window)
    : FTag(tag), FX(x), FY(y), FWidth(width), FHeight(height), FInitialX(x), FInitialY(y), FInitialWidth(width),
      FInitialHeight(height), FType(type), FArg(argument), FWindow(window)
{
}

TOmApplicationComponent::~TOmApplicationComponent() = default;

// A closed window counts as disconnected even while its session is up, so changes are queued
// instead of sent to a window already destroyed at the client. A component without a window needs
// only the session.
bool TOmApplicationComponent::IsConnected() const
{
    return FAdapter != nullptr && FAdapter->IsConnected() && (FWindow == nullptr || !FWindow->IsClosed());
}

std::string TOmApplicationComponent::WindowToken() const
{
    return FWindow != nullptr ? FWindow->GetName() : std::string();
}

// Only records the value and sends nothing, which lets the window apply values reported by the
// client without echoing them. The mark is set all the same, so a Reset before the next
// specification sends the value.
bool TOmApplicationComponent::ApplyValue(const std::string& value)
{
    if (value == FValue)
        return false;
    FValue = value;
    FValueChanged = true;
    return true;
}

// The result tells whether the value changed, not whether it was sent. Setting the same value
// again neither sends nor queues anything.
bool TOmApplicationComponent::SetValue(const std::string& value, uint8_t flag)
{
    if (!ApplyValue(value))
        return false;
    if (FLive && FWindow != nullptr && FWindow->IsAwaitingCreation())
        return true;  // the window's creation sends it (Reset)
    // The specification does not carry FValue, yet GetSpecification clears its changed mark. A
    // value set before the component is live must therefore be queued here to reach the client.
    if (FLive && IsConnected())
        FAdapter->SetComponentValue(WindowToken().c_str(), FTag.c_str(), FValue.c_str(), 1, flag);
    else
        StoreValueChange(FTag, FValue);
    return true;
}

std::string TOmApplicationComponent::GetAttribute(const std::string& name, const std::string& defaultValue) const
{
    const auto found = FAttributes.find(name);
    return found != FAttributes.end() ? found->second->GetValue() : defaultValue;
}

// Returns true if the attribute is new or its value differs. A different qualifier alone is no
// change: the call returns false and the stored qualifier stays.
bool TOmApplicationComponent::StoreAttribute(const std::string& name, const std::string& qualifier,
                                             const std::string& value)
{
    auto record = std::make_unique<TOmComponentAttribute>(name, qualifier, value);
    const auto found = FAttributes.find(name);
    if (found == FAttributes.end()) {
        FAttributes.emplace(name, std::move(record));
        return true;
    }
    if (found->second->Value() == value)
        return false;
    // The qualifier is fixed when the attribute is first stored.
    record->SetQualifier(found->second->Qualifier());
    found->second = std::move(record);
    return true;
}

bool TOmApplicationComponent::SetAttribute(const std::string& name, const std::string& qualifier,
                                           const std::string& value)
{
    // An attribute the component does not accept is never stored, so there is nothing to compare
    // with. It counts as changed on each call, repeated values included.
    const bool changed = AcceptsAttribute(name) ? StoreAttribute(name, qualifier, value) : true;
    if (!changed || !FLive)
        return changed;  // not live: the attribute goes with the specification
    if (FWindow != nullptr && FWindow->IsAwaitingCreation())
        return changed;  // kept as changed: the window's creation sends it (Reset)
    if (IsConnected())
        FAdapter->SetComponentAttribute(WindowToken().c_str(), FTag.c_str(), name.c_str(), value.c_str());
    else
        StoreChange(FTag, name, value);
    return changed;
}

// Forgets the attribute on this side only; the client is not told.
void TOmApplicationComponent::RemoveAttribute(const std::string& name)
{
    FAttributes.erase(name);
}

// A command is sent on each call, without comparing it to an earlier value. The stored attribute
// is removed first so that an old value does not go out again with the specification or Reset.
// Before the component is live the command is dropped, not queued.
void TOmApplicationComponent::SendCommandAttribute(const std::string& name, const std::string& value)
{
    RemoveAttribute(name);
    if (!FLive)
        return;
    if (IsConnected())
        FAdapter->SetComponentAttribute(WindowToken().c_str(), FTag.c_str(), name.c_str(), value.c_str());
    else
        StoreCommandChange(FTag, name, value);
}

void TOmApplicationComponent::RequestFocus()
{
    SendCommandAttribute("rfoc", "");
}

namespace {

// The index is the number callers use: SetFill(2) stores "V" and GetFill then returns 2.
// Reordering the codes would change the meaning of those numbers.
constexpr const char* FillCodes[] = {"N", "H", "V", "B"};
// Runs row by row from the top left, so index 4, GetAnchor's fallback, is the middle "C".
constexpr const char* AnchorCodes[] = {"NW", "N", "NE", "W", "C", "E", "SW", "S", "SE"};
// Stands for a missing attribute in the number readers below. A stored text of exactly "DEFAULT"
// therefore also yields the caller's default.
constexpr char Absent[] = "DEFAULT";

// Leading blanks, an optional sign and the leading digits; 0 without digits.
int32_t Decimal(const std::string& text)
{
    // " -12px" gives -12. Where long is wider than 32 bits the clamp is needed: "3000000000"
    // becomes 2147483647 instead of wrapping to a negative number.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// Whole codes must match, case included: "ne" is not "NE" and gives the fallback.
template <size_t N>
int32_t CodeIndex(const char* const (&codes)[N], const std::string& text, int32_t fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (text == codes[i])
            return static_cast<int32_t>(i);
    return fallback;
}

// {1, 2, 3} becomes "1,2,3", the form Numbers reads back.
template <size_t N>
std::string Joined(const std::array<int32_t, N>& numbers)
{
    std::string text;
    for (size_t i = 0; i < N; ++i)
        text += (i == 0 ? "" : ",") + std::to_string(numbers[i]);
    return text;
}

}  // namespace

// The default applies to an absent attribute; a stored text without digits gives 0 instead.
int32_t TOmApplicationComponent::GetIntAttribute(const std::string& name, int32_t defaultValue) const
{
    const std::string text = GetAttribute(name, Absent);
    return text == Absent ? defaultValue : Decimal(text);
}

// A nonzero number is true. The word "true" has no digits, so it reads as false.
bool TOmApplicationComponent::GetBoolAttribute(const std::string& name, bool defaultValue) const
{
    const std::string text = GetAttribute(name, Absent);
    return text == Absent ? defaultValue : Decimal(text) != 0;
}

bool TOmApplicationComponent::SetIntAttribute(const std::string& name, int32_t value, const std::string& qualifier)
{
    return SetAttribute(name, qualifier, std::to_string(value));
}

// Here -1 means unset, whether the attribute is absent or stored as -1; both give the initial
// value.
int32_t TOmApplicationComponent::GridValue(const char* name, int32_t initial) const
{
    const int32_t value = GetIntAttribute(name, -1);
    return value == -1 ? initial : value;
}

int32_t TOmApplicationComponent::GetFill() const
{
    return CodeIndex(FillCodes, GetAttribute("f", ""), 0);
}

int32_t TOmApplicationComponent::GetAnchor() const
{
    return CodeIndex(AnchorCodes, GetAttribute("a", ""), 4);
}

// Checks the index before it reaches the table; 0 to 8 are valid. False means either a refused
// index or an anchor that was already set.
bool TOmApplicationComponent::SetAnchor(int32_t anchor, const std::string& qualifier)
{
    if (anchor < 0 || anchor >= static_cast<int32_t>(std::size(AnchorCodes)))
        return false;
    return SetAttribute("a", qualifier, AnchorCodes[anchor]);
}

template <size_t N>
std::array<int32_t, N> TOmApplicationComponent::Numbers(const std::string& name) const
{
    // Starts with zeros, so missing parts read as 0: "5,,7" read as four numbers gives 5, 0, 7, 0.
    // Parts beyond N are ignored.
    std::array<int32_t, N> numbers{};
    const std::string text = GetAttribute(name, "");
    size_t from = 0;
    // After the last part there is no comma, so min turns npos into the text's length and from
    // ends one past it, which stops the loop. The condition also protects substr, which accepts a
    // start equal to the length but throws beyond it.
    for (size_t i = 0; i < N && from <= text.size(); ++i) {
        const size_t comma = std::min(text.find(',', from), text.size());
        numbers[i] = Decimal(text.substr(from, comma - from));
        from = comma + 1;
    }
    return numbers;
}

// The template's body is in this source file, so each size used elsewhere must be instantiated
// here, or the program does not link.
template std::array<int32_t, 3> TOmApplicationComponent::Numbers<3>(const std::string&) const;
template std::array<int32_t, 4> TOmApplicationComponent::Numbers<4>(const std::string&) const;

bool TOmApplicationComponent::SetInsets(const std::array<int32_t, 4>& insets, const std::string& qualifier)
{
    return SetAttribute("in", qualifier, Joined(insets));
}

bool TOmApplicationComponent::SetColor(const std::string& name, const std::array<int32_t, 3>& color,
                                       const std::string& qualifier)
{
    return SetAttribute(name, qualifier, Joined(color));
}

// The text is family, style and size: the default gives "Dialog", 'P' and 11. Without a comma the
// whole text is the family, with a null style and size 0.
TOmApplicationComponent::TFont TOmApplicationComponent::GetFont() const
{
    const std::string text = GetAttribute("fn", "Dialog,P,11");
    const size_t first = text.find(',');
    if (first == std::string::npos)
        return {text, '\0', 0};
    const size_t second = text.find(',', first + 1);
    // Only the first character after the comma counts, so "Dialog,BI,12" has style 'B'.
    const char style = first + 1 < text.size() ? text[first + 1] : '\0';
    return {text.substr(0, first), style, second == std::string::npos ? 0 : Decimal(text.substr(second + 1))};
}

bool TOmApplicationComponent::SetFont(const TFont& font, const std::string& qualifier)
{
    return SetAttribute("fn", qualifier, font.Family + "," + font.Style + "," + std::to_string(font.Size));
}

// The window needs the name for GetComponentByName and for matching records in its Retreive.
// Without a window only the attribute is set.
void TOmApplicationComponent::SetScriptingName(const std::string& name)
{
    if (FWindow != nullptr)
        FWindow->RegisterComponentName(name, this);
    SetAttribute("$n", "", name);
}

bool TOmApplicationComponent::SetFill(int32_t mode, const std::string& qualifier)
{
    if (mode < 0 || mode >= static_cast<int32_t>(std::size(FillCodes)))
        return false;
    return SetAttribute("f", qualifier, FillCodes[mode]);
}

bool TOmApplicationComponent::SetVisible(bool visible, const std::string& qualifier)
{
    return SetBoolAttribute("visible", visible, qualifier);
}

bool TOmApplicationComponent::SetBoolAttribute(const std::string& name, bool flag, const std::string& qualifier)
{
    return SetAttribute(name, qualifier, flag ? "1" : "0");
}

void TOmApplicationComponent::StoreChange(const std::string& tag, const std::string& name, const std::string& value)
{
    AddStoredChange(TOmStoredChange{tag, name, value, TOmStoredChange::State});
}

void TOmApplicationComponent::StoreCommandChange(const std::string& tag, const std::string& name,
                                                 const std::string& value)
{
    AddStoredChange(TOmStoredChange{tag, name, value, TOmStoredChange::Command});
}

// An empty attribute name marks the change as a value; SendStoredChanges tells values from
// attributes by it.
void TOmApplicationComponent::StoreValueChange(const std::string& tag, const std::string& value)
{
    StoreChange(tag, "", value);
}

void TOmApplicationComponent::AddStoredChange(const TOmStoredChange& change)
{
    // A state is queued once, its latest value last; a command once per value.
    for (auto it = FStoredChanges.begin(); it != FStoredChanges.end(); ++it) {
        // With x=1, y=2 queued, storing the state x=3 leaves y=2, x=3. The old entry is removed
        // rather than overwritten so that the queue keeps the order of the latest changes.
        if (it->Kind == change.Kind && it->Tag == change.Tag && it->Name == change.Name &&
            (change.Kind != TOmStoredChange::Command || it->Value == change.Value)) {
            // Erasing invalidates the iterator, so the loop must end here.
            FStoredChanges.erase(it);
            break;
        }
    }
    FStoredChanges.push_back(change);
}

// Matches the name itself or the name followed by a hyphen: "go" drops "go" and "go-1" but keeps
// "gone". States are kept whatever their name.
void TOmApplicationComponent::DropStoredCommands(std::string_view name)
{
    std::erase_if(FStoredChanges, [name](const TOmStoredChange& change) {
        const std::string_view stored = change.Name;
        return change.Kind == TOmStoredChange::Command && stored.starts_with(name) &&
               (stored.size() == name.size() || stored[name.size()] == '-');
    });
}

void TOmApplicationComponent::SendStoredChanges()
{
    // Without a session the changes wait for the next one.
    if (FStoredChanges.empty() || !IsConnected())
        return;
    // The queue is emptied before anything is sent, so a change stored during the loop lands in
    // the new queue instead of altering the one being walked.
    std::deque<TOmStoredChange> changes;
    changes.swap(FStoredChanges);
    const std::string token = WindowToken();
    for (const TOmStoredChange& change : changes) {
        if (change.Name.empty()) {
            FAdapter->SetComponentValue(token.c_str(), change.Tag.c_str(), change.Value.c_str(), 1, 1);
            // SetValue has already applied its value, but a change queued through StoreValueChange
            // alone has not touched FValue yet.
            if (change.Kind == TOmStoredChange::State)
                ApplyValue(change.Value);
        } else {
            FAdapter->SetComponentAttribute(token.c_str(), change.Tag.c_str(), change.Name.c_str(),
                                            change.Value.c_str());
            StoreAttribute(change.Name, "", change.Value);
        }
    }
}

// Sends what is still marked as changed, normally what was set after the specification was built.
// It leaves the marks set, so another Reset without a new specification sends the same again.
void TOmApplicationComponent::Reset()
{
    if (FAdapter == nullptr)
        return;
    const std::string token = WindowToken();
    // With an item list, the client needs the items before the value that selects one.
    const bool hasItems = FAttributes.count("items") != 0;
    if (!hasItems && FValueChanged)
        FAdapter->SetComponentValue(token.c_str(), FTag.c_str(), FValue.c_str(), 1, 1);
    for (const auto& [name, attribute] : FAttributes)
        if (attribute->IsChanged())
            FAdapter->SetComponentAttribute(token.c_str(), FTag.c_str(), name.c_str(), attribute->Value().c_str());
    if (hasItems && FValueChanged)
        FAdapter->SetComponentValue(token.c_str(), FTag.c_str(), FValue.c_str(), 1, 1);
}

// Builds one line for the component and one for each attribute, and clears the marks of what the
// lines now carry. Without an adapter the text is empty and the attributes keep their marks, but
// the component still becomes live.
std::string TOmApplicationComponent::GetSpecification()
{
    std::string specification;
    specification.reserve(500);
    if (FAdapter != nullptr) {
        std::vector<char> line(LineSize({&FTag, &FType, &FArg}));
        // Keeps the buffer a valid empty text in case the adapter writes nothing.
        line[0] = '\0';
        FAdapter->AddCellPanel(FTag.c_str(), FType.c_str(), FArg.c_str(), FX, FY, FWidth, FHeight, line.data());
        specification += line.data();
        for (auto& [name, attribute] : FAttributes) {
            // Sized anew for each attribute, as a long value needs more room than the line before
            // it.
            line.assign(LineSize({&FTag, &name, &attribute->Qualifier(), &attribute->Value()}), '\0');
            FAdapter->SendAttributeLine(FTag.c_str(), name.c_str(), attribute->Qualifier().c_str(),
                                        attribute->Value().c_str(), line.data());
            specification += line.data();
            attribute->SetChanged(false);
        }
    }
    FValueChanged = false;
    FLive = true;
    return specification;
}

// Leaves the same marks as GetSpecification without building any text, for a cached specification
// and for the main panel.
void TOmApplicationComponent::MarkSent()
{
    FValueChanged = false;
    for (auto& entry : FAttributes)
        entry.second->SetChanged(false);
    FLive = true;
}

bool TOmApplicationComponent::Store(IOmSessionDataWriter* writer)
{
    // Only EExException becomes false here; another exception passes on to the window's Store,
    // which catches them all.
    try {
        WriteText(writer, ScriptingNameField, GetName());
        WriteText(writer, ComponentValueField, FValue);
        // The count precedes the pairs because Retreive uses it to know how many to read.
        WriteNumber(writer, CountField, static_cast<int32_t>(FAttributes.size()));
        for (const auto& [name, attribute] : FAttributes) {
            WriteText(writer, NameField, name);
            WriteText(writer, ValueField, attribute->Value());
        }
        WriteEndMarker(writer);
        return true;
    } catch (const EExException&) {
        return false;  // the writer could not write a field
    }
}

// Reads the fields in the order Store wrote them, and refuses a record with another component's
// name. What was read before a failure stays applied.
bool TOmApplicationComponent::Retreive(IOmSessionDataReader* reader)
{
    std::string text;
    if (!ReadText(reader, ScriptingNameField, text) || text != GetName())
        return false;
    if (!ReadText(reader, ComponentValueField, text))
        return false;
    ApplyValue(text);
    int32_t count = 0;
    if (!ReadNumber(reader, CountField, count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        if (!ReadText(reader, NameField, name) || !ReadText(reader, ValueField, text))
            return false;
        // Stored directly, so nothing is sent to the client. Store writes no qualifier, so a new
        // attribute gets an empty one and a known one keeps its own.
        StoreAttribute(name, "", text);
    }
    return reader->FindRecord(EndMarker);
}

void TOmApplicationComponent::Action(const char* action, const char* argument)
{
    OmInvokeDelegate<void(const char*, const char*)>(FActionListener, action, argument);
}

void TOmApplicationComponent::ValueChanged(const char* value)
{
    OmInvokeDelegate<void(const char*)>(FValueListener, value);
}

void TOmApplicationComponent::AttributeChanged(const char* name, const char* value)
{
    OmInvokeDelegate<void(const char*, const char*)>(FAttributeListener, name, value);
}

// This class accepts each attribute. A false answer keeps an attribute out of the map while each
// set still counts as a change.
bool TOmApplicationComponent::AcceptsAttribute(const std::string&)
{
    return true;
}

void TOmApplicationComponent::DropRequest(int32_t, const char*)
{
    OmLogWarning(om::framework::LogCategory, om::framework::DropRequestIgnored);
}

// Does nothing here, though AddComponentToPanel calls it for each container.
void TOmApplicationComponent::SetParentPanel(TOmApplicationComponent*)
{
}

// Draws a new tag on each call, even for the same window. It belongs before AddComponent, which
// files the component under the tag it has at that moment.
void TOmApplicationComponent::SetWindow(TOmApplicationWindow* window)
{
    FWindow = window;
    FTag = window != nullptr ? window->NextComponentNumber() : std::string();
    // Queued changes hold a copy of the old tag and would otherwise address a component the new
    // window does not have.
    for (TOmStoredChange& change : FStoredChanges)
        change.Tag = FTag;
}
