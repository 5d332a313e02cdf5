/*
 * Owns the components of one window, keeps them in specification order and moves changes between
 * them and the session. Client reports of values and attributes update a component and call its
 * listener without echoing the change; host changes update the component and are sent when
 * something changed. To create the window, ApplySpecification collects the components' lines, then
 * Reset creates it at the client, sends what changed meanwhile and the stored changes, and
 * finishes with the packet. The main panel is owned but stands outside the component order, so
 * several steps handle it separately. The window is reference counted and holds a reference to its
 * session adapter.
 */
#include "om/ApplicationWindow.h"

#include "RecordFields.h"
#include "om/ApplicationClass.h"
#include "om/Exceptions.h"
#include "om/FrameworkTexts.h"
#include "om/MainPanel.h"
#include "om/SessionAdapter.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace om_framework;

namespace {

// Fields of a window's record.
constexpr uint16_t TokenField = 1;
constexpr uint16_t TypeField = 2;
constexpr uint16_t XField = 3;
constexpr uint16_t YField = 4;
constexpr uint16_t WidthField = 5;
constexpr uint16_t HeightField = 6;
// Announces the component whose record follows. The same field closes the list when it holds
// EndOfComponents.
constexpr uint16_t ComponentNameField = 8;
constexpr uint16_t TitleField = 9;
// Shares its field with real component names, so it must differ from all of them.
constexpr char EndOfComponents[] = "END:OF:COMPONENTS";

// A frame that draws number 7 gets "F7", another window "D7". A main window, or one without an
// application, gets the fixed token and uses up no number.
std::string GeneratedToken(TOmApplicationClass* application, bool mainWindow, bool frame)
{
    if (mainWindow || application == nullptr)
        return TOmApplicationWindow::MainWindowToken;
    return (frame ? "F" : "D") + std::to_string(application->NextWindowNumber());
}

}  // namespace

TOmApplicationWindow::TOmApplicationWindow(const std::string& token, TOmSessionAdapter* adapter,
                                           TOmApplicationClass* application, const std::string& typeString)
    : FToken(token), FTypeString(typeString), FAdapter(adapter), FApplication(application)
{
    // The window's own reference, given back in the destructor or when SetSessionAdapter replaces
    // the adapter.
    if (FAdapter != nullptr)
        FAdapter->AddRef();
}

TOmApplicationWindow::TOmApplicationWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application,
                                           bool mainWindow, bool frame, const std::string& typeString)
    : TOmApplicationWindow(GeneratedToken(application, mainWindow, frame), adapter, application, typeString)
{
}

TOmApplicationWindow::~TOmApplicationWindow()
{
    // The components point to the same adapter, so they are deleted before the window's reference
    // to it goes.
    RemoveAllComponents();
    if (FAdapter != nullptr)
        FAdapter->Release();
}

int32_t TOmApplicationWindow::AddRef()
{
    return ++FRefCount;
}

// Takes a reference only while another one is still held. At 0 the deletion has begun, and a plain
// increment would hand out a dying window. The window's memory must still exist during the call.
bool TOmApplicationWindow::TryAddRef() noexcept
{
    int32_t count = FRefCount.load();
    // A failed exchange reloads count with the current value, so each round tests the fresh
    // number, and a count that has dropped to 0 ends the loop.
    while (count > 0)
        if (FRefCount.compare_exchange_weak(count, count + 1))
            return true;
    return false;
}

int32_t TOmApplicationWindow::Release()
{
    // Kept in a local because the member no longer exists after the delete.
    const int32_t count = --FRefCount;
    if (count == 0)
        delete this;
    return count;
}

bool TOmApplicationWindow::IsConnected() const
{
    return !FClosed && FAdapter != nullptr && FAdapter->IsConnected();
}

void TOmApplicationWindow::SetSessionAdapter(TOmSessionAdapter* adapter)
{
    if (adapter == FAdapter)
        return;
    // The new reference is taken before the old one is released, so at no point does the window
    // hold an adapter it has no reference to.
    if (adapter != nullptr)
        adapter->AddRef();
    if (FAdapter != nullptr)
        FAdapter->Release();
    FAdapter = adapter;
    // Each component keeps its own adapter pointer. FOwned is used rather than Ordered() because
    // it also includes the main panel.
    for (TOmApplicationComponent* component : FOwned)
        component->SetAdapter(adapter);
}

