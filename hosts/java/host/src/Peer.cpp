#include "oj/Peer.h"

#include "oj/Jvm.h"

#include "om/Format.h"
#include "om/Striped.h"
#include "om/SystemLog.h"

#include <algorithm>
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

    enum class TRefusal { None, Full, SessionShare, ApplicationShare, KeptForOthers };
    // Handles that a session, and the sessions of one application together,
    // may hold.
    struct TLimits {
        uint32_t Session;
        uint32_t Application;
    };

    TOjApplicationHandlesRef NewApplication()
    {
        auto handles = std::make_shared<TOjApplicationHandles>();
        const std::lock_guard guard(FLock);
        FApplications.push_back(handles);
        return handles;
    }

    // 0 when refused, saying why.
    uint32_t Add(TOjPeer* peer, TOjPeerKind kind, TOjHandleShare* share, const TLimits& limits, TRefusal& refusal)
    {
        const std::lock_guard guard(FLock);
        refusal = Check(share, limits);
        if (refusal != TRefusal::None)
            return 0;
        uint32_t index;
        if (!FFree.empty()) {
            index = FFree.front();
            FFree.pop_front();
        } else {
            index = static_cast<uint32_t>(FSlots.size());
            FSlots.emplace_back();
        }
        TSlot& slot = FSlots[index];
        slot.Peer = peer;
        slot.Kind = kind;
        if (share != nullptr) {
            ++share->Held;
            if (share->Application)
                ++share->Application->Held;
        }
        return slot.Generation << kGenerationShift | static_cast<uint32_t>(kind) << kIndexBits | index;
    }

    void Remove(uint32_t handle, TOjHandleShare* share)
    {
        const std::lock_guard guard(FLock);
        if (TSlot* slot = Find(handle)) {
            if (share != nullptr) {
                --share->Held;
                if (share->Application)
                    --share->Application->Held;
            }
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

    bool Names(uint32_t handle, const TOjPeer* peer)
    {
        const std::shared_lock guard(FLock);
        const TSlot* slot = Find(handle);
        return slot != nullptr && slot->Peer == peer;
    }

private:
    // Under the lock. Each application's sessions always find the part of
    // the table kept for them: past it, an application takes only what the
    // other applications' parts leave.
    TRefusal Check(const TOjHandleShare* share, const TLimits& limits) const
    {
        const TOjApplicationHandles* own = share != nullptr ? share->Application.get() : nullptr;
        if (share != nullptr && share->Held >= limits.Session)
            return TRefusal::SessionShare;
        if (own != nullptr && own->Held >= limits.Application)
            return TRefusal::ApplicationShare;
        const uint32_t free = kCapacity - static_cast<uint32_t>(FSlots.size() - FFree.size());
        if (free == 0)
            return TRefusal::Full;
        // Peers of no application (a question's variable map) last a call.
        const uint32_t kept = KeptPart(limits.Application);
        if (own == nullptr || own->Held < kept)
            return TRefusal::None;
        uint32_t owed = 0;
        for (const TOjApplicationHandlesRef& other : FApplications)
            if (other.get() != own && other->Held < kept)
                owed += kept - other->Held;
        return free > owed ? TRefusal::None : TRefusal::KeptForOthers;
    }

    // The handles kept for each application: what one application's share
    // leaves, in equal parts, and never more than a share or an equal part
    // of the table.
    uint32_t KeptPart(uint32_t share) const
    {
        const auto count = static_cast<uint32_t>(FApplications.size());
        if (count < 2)
            return 0;
        return std::min({share, kCapacity / count, (kCapacity - share) / (count - 1)});
    }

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
    std::vector<TOjApplicationHandlesRef> FApplications;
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
    // The callers' names are mostly the table's own literals, at the same
    // address: every click looks two up.
    for (size_t i = 0; i < FCallbacks.size(); ++i)
        if (name == FCallbackTable[i].Name)
            return FCallbacks[i];
    for (size_t i = 0; i < FCallbacks.size(); ++i)
        if (std::strcmp(name, FCallbackTable[i].Name) == 0)
            return FCallbacks[i];
    return nullptr;
}

uint32_t TOjPeer::RegisterHandle(TOjPeerKind kind, TOjHandleShareRef share)
{
    UnregisterHandle();
    const TOjJvm* jvm = TOjJvm::Existing();
    const auto handles = [](int percent) { return TPeerTable::kCapacity * static_cast<uint32_t>(percent) / 100; };
    const TPeerTable::TLimits limits{handles(jvm ? jvm->GetSessionHandleShare() : 100),
                                     handles(jvm ? jvm->GetApplicationHandleShare() : 100)};
    TPeerTable::TRefusal refusal = TPeerTable::TRefusal::None;
    FHandle = TPeerTable::Instance().Add(this, kind, share.get(), limits, refusal);
    switch (refusal) {
    case TPeerTable::TRefusal::None:
        break;
    case TPeerTable::TRefusal::SessionShare:
        throw EOjNoHandles(OmFormatString("Too many Java peers: a session holds at most %u handles "
                                          "(Java\\session-handle-share)",
                                          limits.Session)
                               .c_str());
    case TPeerTable::TRefusal::ApplicationShare:
        throw EOjNoHandles(OmFormatString("Too many Java peers: the sessions of an application hold at most %u "
                                          "handles together (Java\\application-handle-share)",
                                          limits.Application)
                               .c_str());
    case TPeerTable::TRefusal::KeptForOthers:
        throw EOjNoHandles("Too many Java peers: the free handles are kept for other applications' sessions "
                           "(Java\\application-handle-share)");
    case TPeerTable::TRefusal::Full:
        throw EOjNoHandles(
            OmFormatString("Too many Java peers: all %u handles are in use", TPeerTable::kCapacity).c_str());
    }
    FShare = std::move(share);
    return FHandle;
}

void TOjPeer::UnregisterHandle()
{
    if (FHandle != 0)
        TPeerTable::Instance().Remove(std::exchange(FHandle, 0), FShare.get());
    FShare.reset();
}

TOjApplicationHandlesRef OjNewApplicationHandles()
{
    return TPeerTable::Instance().NewApplication();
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

void OjThrowInvalidHandle(uint32_t)
{
    // Java's objects keep their handle after their peer has gone (0 once
    // invalidated): their session has ended, or their window was closed. A
    // handle called on another object than its own gets the same text, so a
    // probe cannot tell a live handle from a dead one.
    throw EOjIllegalState("The session of this object has ended, its window was closed, or the handle is not this "
                          "object's: the object reaches nothing");
}
