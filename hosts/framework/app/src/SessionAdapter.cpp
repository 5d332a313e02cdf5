/*
 * Stands between the application and a client session that may be replaced or taken away while
 * calls are running. Operations take a TBound, which copies the session pointer under FLock and
 * holds a reference for the length of the call, so the forwarded call itself runs without the
 * lock. Forward passes a call on and drops it when detached. From also asks the session for the
 * interface of a given version and reports Detached, Below or Sent, from which some gated
 * operations choose a substitute for older clients.
 */
#include "om/SessionAdapter.h"

#include "om/FrameworkTexts.h"

#include <cstring>
#include <string>
#include <string_view>
#include <new>

namespace texts = om::framework;

namespace {

// Protocol versions at which the gated operations reach the client.
constexpr uint32_t SaveUrlVersion = 0x10001;
constexpr uint32_t PrintVersion = 0x10005;
constexpr uint32_t SkinVersion = 0x10006;
// This is the 1.7 named at JoinItems; versions are compared as plain integers. It is also the
// initial FDetachedVersion, so an adapter that never had a session escapes its items.
constexpr uint32_t ItemListVersion = 0x10007;
constexpr uint32_t DialogVersion = 0x10008;
constexpr uint32_t SeeplineVersion = 0x1000E;
constexpr uint32_t WebpageVersion = 0x10010;
constexpr uint32_t StartVersion = 0x10013;

// The items joined by ","; from 1.7 each escaped as the server's packet
// escapes them (a backslash before "," and "\\", "\\n" for a line end, no
// carriage return), below as they are.
std::string JoinItems(const IOmItemList* list, bool escaped)
{
    // The items "a,b" and "c" give "a\,b,c" when escaped; unescaped they give "a,b,c", which looks
    // like three items. A null list gives an empty text.
    std::string joined;
    const int32_t count = list != nullptr ? list->Count() : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            joined += ',';
        const char* text = list->Item(i);
        // A null item counts as empty but keeps its comma, so null followed by "x" gives ",x" and
        // positions are preserved.
        const std::string_view item = text != nullptr ? text : "";
        if (!escaped) {
            joined += item;
            continue;
        }
        for (const char c : item) {
            if (c == '\r')
                continue;
            if (c == ',' || c == '\\' || c == '\n')
                joined += '\\';
            // A line end has already received its backslash above, so it comes out as the two
            // characters "\" and "n"; "\r\n" gives the same result because the carriage return was
            // skipped.
            joined += c == '\n' ? 'n' : c;
        }
    }
    return joined;
}

// A null text equals nothing; the test comes first because strcmp must not be given null.
bool Equals(const char* text, const char* expected)
{
    return text != nullptr && std::strcmp(text, expected) == 0;
}

}  // namespace

// An index outside the list gives an empty text, never null: with two items, both -1 and 2 do so.
// Otherwise the pointer refers to the list's own string and must not be used after the list is
// gone.
const char* TOmItemList::Item(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= FItems.size())
        return "";
    return FItems[static_cast<size_t>(index)].c_str();
}

void TOmItemList::Append(const char* text)
{
    // Null is stored as an empty text rather than skipped, so that later items keep their index.
    FItems.emplace_back(text != nullptr ? text : "");
}

int32_t TOmText::Release()
{
    // The result is kept in a local because FRefCount no longer exists after the delete.
    const int32_t count = FRefCount.Decrement();
    if (count == 0)
        delete this;
    return count;
}

// The bound session with a reference of its own for one call; false when detached.
class TOmSessionAdapter::TBound {
public:
    explicit TBound(const TOmSessionAdapter& adapter)
    {
        // Copying the pointer and adding the reference must happen under one lock. Otherwise
        // Detach or Rebind could release the adapter's reference in between, and AddRef would
        // reach a destroyed session.
        std::lock_guard<std::mutex> guard(adapter.FLock);
        FSession = adapter.FSession;
        if (FSession != nullptr)
            FSession->AddRef();
    }
    ~TBound()
    {
        // If the adapter was detached during the call, this may be the last reference, and the
        // session then ends here on the calling thread. FLock is not held at this point.
        if (FSession != nullptr)
            FSession->Release();
    }
    // A copy would release the single reference a second time.
    TBound(const TBound&) = delete;
    TBound& operator=(const TBound&) = delete;

