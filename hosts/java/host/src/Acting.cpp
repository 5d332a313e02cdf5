#include "oj/Acting.h"

#include "oj/Application.h"
#include "oj/Jvm.h"
#include "oj/Natives.h"

#include "om/LogLimit.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

std::atomic<uint64_t> gLastSerial{0};

// The live sessions by serial, for the threads that act for one of them.
std::shared_mutex gSessionsLock;
std::unordered_map<uint64_t, std::weak_ptr<TOjApplicationLink>> gSessions;

// The serial of the session whose call this thread of the host's runs.
thread_local uint64_t tActing = 0;
// The application locks that this thread holds, innermost last.
thread_local std::vector<const TOjApplicationLink*> tHeldLinks;

// The Java side (com.ombrels.api.platform.Acting), found as the machine starts.
jclass gActingClass = nullptr;
jmethodID gActingFor = nullptr;
jmethodID gMarkHost = nullptr;

bool Lives(uint64_t serial)
{
    const std::shared_lock guard(gSessionsLock);
    return gSessions.contains(serial);
}

JNIEnv* CurrentEnv() noexcept
{
    TOjJvm* jvm = TOjJvm::Existing();
    JNIEnv* env = nullptr;
    if (jvm == nullptr || jvm->GetJavaVM()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK)
        return nullptr;
    return env;
}

// The serial that the calling thread was given, live or not; 0 for none.
uint64_t ActingSerial() noexcept
{
    // A thread of the host's acts for the call it runs; Java that runs on it
    // outside the host's calls (the thread that made the machine, driven by
    // its embedder) acts as a thread of Java's own.
    TOjJvm* jvm = TOjJvm::Existing();
    if (jvm != nullptr && jvm->IsHostThread() && (tActing != 0 || TOjJvm::InCall()))
        return tActing;
    JNIEnv* env = CurrentEnv();
    if (env == nullptr || gActingFor == nullptr || env->ExceptionCheck())
        return 0;
    const jlong serial = env->CallStaticLongMethod(gActingClass, gActingFor);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return 0;
    }
    return static_cast<uint64_t>(serial);
}

jlong JNICALL NativeHostActing(JNIEnv*, jclass)
{
    return static_cast<jlong>(tActing);
}

jlong JNICALL NativeSerialOf(JNIEnv*, jclass, jint application)
{
    const TOjPeerHold hold(static_cast<uint32_t>(application), TOjPeerKind::Application);
    return hold ? static_cast<jlong>(static_cast<TOjApplication*>(hold.Get())->GetLink()->GetSerial()) : 0;
}

JNINativeMethod kActing[] = {
    {const_cast<char*>("NativeHostActing"), const_cast<char*>("()J"), reinterpret_cast<void*>(&NativeHostActing)},
    {const_cast<char*>("NativeSerialOf"), const_cast<char*>("(I)J"), reinterpret_cast<void*>(&NativeSerialOf)},
};

const TOjNativeRegistration kRegistration("com/ombrels/api/platform/Acting", kActing,
                                          sizeof kActing / sizeof kActing[0]);

// --- Refusals --------------------------------------------------------------------

enum class TRefusal { Nobody, OtherApplication, SameApplication, NotBound };

constexpr char kNobodyRefused[] =
    "This thread acts for no session: it serves every session (a pool's worker, a timer, a thread of the JDK's "
    "own), was made outside the host's calls into an application (by a factory, a static initialiser or a "
    "library), or its session has ended; such a thread may not look up, read, change or stop any session's "
    "objects; post the work to the session with postEvent on its Application, and the runnable acts for that "
    "session";

constexpr char kOtherApplicationRefused[] =
    "This call reaches another application's session from a call or a thread of a different application (a "
    "call waiting for the other's lock could deadlock, and one session's threads stay out of another's): only "
    "changes of the other application's windows and components (setters, flush, close) are handed over to it; "
    "post any other call to that application with postEvent";

constexpr char kSameApplicationRefused[] =
    "This call reaches another session of this application from a call or a thread of a different session (a "
    "call waiting for the other's lock could deadlock, and one session's threads stay out of another's): only "
    "changes of the other session's windows and components (setters, flush, close) are handed over to it; "
    "post any other call to that session with postEvent on its Application";

constexpr char kNotBound[] =
    "This handle names another object than the one it was called on: a handle alone reaches no other session; "
    "call the method on the object itself";

std::string ThreadName(JNIEnv* env)
{
    if (env == nullptr || env->ExceptionCheck())
        return "?";
    const TUtJNILocalFrame frame(env, 4, false);
    if (frame.Failed())
        return "?";
    // Each step checked, as JNI asks before the next call.
    const auto ok = [env](const void* value) {
        if (!env->ExceptionCheck() && value != nullptr)
            return true;
        env->ExceptionClear();
        return false;
    };
    const jclass type = env->FindClass("java/lang/Thread");
    if (!ok(type))
        return "?";
    const jmethodID current = env->GetStaticMethodID(type, "currentThread", "()Ljava/lang/Thread;");
    if (!ok(current))
        return "?";
    const jmethodID getName = env->GetMethodID(type, "getName", "()Ljava/lang/String;");
    if (!ok(getName))
        return "?";
    const jobject thread = env->CallStaticObjectMethod(type, current);
    if (!ok(thread))
        return "?";
    const jobject name = env->CallObjectMethod(thread, getName);
    if (!ok(name))
        return "?";
    return TUtJNIUtils::ToString(env, static_cast<jstring>(name));
}

