#include "om/ProactorConnection.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <ace/OS_NS_sys_socket.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Proactor.h>

#include <cerrno>
#include <cstring>

TOmWriteBlock::TOmWriteBlock(const char* data, std::size_t length, const TOmDelegate& delegate)
    : ACE_Message_Block(length), Length(length), Delegate(delegate)
{
    copy(data, length);
}

TOmAceAsynchConnectionProactor::TOmAceAsynchConnectionProactor(ACE_HANDLE socket, const ACE_INET_Addr& remote,
                                                               const ACE_INET_Addr& local)
    : TOmAceAsynchConnection(remote, local), FSocket(socket)
{
    handle(socket);
    if (FReadStream.open(*this, socket, nullptr, nullptr) == -1)
        throw EExNetwork("Error opening Proactor read stream");
    // The C library runs the asynchronous operations of one descriptor one
    // after another, so a pending read would hold back every write: writes go
    // through a second descriptor of the same socket.
    FWriteSocket = ACE_OS::dup(socket);
    if (FWriteSocket == ACE_INVALID_HANDLE || FWriteStream.open(*this, FWriteSocket, nullptr, nullptr) == -1) {
        if (FWriteSocket != ACE_INVALID_HANDLE)
            ACE_OS::close(FWriteSocket);
        throw EExNetwork("Error opening Proactor write stream");
    }
}

TOmAceAsynchConnectionProactor::~TOmAceAsynchConnectionProactor()
{
    ACE_OS::close(FWriteSocket);
    ACE_OS::closesocket(FSocket);
}

void TOmAceAsynchConnectionProactor::Shutdown()
{
    ACE_OS::shutdown(FSocket, SHUT_RDWR);
}

namespace {

thread_local bool GOnProactorThread = false;

}  // namespace

void OmSetProactorThread() { GOnProactorThread = true; }

bool OmIsProactorThread() { return GOnProactorThread; }

void TOmAceAsynchConnectionProactor::Read(uint32_t size, const TOmDelegate& delegate)
{
    auto* block = new TOmReadBlock(size, delegate);
    AddRef();  // released by ReadCompleted
    if (!OmIsProactorThread()) {
        TOmMutexGuard guard(FLock);
        if (FDeferredRead != nullptr)
            ReadCompleted(FDeferredRead, -1, 0);
        FDeferredRead = block;
        ScheduleStart();
        return;
    }
    if (FReadStream.read(*block, size, nullptr, 0, 0) == -1)
        ReadCompleted(block, -1, 0);
}

void TOmAceAsynchConnectionProactor::ScheduleStart()
{
    // Operations are started on the event loop's own thread only: the C
    // library's wait for completions is not safe against starts elsewhere.
    if (FStartScheduled)
        return;
    FStartScheduled = true;
    AddRef();  // released by handle_time_out
    if (FReadStream.proactor()->schedule_timer(*this, nullptr, ACE_Time_Value::zero) == -1) {
        FStartScheduled = false;
        OmLogError(OmConnectionCategory, "Cannot schedule the start of a read or write");
        StartDeferred(false);
        Release();
    }
}

void TOmAceAsynchConnectionProactor::handle_time_out(const ACE_Time_Value&, const void*)
{
    {
        TOmMutexGuard guard(FLock);
        FStartScheduled = false;
        StartDeferred(true);
    }
    Release();
}

void TOmAceAsynchConnectionProactor::StartDeferred(bool start)
{
    if (FDeferredRead != nullptr) {
        TOmReadBlock* block = FDeferredRead;
        FDeferredRead = nullptr;
        if (!start || FReadStream.read(*block, block->space(), nullptr, 0, 0) == -1)
            ReadCompleted(block, -1, 0);
    }
    if (start) {
        StartQueuedWrites();
    } else {
        while (!FWriteQueue.empty()) {
            TOmWriteBlock* failed = FWriteQueue.front();
            FWriteQueue.pop_front();
            FUnsentBytes -= failed->Length;
            FailBlock(failed, -1);
        }
    }
}

void TOmAceAsynchConnectionProactor::handle_read_stream(const ACE_Asynch_Read_Stream::Result& result)
{
    const int32_t error = result.success() && result.error() == 0 ? 0 : static_cast<int32_t>(result.error());
    ReadCompleted(static_cast<TOmReadBlock*>(&result.message_block()), error,
                  static_cast<int32_t>(result.bytes_transferred()));
}