// Returns the number before counting up. RemoveAllComponents leaves the counter alone, so
// components added later do not repeat the numbers of deleted ones.
std::string TOmApplicationWindow::NextComponentNumber()
{
    return std::to_string(FComponentNumber++);
}

// ---- Components ----

void TOmApplicationWindow::Own(TOmApplicationComponent* component)
{
    // The set keeps a component that is added twice from entering FOwned twice, which would delete
    // it twice.
    if (FOwnedSet.insert(component).second)
        FOwned.push_back(component);
}

bool TOmApplicationWindow::Owns(const TOmApplicationComponent* component) const
{
    // The cast only serves the lookup, as the set holds non-const pointers.
    return FOwnedSet.contains(const_cast<TOmApplicationComponent*>(component));
}

// A segment is a container followed by its plain components; the first segment has no container
// and holds what comes before them all. Placing a component is thus an append to one segment, with
// no search through the whole order.
void TOmApplicationWindow::AppendToSegment(std::size_t segment, TOmApplicationComponent* component)
{
    // A headless segment has lost its container, so its components now continue the segment before
    // it. With segments A, B (headless) and C, a component meant for A goes to the end of B, which
    // is still ahead of C.
    while (segment + 1 < FSegments.size() && FSegments[segment + 1].Headless)
        ++segment;
    FSegments[segment].Components.push_back(component);
    FSegmentOf[component] = segment;
    FOrderedStale = true;
}

void TOmApplicationWindow::AppendContainer(TOmApplicationComponent* component)
{
    // A container opens its own segment at the end, whichever panel it belongs to.
    FSegments.emplace_back();
    AppendToSegment(FSegments.size() - 1, component);
}

// Joins the segments only when something changed since the last call. The reference leads to the
// cache itself, so a loop over it must not add or remove components: the next call would rebuild
// the vector being walked.
const std::vector<TOmApplicationComponent*>& TOmApplicationWindow::Ordered() const
{
    if (FOrderedStale) {
        FOrdered.clear();
        for (const TSegment& segment : FSegments)
            FOrdered.insert(FOrdered.end(), segment.Components.begin(), segment.Components.end());
        FOrderedStale = false;
    }
    return FOrdered;
}

// From here on the window owns the component and deletes it. The tag must be final, as the
// component is filed under it.
void TOmApplicationWindow::AddComponent(TOmApplicationComponent* component)
{
    component->SetAdapter(FAdapter);
    FByTag[component->GetTag()] = component;
    // A plain component lands in the last segment, behind the container added most recently.
    if (component->IsContainer())
        AppendContainer(component);
    else
        AppendToSegment(FSegments.size() - 1, component);
    Own(component);
    component->SetAddedToWindow(true);
}

TOmApplicationComponent* TOmApplicationWindow::GetComponentByTag(const std::string& tag) const
{
    const auto found = FByTag.find(tag);
    return found != FByTag.end() ? found->second : nullptr;
}

void TOmApplicationWindow::AddComponentToPanel(TOmApplicationComponent* panel, TOmApplicationComponent* component)
{
    component->SetAdapter(FAdapter);
    if (component->IsContainer()) {
        component->SetParentPanel(panel);
        AppendContainer(component);
    } else {
        // A panel outside the order may be the main panel, which a host may
        // make on first use; otherwise the component goes after its panel and
        // that panel's plain components, or nowhere for an unknown panel.
        const auto at = panel != nullptr ? FSegmentOf.find(panel) : FSegmentOf.end();
        // GetMainPanel makes the panel if there is none, so it is asked last and only for a panel
        // missing from the order. The main panel's plain components join the first segment, ahead
        // of all containers.
        if (panel != nullptr && (panel == FMainPanel || (at == FSegmentOf.end() && panel == GetMainPanel())))
            AppendToSegment(0, component);
        else if (at != FSegmentOf.end())
            AppendToSegment(at->second, component);
    }
    // A component with an unknown panel is still found by tag and deleted with the window, but
    // loops over Ordered() pass it by.
    FByTag[component->GetTag()] = component;
    Own(component);
    component->SetAddedToWindow(true);
}

