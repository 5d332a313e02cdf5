// The bridged application: creation and destruction, the calls into the COBOL
// application and the callbacks that lead there.
#include "cobol/MfApplication.h"

#include "cobol/MfComponent.h"
#include "cobol/MfFinalCall.h"
#include "cobol/MfObjectCounter.h"
#include "cobol/MfWindow.h"

#include <cobapi/cobapi.h>
#include <om/IOmSessionData.h>
#include <om/SystemLog.h>

#include <algorithm>
#include <new>
#include <unordered_map>

namespace {
// Joins a framework application to its COBOL application. Framework callbacks fetch the COBOL
// application's number, enter the group with a GroupScope and call the matching CobApplication
// function. A map from group id to application lets code running in a group find its application.
// The object also remembers peers that nobody has taken over and listener links that could not be
// detached yet, and deals with both again in its destructor. Store(), Retreive() and Reset() work
// together to bring windows back after a restart.
const char kClassName[] = "TMfApplication";

std::mutex gGroupsLock;
std::unordered_map<uint32_t, TMfApplication*> gByGroup;

// The cast relies on the kind given to Find() being the one under which the constructor registered
// the object.
TMfComponent* FindComponent(uint32_t token)
{
    return static_cast<TMfComponent*>(TMfTokens::Find(token, TMfComponent::TokenKind));
}

TMfWindow* FindWindow(uint32_t token)
{
    return static_cast<TMfWindow*>(TMfTokens::Find(token, TMfWindow::TokenKind));
}

// Decides which tokens the lists must keep. A token that finds neither a window nor a component
// belongs to an object already gone and counts as not loose, so Note() may drop it.
bool Loose(uint32_t token)
{
    if (TMfWindow* window = FindWindow(token))
        return window->CreatorHolds();
    const TMfComponent* component = FindComponent(token);
    return component != nullptr && !component->WasAdded();
}
} // namespace

TMfApplication::TMfApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context, cobrt::Group group)
    : TMfApplicationGroup(group), TOmApplicationClass(session, context), FToken(TMfTokens::Add(TokenKind, this))
{
    SetWindowFactory(OmMakeDelegate(this, &TMfApplication::InvokeWindowFactory));
    AddPollTimerListener(OmMakeDelegate(this, &TMfApplication::NotifyClientPoll));
    {
        const std::lock_guard guard(gGroupsLock);
        // A later application of the same group replaces the earlier one here. The destructor
        // therefore erases the entry only if it still points to the object being destroyed.
        gByGroup[group.id] = this;
    }
    OmMfCountCreate(kClassName);
}

TMfApplication::~TMfApplication()
{
    RemovePollTimerListener(OmMakeDelegate(this, &TMfApplication::NotifyClientPoll));
    {
        const std::lock_guard guard(gGroupsLock);
        if (const auto found = gByGroup.find(FGroup.id); found != gByGroup.end() && found->second == this)
            gByGroup.erase(found);
    }
    // Done while the COBOL application is still linked, because the destructors of windows and
    // components make their own last calls into COBOL. The application's invalidation comes after
    // theirs.
    ReleaseLoose();
    if (const uint32_t application = GetCobolApplication()) {
        const cobrt::GroupScope scope(FGroup);
        OmMfFinalCall(kClassName, "CobApplicationInvalidate", [application] { CobApplicationInvalidate(application); });
    }
    // From here no entry reaches the COBOL application.
    SetCobolApplication(0);
    // Must follow ReleaseLoose(): a window destroyed there may have handed its link to KeepLink().
    DetachKeptLinks();
    TMfTokens::Remove(FToken);
    OmMfCountDestroy(kClassName);
}

TMfApplication* OmMfCreateApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context,
                                      cobrt::Group group)
{
    // Null comes back only when there is no memory for the object itself; an exception from the
    // constructor still reaches the caller.
    return new (std::nothrow) TMfApplication(session, context, group);
}

// ---- Into the COBOL application ----
// Without a COBOL application (never linked, or gone) nothing is called.

