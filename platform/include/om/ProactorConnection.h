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

// Marks the calling thread as the one that runs the proactor's event loop.
void OmSetProactorThread();
bool OmIsProactorThread();

inline constexpr char OmProactorConnectionClassName[] = "TOmAceAsynchConnectionProactor";

// A read buffer with the delegate that its completion calls.
class TOmReadBlock : public ACE_Message_Block {
public:
    TOmReadBlock(std::size_t size, const TOmDelegate& delegate) : ACE_Message_Block(size), Delegate(delegate) {}
    TOmDelegate Delegate;
};

// A copy of one message (or of its unsent tail) with its delegate.
class TOmWriteBlock : public ACE_Message_Block {
public:
    TOmWriteBlock(const char* data, std::size_t length, const TOmDelegate& delegate);
    std::size_t Length;
    TOmDelegate Delegate;
};

class TOmAceAsynchConnectionProactor : public TOmAceAsynchConnection, public ACE_Handler {
public:
    // Takes over the socket, unless it throws EExNetwork because a stream
    // cannot be opened.
    TOmAceAsynchConnectionProactor(ACE_HANDLE socket, const ACE_INET_Addr& remote, const ACE_INET_Addr& local);
    ~TOmAceAsynchConnectionProactor() override;

    // Each outstanding read holds a reference on the connection.
    void Read(uint32_t size, const TOmDelegate& delegate) override;
    // Each message holds a reference until it has completed or failed. Write
    // delegates run with the connection's lock held.
    void Send(const char* data, std::size_t length, const TOmDelegate& delegate) override;
    void Shutdown() override;

    virtual void ReadCompleted(TOmReadBlock* block, int32_t error, int32_t count);
    virtual void WriteCompleted(TOmWriteBlock* block, bool success, int32_t error, std::size_t bytesToWrite,
                                std::size_t bytesTransferred, bool continueQueue);

    void handle_read_stream(const ACE_Asynch_Read_Stream::Result& result) override;
    void handle_write_stream(const ACE_Asynch_Write_Stream::Result& result) override;
    void handle_time_out(const ACE_Time_Value& time, const void* act) override;

private:
    // Starts the write of FCurrentWrite; false when it cannot be started.
    bool StartWrite();
    // Fails a block that never reached the socket, under the lock.
    void FailBlock(TOmWriteBlock* block, int32_t error);
    void StartQueuedWrites();
    // Has the event loop's thread start what other threads asked for.
    void ScheduleStart();
    void StartDeferred(bool start);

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
