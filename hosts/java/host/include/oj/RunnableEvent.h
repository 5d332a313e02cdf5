// A java.lang.Runnable that a Java application posts: the server runs it on an
// event-queue worker, in step with the session's client events, under the
// application's class loader.
#pragma once

#include "oj/Application.h"
#include "oj/Jvm.h"

#include "om/IOmRunnable.h"
#include "om/RefCount.h"

#include <atomic>
#include <memory>

class TOjRunnableEvent : public IOmRunnable {
public:
    // Count 1 (the creator's). Counted as "TOjRunnableEvent". Keeps its own
    // references to the runnable and to the application's class loader, which
    // stay valid after the application has gone. Charged as a runnable posted
    // on the calling thread (TOjPostCharge) until it runs or goes: throws
    // EOjIllegalState when the charge is refused.
    TOjRunnableEvent(TOjApplication& application, JNIEnv* env, jobject runnable);
    TOjRunnableEvent(const TOjRunnableEvent&) = delete;
    TOjRunnableEvent& operator=(const TOjRunnableEvent&) = delete;

    int32_t AddRef() override { return FReferences.Increment(); }
    int32_t Release() override;
    // run(); a Java exception is logged.
    void Run() override;

protected:
    ~TOjRunnableEvent() override;

private:
    TOjPostCharge FCharge;
    TOjGlobalRefHolder FClassLoader;
    TOjGlobalRefHolder FRunnable;
    TOmAtomicCounter FReferences{1};
    TOjJvm* FJvm;
    std::shared_ptr<TOjApplicationLink> FLink;
};
