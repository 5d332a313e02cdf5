// The interface through which an application host writes the server-to-client
// protocol of its session, and the two list types that cross it.
//
// The virtual slots are a contract with every host: never reorder, insert or
// remove a member. Texts are NUL-terminated byte strings valid for the call; a
// null text reads as the empty text. Numbers are 32-bit signed, protocol
// versions 32-bit unsigned ((major << 16) | minor), flags one byte (non-zero
// is set). Buffers named `out` are the caller's and must hold the result.
#pragma once

#include "om/Delegate.h"

#include <cstdint>

// A read-only list of texts (implemented by the hosts).
class IOmItemList {
public:
    virtual ~IOmItemList() = default;
    virtual int32_t Count() const = 0;
    // The item at a 0-based index; never null for an index below Count.
    virtual const char* Item(int32_t index) const = 0;
};

// A reference-counted, immutable text; the receiver owns the first reference.
class IOmSharedText {
public:
    virtual ~IOmSharedText() = default;
    virtual int32_t AddRef() = 0;
    // Deletes the text at zero; answers the new count.
    virtual int32_t Release() = 0;
    // Never null.
    virtual const char* GetText() const = 0;
};

// The host-side name of the same interface.
using IOmText = IOmSharedText;

class IOmHostSession;

// Version 1 of the session interface.
class IOmHostSessionV1 {
public:
    // "Y:" (flag set) or "N:", window (empty when it repeats the last one),
    // component, number, escaped value.
    virtual void SetComponentValue(const char* window, const char* component, const char* value, int32_t number,
                                   uint8_t flag) = 0;
    virtual void SetComponentAttribute(const char* window, const char* component, const char* attribute,
                                       const char* value) = 0;
    // Writes the definition block as given, closed by "END_OF_FIELDS".
    virtual void CreateWindowType(const char* type, const char* definition) = 0;
    virtual void ServerError(const char* text) = 0;
    // Writes the definition block as given, closed by "END_OF_FIELDS"; the other
    // arguments are not used.
    virtual void EndOfFields(const char* token, const char* definition, int32_t x, int32_t y, int32_t width,
                             int32_t height, const char* title) = 0;
    // x or y of -1 centres the window ("C").
    virtual void CreateWindow(const char* token, const char* type, int32_t x, int32_t y, int32_t width,
                              int32_t height, const char* title) = 0;
    virtual void ShowDocument(const char* url, const char* target) = 0;
    virtual void DestroyWindow(const char* token) = 0;
    virtual int32_t AddRef() = 0;
    // Deletes the session at zero; answers the new count.
    virtual int32_t Release() = 0;
    // Closes what was written with "::END" and sends it; nothing when nothing was written.
    virtual void SendPacket() = 0;
    // Formats a component line of a window definition into out; writes nothing
    // to the session. The type "CellPanel" gives the empty text.
    virtual void AddCellPanel(const char* name, const char* type, const char* text, int32_t x, int32_t y,
                              int32_t width, int32_t height, char* out) = 0;
    // Formats an attribute line of a window definition into out; writes nothing
    // to the session. An empty qualifier gives the short form.
    virtual void SendAttributeLine(const char* component, const char* attribute, const char* qualifier,
                                   const char* value, char* out) = 0;
    // Copies the packet sink into out; answers out.
    virtual TOmDelegate& GetPacketSink(TOmDelegate& out) = 0;
    virtual void SetPacketSink(TOmDelegate sink) = 0;
    // SetComponentValue with the component "name/m,n/suffix" (name empty when it
    // repeats the last location's name).
    virtual void SetComponentValueAt(const char* window, const char* name, const char* suffix, const char* value,
                                     int32_t number, uint8_t flag, int32_t n, int32_t m) = 0;
    virtual void SetComponentAttributeAt(const char* window, const char* name, const char* suffix,
                                         const char* attribute, const char* value, int32_t n, int32_t m) = 0;
    // "name/m,n/suffix" into out; answers out.
    virtual const char* FormatLocation(const char* name, const char* suffix, int32_t n, int32_t m, char* out) = 0;
    virtual bool IsLocation(const char* text) = 0;
    // The parts of "name/m,n/suffix"; a null out is skipped.
    virtual void ParseLocation(const char* text, char* name, int32_t* n, int32_t* m, char* suffix) = 0;
    // Queues what was written as one block of the next transmission.
    virtual void SendBuffered() = 0;
    virtual void OpenDialog(const char* token) = 0;
    virtual void SendFile(const char* token, const char* text1, int32_t number, const char* text2) = 0;
    virtual void CreatePage(const char* text1, const char* text2, const char* text3, const char* text4) = 0;
    // Closes what was written with "::ENDRESPONSE" and sends it, also when nothing was written.
    virtual void SendResponse() = 0;
    virtual void SetPollTime(int32_t pollTime) = 0;
    virtual void RequestAuthentication(const char* text1, const char* text2) = 0;
    virtual void SendAuthTicket(const char* ticket) = 0;
    virtual void ExecuteMenuItem(const char* command) = 0;
    virtual void Exit() = 0;
    // The session itself when the client speaks at least that version, else null.
    virtual IOmHostSession* QueryVersion(uint32_t version) = 0;
    virtual uint32_t GetProtocolVersion() = 0;
    virtual ~IOmHostSessionV1() = default;
};

// Version 2.
class IOmHostSessionV2 : public IOmHostSessionV1 {
public:
    virtual void SaveUrlToFile(const char* url, const char* fileName) = 0;
    virtual void Print(const char* text1, const char* text2) = 0;
    // The items escaped for "," and joined by ","; null gives the empty text.
    // Writes nothing to the session.
    virtual IOmSharedText* FormatItemList(const IOmItemList* list) = 0;
    // Writes the dialog line and sends the packet.
    virtual void ShowWorkingDialog(const char* title, const char* text, uint8_t show) = 0;
    virtual void CloseWorkingDialog() = 0;
    virtual void ShowErrorDialog(const char* text) = 0;
};

// Version 3: the server-push channel and the client's start command.
class IOmHostSession : public IOmHostSessionV2 {
public:
    virtual void RegisterSeeplineChannel(const char* t1, const char* t2, const char* t3, const char* t4,
                                         const char* t5, uint8_t flag) = 0;
    virtual void AlertWithIcon(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5) = 0;
    virtual void AlertWithAnimatedIcons(const char* t1, const char* t2, int32_t number, const char* t3,
                                        const char* t4, const char* t5) = 0;
    virtual void HideIcon(const char* t1) = 0;
    virtual void AlertWithPopup(const char* t1, const char* t2, const char* t3, const char* t4, int32_t number,
                                const char* t5, const char* t6) = 0;
    virtual void AlertWithBringToFront(const char* t1, const char* t2) = 0;
    virtual void ShowIcon(const char* t1, const char* t2, const char* t3, const char* t4) = 0;
    virtual void SetSeeplineChannelToken(const char* t1, const char* t2) = 0;
    virtual void StartOmbrel(const char* t1, int32_t number, const char* t2, const char* t3, const char* t4,
                             const char* t5) = 0;
};

using IOmHostSessionV3 = IOmHostSession;
