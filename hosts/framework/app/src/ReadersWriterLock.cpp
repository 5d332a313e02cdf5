/*
 * Readers-writer lock in which the releasing thread hands over ownership: under FMutex it updates
 * the counts for those it admits and leaves them permits, and a woken thread just takes one. New
 * readers queue as soon as a writer waits, while a finishing writer admits the waiting readers
 * before the next writer, so neither side can shut out the other.
 */
#include "om/ReadersWriterLock.h"

void TOmReadersWriterLock::AcquireRead()
{
    std::unique_lock<std::mutex> lock(FMutex);
    if (!FWriterActive && FWaitingWriters == 0) {
        ++FActiveReaders;
        return;
    }
    // Counted active by the writer that admits us.
    ++FWaitingReaders;
    // The permit count, not the wake-up, decides, so a spurious wake-up goes back to waiting.
    FReaders.wait(lock, [this] { return FReaderPermits > 0; });
    --FReaderPermits;
}

void TOmReadersWriterLock::ReleaseRead()
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (--FActiveReaders == 0 && FWaitingWriters > 0) {
        FWriterActive = true;
        --FWaitingWriters;
        ++FWriterPermits;
        FWriters.notify_one();
    }
}

void TOmReadersWriterLock::AcquireWrite()
{
    std::unique_lock<std::mutex> lock(FMutex);
    if (FActiveReaders == 0 && !FWriterActive) {
        FWriterActive = true;
        return;
    }
    // Marked active by whoever admits us.
    ++FWaitingWriters;
    FWriters.wait(lock, [this] { return FWriterPermits > 0; });
    --FWriterPermits;
}

void TOmReadersWriterLock::ReleaseWrite()
{
    std::lock_guard<std::mutex> lock(FMutex);
    FWriterActive = false;
    if (FWaitingReaders > 0) {
        // With 3 readers waiting, FActiveReaders goes from 0 to 3 before one of them runs, so no
        // writer can slip in between.
        FActiveReaders += FWaitingReaders;
        FReaderPermits += FWaitingReaders;
        FWaitingReaders = 0;
        FReaders.notify_all();
    } else if (FWaitingWriters > 0) {
        FWriterActive = true;
        --FWaitingWriters;
        ++FWriterPermits;
        FWriters.notify_one();
    }
}

int32_t TOmReadersWriterLock::ActiveReaders() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FActiveReaders;
}

int32_t TOmReadersWriterLock::WaitingReaders() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FWaitingReaders;
}

int32_t TOmReadersWriterLock::WaitingWriters() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FWaitingWriters;
}

bool TOmReadersWriterLock::IsWriterActive() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FWriterActive;
}
