/*
 * Shows a set of native attributes to Java as a VariableMap for as long as the native object
 * lives. CreateJavaMap constructs the map with this object's handle, and the map's constructor
 * calls back into BaseSetVarReference, which binds the two. Later reads through BaseGetValue must
 * come from that same map. Destruction first invalidates the Java object and then waits until
 * calls that hold the peer have finished.
 */
#include "oj/Variables.h"

#include "oj/Natives.h"

#include "om/Thread.h"

namespace {

const char kVariableMapClass[] = "com/ombrels/api/VariableMap";
const TOjCallbackRow kCallbacks[] = {{"invalidate", "()V"}};

void Count(bool create)
{
    if (IOmObjectCounter* counter = OjGetObjectCounter())
        create ? counter->CountCreate("TOjVariables") : counter->CountDestroy("TOjVariables");
}

// On the map itself: a handle alone reads no session's variables.
jstring JNICALL BaseGetValue(JNIEnv* env, jobject self, jint handle, jstring name, jstring defaultValue)
{
    return OjGuardNative(env, "BaseGetValue", [&]() -> jstring {
        // Handle 0 reads as null, without an exception.
        if (handle == 0)
            return nullptr;
        const TOjRequiredPeer<TOjVariables> peer(handle, TOjPeerKind::VariableMap);
        const jobject bound = peer->GetJavaObject();
        // Two JNI references to one object can have different values, so comparing them with ==
        // would refuse the right map.
        if (bound == nullptr || !env->IsSameObject(self, bound))
            OjThrowInvalidHandle(static_cast<uint32_t>(handle));
        const std::string key = TUtJNIUtils::ToString(env, name);
        const std::string fallback = TUtJNIUtils::ToString(env, defaultValue);
        const char* value = peer->GetAttributes()->GetAttribute(key.c_str(), fallback.c_str());
        // An attribute that comes back as null reaches Java as an empty string.
        return TUtJNIUtils::NewString(env, value ? value : "");
    });
}

// Only the map that the host makes binds itself, once.
void JNICALL BaseSetVarReference(JNIEnv* env, jobject, jint handle, jobject map)
{
    OjGuardNative(env, "BaseSetVarReference", [&] {
        if (handle == 0)
            return;
        const TOjRequiredPeer<TOjVariables> peer(handle, TOjPeerKind::VariableMap);
        peer->Bind(env, map);
    });
}

JNINativeMethod kVariableMapBase[] = {
    {const_cast<char*>("BaseGetValue"),
     const_cast<char*>("(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
     reinterpret_cast<void*>(&BaseGetValue)},
    {const_cast<char*>("BaseSetVarReference"), const_cast<char*>("(ILcom/ombrels/api/VariableMap;)V"),
     reinterpret_cast<void*>(&BaseSetVarReference)},
};

const TOjNativeRegistration kRegistration("com/ombrels/api/platform/VariableMapBase", kVariableMapBase,
                                          sizeof kVariableMapBase / sizeof kVariableMapBase[0]);

}  // namespace

// Only registers the handle; the Java map appears with CreateJavaMap.
TOjVariables::TOjVariables(IOmAttributes* attributes, jobject classLoader)
    : FAttributes(attributes), FClassLoader(classLoader)
{
    RegisterHandle(TOjPeerKind::VariableMap);
    Count(true);
}

TOjVariables::~TOjVariables()
{
    // Java is told first, before the wait for the holds already taken. A thread that has a hold
    // itself must not destroy the object, since it would wait here for its own release.
    InvalidateJavaObject("TOjVariables invoking invalidate() on a connection variable");
    std::unique_lock<std::mutex> lock(FHoldLock);
    FHoldsEnded.wait(lock, [this] { return FHolds == 0; });
    Count(false);
}

jobject TOjVariables::CreateJavaMap(JNIEnv* env)
{
    const std::string name = kVariableMapClass;
    const jclass type = env->FindClass(kVariableMapClass);
    if (TUtJNIUtils::CheckJavaException(env, "TOjVariables finding " + name) || !type)
        return nullptr;
    const jmethodID constructor = env->GetMethodID(type, "<init>", "(I)V");
    jobject map = nullptr;
    if (!TUtJNIUtils::CheckJavaException(env, "TOjVariables locating appropriate constructor for " + name) &&
        constructor) {
        // The constructor calls back on this very thread, and Bind accepts only the thread noted
        // here. Without it the new map would be refused.
        FMaker.store(OmGetCurrentThreadId());
        map = env->NewObject(type, constructor, static_cast<jint>(GetHandle()));
        // Reached after a Java exception too, as that is only pending and does not unwind C++. It
        // ends the time in which Bind can succeed.
        FMaker.store(0);
        if (TUtJNIUtils::CheckJavaException(env, "TOjVariables calling constructor for " + name))
            map = nullptr;
    }
    env->DeleteLocalRef(type);
    // A local reference that belongs to the caller's frame, or null after a failure.
    return map;
}

void TOjVariables::Bind(JNIEnv* env, jobject map)
{
    // Three cases are refused: no map, a call from outside the construction in CreateJavaMap, and
    // a second binding of the same object.
    if (map == nullptr || FMaker.load() != OmGetCurrentThreadId() || GetJavaObject() != nullptr)
        throw EOjIllegalState("A variable map binds itself once, as the host makes it");
    SetJavaObject(env, map);
}

const TOjCallbackRow* TOjVariables::GetCallbackTable(int& count)
{
    count = 1;
    return kCallbacks;
}

bool TOjVariables::TryAddHold() noexcept
{
    const std::lock_guard<std::mutex> guard(FHoldLock);
    // Never refused; each successful call has to be matched by one ReleaseHold, or the destructor
    // waits on.
    ++FHolds;
    return true;
}

void TOjVariables::ReleaseHold() noexcept
{
    const std::lock_guard<std::mutex> guard(FHoldLock);
    // Notified under the lock, so the waiting destructor cannot go on and destroy the condition
    // variable during the call.
    if (--FHolds == 0)
        FHoldsEnded.notify_all();
}