// Logs the refusal the first time for the application and kind: an exception
// that a Future swallows still leaves that trace.
void LogRefusal(const TOjApplicationLink& link, TRefusal kind, const char* rule)
{
    static std::mutex lock;
    static std::set<std::pair<std::string, TRefusal>> logged;
    const std::string& name = link.GetName();
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!logged.emplace(name, kind).second)
            return;
    }
    OmLogLimited("WARNING", name.empty() ? "java_host" : name,
                 "A call of thread \"" + ThreadName(CurrentEnv()) + "\" on the objects of application \"" + name +
                     "\" was refused: " + rule);
}

[[noreturn]] void Refuse(const TOjApplicationLink& link, TRefusal kind, const char* rule)
{
    try {
        LogRefusal(link, kind, rule);
    } catch (...) {
        // The refusal stands without its log line.
    }
    throw EOjIllegalState(rule);
}

}  // namespace

uint64_t OjNewSessionSerial() noexcept
{
    return ++gLastSerial;
}

void OjSessionBegins(uint64_t serial, const std::shared_ptr<TOjApplicationLink>& link)
{
    const std::unique_lock guard(gSessionsLock);
    gSessions.emplace(serial, link);
}

void OjSessionEnds(uint64_t serial) noexcept
{
    const std::unique_lock guard(gSessionsLock);
    gSessions.erase(serial);
}

TOjActing::TOjActing(uint64_t serial) noexcept : FOuter(tActing)
{
    tActing = serial;
}

TOjActing::~TOjActing()
{
    tActing = FOuter;
}

void OjLinkLocked(const TOjApplicationLink& link)
{
    tHeldLinks.push_back(&link);
}

void OjLinkUnlocked(const TOjApplicationLink& link) noexcept
{
    if (const auto held = std::find(tHeldLinks.rbegin(), tHeldLinks.rend(), &link); held != tHeldLinks.rend())
        tHeldLinks.erase(std::next(held).base());
}

TOjActor OjActorOnThisThread(const TOjApplicationLink& link) noexcept
{
    if (std::any_of(tHeldLinks.begin(), tHeldLinks.end(), [&](const TOjApplicationLink* held) {
            return held != &link;
        }))
        return TOjActor::Other;
    const uint64_t serial = ActingSerial();
    if (serial == link.GetSerial())
        return TOjActor::Own;
    if (serial == 0 || !Lives(serial))
        return tHeldLinks.empty() ? TOjActor::Nobody : TOjActor::Own;
    return TOjActor::Other;
}

std::shared_ptr<TOjApplicationLink> OjSendingSession(const TOjApplicationLink& receiver)
{
    if (!tHeldLinks.empty() && tHeldLinks.back() != &receiver) {
        // In another session's call: that session sends.
        const std::shared_lock guard(gSessionsLock);
        const auto found = gSessions.find(tHeldLinks.back()->GetSerial());
        return found != gSessions.end() ? found->second.lock() : nullptr;
    }
    const uint64_t serial = ActingSerial();
    if (serial == 0 || serial == receiver.GetSerial())
        return nullptr;
    const std::shared_lock guard(gSessionsLock);
    const auto found = gSessions.find(serial);
    return found != gSessions.end() ? found->second.lock() : nullptr;
}

void OjRefuse(const TOjApplicationLink& link, TOjActor actor)
{
    switch (actor) {
    case TOjActor::Own:
        return;
    case TOjActor::Other: {
        const std::shared_ptr<TOjApplicationLink> sender = OjSendingSession(link);
        if (sender && sender->GetName() == link.GetName())
            Refuse(link, TRefusal::SameApplication, kSameApplicationRefused);
        Refuse(link, TRefusal::OtherApplication, kOtherApplicationRefused);
    }
    case TOjActor::Nobody:
        Refuse(link, TRefusal::Nobody, kNobodyRefused);
    }
}

void OjRequireBound(JNIEnv* env, jobject self, const TOjPeer& peer, const TOjApplicationLink& link)
{
    const jobject bound = peer.GetJavaObject();
    if (self == nullptr || bound == nullptr || !env->IsSameObject(self, bound))
        Refuse(link, TRefusal::NotBound, kNotBound);
}

void OjInitializeActing(JNIEnv* env)
{
    const TUtJNILocalFrame frame(env, 1, false);
    const jclass type = env->FindClass("com/ombrels/api/platform/Acting");
    const jmethodID markHost = type ? env->GetStaticMethodID(type, "markHost", "()V") : nullptr;
    const jmethodID actingFor = markHost ? env->GetStaticMethodID(type, "actingFor", "()J") : nullptr;
    if (!actingFor || env->ExceptionCheck()) {
        env->ExceptionClear();
        OmLogWarning("JVM", "Threads of Java's own are not told apart by session: "
                            "com.ombrels.api.platform.Acting.actingFor not found");
        return;
    }
    gActingClass = static_cast<jclass>(env->NewGlobalRef(type));
    gMarkHost = markHost;
    gActingFor = actingFor;
}

void OjMarkHostThread(JNIEnv* env)
{
    if (gMarkHost == nullptr || env->ExceptionCheck())
        return;
    env->CallStaticVoidMethod(gActingClass, gMarkHost);
    if (env->ExceptionCheck())
        env->ExceptionClear();
}
