#include "oj/Peer.h"

#include "oj/Jvm.h"

#include "om/Format.h"
#include "om/Striped.h"
#include "om/SystemLog.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Handles: generation (12 bits) | kind (2 bits) | slot (18 bits). Generations
// start at 1, so no handle is 0; a freed slot is reused last (first in, first
// out) with the next generation, so an old handle finds nothing there.
class TPeerTable {
public:
    static TPeerTable& Instance()
    {
        static TPeerTable* table = new TPeerTable;  // natives may run until the process ends
        return *table;
    }

    static constexpr uint32_t kCapacity = 1u << 18;  // one slot for each value of the index bits

    // 0 when the table is full, or when the share holds `shareLimit` handles
    // already (then `shareSpent`).
    uint32_t Add(TOjPeer* peer, TOjPeerKind kind, TOjHandleShare* share, uint32_t shareLimit, bool& shareSpent)
    {
        const std::lock_guard guard(FLock);
        shareSpent = share != nullptr && share->Held >= shareLimit;
        if (shareSpent)
            return 0;
        uint32_t index;
        if (!FFree.empty()) {
            index = FFree.front();
            FFree.pop_front();
        } else {
            if (FSlots.size() > kIndexMask)
                return 0;
            index = static_cast<uint32_t>(FSlots.size());
            FSlots.emplace_back();
        }
        TSlot& slot = FSlots[index];
        slot.Peer = peer;
        slot.Kind = kind;
        if (share != nullptr)
            ++share->Held;
        return slot.Generation << kGenerationShift | static_cast<uint32_t>(kind) << kIndexBits | index;
    }

    void Remove(uint32_t handle, TOjHandleShare* share)
    {
        const std::lock_guard guard(FLock);
        if (TSlot* slot = Find(handle)) {
            if (share != nullptr)
                --share->Held;
            slot->Peer = nullptr;
            slot->Generation = slot->Generation == kMaxGeneration ? 1 : slot->Generation + 1;
            FFree.push_back(handle & kIndexMask);
        }
    }

    // The peer and its hold owner, held; both null for none.
    std::pair<TOjPeer*, TOjPeer*> Hold(uint32_t handle, TOjPeerKind kind)
    {
        const std::shared_lock guard(FLock);
        TSlot* slot = Find(handle);
        if (!slot || slot->Kind != kind)
            return {};
        TOjPeer* owner = slot->Peer->GetHoldOwner();
        if (!owner->TryAddHold())
            return {};
        return {slot->Peer, owner};
    }

    bool HasFree()
    {
        const std::shared_lock guard(FLock);
        return !FFree.empty() || FSlots.size() < kCapacity;
    }

    bool Names(uint32_t handle, const TOjPeer* peer)
    {
        const std::shared_lock guard(FLock);
        const TSlot* slot = Find(handle);
        return slot != nullptr && slot->Peer == peer;
    }

private:
    static constexpr uint32_t kIndexBits = 18;
    static constexpr uint32_t kIndexMask = kCapacity - 1;
    static constexpr uint32_t kGenerationShift = kIndexBits + 2;
    static constexpr uint32_t kMaxGeneration = (1u << (32 - kGenerationShift)) - 1;

    struct TSlot {
        uint32_t Generation = 1;
        TOjPeerKind Kind = TOjPeerKind::Application;
        TOjPeer* Peer = nullptr;
    };

    TSlot* Find(uint32_t handle)
    {
        const uint32_t index = handle & kIndexMask;
        if (index >= FSlots.size())
            return nullptr;
        TSlot& slot = FSlots[index];
        const bool live = slot.Peer && slot.Generation == handle >> kGenerationShift &&
                          static_cast<uint32_t>(slot.Kind) == (handle >> kIndexBits & 3u);
        return live ? &slot : nullptr;
    }

    // Shared by the natives' look-ups, which run on every thread at once.
    TOmStripedSharedMutex FLock;
    std::vector<TSlot> FSlots;
    std::deque<uint32_t> FFree;
};

}  // namespace

