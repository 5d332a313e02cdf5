// The bridged window: construction, the framework's hooks into COBOL, sending
// the window to the client, and its file reports.
#include "cobol/MfWindow.h"

#include "cobol/MfApplication.h"
#include "cobol/MfComponent.h"
#include "cobol/MfFinalCall.h"
#include "cobol/MfObjectCounter.h"

#include <cobapi/cobapi.h>
#include <om/Exceptions.h>
#include <om/IOmSessionData.h>
#include <om/SessionAdapter.h>

#include <cstring>

namespace {

// Lets a COBOL window serve as a framework window. The create functions build the object and pass
// it to Register(), which attaches it to the application's file events and then counts it and
// notes it with the application. From then on the framework drives it through the hooks, which
// call COBOL in the application's group. File events come in through a separate TMfWindowLink, so
// the window can go even while a listener cannot be removed. StoreExtra() and RetreiveExtra()
// carry the state of unnamed components over a restart.
const char kClassName[] = "TMfWindow";
// The type text's field; the text is at most 99 characters.
constexpr std::size_t kTypeField = 100;

} // namespace

// ---- Listener link ----

TMfWindowLink::TMfWindowLink(TMfWindow* window, TEvent* chosen, TEvent* sent)
    : FWindow(window), FChosen(chosen), FSent(sent)
{
    // The link may outlive its window on the application's kept list, so it holds references of
    // its own on both events.
    FChosen->AddRef();
    FSent->AddRef();
}

TMfWindowLink::~TMfWindowLink()
{
    FSent->Release();
    FChosen->Release();
}

void TMfWindowLink::Listen()
{
    FChosen->AddListener(OmMakeDelegate(this, &TMfWindowLink::OnFileChosen));
    FOnChosen = true;
    try {
        FSent->AddListener(OmMakeDelegate(this, &TMfWindowLink::OnFileSent));
        FOnSent = true;
    } catch (...) {
        // Takes the first listener back if the second cannot be added; FOnSent is still false, so
        // only the chosen event is touched.
        TryDetach();
        throw;
    }
}

// Can be called repeatedly: a flag is cleared only after its listener has really been removed, so
// the next call retries just what was refused. Only after true may the link be deleted, as until
// then an event still points to it.
bool TMfWindowLink::TryDetach() noexcept
{
    const auto detach = [](TEvent* event, const TOmDelegate& listener, bool& on) {
        if (!on)
            return;
        try {
            event->RemoveListener(listener);
            on = false;
        } catch (...) {
            // Refused during another listener's notification: kept for later.
        }
    };
    detach(FChosen, OmMakeDelegate(this, &TMfWindowLink::OnFileChosen), FOnChosen);
    detach(FSent, OmMakeDelegate(this, &TMfWindowLink::OnFileSent), FOnSent);
    return !FOnChosen && !FOnSent;
}

void TMfWindowLink::OnFileChosen(TOmApplicationWindow* window, std::string file)
{
    // Null once the window has gone; an event that still arrives is dropped.
    if (FWindow != nullptr)
        FWindow->OnFileChosen(window, file);
}

void TMfWindowLink::OnFileSent(TOmApplicationWindow* window, std::string file)
{
    if (FWindow != nullptr)
        FWindow->OnFileSent(window, file);
}

// ---- Construction ----

TMfWindow::TMfWindow(uint32_t cobolWindow, TMfApplication* application, bool mainWindow, bool frame)
    : TOmTypedWindow(application->GetSessionAdapter(), application, mainWindow, frame),
      FCobolWindow(cobolWindow), FPage(false), FApplication(application), FGroup(application->GetGroup()),
      FToken(TMfTokens::Add(TokenKind, this))
{
}

TMfWindow::TMfWindow(uint32_t cobolWindow, TMfApplication* application, const std::string& page,
                     const std::string& binderWindow, const std::string& binderPanel)
    : TOmTypedWindow(application->GetSessionAdapter(), application, page),
      FCobolWindow(cobolWindow), FPage(true), FBinderWindow(binderWindow), FBinderPanel(binderPanel),
      FApplication(application), FGroup(application->GetGroup()), FToken(TMfTokens::Add(TokenKind, this))
{
}