    explicit operator bool() const noexcept { return FSession != nullptr; }
    IOmHostSession* operator->() const noexcept { return FSession; }
    IOmHostSession* Get() const noexcept { return FSession; }

private:
    // Fixed for the life of this object: a Rebind during the call affects only later calls.
    IOmHostSession* FSession;
};

// The adapter takes a reference of its own and gives it back in Detach, which the destructor also
// calls.
TOmSessionAdapter::TOmSessionAdapter(IOmHostSession* session) : FSession(session), FDetachedVersion(ItemListVersion)
{
    if (FSession != nullptr)
        FSession->AddRef();
}

TOmSessionAdapter::~TOmSessionAdapter()
{
    Detach();
}

TOmSessionAdapter* OmCreateSessionAdapter(IOmHostSession* session)
{
    // Returns null when memory for the adapter cannot be had, so the result needs a test.
    return new (std::nothrow) TOmSessionAdapter(session);
}

int32_t TOmSessionAdapter::Release()
{
    const int32_t count = FRefCount.Decrement();
    if (count == 0)
        delete this;
    return count;
}

void TOmSessionAdapter::Rebind(IOmHostSession* session)
{
    IOmHostSession* old;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Binding the session already held changes nothing and leaves its reference count as it
        // was.
        if (session == FSession)
            return;
        // Referenced before it is stored, so FSession never holds a pointer without a reference
        // behind it.
        if (session != nullptr)
            session->AddRef();
        old = FSession;
        FSession = session;
    }
    // Outside the lock: the last release runs the session's destructor.
    if (old != nullptr)
        old->Release();
}

void TOmSessionAdapter::Detach()
{
    IOmHostSession* old;
    {
        std::lock_guard<std::mutex> guard(FLock);
        old = FSession;
        FSession = nullptr;
        // The version is asked for while the session is still referenced; FormatItemList needs it
        // to keep the last client's item format. A second Detach finds no session and leaves the
        // stored version alone.
        if (old != nullptr)
            FDetachedVersion = old->GetProtocolVersion();
    }
    if (old != nullptr)
        old->Release();
}

// The answer may be out of date as soon as the lock is released. Operations therefore don't depend
// on it but make their own test through TBound.
bool TOmSessionAdapter::IsConnected() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FSession != nullptr;
}

// The TBound declared in the condition lives until the end of the if, so the reference covers the
// whole call. The call runs before Forward returns, which is why the callers' lambdas may capture
// their parameters by reference.
template <typename Call>
void TOmSessionAdapter::Forward(Call&& call)
{
    if (TBound session{*this})
        call(session.Get());
}

// Detached and Below are kept apart because a substitute makes sense only when a client is there
// to receive it. The interface obtained from QueryVersion is used only while the TBound is in
// scope.
template <typename Call>
TOmSessionAdapter::TGate TOmSessionAdapter::From(uint32_t version, Call&& call)
{
    TBound session{*this};
    if (!session)
        return TGate::Detached;
    IOmHostSession* newer = session->QueryVersion(version);
    if (newer == nullptr)
        return TGate::Below;
    call(newer);
    return TGate::Sent;
}

// ---- Operations passed on while connected ----

void TOmSessionAdapter::SetComponentValue(const char* window, const char* component, const char* value,
                                          int32_t number, uint8_t flag)
{
    Forward([&](IOmHostSession* session) { session->SetComponentValue(window, component, value, number, flag); });
}

void TOmSessionAdapter::SetComponentAttribute(const char* window, const char* component, const char* attribute,
                                              const char* value)
{
    Forward([&](IOmHostSession* session) { session->SetComponentAttribute(window, component, attribute, value); });
}

void TOmSessionAdapter::CreateWindowType(const char* type, const char* definition)
{
    Forward([&](IOmHostSession* session) { session->CreateWindowType(type, definition); });
}

