// Process-wide diagnostic table of created and destroyed objects per class name.
#pragma once

#include "om/Locks.h"

#include <cstdint>
#include <map>
#include <string>

class IOmObjectCounter {
public:
    virtual ~IOmObjectCounter() = default;
    virtual void CountCreate(const char* className) = 0;
    virtual void CountDestroy(const char* className) = 0;
};

class TOmObjectCounter : public IOmObjectCounter {
public:
    // The one counter of the process, created on first use.
    static TOmObjectCounter& Instance();

    void CountCreate(const char* className) override;
    void CountDestroy(const char* className) override;

    // Print "current create destroy class name" lines on standard output, in
    // ascending name order: every class, or only those with live objects.
    void PrintAll();
    void PrintLive();
    // Objects created and not yet destroyed, of every class.
    int32_t LiveObjects();

private:
    struct TCounts {
        int32_t Created = 0;
        int32_t Destroyed = 0;
    };

    TOmObjectCounter() = default;
    void Print(bool liveOnly);

    TOmMutex FMutex;
    std::map<std::string, TCounts> FCounts;
};

// Reports construction and destruction of its owner under one class name.
template <const char* ClassName>
class TOmCountedInstance {
public:
    TOmCountedInstance() { TOmObjectCounter::Instance().CountCreate(ClassName); }
    TOmCountedInstance(const TOmCountedInstance&) : TOmCountedInstance() {}
    TOmCountedInstance& operator=(const TOmCountedInstance&) = default;
    ~TOmCountedInstance() { TOmObjectCounter::Instance().CountDestroy(ClassName); }
};
