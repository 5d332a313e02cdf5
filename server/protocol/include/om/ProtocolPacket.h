// The server's protocol writer: one packet per client session. Hosts write
// lines through IOmHostSession; SendBuffered, SendPacket and SendResponse turn
// them into TOmOutgoingMessage transmissions handed to the packet sink.
#pragma once

#include "om/Delegate.h"
#include "om/IOmHostSession.h"
#include "om/Locks.h"
#include "om/OutgoingMessage.h"
#include "om/RefCount.h"
#include "om/ThreadRecord.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TOmProtocolPacket final : public IOmHostSession, public TOmCountedBase {
public:
    // Count 1 (the creator's), client protocol version 1.1. The sink is called
    // as OmInvokeDelegate<void(TOmOutgoingMessage*)> and takes over the
    // message's reference. Servers make packets through TOmProtocolFactory.
    TOmProtocolPacket(TOmThreadRecordRef record, const TOmDelegate& sink);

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
    int32_t AddRef() override { return FRefCount.Increment(); }
    int32_t Release() override;
    void SendPacket() override;
    // The server's own close of what the application wrote and did not send
    // (work it posted that ended without a Flush), as SendPacket without the
    // writer's check: every packet ends with "::END".
    void EndPacket();
    void AddCellPanel(const char* name, const char* type, const char* text, int32_t x, int32_t y, int32_t width,
                      int32_t height, char* out) override;
    void SendAttributeLine(const char* component, const char* attribute, const char* qualifier, const char* value,
                           char* out) override;
    TOmDelegate& GetPacketSink(TOmDelegate& out) override;
    void SetPacketSink(TOmDelegate sink) override;
    void SetComponentValueAt(const char* window, const char* name, const char* suffix, const char* value,
                             int32_t number, uint8_t flag, int32_t n, int32_t m) override;
    void SetComponentAttributeAt(const char* window, const char* name, const char* suffix, const char* attribute,
                                 const char* value, int32_t n, int32_t m) override;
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
    void ExecuteMenuItem(const char* command) override;
    void Exit() override;
    IOmHostSession* QueryVersion(uint32_t version) override;
    uint32_t GetProtocolVersion() override { return FVersion.load(std::memory_order_relaxed); }

    void SaveUrlToFile(const char* url, const char* fileName) override;
    void Print(const char* text1, const char* text2) override;
    IOmSharedText* FormatItemList(const IOmItemList* list) override;
    void ShowWorkingDialog(const char* title, const char* text, uint8_t show) override;
    void CloseWorkingDialog() override;
    void ShowErrorDialog(const char* text) override;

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
    void StartOmbrel(const char* t1, int32_t number, const char* t2, const char* t3, const char* t4,
                     const char* t5) override;

    // Set once, before the packet is handed out.
    void SetProtocolVersion(uint32_t version) noexcept { FVersion.store(version, std::memory_order_relaxed); }

    // The text escaped for the client's version. From 1.7: each special
    // character and each backslash gets a backslash before it, LF becomes
    // backslash n. Before 1.7: special characters are dropped, LF becomes FF.
    // CR is always dropped.
    std::string EscapeText(std::string_view text, std::string_view specials) const;

    // Runs the threading-model check, then adds the line to the line buffer.
    // A line from a thread that does not run the session throws EExLogic to
    // its writer, and the packet stays as it was.
    void AppendLine(std::string_view line);
    // Queues the line buffer, then empties the queue into one text.
    std::string TakeText();
    // Hands the message (and its reference) to the sink; without a sink logs a
    // warning and releases it.
    void Deliver(TOmOutgoingMessage* message);
    // Holds the new record; answers the previous one (or an empty holder).
    TOmThreadRecordRef ExchangeThreadRecord(TOmThreadRecordRef record);

private:
    ~TOmProtocolPacket() override;

    // The threading-model check of one line: a refusal is logged and thrown
    // (EExLogic) to the writer before the packet is touched.
    void CheckLine(std::string_view line);
    // Under the packet lock.
    void AppendChecked(std::string_view line);
    std::string TakeText(size_t reserve);
    // SendPacket; an urgent packet is never held back for what follows it.
    void SendPacket(bool urgent);
    void ClosePacket(bool urgent);
    void Transmit(std::string text, bool urgent = false);
    TOmThreadRecordRef ThreadRecord() const;
    TOmDelegate Sink() const;

    void AppendEscaped(std::string& out, std::string_view text, std::string_view specials) const;
    // ":" and the text escaped with ":" as special character, for each text.
    void AppendColonFields(std::string& line, std::initializer_list<const char*> fields) const;
    // Appends token + AppendColonFields + LF as a line.
    void AppendColonLine(std::string_view token, std::initializer_list<const char*> fields);
    // Forgets the window, location and component names (under the packet lock).
    void ResetNames();

    TOmAtomicCounter FRefCount{1};
    TOmDelegate FSink;
    std::string FBuffer;
    std::string FCurrentWindow;
    std::string FCurrentLocation;
    std::string FCurrentComponent;
    std::vector<TOmOutgoingMessage*> FQueue;
    mutable TOmRecursiveLock FLock;
    std::atomic<uint32_t> FVersion;
    TOmThreadRecordRef FThreadRecord;
    mutable std::mutex FRecordLock;
};