void TOmSessionAdapter::ServerError(const char* text)
{
    Forward([&](IOmHostSession* session) { session->ServerError(text); });
}

void TOmSessionAdapter::EndOfFields(const char* token, const char* definition, int32_t x, int32_t y,
                                    int32_t width, int32_t height, const char* title)
{
    Forward([&](IOmHostSession* session) { session->EndOfFields(token, definition, x, y, width, height, title); });
}

void TOmSessionAdapter::CreateWindow(const char* token, const char* type, int32_t x, int32_t y, int32_t width,
                                     int32_t height, const char* title)
{
    Forward([&](IOmHostSession* session) { session->CreateWindow(token, type, x, y, width, height, title); });
}

void TOmSessionAdapter::ShowDocument(const char* url, const char* target)
{
    Forward([&](IOmHostSession* session) { session->ShowDocument(url, target); });
}

void TOmSessionAdapter::DestroyWindow(const char* token)
{
    Forward([&](IOmHostSession* session) { session->DestroyWindow(token); });
}

void TOmSessionAdapter::SendPacket()
{
    Forward([&](IOmHostSession* session) { session->SendPacket(); });
}

// When detached, nothing is written to the out buffer, so its earlier content remains.
void TOmSessionAdapter::AddCellPanel(const char* name, const char* type, const char* text, int32_t x, int32_t y,
                                     int32_t width, int32_t height, char* out)
{
    Forward([&](IOmHostSession* session) { session->AddCellPanel(name, type, text, x, y, width, height, out); });
}

void TOmSessionAdapter::SendAttributeLine(const char* component, const char* attribute, const char* qualifier,
                                          const char* value, char* out)
{
    Forward([&](IOmHostSession* session) { session->SendAttributeLine(component, attribute, qualifier, value, out); });
}

TOmDelegate& TOmSessionAdapter::GetPacketSink(TOmDelegate& out)
{
    if (TBound session{*this})
        return session->GetPacketSink(out);
    // When detached, the caller's delegate is reset, so it does not go on holding an earlier sink.
    out = TOmDelegate{};
    return out;
}

void TOmSessionAdapter::SetPacketSink(TOmDelegate sink)
{
    Forward([&](IOmHostSession* session) { session->SetPacketSink(sink); });
}

void TOmSessionAdapter::SetComponentValueAt(const char* window, const char* name, const char* suffix,
                                            const char* value, int32_t number, uint8_t flag, int32_t n, int32_t m)
{
    Forward([&](IOmHostSession* session) {
        session->SetComponentValueAt(window, name, suffix, value, number, flag, n, m);
    });
}

void TOmSessionAdapter::SetComponentAttributeAt(const char* window, const char* name, const char* suffix,
                                                const char* attribute, const char* value, int32_t n, int32_t m)
{
    Forward([&](IOmHostSession* session) { session->SetComponentAttributeAt(window, name, suffix, attribute, value, n, m); });
}

// Callers should use the returned pointer rather than out: when detached, the result is the name
// itself, without suffix or numbers, and out is not written.
const char* TOmSessionAdapter::FormatLocation(const char* name, const char* suffix, int32_t n, int32_t m,
                                              char* out)
{
    if (TBound session{*this})
        return session->FormatLocation(name, suffix, n, m, out);
    return name;
}

bool TOmSessionAdapter::IsLocation(const char* text)
{
    if (TBound session{*this})
        return session->IsLocation(text);
    return false;
}

// When detached, none of the four outputs is written; a caller that reads them afterwards must
// have set them beforehand or have checked with IsLocation, which is false without a session.
void TOmSessionAdapter::ParseLocation(const char* text, char* name, int32_t* n, int32_t* m, char* suffix)
{
    Forward([&](IOmHostSession* session) { session->ParseLocation(text, name, n, m, suffix); });
}

void TOmSessionAdapter::SendBuffered()
{
    Forward([&](IOmHostSession* session) { session->SendBuffered(); });
}

void TOmSessionAdapter::OpenDialog(const char* token)
{
    Forward([&](IOmHostSession* session) { session->OpenDialog(token); });
}

