// TMfRunnableEvent: a COBOL callback posted by the application, run by the
// host's poster through "invoke". A callback that post-method-event made for
// it alone is finalized once run, or with the event when it goes unrun.
#pragma once

#include <cobrt/cobrt.hpp>
#include <om/IOmRunnable.h>

#include <atomic>
#include <cstdint>

class TMfRunnableEvent final : public IOmRunnable {
public:
    // One reference; counted; runs in the current group.
    explicit TMfRunnableEvent(uint32_t callback);
    int32_t AddRef() override { return ++FRefCount; }
    int32_t Release() override;
    void Run() override;

private:
    ~TMfRunnableEvent() override;

    const uint32_t FCallback;
    // The group it was posted from: the callback runs under it.
    const cobrt::Group FGroup;
    bool FOwnsCallback;
    std::atomic<int32_t> FRefCount{1};
};
