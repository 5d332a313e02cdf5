// The output sink that the server hands to a host writing protocol text of its own.
#pragma once

#include "om/Delegate.h"
#include "om/IOmOutputSink.h"
#include "om/RefCount.h"

class TOmOutputSink final : public IOmOutputSink {
public:
    // Count 1. The delegate is called as OmInvokeDelegate<int32_t(const char*)>.
    explicit TOmOutputSink(const TOmDelegate& delegate) noexcept : FDelegate(delegate) {}

    // Hands the text unchanged to the delegate and answers its result (0 when
    // no delegate is set).
    int32_t Send(const char* text) override;
    int32_t AddRef() override { return FRefCount.Increment(); }
    int32_t Release() override;

private:
    ~TOmOutputSink() override = default;

    TOmAtomicCounter FRefCount{1};
    const TOmDelegate FDelegate;
};

// A new sink with count 1, or null when memory is exhausted.
TOmOutputSink* OmCreateOutputSink(const TOmDelegate& delegate) noexcept;