TOmApplicationComponent* TOmApplicationWindow::CreateMainPanel()
{
    return new TOmDefaultMainPanel(0, 0, 1, 1, this);
}

// The panel is made on the first call and owned from then on, but entered neither in the order nor
// under its tag. That is why ApplySpecification, Reset and Store call it separately and
// ComponentAction compares its tag.
TOmApplicationComponent* TOmApplicationWindow::GetMainPanel()
{
    if (FMainPanel == nullptr) {
        FMainPanel = CreateMainPanel();
        FMainPanel->SetAdapter(FAdapter);
        Own(FMainPanel);
    }
    return FMainPanel;
}

void TOmApplicationWindow::RegisterComponentName(const std::string& name, TOmApplicationComponent* component)
{
    // A name used again leads to the component registered last.
    FByName[name] = component;
}

TOmApplicationComponent* TOmApplicationWindow::GetComponentByName(const std::string& name) const
{
    const auto found = FByName.find(name);
    return found != FByName.end() ? found->second : nullptr;
}

void TOmApplicationWindow::RemoveAllComponents()
{
    std::vector<TOmApplicationComponent*> owned;
    // The lists are emptied before the first delete, so a component's destructor that reaches back
    // into the window finds them empty.
    owned.swap(FOwned);
    FOwnedSet.clear();
    FByTag.clear();
    FByName.clear();
    // One empty segment must remain: AddComponent uses the last one without checking that there is
    // any.
    FSegments.assign(1, TSegment());
    FSegmentOf.clear();
    FOrdered.clear();
    FOrderedStale = false;
    FMainPanel = nullptr;
    for (TOmApplicationComponent* component : owned)
        delete component;
}

// Takes the component out without deleting it, so the caller is responsible for it afterwards.
void TOmApplicationWindow::RemoveComponent(TOmApplicationComponent* component)
{
    // Searches by pointer, not by key: a component may be registered under several names, and its
    // tag may have changed since it was filed.
    const auto erase = [component](std::map<std::string, TOmApplicationComponent*>& map) {
        std::erase_if(map, [component](const auto& entry) { return entry.second == component; });
    };
    erase(FByTag);
    erase(FByName);
    if (const auto at = FSegmentOf.find(component); at != FSegmentOf.end()) {
        TSegment& segment = FSegments[at->second];
        // The container's plain components stay in the order when it goes, and the mark lets
        // AppendToSegment treat them as part of the segment before. The first segment has no
        // container to lose, so it is left out.
        if (at->second > 0 && !segment.Components.empty() && segment.Components.front() == component)
            segment.Headless = true;
        std::erase(segment.Components, component);
        FSegmentOf.erase(at);
        FOrderedStale = true;
    }
    if (FOwnedSet.erase(component) != 0)
        std::erase(FOwned, component);
    if (FMainPanel == component)
        FMainPanel = nullptr;
}

TOmApplicationComponent* TOmApplicationWindow::FindOrCreate(const std::string& name)
{
    if (TOmApplicationComponent* component = GetComponentByTag(name))
        return component;
    // The given name becomes the tag, so no number is drawn from the counter. Type and geometry
    // stay empty, as the component only holds what is reported or set under that name.
    auto* component = new TOmApplicationComponent(name, "", 0, 0, 0, 0, "", this);
    AddComponent(component);
    return component;
}

// ---- Client events ----

bool TOmApplicationWindow::ClientMayStore(const std::string& name, const std::string& attribute)
{
    // The client chooses the names it reports, so the number of components and attributes it can
    // add is limited. At the limit, reports on components and attributes already present still
    // pass.
    const TOmApplicationComponent* component = GetComponentByTag(name);
    const bool newComponent = component == nullptr;
    // A first report of an attribute on an unknown component uses up one of each count. An empty
    // attribute name stands for a value report and counts for the component only.
    const bool newAttribute = !attribute.empty() && (newComponent || !component->Attributes().contains(attribute));
    if ((!newComponent || FClientComponents < MaxClientComponents) &&
        (!newAttribute || FClientAttributes < MaxClientAttributes)) {
        // Counted before the caller creates anything, and only when both limits allow it, so a
        // refused report uses up neither.
        FClientComponents += newComponent ? 1 : 0;
        FClientAttributes += newAttribute ? 1 : 0;
        return true;
    }
    // The exchange sets the flag and returns its old state, so the warning is logged at the first
    // refusal and not at those that follow.
    if (!std::exchange(FClientBoundLogged, true))
        OmLogWarning(om::framework::LogCategory, om::framework::ClientBoundReached + FToken);
    return false;
}