// Attaches the listeners after construction, so that a failure can be undone with Release().
// FCounted is still false at that point, and the destructor then skips both COBOL's invalidation
// and the count.
TMfWindow* TMfWindow::Register(TMfWindow* window)
{
    try {
        // Stored in the window before Listen() is called, so that the destructor can still deal
        // with the link if Listen() throws.
        window->FLink =
            new TMfWindowLink(window, window->FApplication->GetFileChosenEvent(), window->FApplication->GetFileSentEvent());
        window->FLink->Listen();
    } catch (...) {
        window->Release();
        throw;
    }
    window->FCounted = true;
    OmMfCountCreate(kClassName);
    window->FApplication->NoteWindow(window->FToken);
    return window;
}

TMfWindow* TMfWindow::CreateTopLevel(uint32_t cobolWindow, TMfApplication* application, bool mainWindow, bool frame)
{
    return Register(new TMfWindow(cobolWindow, application, mainWindow, frame));
}

TMfWindow* TMfWindow::CreatePage(uint32_t cobolWindow, TMfApplication* application, const std::string& page,
                                 const std::string& binderWindow, const std::string& binderPanel)
{
    return Register(new TMfWindow(cobolWindow, application, page, binderWindow, binderPanel));
}

TMfWindow::~TMfWindow()
{
    for (const uint32_t token : FNumbered) {
        auto* component = static_cast<TMfComponent*>(TMfTokens::Find(token, TMfComponent::TokenKind));
        // Only components that no window took in are deleted here; an added or owned one is left
        // to its owner. Those already gone are not found by their token.
        if (component != nullptr && !component->WasAdded() && !Owns(component))
            delete component;
    }
    TMfTokens::Remove(FToken);
    if (FLink != nullptr) {
        // Cleared before the attempt to detach: if the link has to move to the application, later
        // events must not reach this window.
        FLink->Clear();
        if (FLink->TryDetach())
            delete FLink;
        else
            FApplication->KeepLink(FLink);
    }
    if (!FCounted)
        return;
    const cobrt::GroupScope scope(FGroup);
    OmMfFinalCall(kClassName, "CobWindowInvalidate", [this] { CobWindowInvalidate(FCobolWindow); });
    OmMfCountDestroy(kClassName);
}

// ---- Hooks ----

void TMfWindow::OnClose()
{
    const cobrt::GroupScope scope(FGroup);
    CobWindowOnClose(FCobolWindow);
}

void TMfWindow::OnStart()
{
    TOmApplicationComponent* panel = GetMainPanel();
    panel->SetFill(3, "");
    if (FPage)
        panel->SetVisible(true, "");
    const cobrt::GroupScope scope(FGroup);
    // Comes after the panel's settings above, so what COBOL sets in its start is not overwritten
    // by them.
    CobWindowStart(FCobolWindow);
}

void TMfWindow::OnStop()
{
    const cobrt::GroupScope scope(FGroup);
    CobWindowStop(FCobolWindow);
}

TOmApplicationComponent* TMfWindow::CreateMainPanel()
{
    const cobrt::GroupScope scope(FGroup);
    uint32_t token = 0;
    CobWindowGetMainPanelToken(FCobolWindow, &token);
    // A panel COBOL has built is used if its token finds a bridged component, and Taken() keeps it
    // from being deleted as loose. Otherwise the framework makes its own.
    if (auto* panel = static_cast<TMfComponent*>(TMfTokens::Find(token, TMfComponent::TokenKind))) {
        panel->Taken();
        return panel;
    }
    return TOmTypedWindow::CreateMainPanel();
}