void TOmAceAsynchConnectionProactor::ReadCompleted(TOmReadBlock* block, int32_t error, int32_t count)
{
    struct TCleanup {
        TOmAceAsynchConnectionProactor* Connection;
        TOmReadBlock* Block;
        ~TCleanup()
        {
            delete Block;
            Connection->Release();
        }
    } cleanup{this, block};
    if (error == 0)
        OmInvokeDelegate<TOmReadSignature>(block->Delegate, 0, block->rd_ptr(), count);
    else
        OmInvokeDelegate<TOmReadSignature>(block->Delegate, error, nullptr, 0);
}

void TOmAceAsynchConnectionProactor::Send(const char* data, std::size_t length, const TOmDelegate& delegate)
{
    auto* block = new TOmWriteBlock(data, length, delegate);
    AddRef();  // released when the message has completed or failed
    TOmMutexGuard guard(FLock);
    if (FCutOff || FUnsentBytes + length > OmMaxQueuedOutput) {
        if (!FCutOff) {
            FCutOff = true;
            OmLogError(OmConnectionCategory, OmOutputLimitText(GetPeerAddress()));
            Shutdown();
        }
        FailBlock(block, ENOBUFS);
        return;
    }
    FUnsentBytes += length;
    if (FCurrentWrite != nullptr) {
        FWriteQueue.push_back(block);
        return;
    }
    if (!OmIsProactorThread()) {
        FWriteQueue.push_back(block);
        ScheduleStart();
        return;
    }
    FCurrentWrite = block;
    if (!StartWrite())
        WriteCompleted(block, false, -1, length, 0, false);
}

bool TOmAceAsynchConnectionProactor::StartWrite()
{
    return FWriteStream.write(*FCurrentWrite, FCurrentWrite->length(), nullptr, 0, 0) != -1;
}

void TOmAceAsynchConnectionProactor::FailBlock(TOmWriteBlock* block, int32_t error)
{
    struct TCleanup {
        TOmAceAsynchConnectionProactor* Connection;
        TOmWriteBlock* Block;
        ~TCleanup()
        {
            delete Block;
            Connection->Release();
        }
    } cleanup{this, block};
    OmInvokeDelegate<TOmWriteSignature>(block->Delegate, error);
}

void TOmAceAsynchConnectionProactor::handle_write_stream(const ACE_Asynch_Write_Stream::Result& result)
{
    WriteCompleted(static_cast<TOmWriteBlock*>(&result.message_block()), result.success() != 0,
                   static_cast<int32_t>(result.error()), result.bytes_to_write(), result.bytes_transferred(), true);
}

void TOmAceAsynchConnectionProactor::WriteCompleted(TOmWriteBlock* block, bool success, int32_t error,
                                                    std::size_t bytesToWrite, std::size_t bytesTransferred,
                                                    bool continueQueue)
{
    struct TCleanup {
        TOmAceAsynchConnectionProactor* Connection;
        TOmWriteBlock* Block;
        ~TCleanup()
        {
            delete Block;
            Connection->Release();  // the completed message's reference, after the lock
        }
    } cleanup{this, block};
    TOmMutexGuard guard(FLock);
    FCurrentWrite = nullptr;
    FUnsentBytes -= bytesTransferred < bytesToWrite ? bytesTransferred : bytesToWrite;
    const std::size_t remaining = bytesToWrite > bytesTransferred ? bytesToWrite - bytesTransferred : 0;
    if (success && error == 0 && remaining > 0 && bytesTransferred > 0) {
        // Partial write: only the unsent tail goes next, ahead of the queue
        // (from the start of the block: the completion has moved its read pointer).
        auto* tail = new TOmWriteBlock(block->base() + bytesTransferred, remaining, block->Delegate);
        AddRef();
        FCurrentWrite = tail;
        if (!StartWrite()) {
            FCurrentWrite = nullptr;
            FUnsentBytes -= remaining;
            FailBlock(tail, -1);
        }
    } else {
        // A failure, reported or part-way, is passed on as such.
        int32_t result = error;
        if (result == 0 && (!success || remaining > 0))
            result = -1;
        if (result != 0)
            FUnsentBytes -= remaining;
        OmInvokeDelegate<TOmWriteSignature>(block->Delegate, result);
    }
    if (continueQueue)
        StartQueuedWrites();
}

void TOmAceAsynchConnectionProactor::StartQueuedWrites()
{
    while (FCurrentWrite == nullptr && !FWriteQueue.empty()) {
        FCurrentWrite = FWriteQueue.front();
        FWriteQueue.pop_front();
        if (!StartWrite()) {
            TOmWriteBlock* failed = FCurrentWrite;
            FCurrentWrite = nullptr;
            FUnsentBytes -= failed->Length;
            FailBlock(failed, -1);
        }
    }
}