void TOmSessionAdapter::SendFile(const char* token, const char* text1, int32_t number, const char* text2)
{
    Forward([&](IOmHostSession* session) { session->SendFile(token, text1, number, text2); });
}

void TOmSessionAdapter::CreatePage(const char* text1, const char* text2, const char* text3, const char* text4)
{
    Forward([&](IOmHostSession* session) { session->CreatePage(text1, text2, text3, text4); });
}

void TOmSessionAdapter::SendResponse()
{
    Forward([&](IOmHostSession* session) { session->SendResponse(); });
}

void TOmSessionAdapter::SetPollTime(int32_t pollTime)
{
    Forward([&](IOmHostSession* session) { session->SetPollTime(pollTime); });
}

void TOmSessionAdapter::RequestAuthentication(const char* text1, const char* text2)
{
    Forward([&](IOmHostSession* session) { session->RequestAuthentication(text1, text2); });
}

void TOmSessionAdapter::SendAuthTicket(const char* ticket)
{
    Forward([&](IOmHostSession* session) { session->SendAuthTicket(ticket); });
}

void TOmSessionAdapter::Exit()
{
    Forward([&](IOmHostSession* session) { session->Exit(); });
}

IOmHostSession* TOmSessionAdapter::QueryVersion(uint32_t version)
{
    if (TBound session{*this})
        return session->QueryVersion(version);
    return nullptr;
}

uint32_t TOmSessionAdapter::GetProtocolVersion()
{
    if (TBound session{*this})
        return session->GetProtocolVersion();
    // Zero lies below every version constant above, so a detached adapter never looks new enough.
    return 0;
}

// ---- Gated operations ----

void TOmSessionAdapter::ExecuteMenuItem(const char* command)
{
    // One binding serves both the version test and the command, so a Rebind in between cannot send
    // the command to a session whose version was not tested.
    TBound session{*this};
    if (!session)
        return;
    // Only these two items are newer than the menu command itself.
    const char* upgrade = nullptr;
    // At 0x10005 "Skin" gives the upgrade message, and at 0x10006 it is executed. Commands other
    // than these two, null included, are passed on at any version.
    if (Equals(command, "Skin") && session->GetProtocolVersion() < SkinVersion)
        upgrade = texts::UpgradeSkin;
    else if (Equals(command, "AddToWebpage") && session->GetProtocolVersion() < WebpageVersion)
        upgrade = texts::UpgradeWebpage;
    if (upgrade != nullptr)
        ServerError(upgrade);
    else
        session->ExecuteMenuItem(command);
}

void TOmSessionAdapter::SaveUrlToFile(const char* url, const char* fileName)
{
    // An older client is shown the URL as a document with the download target instead. Without a
    // session nothing happens, since the result is then Detached.
    if (From(SaveUrlVersion, [&](IOmHostSession* session) { session->SaveUrlToFile(url, fileName); }) == TGate::Below)
        ShowDocument(url, texts::DownloadTarget);
}

void TOmSessionAdapter::Print(const char* text1, const char* text2)
{
    // From has let go of its session by now, and ServerError binds again; if the adapter was
    // detached in between, the message is dropped.
    if (From(PrintVersion, [&](IOmHostSession* session) { session->Print(text1, text2); }) == TGate::Below)
        ServerError(texts::UpgradePrint);
}

// Gives a text even without a session. The format follows the bound client or, when detached, the
// version stored by Detach: 0x10007 and above escapes, 0x10006 does not.
IOmSharedText* TOmSessionAdapter::FormatItemList(const IOmItemList* list)
{
    TBound session{*this};
    if (!session) {
        // TBound has already released the lock, and Detach writes FDetachedVersion under it, so it
        // is taken again for the read.
        std::lock_guard<std::mutex> guard(FLock);
        return new TOmText(JoinItems(list, FDetachedVersion >= ItemListVersion));
    }
    if (IOmHostSession* newer = session->QueryVersion(ItemListVersion))
        return newer->FormatItemList(list);
    // Older clients do not understand the escaping: the items go as they are.
    return new TOmText(JoinItems(list, false));
}