std::string TMfWindow::GenerateTypeString()
{
    const cobrt::GroupScope scope(FGroup);
    // Asking for the type is also what makes COBOL add its components, so this is no plain getter.
    // They are added before COBOL forms the type text.
    CobWindowAddComponents(FCobolWindow);
    char type[kTypeField] = {};
    CobWindowGenerateTypeString(FCobolWindow, type);
    return std::string(type, ::strnlen(type, kTypeField - 1));
}

void TMfWindow::Reset()
{
    // An ordinary window leaves the whole reset to the framework; the steps below are for pages,
    // which are created inside a binder's panel.
    if (!FPage) {
        TOmTypedWindow::Reset();
        return;
    }
    TOmSessionAdapter* adapter = GetSessionAdapter();
    if (adapter == nullptr)
        return;
    // The type goes out first because CreatePage() refers to it by name.
    FApplication->CreateWindowType(GetTypeString(), GetSpec());
    adapter->CreatePage(FBinderWindow.c_str(), FBinderPanel.c_str(), GetTypeString().c_str(), GetName().c_str());
    for (TOmApplicationComponent* component : GetComponents())
        component->Reset();
    GetMainPanel()->Reset();
    // Follows the resets, so stored changes meet components already set up; SendPacket() closes
    // the sequence.
    SendStoredChanges();
    adapter->SendPacket();
}

// ---- File reports ----

void TMfWindow::OnFileChosen(TOmApplicationWindow* window, const std::string& file)
{
    // The event belongs to the application and reaches the links of its other windows too, so the
    // name decides whose file it is.
    if (window != nullptr && window->GetName() == GetName())
        FApplication->NotifyFileChosen(this, file);
}

void TMfWindow::OnFileSent(TOmApplicationWindow* window, const std::string& file)
{
    if (window != nullptr && window->GetName() == GetName())
        FApplication->NotifyFileSent(this, file);
}

// ---- Stored over a restart ----

namespace {
// After the framework's end marker (1001): a component's tag before its
// record, and the end of the window's components.
constexpr uint16_t kComponentTagField = 2001;
constexpr uint16_t kEndOfTagsField = 2002;
} // namespace

// Writes the tag ahead of each component's record, because RetreiveExtra() needs it to choose the
// component that reads on. Unnamed components tagged A and B give 2001 with A, A's record, 2001
// with B, B's record, then 2002. The closing 2002 is written even if there were none.
bool TMfWindow::StoreExtra(IOmSessionDataWriter* writer)
{
    const TOmApplicationComponent* mainPanel = GetMainPanel();
    for (TOmApplicationComponent* component : GetComponents()) {
        if (component == mainPanel || !component->GetName().empty())
            continue;
        const std::string& tag = component->GetTag();
        writer->Write(kComponentTagField, static_cast<int32_t>(tag.size()), reinterpret_cast<const uint8_t*>(tag.data()));
        if (!component->Store(writer))
            return false;
    }
    writer->Write(kEndOfTagsField, 0, nullptr);
    return true;
}

// True only when 2002 is reached; if the reader stops or ends before it, the answer is false.
bool TMfWindow::RetreiveExtra(IOmSessionDataReader* reader)
{
    while (!reader->ReadNext() && !reader->IsEof()) {
        if (reader->GetTag() == kEndOfTagsField)
            return true;
        // Skips the fields of a component that was passed over, up to the next 2001 or 2002.
        if (reader->GetTag() != kComponentTagField)
            continue;
        const std::string tag = reader->GetLength() > 0 && reader->GetData() != nullptr
                                    ? std::string(reinterpret_cast<const char*>(reader->GetData()),
                                                  static_cast<size_t>(reader->GetLength()))
                                    : std::string();
        // A component that carries this tag but has a name is passed over as well, since
        // StoreExtra() writes unnamed ones only.
        TOmApplicationComponent* component = GetComponentByTag(tag);
        // Another component's record, or none: its fields are passed over.
        if (component != nullptr && component->GetName().empty() && !component->Retreive(reader))
            return false;
    }
    return false;
}
