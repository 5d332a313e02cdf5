/*
 * Shares a bounded set of reusable items among threads. Acquire takes an idle item, makes one
 * while places are left, or waits until the deadline; when the last copy of a handle lets go, the
 * item returns to the queue and a waiter is woken. FMutex guards the queue and the counts. The
 * core is reference-counted by the pool and by each item handed out, so it outlives the pool while
 * handles remain.
 */
#include "OmPool.h"

#include <new>

TOmPoolHandle::TOmPoolHandle(const TOmPoolHandle& other) noexcept : FShared(other.FShared)
{
    if (FShared)
        FShared->count.fetch_add(1);
}

TOmPoolHandle& TOmPoolHandle::operator=(const TOmPoolHandle& other) noexcept
{
    if (other.FShared)
        other.FShared->count.fetch_add(1);
    Reset();
    FShared = other.FShared;
    return *this;
}

void TOmPoolHandle::Reset() noexcept
{
    TShared* shared = FShared;
    FShared = nullptr;
    if (shared && shared->count.fetch_sub(1) == 1) {
        // The item goes back before the reference is dropped, since dropping the last one deletes
        // the core and its queue.
        shared->core->Return(shared->item);
        shared->core->DropReference();
        delete shared;
    }
}

TOmPool::TOmPool(std::unique_ptr<IOmPoolFactory> factory, int32_t initial, int32_t maximum)
    : FCore(new TOmPoolCore(std::move(factory), maximum))
{
    try {
        for (int32_t i = 0; i < initial; ++i)
            FCore->AddItem();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the core is released here.
        FCore->DropReference();
        throw;
    }
}

TOmPool::~TOmPool()
{
    FCore->DropReference();
}

bool TOmPool::Acquire(TOmPoolHandle& handle, TOmPoolDeadline deadline)
{
    return FCore->Acquire(handle, deadline);
}

int32_t TOmPool::Made() const
{
    return FCore->Made();
}

int32_t TOmPool::Waiting() const
{
    return FCore->Waiting();
}

TOmPoolCore::TOmPoolCore(std::unique_ptr<IOmPoolFactory> factory, int32_t maximum)
    : FFactory(std::move(factory)), FMaximum(maximum)
{
}

TOmPoolCore::~TOmPoolCore()
{
    void* item = nullptr;
    while (FQueue.Take(item))
        FFactory->Destroy(item);
}

// Made is raised before Create is asked and lowered again when it fails, so
// failed attempts never use up places.
void* TOmPoolCore::CreateItem(TOmPoolDeadline deadline)
{
    try {
        // Both callers release FMutex first, so a slow logon does not block others taking or
        // returning items.
        return FFactory->Create(deadline);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FMade.Decrement();
        }
        // The freed place may serve a waiting caller.
        FWake.notify_one();
        throw;
    }
}

void TOmPoolCore::AddItem()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // An initial count above the maximum stops here: 12 asked with a maximum of 10 makes 10.
        if (FMade.Value() >= FMaximum)
            return;
        FMade.Increment();
    }
    void* item = CreateItem(TOmPoolDeadline::max());
    std::lock_guard<std::mutex> lock(FMutex);
    FQueue.Put(item);
}

bool TOmPoolCore::Acquire(TOmPoolHandle& handle, TOmPoolDeadline deadline)
{
    void* item = nullptr;
    for (;;) {
        bool create = false;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            // The queue is looked at again after every wake, as another caller may have been
            // quicker. The deadline is tested last, so even a late caller gets an idle item.
            while (!FQueue.Take(item)) {
                if (FMade.Value() < FMaximum) {
                    FMade.Increment();
                    create = true;
                    break;
                }
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                ++FWaiting;
                if (deadline == TOmPoolDeadline::max())
                    FWake.wait(lock);
                else
                    FWake.wait_until(lock, deadline);
                --FWaiting;
            }
        }
        if (!create)
            break;
        // The new item goes to the queue like any other; the loop takes it
        // unless another caller is first.
        void* made = CreateItem(deadline);
        std::lock_guard<std::mutex> lock(FMutex);
        FQueue.Put(made);
    }
    // Allocated without throwing so that on failure the item can go back; otherwise its place
    // would stay used up.
    TOmPoolHandle::TShared* shared = new (std::nothrow) TOmPoolHandle::TShared{item, {1}, this};
    if (!shared) {
        Return(item);
        throw std::bad_alloc();
    }
    FReferences.Increment();
    // The handle lets go of an earlier item only now, so that item still fills a place during the
    // wait.
    handle.Reset();
    handle.FShared = shared;
    return true;
}

void TOmPoolCore::Return(void* item) noexcept
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FQueue.Put(item);
    }
    FWake.notify_one();
}

void TOmPoolCore::DropReference() noexcept
{
    if (FReferences.Decrement() == 0)
        delete this;
}

int32_t TOmPoolCore::Waiting()
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FWaiting;
}