TOjPeer::~TOjPeer()
{
    UnregisterHandle();
}

void TOjPeer::SetJavaObject(JNIEnv* env, jobject object)
{
    JavaVM* vm = nullptr;
    env->GetJavaVM(&vm);
    FJavaObject = TOjGlobalRef::Create(env, object, vm);
    int count = 0;
    const TOjCallbackRow* table = GetCallbackTable(count);
    FCallbackTable = table;
    FCallbacks.assign(static_cast<size_t>(count), nullptr);
    const jclass type = env->GetObjectClass(object);
    for (int i = 0; i < count; ++i) {
        const jmethodID method = env->GetMethodID(type, table[i].Name, table[i].Signature);
        if (!method) {
            env->ExceptionClear();
            OmLogWarning("java_host",
                         std::string("Java class has no callback method ") + table[i].Name + table[i].Signature);
        }
        FCallbacks[static_cast<size_t>(i)] = method;
    }
    env->DeleteLocalRef(type);
}

bool TOjPeer::HasLiveJavaObject() const
{
    return FJavaObject && TOjJvm::IsRunning(FJavaObject->GetJavaVM());
}

jmethodID TOjPeer::GetCallback(const char* name) const
{
    for (size_t i = 0; i < FCallbacks.size(); ++i)
        if (std::strcmp(name, FCallbackTable[i].Name) == 0)
            return FCallbacks[i];
    return nullptr;
}

uint32_t TOjPeer::RegisterHandle(TOjPeerKind kind, TOjHandleShareRef share)
{
    UnregisterHandle();
    const TOjJvm* jvm = TOjJvm::Existing();
    const uint32_t percent = static_cast<uint32_t>(jvm ? jvm->GetSessionHandleShare() : 100);
    const uint32_t limit = TPeerTable::kCapacity * percent / 100;
    bool shareSpent = false;
    FHandle = TPeerTable::Instance().Add(this, kind, share.get(), limit, shareSpent);
    if (shareSpent)
        throw EExException(OmFormatString("Too many Java peers: a session holds at most %u handles "
                                          "(Java\\session-handle-share)",
                                          limit)
                               .c_str());
    if (FHandle == 0)
        throw EExException(
            OmFormatString("Too many Java peers: all %u handles are in use", TPeerTable::kCapacity).c_str());
    FShare = std::move(share);
    return FHandle;
}

void TOjPeer::UnregisterHandle()
{
    if (FHandle != 0)
        TPeerTable::Instance().Remove(std::exchange(FHandle, 0), FShare.get());
    FShare.reset();
}

bool OjHasFreeHandles()
{
    return TPeerTable::Instance().HasFree();
}

void TOjPeer::InvalidateJavaObject(const char* context)
{
    UnregisterHandle();
    // After the machine's end there is nothing left to tell.
    if (!HasLiveJavaObject())
        return;
    // Peers go in destructors: a failure is logged, never thrown.
    try {
        const TOjEnv env(TOjJvm::Get(), GetClassLoader());
        if (!env.IsValid())
            return;
        TUtJNIUtils::CallMethod(env.GetEnv(), GetJavaObject(), "invalidate", "()V", 'V');
        if (env.GetEnv()->ExceptionCheck())
            TUtJNIUtils::CheckJavaException(env.GetEnv(), context, false, Describe());
    } catch (const EExException& e) {
        OmLogError("java_host", e.Message());
    }
}

TOjPeerHold::TOjPeerHold(uint32_t handle, TOjPeerKind kind) : FHandle(handle)
{
    if (handle != 0)
        std::tie(FPeer, FOwner) = TPeerTable::Instance().Hold(handle, kind);
}

TOjPeerHold::~TOjPeerHold()
{
    if (FOwner)
        FOwner->ReleaseHold();
}

bool TOjPeerHold::IsLive() const
{
    return FPeer != nullptr && TPeerTable::Instance().Names(FHandle, FPeer);
}

void OjThrowInvalidHandle(uint32_t handle)
{
    throw EOjIllegalState(OmFormatString("No live peer for handle 0x%08x", handle).c_str());
}