bool TOmApplicationWindow::ComponentValueChanged(const std::string& name, const std::string& value)
{
    // A location names a place inside a component. The report becomes an action on that component,
    // so nothing is stored under the location here.
    if (IsConnected() && FAdapter->IsLocation(name.c_str())) {
        LocationEvent(name, "ValueChanged", value);
        return true;
    }
    if (!ClientMayStore(name, ""))
        return false;
    TOmApplicationComponent* component = nullptr;
    const bool changed = FindOrCreateAndApplyValue(name, value, component);
    // "sr": the component wants every report, repeated values too.
    if (changed || component->GetAttribute("sr", "0") == "1")
        component->ValueChanged(value.c_str());
    // Tells whether the value changed; with "sr" set the listener may have been called even when
    // this is false.
    return changed;
}

bool TOmApplicationWindow::ComponentAttributeChanged(const std::string& name, const std::string& attribute,
                                                     const std::string& value)
{
    if (IsConnected() && FAdapter->IsLocation(name.c_str())) {
        // Attribute "bg" with value "3" gives "bg:3", and LocationEvent puts the location and a
        // colon in front.
        LocationEvent(name, "AttributeChanged", attribute + ":" + value);
        return true;
    }
    if (!ClientMayStore(name, attribute))
        return false;
    TOmApplicationComponent* component = FindOrCreate(name);
    // An attribute the component does not accept counts as changed, so its listener hears of each
    // report, repeated ones too.
    const bool changed = ApplyAttribute(component, attribute, value);
    if (changed)
        component->AttributeChanged(attribute.c_str(), value.c_str());
    return changed;
}

void TOmApplicationWindow::ComponentAction(const std::string& name, const std::string& action,
                                           const std::string& parameter)
{
    if (IsConnected() && FAdapter->IsLocation(name.c_str())) {
        LocationEvent(name, action, parameter);
        return;
    }
    // Unlike a value report, an action creates no component. The main panel is missing from the
    // tag map and is compared separately, through FMainPanel, so that an action does not create it
    // either.
    if (TOmApplicationComponent* component = GetComponentByTag(name))
        component->Action(action.c_str(), parameter.c_str());
    else if (FMainPanel != nullptr && FMainPanel->GetTag() == name)
        FMainPanel->Action(action.c_str(), parameter.c_str());
    else
        UnknownComponentAction(name, action, parameter);
}

void TOmApplicationWindow::LocationEvent(const std::string& location, const std::string& event,
                                         const std::string& data)
{
    // The name and the extra text are parts of the location, so its length plus the null is enough
    // for each.
    std::vector<char> name(location.size() + 1, '\0');
    std::vector<char> extra(location.size() + 1, '\0');
    int32_t first = 0;
    int32_t second = 0;
    if (FAdapter != nullptr)
        FAdapter->ParseLocation(location.c_str(), name.data(), &first, &second, extra.data());
    // Calls back with the component's bare name, which leads to the ordinary lookup. The parameter
    // keeps the whole location, so the handler can still tell which place was meant.
    ComponentAction(name.data(), event, location + ":" + data);
}

bool TOmApplicationWindow::FindOrCreateAndApplyValue(const std::string& name, const std::string& value,
                                                     TOmApplicationComponent*& component)
{
    // Sets the caller's pointer whether or not the value changes; ComponentValueChanged relies on
    // that when it reads "sr".
    component = FindOrCreate(name);
    return ApplyValue(component, value);
}

bool TOmApplicationWindow::FindOrCreateAndApplyValue(const std::string& name, const std::string& value)
{
    TOmApplicationComponent* component = nullptr;
    return FindOrCreateAndApplyValue(name, value, component);
}

bool TOmApplicationWindow::ApplyValue(TOmApplicationComponent* component, const std::string& value)
{
    return component->ApplyValue(value);
}

bool TOmApplicationWindow::ApplyAttribute(TOmApplicationComponent* component, const std::string& attribute,
                                          const std::string& value)
{
    // Nothing is stored, but true makes the callers send or report the attribute as a change.
    if (!component->AcceptsAttribute(attribute))
        return true;
    return component->StoreAttribute(attribute, "", value);
}

