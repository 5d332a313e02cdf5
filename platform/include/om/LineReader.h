// Cuts the byte stream of a transport into lines and notifies them: a pointer
// to each non-empty line without its delimiter, then null once at the end.
// Between the two, the input-drained event marks each point where every line
// that has arrived has been notified and no more input is waiting: the lines
// since the previous mark came together.
#pragma once

#include "om/AsynchConnection.h"
#include "om/Event.h"
#include "om/Locks.h"
#include "om/ObjectCounter.h"

#include <cstdint>
#include <string>

// A line longer than this without its delimiter ends the connection.
inline constexpr std::size_t OmMaxLineLength = 1024 * 1024;
inline constexpr char OmLineReaderClassName[] = "TOmLineReader";

// What came before the reader took the stream: the bytes already read past a
// PROXY protocol header, and whether one was taken. A stream that begins with
// a header nobody took (from a peer not trusted, or a second one) is closed.
struct TOmStreamStart {
    std::string Pending;
    bool HeaderTaken = false;
};

using TOmLineEvent = TOmEvent<const char*>;
using TOmInputDrainedEvent = TOmEvent<>;

class TOmLineReader {
public:
    static constexpr uint32_t ReadSize = 256;

    // Holds a reference on the transport until the stream ends.
    TOmLineReader(TOmAceAsynchConnection* transport, char delimiter = '\n', TOmStreamStart start = {});
    TOmLineReader(const TOmLineReader&) = delete;
    TOmLineReader& operator=(const TOmLineReader&) = delete;

    // Starts reading; every read keeps the reader alive until it completes.
    virtual void StartRead();
    virtual ~TOmLineReader();
    // The read delegate's target.
    virtual void OnRead(int32_t error, const char* data, int32_t count);

    int32_t AddRef() noexcept { return ++FRefCount; }
    int32_t Release();
    TOmLineEvent& GetLineEvent() { return *FLineEvent; }
    // Notified on the thread of the lines, after them, never after the end.
    TOmInputDrainedEvent& GetInputDrainedEvent() { return *FDrainedEvent; }

private:
    bool Append(const char* data, std::size_t count);
    bool PartialLineTooLong() const;
    // Until the stream's first bytes show no PROXY protocol signature: false
    // while they may still; logs and answers true for one.
    bool RefusedHeader();
    // Under the lock: a deadline while the start is undecided, none after.
    void FollowStartDeadline();
    // The deadline thread's: bytes that only began a header for that long are
    // the client's own.
    void StartTimedOut();
    bool WaitsForStart() const { return FCheckingStart; }
    void Deliver();
    void StartNextRead();
    void Notify(const char* line);
    void NotifyDrained();

    const char FDelimiter;
    TOmAtomicCounter FRefCount{1};
    std::string FBuffer;        // received bytes; those before FStart are delivered
    std::size_t FStart = 0;
    std::size_t FScanned = 0;   // bytes known to hold no delimiter
    bool FEndDelivered = false;
    std::string FPending;
    bool FHeaderTaken = false;
    bool FCheckingStart = true;
    uint64_t FStartDeadline = 0;
    TOmRecursiveLock FLock;
    TOmEventRef<const char*> FLineEvent;
    TOmEventRef<> FDrainedEvent;
    TOmAceAsynchConnection* FTransport;
    std::string FPeer;
    TOmCountedInstance<OmLineReaderClassName> FCounted;
};
