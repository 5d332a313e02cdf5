// TMfRunnableEvent: a COBOL callback posted by the application, run by the
// host's poster through "invoke".
#pragma once

#include <om/IOmRunnable.h>

#include <atomic>
#include <cstdint>

class TMfRunnableEvent final : public IOmRunnable {
public:
    // One reference; counted.
    explicit TMfRunnableEvent(uint32_t callback);
    int32_t AddRef() override { return ++FRefCount; }
    int32_t Release() override;
    void Run() override;

private:
    ~TMfRunnableEvent() override;

    const uint32_t FCallback;
    std::atomic<int32_t> FRefCount{1};
};