bool TOmApplicationWindow::FindOrCreateAndApplyAttribute(const std::string& name, const std::string& attribute,
                                                         const std::string& value)
{
    return ApplyAttribute(FindOrCreate(name), attribute, value);
}

// ---- Host changes ----

bool TOmApplicationWindow::SetValue(const std::string& name, const std::string& value, uint8_t flag)
{
    // False means there is no connection, and then the value is not recorded either; the
    // component's own SetValue would queue it. True also covers a value that was already set and
    // so was not sent.
    if (!IsConnected())
        return false;
    if (FindOrCreateAndApplyValue(name, value))
        FAdapter->SetComponentValue(FToken.c_str(), name.c_str(), value.c_str(), 1, flag);
    return true;
}

bool TOmApplicationWindow::SetComponentValue(TOmApplicationComponent* component, const std::string& value)
{
    if (!IsConnected())
        return false;
    // Addresses the component by pointer, so this also works for one that is missing from the tag
    // map, such as the main panel.
    if (ApplyValue(component, value))
        FAdapter->SetComponentValue(FToken.c_str(), component->GetTag().c_str(), value.c_str(), 1, 1);
    return true;
}

bool TOmApplicationWindow::SetAttribute(const std::string& name, const std::string& attribute,
                                        const std::string& value)
{
    if (!IsConnected())
        return false;
    if (FindOrCreateAndApplyAttribute(name, attribute, value))
        FAdapter->SetComponentAttribute(FToken.c_str(), name.c_str(), attribute.c_str(), value.c_str());
    return true;
}

bool TOmApplicationWindow::SetComponentAttribute(TOmApplicationComponent* component, const std::string& attribute,
                                                 const std::string& value)
{
    if (!IsConnected())
        return false;
    if (ApplyAttribute(component, attribute, value))
        FAdapter->SetComponentAttribute(FToken.c_str(), component->GetTag().c_str(), attribute.c_str(),
                                        value.c_str());
    return true;
}

// Reading creates no component. An unknown name gives an empty text, just like a component whose
// value is empty.
std::string TOmApplicationWindow::GetValue(const std::string& name)
{
    const TOmApplicationComponent* component = GetComponentByTag(name);
    return component != nullptr ? component->GetValue() : std::string();
}

std::string TOmApplicationWindow::GetAttribute(const std::string& name, const std::string& attribute,
                                               const std::string& defaultValue)
{
    const TOmApplicationComponent* component = GetComponentByTag(name);
    return component != nullptr ? component->GetAttribute(attribute, defaultValue) : defaultValue;
}

// Uses the adapter without a check, so callers must test IsConnected first, as the four methods
// below do. Two numbers of up to 11 characters, three separators and the null take 26 of the 32
// spare bytes.
std::string TOmApplicationWindow::Location(const std::string& name, int32_t first, int32_t second,
                                           const std::string& extra)
{
    // The name, the extra text, two numbers and three separators.
    std::vector<char> location(name.size() + extra.size() + 32, '\0');
    return FAdapter->FormatLocation(name.c_str(), extra.c_str(), first, second, location.data());
}

bool TOmApplicationWindow::SetValueAt(const std::string& name, int32_t first, int32_t second,
                                      const std::string& extra, const std::string& value, uint8_t flag)
{
    if (!IsConnected())
        return false;
    // The value is kept under the full location as if that were a component of its own, so each
    // new place adds one to the window. The client gets the name, the extra text and the numbers
    // separately.
    if (FindOrCreateAndApplyValue(Location(name, first, second, extra), value))
        FAdapter->SetComponentValueAt(FToken.c_str(), name.c_str(), extra.c_str(), value.c_str(), 1, flag, first,
                                      second);
    return true;
}

bool TOmApplicationWindow::SetAttributeAt(const std::string& name, int32_t first, int32_t second,
                                          const std::string& extra, const std::string& attribute,
                                          const std::string& value)
{
    if (!IsConnected())
        return false;
    if (FindOrCreateAndApplyAttribute(Location(name, first, second, extra), attribute, value))
        FAdapter->SetComponentAttributeAt(FToken.c_str(), name.c_str(), extra.c_str(), attribute.c_str(),
                                          value.c_str(), first, second);
    return true;
}

