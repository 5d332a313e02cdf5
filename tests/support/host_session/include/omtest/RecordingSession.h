// TRecordingSession: the test double of the server's IOmHostSession. Every
// call that writes is kept as one text, "Operation|argument|...", in call
// order; definition lines, locations and item lists come from the server's
// own protocol writer at the double's client version. Thread-safe.
#pragma once

#include "om/IOmHostSession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A forward declaration is enough here because the class holds only a pointer to the writer. Tests
// that include this header do not pull in the writer's own header through it.
class TOmProtocolPacket;

namespace omtest {

// The overrides fall into two groups. Those that would send something to the client add a text to
// FCalls; those that only format or parse go to FWriter and leave no trace in FCalls.
// SetPacketSink does both jobs of its own: it stores the sink and is recorded, while GetPacketSink
// is not.
class TRecordingSession final : public IOmHostSession {
public:
    // The client's protocol version, major * 65536 + minor.
    explicit TRecordingSession(uint32_t clientVersion = 0x10013);
    // Gives back the writer. The double's own reference count plays no part, so a test may destroy
    // it at any count.
    ~TRecordingSession() override;
    // A copy would hold the same FWriter pointer without a reference of its own, and the two
    // destructors would release it twice.
    TRecordingSession(const TRecordingSession&) = delete;
    TRecordingSession& operator=(const TRecordingSession&) = delete;

    // Affects version queries and the formatting of later lines. Texts already recorded stay as
    // they are.
    void SetClientVersion(uint32_t version);
    // The calls recorded so far, oldest first.
    std::vector<std::string> Calls() const;
    // The recorded calls that begin with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
    // Drops only the recorded texts; the version, the sink, the reference count and the hook stay.
    void Clear();
    // Runs after each call is kept, on the caller's thread and outside the
    // double's lock: a test may hold the caller there, in the middle of a
    // sequence of calls. Set it before the calls begin.
    void SetAfterRecord(std::function<void(const std::string& call)> hook) { FAfterRecord = std::move(hook); }
    // The reference count: 1 at construction; Release never deletes.
    int32_t RefCount() const noexcept { return FRefCount.load(); }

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
    // Both counting calls return the count after the change, so the first AddRef on a new double
    // gives 2.
    int32_t AddRef() override { return ++FRefCount; }
    int32_t Release() override { return --FRefCount; }
    void SendPacket() override;
    // The finished line goes into the caller's buffer. No size is passed, so the caller must
    // provide enough room for the whole line.
    void AddCellPanel(const char* name, const char* type, const char* text, int32_t x, int32_t y, int32_t width,
                      int32_t height, char* out) override;
    void SendAttributeLine(const char* component, const char* attribute, const char* qualifier, const char* value,
                           char* out) override;
    // Copies the stored sink into out and returns that same out, not a reference to the member.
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
    // Gives this object for any version up to the client's and null above it. It adds no
    // reference, so RefCount() stays the same after a query.
    IOmHostSession* QueryVersion(uint32_t version) override;
    uint32_t GetProtocolVersion() override { return FVersion.load(); }

    void SaveUrlToFile(const char* url, const char* fileName) override;
    void Print(const char* text1, const char* text2) override;
    // The caller receives a reference to the text and must release it.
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

private:
    // Only declared here and defined in the source file, since nothing but the recording methods
    // builds such a text.
    class TArgs;
    // Appends the finished text to FCalls, then runs the hook. Call it without holding FLock,
    // which it takes itself.
    void Record(const TArgs& call);

    // Atomic so that counts from several threads are not lost; no lock is involved.
    std::atomic<int32_t> FRefCount{1};
    // The version that queries compare with. The writer keeps its own copy for formatting, so a
    // change must reach both.
    std::atomic<uint32_t> FVersion;
    // Created in the constructor and released in the destructor, hence valid for the whole life of
    // the double.
    TOmProtocolPacket* FWriter;
    TOmDelegate FSink{};
    // Guards FCalls and FSink, and nothing else. Mutable because the const Calls() must lock it
    // too.
    mutable std::mutex FLock;
    std::vector<std::string> FCalls;
    // Read by Record without the lock, which is why it has to be in place before other threads
    // make calls. When empty, it is skipped.
    std::function<void(const std::string&)> FAfterRecord;
};

}  // namespace omtest
