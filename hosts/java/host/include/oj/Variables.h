// The native peer of a com.ombrels.api.VariableMap: a session's attributes
// offered to Java for the length of one question about the session.
#pragma once

#include "oj/Peer.h"

#include "om/IOmAttributes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TOjVariables : public TOjPeer {
public:
    // Counted as "TOjVariables"; the handle is live from here on.
    TOjVariables(IOmAttributes* attributes, jobject classLoader);
    // The handle dies first; then the Java map gets invalidate() and the
    // natives still reading through the peer (from other Java threads) end.
    ~TOjVariables() override;

    // A new VariableMap bound to this peer (a local reference), or null after
    // a reported Java exception.
    jobject CreateJavaMap(JNIEnv* env);

    const TOjCallbackRow* GetCallbackTable(int& count) override;
    jobject GetClassLoader() override { return FClassLoader; }
    bool TryAddHold() noexcept override;
    void ReleaseHold() noexcept override;

    IOmAttributes* GetAttributes() const { return FAttributes; }
    // Binds the map while CreateJavaMap makes it, on its thread, once;
    // EOjIllegalState otherwise.
    void Bind(JNIEnv* env, jobject map);

private:
    // The thread that makes the Java map, while it does.
    std::atomic<uint32_t> FMaker{0};
    IOmAttributes* FAttributes;
    jobject FClassLoader;
    std::mutex FHoldLock;
    std::condition_variable FHoldsEnded;
    int FHolds = 0;
};