std::string TOmApplicationWindow::GetValueAt(const std::string& name, int32_t first, int32_t second,
                                             const std::string& extra)
{
    // Throws instead of returning an empty text, which a caller could not tell from an empty
    // value. Without a session there may be no adapter to format the location either.
    if (!IsConnected())
        throw EExLogic(om::framework::GridsDisconnected);
    return GetValue(Location(name, first, second, extra));
}

std::string TOmApplicationWindow::GetAttributeAt(const std::string& name, int32_t first, int32_t second,
                                                 const std::string& extra, const std::string& attribute,
                                                 const std::string& defaultValue)
{
    if (!IsConnected())
        throw EExLogic(om::framework::GridsDisconnected);
    return GetAttribute(Location(name, first, second, extra), attribute, defaultValue);
}

// ---- Other operations ----

void TOmApplicationWindow::Locate(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Only records the geometry; Reset passes it on when it creates the window.
    FX = x;
    FY = y;
    FWidth = width;
    FHeight = height;
}

void TOmApplicationWindow::Close()
{
    if (!IsConnected())
        return;
    FAdapter->DestroyWindow(FToken.c_str());
    // Set before the application is told, so a Close called from there returns at the connection
    // check. It cannot come before that check, which fails for a closed window.
    FClosed = true;
    if (FApplication != nullptr)
        FApplication->CloseWindow(FToken.c_str());
}

void TOmApplicationWindow::SetModal(bool modal)
{
    // The modal state is an attribute of a component of type "WC", made on first use. It lies in
    // the ordinary order, so it travels with the specification and the stored changes like the
    // others.
    if (FWindowComponent == nullptr) {
        FWindowComponent = new TOmApplicationComponent("WC", 0, 0, 0, 0, "", this);
        AddComponent(FWindowComponent);
    }
    FWindowComponent->SetAttribute("modal", "", modal ? "1" : "0");
}

bool TOmApplicationWindow::IsModal() const
{
    return FWindowComponent != nullptr && FWindowComponent->GetAttribute("modal", "0") == "1";
}

// A closed window's handler still sends its session's packet: it holds the close.
void TOmApplicationWindow::Flush()
{
    // Asks the session and not IsConnected(), which is false once the window is closed.
    if (FAdapter != nullptr && FAdapter->IsConnected())
        FAdapter->SendPacket();
}

void TOmApplicationWindow::FlushResponse()
{
    if (FAdapter != nullptr && FAdapter->IsConnected())
        FAdapter->SendResponse();
}

void TOmApplicationWindow::Print(const std::string& text)
{
    if (FAdapter != nullptr)
        FAdapter->Print(FToken.c_str(), text.c_str());
}

// ---- Life cycle ----

std::string TOmApplicationWindow::ApplySpecification(const std::string& cached)
{
    // Until SendStoredChanges clears this, live components keep a change as a mark instead of
    // sending it. It is set before the loops because they make the components live while the
    // client does not have the window yet.
    FAwaitingCreation = true;
    if (cached.empty()) {
        std::string built;
        for (TOmApplicationComponent* component : Ordered())
            built += component->GetSpecification();
        // The main panel adds no text to the specification, but it must become live for its later
        // changes to be sent.
        GetMainPanel()->MarkSent();
        FSpecification = built;
    } else {
        // The cached text replaces the building, so it must describe these same components and
        // attributes: clearing their marks means that Reset will not send them.
        for (TOmApplicationComponent* component : Ordered())
            component->MarkSent();
        GetMainPanel()->MarkSent();
        FSpecification = cached;
    }
    return FSpecification;
}

