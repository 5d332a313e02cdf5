#include "om/ProactorConnection.h"

#include "om/Exceptions.h"
#include "om/LogLimit.h"
#include "om/SystemLog.h"

#include <ace/OS_NS_sys_socket.h>
#include <ace/OS_NS_unistd.h>
#include <ace/POSIX_Proactor.h>
#include <ace/Proactor.h>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <utility>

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
    ACE_Proactor& proactor = OmProactor();
    if (FReadStream.open(*this, socket, nullptr, &proactor) == -1)
        throw EExNetwork("Error opening Proactor read stream");
    // The C library runs the asynchronous operations of one descriptor one
    // after another, so a pending read would hold back every write: writes go
    // through a second descriptor of the same socket.
    FWriteSocket = ACE_OS::dup(socket);
    if (FWriteSocket == ACE_INVALID_HANDLE || FWriteStream.open(*this, FWriteSocket, nullptr, &proactor) == -1) {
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

struct TProactorHolder {
    std::mutex Lock;
    std::condition_variable ThreadsGone;
    ACE_Proactor* Proactor = nullptr;
    int Threads = 0;  // TOmProactorThread objects alive
};

// Never destroyed: the exit handler may run after static destructors.
TProactorHolder& Holder()
{
    static auto* holder = new TProactorHolder;
    return *holder;
}

// Closing the proactor joins its accept and timer threads and cancels what it
// can of the operations still started. A thread still dispatching after as long
// as a shutdown waits for the socket server leaves the proactor as it is.
void CloseProactorAtExit()
{
    TProactorHolder& holder = Holder();
    std::unique_lock lock(holder.Lock);
    if (holder.Proactor == nullptr)
        return;
    holder.Proactor->proactor_end_event_loop();
    if (!holder.ThreadsGone.wait_for(lock, std::chrono::seconds(10), [&] { return holder.Threads == 0; }))
        return;
    ACE_Proactor* proactor = std::exchange(holder.Proactor, nullptr);
    lock.unlock();
    delete proactor;
}

}  // namespace

ACE_Proactor& OmProactor()
{
    TProactorHolder& holder = Holder();
    std::lock_guard lock(holder.Lock);
    if (holder.Proactor == nullptr) {
        // The proactor starts a thread of ACE's own that accepts; its loop
        // ends for good when a signal interrupts its wait, so the thread is
        // made with every signal blocked (it inherits this thread's mask).
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        holder.Proactor = new ACE_Proactor(new ACE_POSIX_AIOCB_Proactor(ACE_AIO_DEFAULT_SIZE), true);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        static const int registered = std::atexit(&CloseProactorAtExit);
        (void)registered;
    }
    return *holder.Proactor;
}

TOmProactorThread::TOmProactorThread()
{
    TProactorHolder& holder = Holder();
    std::lock_guard lock(holder.Lock);
    ++holder.Threads;
    GOnProactorThread = true;
}

TOmProactorThread::~TOmProactorThread()
{
    GOnProactorThread = false;
    TProactorHolder& holder = Holder();
    std::lock_guard lock(holder.Lock);
    if (--holder.Threads == 0)
        holder.ThreadsGone.notify_all();
}

bool OmIsProactorThread() { return GOnProactorThread; }

// Completions decided under the connection's lock and delivered once it is
// released, so that no delegate runs with that lock held: the last reference
// that a write delegate drops may take a network connection away, which then
// leaves its line reader's event, whose lock a delivering thread holds while
// it sends.
class TOmAceAsynchConnectionProactor::TCompletions {
public:
    explicit TCompletions(TOmAceAsynchConnectionProactor& connection) : FConnection(connection) {}
    TCompletions(const TCompletions&) = delete;
    TCompletions& operator=(const TCompletions&) = delete;
    ~TCompletions()
    {
        // Each entry holds a reference on the connection: the last one may
        // delete it.
        while (FFailedReads != nullptr) {
            TOmReadBlock* block = FFailedReads;
            FFailedReads = block->NextCompleted;
            FConnection.ReadCompleted(block, -1, 0);
        }
        while (FFinishedWrites != nullptr) {
            TOmWriteBlock* block = FFinishedWrites;
            FFinishedWrites = block->NextCompleted;
            FConnection.Finish(block);
        }
    }
    void FailRead(TOmReadBlock* block)
    {
        block->NextCompleted = FFailedReads;
        FFailedReads = block;
    }
    // In the order of the calls.
    void FinishWrite(TOmWriteBlock* block, int32_t result)
    {
        block->Result = result;
        block->NextCompleted = nullptr;
        (FLastWrite != nullptr ? FLastWrite->NextCompleted : FFinishedWrites) = block;
        FLastWrite = block;
    }

private:
    TOmAceAsynchConnectionProactor& FConnection;
    TOmReadBlock* FFailedReads = nullptr;
    TOmWriteBlock* FFinishedWrites = nullptr;
    TOmWriteBlock* FLastWrite = nullptr;
};

namespace {

// A throwing delegate is logged; it ends neither its connection nor the loop.
template <typename Signature, typename... Args>
void CallDelegate(const TOmDelegate& delegate, Args... args)
{
    try {
        OmInvokeDelegate<Signature>(delegate, args...);
    } catch (...) {
        OmLogCurrentException(OmConnectionCategory, "completion delegate");
    }
}

}  // namespace

