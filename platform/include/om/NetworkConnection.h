// The connection as a client session sees it: lines in, texts out, addresses
// and the secure flag.
#pragma once

#include "om/AsynchConnection.h"
#include "om/Event.h"
#include "om/LineReader.h"
#include "om/ObjectCounter.h"
#include "om/RefCount.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Listeners of the connection event receive each line received from the client
// (without its delimiter, never empty, valid only during the call), then null
// once when the stream has ended. Listeners of the input-drained event learn,
// on the same thread, when every line that has arrived has been handed over
// and no more input is waiting (never after the end).
class TOmNetworkConnection {
public:
    TOmNetworkConnection() = default;
    TOmNetworkConnection(const TOmNetworkConnection&) = delete;
    TOmNetworkConnection& operator=(const TOmNetworkConnection&) = delete;
    virtual ~TOmNetworkConnection() = default;

    // Nothing is read from the socket before this is called (once).
    virtual void StartReading() = 0;
    // True when the text was accepted for sending (an empty text sends nothing
    // but what is held); false once a write has failed. Held text goes first.
    virtual bool Send(std::string text) = 0;
    // As Send, but inside a TOmHeldOutputScope the text waits to go out in one
    // write with what follows it: the connection's next Send or Flush, or the
    // end of that scope, whichever comes first.
    virtual bool Hold(std::string text) { return Send(std::move(text)); }
    // Sends what is held.
    void Flush() { Send(std::string()); }
    virtual std::string GetPeerAddress() { return ""; }
    virtual std::string GetLocalAddress() { return ""; }
    virtual std::string GetUserAgent() { return ""; }
    virtual bool HasFailed() = 0;
    // The result code of the latest failed write.
    virtual int32_t GetFailureCode() = 0;
    virtual bool IsSecure() { return false; }
    // Any thread: cuts the client off; its input then ends as when it leaves.
    virtual void Shutdown() {}
    // Any thread: whether the client has already left, though its input may
    // not have been read to its end yet (the reading thread may be busy).
    virtual bool PeerClosed() { return false; }

    int32_t AddRef() noexcept { return ++FRefCount; }
    int32_t Release()
    {
        const int32_t count = --FRefCount;
        if (count == 0)
            delete this;
        return count;
    }
    TOmLineEvent& GetConnectionEvent() { return *FConnectionEvent; }
    TOmInputDrainedEvent& GetInputDrainedEvent() { return *FInputDrainedEvent; }
    // Any thread: the bytes of protocol text received from the client (each
    // line with its delimiter) and handed to the transport for it, without
    // a transport's own framing (TLS records, WebSocket frames).
    uint64_t BytesReceived() const noexcept { return FBytesReceived.load(std::memory_order_relaxed); }
    uint64_t BytesSent() const noexcept { return FBytesSent.load(std::memory_order_relaxed); }

protected:
    void CountReceived(uint64_t bytes) noexcept { FBytesReceived.fetch_add(bytes, std::memory_order_relaxed); }
    void CountSent(uint64_t bytes) noexcept { FBytesSent.fetch_add(bytes, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> FBytesReceived{0};
    std::atomic<uint64_t> FBytesSent{0};
    TOmAtomicCounter FRefCount{1};
    TOmEventRef<const char*> FConnectionEvent;
    TOmEventRef<> FInputDrainedEvent;
};

inline constexpr char OmNetworkConnectionClassName[] = "TOmAceNetworkConnection";

class TOmAceNetworkConnection : public TOmNetworkConnection {
public:
    TOmAceNetworkConnection(uint8_t secure, TOmAceAsynchConnection* transport, TOmStreamStart start = {});
    ~TOmAceNetworkConnection() override;

    void StartReading() override;
    bool Send(std::string text) override;
    bool Hold(std::string text) override;
    std::string GetPeerAddress() override { return FTransport->GetPeerAddress(); }
    std::string GetLocalAddress() override { return FTransport->GetLocalAddress(); }
    std::string GetUserAgent() override { return FTransport->GetUserAgent(); }
    bool HasFailed() override { return FFailureCode.load() != 0; }
    int32_t GetFailureCode() override { return FFailureCode.load(); }
    bool IsSecure() override { return FSecure != 0; }
    void Shutdown() override { FTransport->Shutdown(); }
    bool PeerClosed() override { return FTransport->PeerClosed(); }

private:
    void Relay(const char* line);
    void RelayDrained();
    void Sent(int32_t result);

    const uint8_t FSecure;
    TOmAceAsynchConnection* FTransport;
    std::atomic<int32_t> FFailureCode{0};
    TOmLineReader* FLineReader;
    TOmDelegate FRelay;
    TOmDelegate FRelayDrained;
    // Held text, and the order of everything sent: taken with the text to send.
    std::mutex FSendLock;
    std::string FHeld;
    TOmCountedInstance<OmNetworkConnectionClassName> FCounted;
};

// Marks a thread's unit of work (an event-queue worker's event): text held on
// the thread meanwhile goes out, one write per connection, when the outermost
// scope ends. Outside every scope Hold sends at once.
class TOmHeldOutputScope {
public:
    TOmHeldOutputScope();
    ~TOmHeldOutputScope();
    TOmHeldOutputScope(const TOmHeldOutputScope&) = delete;
    TOmHeldOutputScope& operator=(const TOmHeldOutputScope&) = delete;
};

// A new connection with one reference for the caller; takes its own reference
// on the transport. `start` says what came before (om/LineReader.h).
TOmNetworkConnection* OmCreateNetworkConnection(uint8_t secure, TOmAceAsynchConnection* transport,
                                                TOmStreamStart start = {});
