// The transport of one accepted socket on the proactor: reads and writes
// complete on the thread that runs the proactor's event loop.
#pragma once

#include "om/AsynchConnection.h"
#include "om/Locks.h"
#include "om/ObjectCounter.h"

#include <ace/Asynch_IO.h>
#include <ace/Message_Block.h>

#include <cstddef>
#include <cstdint>
#include <deque>

class ACE_Proactor;

// The proactor of the process, made on first use: glibc's asynchronous I/O with
// completions found by polling the started operations (no real-time signals).
// It is ours, not ACE's singleton: ACE would close it at exit while holding its
// global lock, which the proactor's accept thread may still need to start. An
// exit handler ends its event loop, waits for every TOmProactorThread to end and
// closes it, before ACE's own teardown.
ACE_Proactor& OmProactor();

// The calling thread runs the proactor's events while this object lives.
class TOmProactorThread {
public:
    TOmProactorThread();
    ~TOmProactorThread();
    TOmProactorThread(const TOmProactorThread&) = delete;
    TOmProactorThread& operator=(const TOmProactorThread&) = delete;
};

// True on a thread that runs the proactor's events: only there are reads and
// writes started, since glibc's wait for completions is not safe against starts
// elsewhere.
bool OmIsProactorThread();

inline constexpr char OmProactorConnectionClassName[] = "TOmAceAsynchConnectionProactor";

// A read buffer with the delegate that its completion calls.
class TOmReadBlock : public ACE_Message_Block {
public:
    TOmReadBlock(std::size_t size, const TOmDelegate& delegate) : ACE_Message_Block(size), Delegate(delegate) {}
    TOmDelegate Delegate;
    TOmReadBlock* NextCompleted = nullptr;  // among the reads failed under the connection's lock
};

// A copy of one message (or of its unsent tail) with its delegate.
class TOmWriteBlock : public ACE_Message_Block {
public:
    TOmWriteBlock(const char* data, std::size_t length, const TOmDelegate& delegate);
    std::size_t Length;
    TOmDelegate Delegate;
    int32_t Result = 0;                      // for the delegate, once the message has ended
    TOmWriteBlock* NextCompleted = nullptr;  // among the messages ended under the connection's lock
};

class TOmAceAsynchConnectionProactor : public TOmAceAsynchConnection, public ACE_Handler {
public:
    // Takes over the socket, unless it throws EExNetwork because a stream
    // cannot be opened.
    TOmAceAsynchConnectionProactor(ACE_HANDLE socket, const ACE_INET_Addr& remote, const ACE_INET_Addr& local);
    ~TOmAceAsynchConnectionProactor() override;

    // Each outstanding read holds a reference on the connection.
    void Read(uint32_t size, const TOmDelegate& delegate) override;
    // Each message holds a reference until it has completed or failed. No
    // delegate runs with the connection's lock held.
    void Send(const char* data, std::size_t length, const TOmDelegate& delegate) override;
    void Shutdown() override;
    bool PeerClosed() override { return OmSocketPeerClosed(FSocket); }

    virtual void ReadCompleted(TOmReadBlock* block, int32_t error, int32_t count);
    virtual void WriteCompleted(TOmWriteBlock* block, bool success, int32_t error, std::size_t bytesToWrite,
                                std::size_t bytesTransferred, bool continueQueue);

    void handle_read_stream(const ACE_Asynch_Read_Stream::Result& result) override;
    void handle_write_stream(const ACE_Asynch_Write_Stream::Result& result) override;
    void handle_time_out(const ACE_Time_Value& time, const void* act) override;

private:
    class TCompletions;

    // Starts the write of FCurrentWrite; false when it cannot be started.
    bool StartWrite();
    // Calls a finished message's delegate and drops its reference.
    void Finish(TOmWriteBlock* block);
    void StartQueuedWrites(TCompletions& completions);
    // Has the event loop's thread start what other threads asked for.
    void ScheduleStart(TCompletions& completions);
    void StartDeferred(bool start, TCompletions& completions);

    std::deque<TOmWriteBlock*> FWriteQueue;
    TOmWriteBlock* FCurrentWrite = nullptr;
    std::size_t FUnsentBytes = 0;  // of every message not yet completed
    bool FCutOff = false;
    TOmReadBlock* FDeferredRead = nullptr;
    bool FStartScheduled = false;
    TOmMutex FLock;
    ACE_Asynch_Read_Stream FReadStream;
    ACE_Asynch_Write_Stream FWriteStream;
    ACE_HANDLE FSocket;
    ACE_HANDLE FWriteSocket = ACE_INVALID_HANDLE;
    TOmCountedInstance<OmProactorConnectionClassName> FCounted;
};