void TOmAceAsynchConnectionProactor::Read(uint32_t size, const TOmDelegate& delegate)
{
    auto* block = new TOmReadBlock(size, delegate);
    AddRef();  // released by ReadCompleted
    if (OmIsProactorThread()) {
        if (FReadStream.read(*block, size, nullptr, 0, 0) == -1)
            ReadCompleted(block, -1, 0);
        return;
    }
    TCompletions completions(*this);
    TOmMutexGuard guard(FLock);
    if (FDeferredRead != nullptr)
        completions.FailRead(FDeferredRead);
    FDeferredRead = block;
    ScheduleStart(completions);
}

void TOmAceAsynchConnectionProactor::ScheduleStart(TCompletions& completions)
{
    if (FStartScheduled)
        return;
    FStartScheduled = true;
    AddRef();  // released by handle_time_out; the deferred operations hold others
    if (FReadStream.proactor()->schedule_timer(*this, nullptr, ACE_Time_Value::zero) == -1) {
        FStartScheduled = false;
        OmLogError(OmConnectionCategory, "Cannot schedule the start of a read or write");
        StartDeferred(false, completions);
        Release();
    }
}

void TOmAceAsynchConnectionProactor::handle_time_out(const ACE_Time_Value&, const void*)
{
    {
        TCompletions completions(*this);
        TOmMutexGuard guard(FLock);
        FStartScheduled = false;
        StartDeferred(true, completions);
    }
    Release();
}

void TOmAceAsynchConnectionProactor::StartDeferred(bool start, TCompletions& completions)
{
    if (FDeferredRead != nullptr) {
        TOmReadBlock* block = FDeferredRead;
        FDeferredRead = nullptr;
        if (!start || FReadStream.read(*block, block->space(), nullptr, 0, 0) == -1)
            completions.FailRead(block);
    }
    if (start) {
        StartQueuedWrites(completions);
        return;
    }
    while (!FWriteQueue.empty()) {
        TOmWriteBlock* failed = FWriteQueue.front();
        FWriteQueue.pop_front();
        FUnsentBytes -= failed->Length;
        completions.FinishWrite(failed, -1);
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
    if (error == 0)
        CallDelegate<TOmReadSignature>(block->Delegate, 0, static_cast<const char*>(block->rd_ptr()), count);
    else
        CallDelegate<TOmReadSignature>(block->Delegate, error, static_cast<const char*>(nullptr), 0);
    delete block;
    Release();
}

void TOmAceAsynchConnectionProactor::Send(const char* data, std::size_t length, const TOmDelegate& delegate)
{
    auto* block = new TOmWriteBlock(data, length, delegate);
    AddRef();  // released when the message has completed or failed
    TCompletions completions(*this);
    TOmMutexGuard guard(FLock);
    if (FCutOff || FUnsentBytes + length > OmMaxQueuedOutput) {
        if (!FCutOff) {
            FCutOff = true;
            OmLogLimited("ERROR", OmConnectionCategory, OmOutputLimitText(GetPeerAddress()));
            Shutdown();
        }
        completions.FinishWrite(block, ENOBUFS);
        return;
    }
    FUnsentBytes += length;
    // Behind any message that another thread queued and that waits for its
    // scheduled start.
    FWriteQueue.push_back(block);
    if (FCurrentWrite != nullptr)
        return;
    if (OmIsProactorThread())
        StartQueuedWrites(completions);
    else
        ScheduleStart(completions);
}

bool TOmAceAsynchConnectionProactor::StartWrite()
{
    return FWriteStream.write(*FCurrentWrite, FCurrentWrite->length(), nullptr, 0, 0) != -1;
}

void TOmAceAsynchConnectionProactor::Finish(TOmWriteBlock* block)
{
    CallDelegate<TOmWriteSignature>(block->Delegate, block->Result);
    delete block;
    Release();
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
    TCompletions completions(*this);
    TOmMutexGuard guard(FLock);
    FCurrentWrite = nullptr;
    const std::size_t written = bytesTransferred < bytesToWrite ? bytesTransferred : bytesToWrite;
    const std::size_t remaining = bytesToWrite - written;
    FUnsentBytes -= written;
    TOmWriteBlock* tail = nullptr;
    if (success && error == 0 && remaining > 0 && written > 0) {
        // Partial write: only the unsent tail goes next, ahead of the queue
        // (from the start of the block: the completion has moved its read
        // pointer). The message's reference passes to the tail.
        tail = new (std::nothrow) TOmWriteBlock(block->base() + written, remaining, block->Delegate);
    }
    if (tail != nullptr) {
        delete block;
        FCurrentWrite = tail;
        if (!StartWrite()) {
            FCurrentWrite = nullptr;
            FUnsentBytes -= remaining;
            completions.FinishWrite(tail, -1);
        }
    } else {
        // A failure, reported or part-way, is passed on as such.
        int32_t result = error;
        if (result == 0 && (!success || remaining > 0))
            result = -1;
        if (result != 0)
            FUnsentBytes -= remaining;
        completions.FinishWrite(block, result);
    }
    if (continueQueue)
        StartQueuedWrites(completions);
}

void TOmAceAsynchConnectionProactor::StartQueuedWrites(TCompletions& completions)
{
    while (FCurrentWrite == nullptr && !FWriteQueue.empty()) {
        FCurrentWrite = FWriteQueue.front();
        FWriteQueue.pop_front();
        if (!StartWrite()) {
            TOmWriteBlock* failed = FCurrentWrite;
            FCurrentWrite = nullptr;
            FUnsentBytes -= failed->Length;
            completions.FinishWrite(failed, -1);
        }
    }
}
