// TOmSessionAdapter: an application's one handle on the server's session. It
// survives the session (detached, it sends nothing and answers empty results),
// and it keeps newer protocol operations from clients too old for them. Also
// the list and text types that cross IOmHostSession.
#pragma once

#include "om/IOmHostSession.h"
#include "om/RefCount.h"

#include <mutex>
#include <string>
#include <vector>

// A list of texts built by the caller and handed to FormatItemList.
class TOmItemList final : public IOmItemList {
public:
    int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
    // The empty text for an index out of range.
    const char* Item(int32_t index) const override;
    // A copy of the text; null is the empty text.
    void Append(const char* text);

private:
    std::vector<std::string> FItems;
};

// An immutable counted text; its creator holds the first reference.
class TOmText final : public IOmSharedText {
public:
    explicit TOmText(std::string text) : FText(std::move(text)) {}
    int32_t AddRef() override { return FRefCount.Increment(); }
    int32_t Release() override;
    const char* GetText() const override { return FText.c_str(); }

private:
    ~TOmText() override = default;

    const std::string FText;
    TOmAtomicCounter FRefCount{1};
};

class TOmSessionAdapter : public IOmHostSession {
public:
    // Bound to the session (which gets one reference from the adapter); the
    // creator holds the adapter's first reference.
    explicit TOmSessionAdapter(IOmHostSession* session);

    // Binds another session, giving back the old one's reference; the session
    // already bound changes nothing.
    void Rebind(IOmHostSession* session);
    // Gives back the bound session's reference; later operations send nothing.
    void Detach();
    bool IsConnected() const;

    void SetComponentValue(const char* window, const char* component, const char* value, int32_t number,
                           uint8_t flag) override;
    void SetComponentAttribute(const char* window, const char* component, const char* attribute,
                               const char* value) override;
    void CreateWindowType(const char* type, const char* definition) override;
    void ServerError(const char* text) override;
    void EndOfFields(const char* token, const char* definition, int32_t x, int32_t y, int32_t width,
                     int32_t height, const char* title) override;
    void CreateWindow(const char* token, const char* type, int32_t x, int32_t y, int32_t width, int32_t height,
                      const char* title) override;
    void ShowDocument(const char* url, const char* target) override;
    void DestroyWindow(const char* token) override;
    // The adapter's own count; never forwarded.
    int32_t AddRef() override { return FRefCount.Increment(); }
    int32_t Release() override;
    void SendPacket() override;
    void AddCellPanel(const char* name, const char* type, const char* text, int32_t x, int32_t y, int32_t width,
                      int32_t height, char* out) override;
    void SendAttributeLine(const char* component, const char* attribute, const char* qualifier, const char* value,
                           char* out) override;
    // Detached: an empty delegate.
    TOmDelegate& GetPacketSink(TOmDelegate& out) override;
    void SetPacketSink(TOmDelegate sink) override;
    void SetComponentValueAt(const char* window, const char* name, const char* suffix, const char* value,
                             int32_t number, uint8_t flag, int32_t n, int32_t m) override;
    void SetComponentAttributeAt(const char* window, const char* name, const char* suffix, const char* attribute,
                                 const char* value, int32_t n, int32_t m) override;
    // Detached: answers the name and leaves out untouched.
    const char* FormatLocation(const char* name, const char* suffix, int32_t n, int32_t m, char* out) override;
    bool IsLocation(const char* text) override;
    void ParseLocation(const char* text, char* name, int32_t* n, int32_t* m, char* suffix) override;
    void SendBuffered() override;
    void OpenDialog(const char* token) override;
    void SendFile(const char* token, const char* text1, int32_t number, const char* text2) override;
    void CreatePage(const char* text1, const char* text2, const char* text3, const char* text4) override;
    void SendResponse() override;
    void SetPollTime(int32_t pollTime) override;
    void RequestAuthentication(const char* text1, const char* text2) override;
    void SendAuthTicket(const char* ticket) override;
    // "Skin" from 1.6 and "AddToWebpage" from 1.16; below, the upgrade message.
    void ExecuteMenuItem(const char* command) override;
    void Exit() override;
    IOmHostSession* QueryVersion(uint32_t version) override;
    uint32_t GetProtocolVersion() override;

    // From 1.1; below, the URL is shown as a "Download" document.
    void SaveUrlToFile(const char* url, const char* fileName) override;
    // From 1.5; below, the upgrade message.
    void Print(const char* text1, const char* text2) override;
    // From 1.7; below, the items joined by "," as they are. Detached: in the
    // form the last session bound spoke (escaped when none was), so that a
    // list stored meanwhile reaches the client that comes back.
    IOmSharedText* FormatItemList(const IOmItemList* list) override;
    // From 1.8; below, nothing.
    void ShowWorkingDialog(const char* title, const char* text, uint8_t show) override;
    void CloseWorkingDialog() override;
    // From 1.8; below, a message box "Error".
    void ShowErrorDialog(const char* text) override;

    // From 1.14; below, nothing.
    void RegisterSeeplineChannel(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                                 uint8_t flag) override;
    void AlertWithIcon(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5) override;
    void AlertWithAnimatedIcons(const char* t1, const char* t2, int32_t number, const char* t3, const char* t4,
                                const char* t5) override;
    void HideIcon(const char* t1) override;
    void AlertWithPopup(const char* t1, const char* t2, const char* t3, const char* t4, int32_t number,
                        const char* t5, const char* t6) override;
    void AlertWithBringToFront(const char* t1, const char* t2) override;
    void ShowIcon(const char* t1, const char* t2, const char* t3, const char* t4) override;
    void SetSeeplineChannelToken(const char* t1, const char* t2) override;
    // From 1.19; below, the upgrade message.
    void StartOmbrel(const char* t1, int32_t number, const char* t2, const char* t3, const char* t4,
                     const char* t5) override;

protected:
    // Only through Release; gives back the bound session.
    ~TOmSessionAdapter() override;

private:
    class TBound;
    enum class TGate { Detached, Below, Sent };

    // Calls on the bound session; nothing when detached.
    template <typename Call>
    void Forward(Call&& call);
    // Calls on the session when the client speaks the version.
    template <typename Call>
    TGate From(uint32_t version, Call&& call);

    TOmAtomicCounter FRefCount{1};
    // Guards the pointer only: each forwarded call holds its own reference on
    // the session, so a detach on another thread never frees it under the call.
    mutable std::mutex FLock;
    IOmHostSession* FSession;
    // The protocol version of the session last detached.
    uint32_t FDetachedVersion;
};

// A new adapter bound to the session, or null when memory is exhausted.
TOmSessionAdapter* OmCreateSessionAdapter(IOmHostSession* session);
