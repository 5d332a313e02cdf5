/*
 * Tallies, per class name, how many objects were created and destroyed, and prints the tallies as
 * a table on standard output. One counter, made on first use, serves the whole process, and its
 * mutex covers each update, sum and print.
 */
#include "om/ObjectCounter.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<TOmObjectCounter*> GInstance{nullptr};
TOmMutex GInstanceMutex;

}  // namespace

TOmObjectCounter& TOmObjectCounter::Instance()
{
    // Pairs with the release store below: a thread that sees the pointer also sees the finished
    // object, without taking the mutex.
    TOmObjectCounter* counter = GInstance.load(std::memory_order_acquire);
    if (counter == nullptr) {
        TOmMutexGuard guard(GInstanceMutex);
        // Another thread may have made the counter while this one waited for the mutex.
        counter = GInstance.load(std::memory_order_relaxed);
        if (counter == nullptr) {
            // Never destroyed: objects may still report during static destruction.
            counter = new TOmObjectCounter;
            GInstance.store(counter, std::memory_order_release);
        }
    }
    return *counter;
}

void TOmObjectCounter::CountCreate(const char* className)
{
    TOmMutexGuard guard(FMutex);
    ++FCounts[className].Created;
}

void TOmObjectCounter::CountDestroy(const char* className)
{
    TOmMutexGuard guard(FMutex);
    ++FCounts[className].Destroyed;
}

void TOmObjectCounter::PrintAll() { Print(false); }

void TOmObjectCounter::PrintLive() { Print(true); }

int32_t TOmObjectCounter::LiveObjects()
{
    TOmMutexGuard guard(FMutex);
    int32_t live = 0;
    for (const auto& [name, counts] : FCounts)
        live += counts.Created - counts.Destroyed;
    return live;
}

void TOmObjectCounter::Print(bool liveOnly)
{
    TOmMutexGuard guard(FMutex);
    std::printf("%8s %8s %8s %s\n", "current", "create", "destroy", "class name");
    for (const auto& [name, counts] : FCounts) {
        // 5 created and 5 destroyed is skipped here; 5 and 3 prints as current 2.
        if (liveOnly && counts.Created == counts.Destroyed)
            continue;
        std::printf("%8d %8d %8d %s\n", counts.Created - counts.Destroyed, counts.Created, counts.Destroyed,
                    name.c_str());
    }
    std::fflush(stdout);
}