void TMfApplication::Start()
{
    TOmApplicationClass::Start();
    if (const uint32_t application = GetCobolApplication()) {
        const cobrt::GroupScope scope(FGroup);
        CobApplicationStart(application);
    }
}

void TMfApplication::Stop()
{
    TOmApplicationClass::Stop();
    if (const uint32_t application = GetCobolApplication()) {
        const cobrt::GroupScope scope(FGroup);
        CobApplicationStop(application);
    }
}

void TMfApplication::ApplicationAction(const std::string& source, const std::string& action,
                                       const std::string& parameter)
{
    // COBOL is asked first, and any non-zero answer ends the matter. The start value 0 also covers
    // the case without a COBOL application, so the framework's default handling then runs.
    int32_t handled = 0;
    if (const uint32_t application = GetCobolApplication()) {
        const cobrt::GroupScope scope(FGroup);
        CobApplicationApplicationAction(application, &handled, source.c_str(), action.c_str(), parameter.c_str());
    }
    if (handled == 0)
        TOmApplicationClass::ApplicationAction(source, action, parameter);
}

// Takes two steps: COBOL builds a window and answers with its own number, then CobWindowGetToken
// turns that number into the token under which the bridged object is found. The result is null if
// COBOL builds no window or the token finds none. The framework passes token before type, while
// the COBOL call takes type first.
TOmApplicationWindow* TMfApplication::InvokeWindowFactory(TOmApplicationClass*, const char* token, const char* type)
{
    const uint32_t application = GetCobolApplication();
    if (application == 0)
        return nullptr;
    const cobrt::GroupScope scope(FGroup);
    uint32_t window = 0;
    CobApplicationInvokeWindowFactory(application, &window, type ? type : "", token ? token : "");
    if (window == 0)
        return nullptr;
    uint32_t handle = 0;
    CobWindowGetToken(window, &handle);
    TMfWindow* made = FindWindow(handle);
    // The framework takes the creation's reference over.
    if (made != nullptr)
        made->PassCreationReference();
    return made;
}

void TMfApplication::NotifyClientPoll()
{
    if (const uint32_t application = GetCobolApplication()) {
        const cobrt::GroupScope scope(FGroup);
        CobApplicationNotifyClientPoll(application);
    }
}

void TMfApplication::OnAuthenticationResult(int32_t result, const char* userName)
{
    const uint32_t application = GetCobolApplication();
    // A result of 0 is not passed on to COBOL.
    if (result != 0 && application != 0) {
        const cobrt::GroupScope scope(FGroup);
        CobApplicationOnAuthentication(application, result, userName ? userName : "");
    }
}

void TMfApplication::NotifyFileChosen(TMfWindow* window, const std::string& file)
{
    if (const uint32_t application = GetCobolApplication()) {
        const cobrt::GroupScope scope(FGroup);
        CobApplicationNotifyFileChosen(application, window->GetCobolWindow(), file.c_str());
    }
}

void TMfApplication::NotifyFileSent(TMfWindow* window, const std::string& file)
{
    if (const uint32_t application = GetCobolApplication()) {
        const cobrt::GroupScope scope(FGroup);
        CobApplicationNotifyFileSent(application, window->GetCobolWindow(), file.c_str());
    }
}

// ---- Parked over a restart ----