void TOmSessionAdapter::ShowWorkingDialog(const char* title, const char* text, uint8_t show)
{
    // The result is ignored on purpose: the working dialog has no substitute, so an older client
    // simply doesn't get one, and CloseWorkingDialog is likewise skipped there.
    From(DialogVersion, [&](IOmHostSession* session) { session->ShowWorkingDialog(title, text, show); });
}

void TOmSessionAdapter::CloseWorkingDialog()
{
    From(DialogVersion, [&](IOmHostSession* session) { session->CloseWorkingDialog(); });
}

void TOmSessionAdapter::ShowErrorDialog(const char* text)
{
    // Sent means that the dialog was passed on, and Detached that nobody is there to see it; only
    // an older client goes on to the text version below.
    if (From(DialogVersion, [&](IOmHostSession* session) { session->ShowErrorDialog(text); }) != TGate::Below)
        return;
    std::string box(texts::ErrorBoxPrefix);
    // With a null text the message consists of the prefix alone.
    if (text != nullptr)
        box += text;
    // The bound session's own ServerError, not an override of the adapter's.
    Forward([&](IOmHostSession* session) { session->ServerError(box.c_str()); });
}

void TOmSessionAdapter::RegisterSeeplineChannel(const char* t1, const char* t2, const char* t3, const char* t4,
                                                const char* t5, uint8_t flag)
{
    // Like the other Seepline operations below, this has no substitute: under 0x1000E or without a
    // session the call is dropped and the caller is not told.
    From(SeeplineVersion, [&](IOmHostSession* session) { session->RegisterSeeplineChannel(t1, t2, t3, t4, t5, flag); });
}

void TOmSessionAdapter::AlertWithIcon(const char* t1, const char* t2, const char* t3, const char* t4,
                                      const char* t5)
{
    From(SeeplineVersion, [&](IOmHostSession* session) { session->AlertWithIcon(t1, t2, t3, t4, t5); });
}

void TOmSessionAdapter::AlertWithAnimatedIcons(const char* t1, const char* t2, int32_t number, const char* t3,
                                               const char* t4, const char* t5)
{
    From(SeeplineVersion, [&](IOmHostSession* session) { session->AlertWithAnimatedIcons(t1, t2, number, t3, t4, t5); });
}

void TOmSessionAdapter::HideIcon(const char* t1)
{
    From(SeeplineVersion, [&](IOmHostSession* session) { session->HideIcon(t1); });
}

void TOmSessionAdapter::AlertWithPopup(const char* t1, const char* t2, const char* t3, const char* t4,
                                       int32_t number, const char* t5, const char* t6)
{
    From(SeeplineVersion, [&](IOmHostSession* session) { session->AlertWithPopup(t1, t2, t3, t4, number, t5, t6); });
}

void TOmSessionAdapter::AlertWithBringToFront(const char* t1, const char* t2)
{
    From(SeeplineVersion, [&](IOmHostSession* session) { session->AlertWithBringToFront(t1, t2); });
}

void TOmSessionAdapter::ShowIcon(const char* t1, const char* t2, const char* t3, const char* t4)
{
    From(SeeplineVersion, [&](IOmHostSession* session) { session->ShowIcon(t1, t2, t3, t4); });
}

void TOmSessionAdapter::SetSeeplineChannelToken(const char* t1, const char* t2)
{
    From(SeeplineVersion, [&](IOmHostSession* session) { session->SetSeeplineChannelToken(t1, t2); });
}

void TOmSessionAdapter::StartOmbrel(const char* t1, int32_t number, const char* t2, const char* t3,
                                    const char* t4, const char* t5)
{
    // An older client gets the upgrade message through the adapter's own ServerError, unlike in
    // ShowErrorDialog, which calls the session's directly.
    if (From(StartVersion, [&](IOmHostSession* session) { session->StartOmbrel(t1, number, t2, t3, t4, t5); }) ==
        TGate::Below)
        ServerError(texts::UpgradeStart);
}
