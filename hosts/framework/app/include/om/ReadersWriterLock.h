// TOmReadersWriterLock: many readers or one writer. A waiting writer keeps new
// readers out, and a finishing writer lets every waiting reader in before the
// next writer, so neither side starves. Not re-entrant.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TOmReadersWriterLock {
public:
    void AcquireRead();
    void ReleaseRead();
    void AcquireWrite();
    void ReleaseWrite();

    // For tests that watch the queue.
    int32_t ActiveReaders() const;
    int32_t WaitingReaders() const;
    int32_t WaitingWriters() const;
    bool IsWriterActive() const;

private:
    mutable std::mutex FMutex;
    std::condition_variable FReaders;
    std::condition_variable FWriters;
    int32_t FActiveReaders = 0;
    int32_t FWaitingReaders = 0;
    bool FWriterActive = false;
    int32_t FWaitingWriters = 0;
    // Admissions granted by a release and not yet taken by a waiter.
    int32_t FReaderPermits = 0;
    int32_t FWriterPermits = 0;
};

class TOmReadGuard {
public:
    explicit TOmReadGuard(TOmReadersWriterLock& lock) : FLock(lock) { FLock.AcquireRead(); }
    ~TOmReadGuard() { FLock.ReleaseRead(); }
    TOmReadGuard(const TOmReadGuard&) = delete;
    TOmReadGuard& operator=(const TOmReadGuard&) = delete;

private:
    TOmReadersWriterLock& FLock;
};

class TOmWriteGuard {
public:
    explicit TOmWriteGuard(TOmReadersWriterLock& lock) : FLock(lock) { FLock.AcquireWrite(); }
    ~TOmWriteGuard() { FLock.ReleaseWrite(); }
    TOmWriteGuard(const TOmWriteGuard&) = delete;
    TOmWriteGuard& operator=(const TOmWriteGuard&) = delete;

private:
    TOmReadersWriterLock& FLock;
};