void TOmApplicationWindow::Reset()
{
    // Must come first: the components treat a closed window as disconnected and would keep their
    // stored changes.
    FClosed = false;
    FByName.clear();
    if (FAdapter == nullptr)
        return;
    // With a type string the specification defines a type, which must be announced before a window
    // of that type is created. Without one the specification goes out with the window itself.
    if (!FTypeString.empty()) {
        if (FApplication != nullptr)
            FApplication->CreateWindowType(FTypeString, FSpecification);
        else
            FAdapter->CreateWindowType(FTypeString.c_str(), FSpecification.c_str());
        FAdapter->CreateWindow(FToken.c_str(), FTypeString.c_str(), FX, FY, FWidth, FHeight, FTitle.c_str());
    } else {
        FAdapter->EndOfFields(FToken.c_str(), FSpecification.c_str(), FX, FY, FWidth, FHeight, FTitle.c_str());
    }
    // Follows the creation, since the calls address components of a window the client must already
    // have.
    for (TOmApplicationComponent* component : Ordered())
        component->Reset();
    if (FMainPanel != nullptr)
        FMainPanel->Reset();
    // Comes after the components' own Reset, so queued changes follow the marked ones, and before
    // the packet, so they belong to the same creation.
    SendStoredChanges();
    FAdapter->SendPacket();
}

// Without a session the window goes on awaiting creation, and the components keep their queues for
// the next call.
void TOmApplicationWindow::SendStoredChanges()
{
    // Every creation ends here, whoever makes it (a page, a host's own Reset).
    if (FAdapter != nullptr && FAdapter->IsConnected())
        FAwaitingCreation = false;
    for (TOmApplicationComponent* component : Ordered())
        component->SendStoredChanges();
}

void TOmApplicationWindow::DoStart()
{
    if (FRunning)
        return;
    Start();
    // Set after Start, so if Start throws the window does not count as running and DoStart can be
    // called again.
    FRunning = true;
}

void TOmApplicationWindow::DoStop()
{
    if (!FRunning)
        return;
    // Cleared before Stop, so a DoStop called from within Stop returns at once.
    FRunning = false;
    Stop();
}

// ---- Persistence ----

bool TOmApplicationWindow::Store(IOmSessionDataWriter* writer)
{
    try {
        WriteText(writer, TokenField, FToken);
        WriteText(writer, TypeField, FTypeString);
        WriteText(writer, TitleField, FTitle);
        WriteNumber(writer, XField, FX);
        WriteNumber(writer, YField, FY);
        WriteNumber(writer, WidthField, FWidth);
        WriteNumber(writer, HeightField, FHeight);
        bool stored = true;
        for (TOmApplicationComponent* component : Ordered()) {
            const std::string name = component->GetName();
            // Retreive matches components by name, so one without a name could not be found again
            // and is left out.
            if (name.empty())
                continue;
            WriteText(writer, ComponentNameField, name);
            if (!component->Store(writer)) {
                stored = false;
                break;
            }
        }
        // Written after a failed component too, so the list is closed before the method returns
        // false.
        WriteText(writer, ComponentNameField, EndOfComponents);
        if (!stored || !GetMainPanel()->Store(writer))
            return false;
        WriteEndMarker(writer);
        // Extra data follows the end marker, matching Retreive, which asks for it once the marker
        // is found.
        return StoreExtra(writer);
    } catch (...) {
        return false;
    }
}

// Restores into a window that is already set up: token and type must match, and the components
// must be registered by name, as none is created here. A failure may leave the window partly
// restored.
bool TOmApplicationWindow::Retreive(IOmSessionDataReader* reader)
{
    std::string text;
    if (!ReadText(reader, TokenField, text) || text != FToken)
        return false;
    if (!ReadText(reader, TypeField, text) || text != FTypeString)
        return false;
    if (!ReadText(reader, TitleField, text))
        return false;
    FTitle = text;
    int32_t x, y, width, height;
    // All four numbers are read before Locate, so a missing one leaves the old geometry in place.
    if (!ReadNumber(reader, XField, x) || !ReadNumber(reader, YField, y) || !ReadNumber(reader, WidthField, width) ||
        !ReadNumber(reader, HeightField, height))
        return false;
    Locate(x, y, width, height);
    while (ReadText(reader, ComponentNameField, text)) {
        if (text == EndOfComponents)
            return GetMainPanel()->Retreive(reader) && reader->FindRecord(EndMarker) && RetreiveExtra(reader);
        // An unregistered name: its fields are passed over by the next search.
        const auto found = FByName.find(text);
        // A registered component that cannot read its record fails the whole window; an unknown
        // name does not.
        if (found != FByName.end() && !found->second->Retreive(reader))
            return false;
    }
    // Reached when the names run out before EndOfComponents, so a record that breaks off early is
    // a failure.
    return false;
}