namespace {
// The framework's record fields that show a whole application record: the
// count of windows first, the end marker last.
constexpr uint16_t kWindowCountField = 1;
constexpr uint16_t kEndMarker = 1001;

// The application's records read back from memory, as the store's reader
// gives them.
class TKeptRecords final : public IOmSessionDataReader {
public:
    // Keeps a reference to the vector, not a copy, so the vector must outlive the reader.
    explicit TKeptRecords(const std::vector<std::pair<uint16_t, std::string>>& records) : FRecords(records) {}
    // Searches forward from the record after the current one and never goes back. With tags 1, 5,
    // 1001 and FNext at 0, a search for 5 leaves FNext at 2, which makes index 1 current. A miss
    // puts FNext at size + 1, the end position.
    bool FindRecord(uint16_t tag) override
    {
        while (FNext < FRecords.size())
            if (FRecords[FNext++].first == tag)
                return true;
        FNext = FRecords.size() + 1;
        return false;
    }
    // Returns false even at the end, which shows only in IsEof(). With two records FNext goes 1,
    // 2, 3; at 3 IsEof() turns true, and further calls leave it there.
    bool ReadNext() override
    {
        FNext += FNext <= FRecords.size() ? 1 : 0;
        return false;
    }
    bool IsError() override { return false; }
    bool IsEof() override { return FNext > FRecords.size(); }
    uint16_t GetTag() override { return Current() ? Current()->first : 0; }
    int32_t GetLength() override { return Current() ? static_cast<int32_t>(Current()->second.size()) : 0; }
    const uint8_t* GetData() override
    {
        return Current() ? reinterpret_cast<const uint8_t*>(Current()->second.data()) : nullptr;
    }

private:
    // Null before the first record and after the last, where the getters then answer 0 or null.
    const std::pair<uint16_t, std::string>* Current() const
    {
        return FNext >= 1 && FNext <= FRecords.size() ? &FRecords[FNext - 1] : nullptr;
    }
    const std::vector<std::pair<uint16_t, std::string>>& FRecords;
    // One past the current record; 0 before the first.
    size_t FNext = 0;
};

// Said after the records: what the user finds after a restart.
const char kNotStored[] = "the COBOL application's own data (its start builds its windows again, and their "
                          "components take the values and attributes they had)";
} // namespace

// The framework's record as it writes it, but for what it says it could not
// store: the components without a scripting name, which the windows store
// themselves (TMfWindow::StoreExtra).
class TWithoutNotStored final : public IOmSessionDataWriter {
public:
    explicit TWithoutNotStored(IOmSessionDataWriter* writer) : FWriter(writer) {}
    void Write(uint16_t tag, int32_t length, const uint8_t* data) override
    {
        if (tag != OmNotStoredTag)
            FWriter->Write(tag, length, data);
    }

private:
    IOmSessionDataWriter* const FWriter;
};

// The framework writes through the filter, but the text added afterwards goes straight to the real
// writer, since it carries the very tag the filter drops. An exception from that last write is
// turned into false.
bool TMfApplication::Store(IOmSessionDataWriter* writer)
{
    TWithoutNotStored framework(writer);
    if (!TOmApplicationClass::Store(&framework))
        return false;
    try {
        // sizeof counts the closing zero byte, so 1 is taken off to write the text alone.
        writer->Write(OmNotStoredTag, static_cast<int32_t>(sizeof kNotStored - 1),
                      reinterpret_cast<const uint8_t*>(kNotStored));
    } catch (...) {
        return false;
    }
    return true;
}

// Only collects the records. The windows they describe are not there until COBOL's start has built
// them, so Reset() applies them. A record that breaks off before its end marker gives false and
// leaves the members as they were.
bool TMfApplication::Retreive(IOmSessionDataReader* reader)
{
    std::vector<std::pair<uint16_t, std::string>> records;
    bool counted = false;
    bool ended = false;
    // Reaching the end does not stop the loop while a tag is still present, so a last record
    // delivered together with the end is kept too.
    while (!reader->ReadNext() && !(reader->IsEof() && reader->GetTag() == 0)) {
        const int32_t length = reader->GetLength();
        const uint8_t* data = reader->GetData();
        records.emplace_back(reader->GetTag(), length > 0 && data != nullptr
                                                   ? std::string(reinterpret_cast<const char*>(data),
                                                                 static_cast<size_t>(length))
                                                   : std::string());
        counted = counted || reader->GetTag() == kWindowCountField;
        // Order counts: tags 1 then 1001 complete the record, while 1001 then 1 leave ended false.
        ended = ended || (counted && reader->GetTag() == kEndMarker);
    }
    if (reader->IsError() || !ended)
        return false;
    FStoredRecords = std::move(records);
    FRetrieved = true;
    return true;
}

