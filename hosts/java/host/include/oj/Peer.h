// Native peers of the Java objects that the host drives (applications,
// windows, components, variable maps), and the table of 32-bit handles by
// which Java names them.
#pragma once

#include "oj/JniUtils.h"
#include "oj/Jvm.h"

#include <jni.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A Java method that a peer calls back.
struct TOjCallbackRow {
    const char* Name;
    const char* Signature;
};

// Kept in the handle: a handle of one kind never resolves to a peer of another.
enum class TOjPeerKind : uint32_t { Application = 0, Window = 1, Component = 2, VariableMap = 3 };

// The handles that the sessions of one application hold together, counted
// against the application's share of the table (guarded by the table's
// lock). The table keeps every one it made.
struct TOjApplicationHandles {
    uint32_t Held = 0;
};
using TOjApplicationHandlesRef = std::shared_ptr<TOjApplicationHandles>;

// A new application's count of handles: the more applications there are,
// the smaller the part of the table kept for each one's sessions (what one
// application's share leaves, in equal parts).
TOjApplicationHandlesRef OjNewApplicationHandles();

// The handles that the peers of one session hold, counted against the
// session's share of the table and its application's (guarded by the
// table's lock).
struct TOjHandleShare {
    uint32_t Held = 0;
    TOjApplicationHandlesRef Application;  // null for none
};
using TOjHandleShareRef = std::shared_ptr<TOjHandleShare>;

// No handle for a new peer: the table is full, or a share is spent.
class EOjNoHandles : public EExException {
public:
    using EExException::EExException;
};

class TOjPeer {
public:
    TOjPeer() = default;
    // Leaves the handle table; the Java object's reference is released.
    virtual ~TOjPeer();
    TOjPeer(const TOjPeer&) = delete;
    TOjPeer& operator=(const TOjPeer&) = delete;

    // The peer kind's callbacks and their number.
    virtual const TOjCallbackRow* GetCallbackTable(int& count) = 0;
    // The class loader for calls made for this peer; null for the main one.
    virtual jobject GetClassLoader() { return nullptr; }

    // What keeps the peer alive while a native uses it: the peer itself, or
    // the peer that owns it (a component's window).
    virtual TOjPeer* GetHoldOwner() noexcept { return this; }
    // Keeps the peer alive while a native uses it. TryAddHold fails once the
    // peer has begun to go away; the table calls it under its lock, and a peer
    // leaves the table before it is freed. By default the peer's owner keeps it.
    virtual bool TryAddHold() noexcept { return true; }
    virtual void ReleaseHold() noexcept {}

    // Binds the peer to the object and looks its callbacks up. A missing method
    // is stored as 0 and logged as a WARNING; callers never call a 0.
    void SetJavaObject(JNIEnv* env, jobject object);
    jobject GetJavaObject() const { return FJavaObject ? FJavaObject->Get() : nullptr; }
    // Bound to an object of the machine that runs.
    bool HasLiveJavaObject() const;
    // 0 for a name that is not in the table or was not found.
    jmethodID GetCallback(const char* name) const;
    // Where the peer belongs, for the log lines of its failures: its
    // application, the session and its user, its window, its tag.
    virtual std::string Describe() const { return {}; }

    // Enters the peer in the handle table: the handle that Java passes back.
    // Counted against the share when there is one. Throws EOjNoHandles when
    // the table is full, when the session's or its application's share
    // (Java\session-handle-share, Java\application-handle-share) is spent,
    // or when the free handles are kept for other applications' sessions.
    uint32_t RegisterHandle(TOjPeerKind kind, TOjHandleShareRef share = nullptr);
    uint32_t GetHandle() const { return FHandle; }
    const TOjHandleShareRef& GetHandleShare() const { return FShare; }
    // Takes the peer out of the table (natives no longer reach it), then calls
    // the Java object's invalidate() while the machine runs, reporting a Java
    // exception with `context`. Never throws an EExException: it is logged.
    void InvalidateJavaObject(const char* context = "invalidating a peer");

protected:
    // Takes the peer out of the table: natives no longer reach it.
    void UnregisterHandle();

    enum class TOutcome { NotCalled, Done, Threw };
    // Runs call(env, object, method) for a callback of the bound object in the
    // calling thread's environment, within a local frame of that capacity (none
    // for 0), and reports a Java exception with the context and where the peer
    // belongs. Not called when the method is missing or the machine is gone.
    template <class TCall>
    TOutcome Callback(const char* name, const char* context, int frame, TCall call) const
    {
        const jmethodID method = GetCallback(name);
        if (!method || !HasLiveJavaObject())
            return TOutcome::NotCalled;
        const TOjEnv env(TOjJvm::Get(), const_cast<TOjPeer*>(this)->GetClassLoader());
        if (!env.IsValid())
            return TOutcome::NotCalled;
        JNIEnv* jni = env.GetEnv();
        std::optional<TUtJNILocalFrame> local;
        if (frame > 0)
            local.emplace(jni, frame, false);
        call(jni, GetJavaObject(), method);
        if (!jni->ExceptionCheck())
            return TOutcome::Done;
        TUtJNIUtils::CheckJavaException(jni, context, false, Describe());
        return TOutcome::Threw;
    }
    // A callback of signature "()V".
    TOutcome CallVoid(const char* name, const char* context) const
    {
        return Callback(name, context, 0,
                        [](JNIEnv* env, jobject object, jmethodID method) { env->CallVoidMethod(object, method); });
    }

private:
    TOjGlobalRefHolder FJavaObject;
    // The bound object's methods, in the order of the kind's table.
    const TOjCallbackRow* FCallbackTable = nullptr;
    std::vector<jmethodID> FCallbacks;
    uint32_t FHandle = 0;
    TOjHandleShareRef FShare;
};

// The peer that a handle names, held for the scope of a native call: its
// hold owner is held, so a peer that its owner deletes (a component) may go
// meanwhile; IsLive tells, under the lock that such deletions take.
class TOjPeerHold {
public:
    // Empty for a zero, stale or wrong-kind handle.
    TOjPeerHold(uint32_t handle, TOjPeerKind kind);
    ~TOjPeerHold();
    TOjPeerHold(const TOjPeerHold&) = delete;
    TOjPeerHold& operator=(const TOjPeerHold&) = delete;

    TOjPeer* Get() const { return FPeer; }
    // The peer that the hold keeps alive.
    TOjPeer* GetOwner() const { return FOwner; }
    explicit operator bool() const { return FPeer != nullptr; }
    // Whether the handle still names the peer.
    bool IsLive() const;

private:
    uint32_t FHandle;
    TOjPeer* FPeer = nullptr;
    TOjPeer* FOwner = nullptr;
};

[[noreturn]] void OjThrowInvalidHandle(uint32_t handle);

// The peer of a native's handle argument as T; EOjIllegalState (raised in
// Java as IllegalStateException by the native guard) when there is none.
template <class T>
class TOjRequiredPeer : public TOjPeerHold {
public:
    TOjRequiredPeer(jint handle, TOjPeerKind kind) : TOjPeerHold(static_cast<uint32_t>(handle), kind)
    {
        if (!Get())
            OjThrowInvalidHandle(static_cast<uint32_t>(handle));
    }
    T* operator->() const { return static_cast<T*>(Get()); }
    T& operator*() const { return *static_cast<T*>(Get()); }
};