void TMfApplication::Reset()
{
    // Clearing the flag in the same step makes the replay happen once for each successful
    // Retreive(); a further Reset() goes straight to the framework's.
    if (std::exchange(FRetrieved, false)) {
        // The start the user's session had, with the session's attributes:
        // the COBOL application builds its windows, then they take what
        // the user left. Its next start finds them built, as after parking
        // within the run.
        if (const uint32_t application = GetCobolApplication()) {
            const cobrt::GroupScope scope(FGroup);
            CobApplicationStart(application);
        }
        // The local is declared before kept and so outlives it, as the reader needs.
        const std::vector<std::pair<uint16_t, std::string>> records = std::move(FStoredRecords);
        FStoredRecords.clear();
        TKeptRecords kept(records);
        // The base class is named because this class's own Retreive() would merely collect the
        // records again.
        if (!TOmApplicationClass::Retreive(&kept))
            OmLogWarning("TMfApplication", "The stored windows of a COBOL application parked before the server's "
                                           "restart do not match the windows its start builds; they start as built.");
    }
    TOmApplicationClass::Reset();
}

// ---- Listener links of gone windows ----

void TMfApplication::ComponentAction(const char* window, const char* component, const char* action,
                                     const char* parameter)
{
    TOmApplicationClass::ComponentAction(window, component, action, parameter);
    // Tried again once the framework has finished with the action, since a link may have been
    // refused during a listener's notification.
    DetachKeptLinks();
}

// Ownership of the link passes to the application, which deletes it once TryDetach() succeeds.
void TMfApplication::KeepLink(TMfWindowLink* link)
{
    const std::lock_guard guard(FLinksLock);
    FKeptLinks.push_back(link);
}

// The list is swapped out under the lock and worked through without it, because KeepLink() takes
// the same lock. Links that are refused again go back on the list and wait for the next call.
void TMfApplication::DetachKeptLinks()
{
    std::vector<TMfWindowLink*> links;
    {
        const std::lock_guard guard(FLinksLock);
        links.swap(FKeptLinks);
    }
    for (TMfWindowLink* link : links) {
        if (link->TryDetach())
            delete link;
        else
            KeepLink(link);
    }
}

// ---- Peers COBOL never handed on ----

TMfApplication* TMfApplication::OfGroup(cobrt::Group group)
{
    // The lock covers the lookup, not the use of the pointer: the caller must be sure the
    // application lives on while it works with it.
    const std::lock_guard guard(gGroupsLock);
    const auto found = gByGroup.find(group.id);
    return found != gByGroup.end() ? found->second : nullptr;
}

void TMfApplication::NoteLooseComponent(uint32_t token) { Note(FLooseComponents, token); }

void TMfApplication::NoteWindow(uint32_t token) { Note(FWindows, token); }

void TMfApplication::Note(std::vector<uint32_t>& tokens, uint32_t token)
{
    const std::lock_guard guard(FLooseLock);
    // Sweeps only when the vector would otherwise have to grow, and not below 64 entries, so that
    // most additions cost no lookups. If a full vector of 64 has 4 tokens still loose, 60 more
    // fit, this one included, before the next sweep. If all are loose, the vector grows.
    if (tokens.size() == tokens.capacity() && tokens.size() >= 64)
        std::erase_if(tokens, [](uint32_t kept) { return !Loose(kept); });
    tokens.push_back(token);
}

// Both lists are taken out under the lock, so it is not held while objects are destroyed. They
// hold tokens rather than pointers: an object that went in an earlier step has removed its token
// and is simply not found.
void TMfApplication::ReleaseLoose()
{
    std::vector<uint32_t> windows, components;
    {
        const std::lock_guard guard(FLooseLock);
        windows.swap(FWindows);
        components.swap(FLooseComponents);
    }
    // Windows first: one that goes takes the components it owns with it.
    for (const uint32_t token : windows)
        if (TMfWindow* window = FindWindow(token);
            window != nullptr && window->CreatorHolds() && GetWindow(window->GetName()) != window) {
            // A window the framework lists under its name is left to the framework; the others
            // give up their creation reference here.
            window->PassCreationReference();
            window->Release();
        }
    // A window owns what it took in, its main panel included.
    for (const uint32_t token : components)
        if (TMfComponent* component = FindComponent(token); component != nullptr && !component->WasAdded())
            delete component;
}
