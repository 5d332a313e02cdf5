#include "oj/Acting.h"

#include "oj/Application.h"
#include "oj/Jvm.h"
#include "oj/Natives.h"

#include "om/LogLimit.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

std::atomic<uint64_t> gLastSerial{0};

// The live sessions by serial, for the calls that reach another session.
std::shared_mutex gSessionsLock;
std::unordered_map<uint64_t, std::weak_ptr<TOjApplicationLink>> gSessions;

// The serial of the session whose call this thread of the host's runs.
thread_local uint64_t tActing = 0;
// The application locks that this thread holds, innermost last.
thread_local std::vector<const TOjApplicationLink*> tHeldLinks;

bool Lives(uint64_t serial)
{
    const std::shared_lock guard(gSessionsLock);
    return gSessions.contains(serial);
}

std::shared_ptr<TOjApplicationLink> LiveLink(uint64_t serial)
{
    const std::shared_lock guard(gSessionsLock);
    const auto found = gSessions.find(serial);
    return found != gSessions.end() ? found->second.lock() : nullptr;
}

JNIEnv* CurrentEnv() noexcept
{
    TOjJvm* jvm = TOjJvm::Existing();
    JNIEnv* env = nullptr;
    if (jvm == nullptr || jvm->GetJavaVM()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK)
        return nullptr;
    return env;
}

// Tests only: an embedder that drives the host without a server
// (OMBREL_TEST_EMBEDDER_ACTS set) makes its own thread run a session's calls
// from here on, 0 for none. Java code cannot set the process's environment,
// so in a server this answers IllegalStateException.
void JNICALL NativeEmbedderActsFor(JNIEnv* env, jclass, jint application)
{
    OjGuardNative(env, "NativeEmbedderActsFor", [&] {
        if (std::getenv("OMBREL_TEST_EMBEDDER_ACTS") == nullptr)
            throw EOjIllegalState("Only the host decides which session a thread acts for");
        if (application == 0) {
            tActing = 0;
            return;
        }
        const TOjRequiredPeer<TOjApplication> peer(application, TOjPeerKind::Application);
        tActing = peer->GetLink()->GetSerial();
    });
}

JNINativeMethod kActing[] = {
    {const_cast<char*>("NativeEmbedderActsFor"), const_cast<char*>("(I)V"),
     reinterpret_cast<void*>(&NativeEmbedderActsFor)},
};

const TOjNativeRegistration kRegistration("com/ombrels/api/platform/Acting", kActing,
                                          sizeof kActing / sizeof kActing[0]);

// --- Refusals --------------------------------------------------------------------

enum class TRefusal { Nobody, OtherApplication, SameApplication, NotBound };

constexpr char kNobodyRefused[] =
    "This thread acts for no session: only the host's calls into a session (its listeners, start(), stop(), "
    "addComponents()) and the runnables posted to it touch its objects, as in every UI toolkit; any other thread "
    "(a pool's worker, a timer, a thread that the application made, wherever it was made) and a thread whose "
    "session has ended may not look up, read, change or stop any session's objects; post the work to the "
    "session with postEvent on its Application (for example from a static pool: "
    "POOL.submit(() -> { String found = lookUp(); app.postEvent(() -> label.setValue(found)); })), and the "
    "runnable acts for that session";

constexpr char kOtherApplicationRefused[] =
    "This call reaches another application's session from a call or a posted runnable of a different "
    "application (a call waiting for the other's lock could deadlock): only changes of the other application's "
    "windows and components (setters, flush, close) are handed over to it; post any other call to that "
    "application with postEvent";

constexpr char kSameApplicationRefused[] =
    "This call reaches another session of this application from a call or a posted runnable of a different "
    "session (a call waiting for the other's lock could deadlock): only changes of the other session's windows "
    "and components (setters, flush, close) are handed over to it; post any other call to that session with "
    "postEvent on its Application";

constexpr char kNotBound[] =
    "This handle names another object than the one it was called on: a handle alone reaches no other session; "
    "call the method on the object itself";

// Longest thread name written to the log: Java chooses it.
constexpr size_t kNameLength = 64;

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
    // Cut, with control characters and quotes escaped: one log line, of bounded length.
    const std::string full = TUtJNIUtils::ToString(env, static_cast<jstring>(name));
    std::string shown;
    for (const char c : full.substr(0, kNameLength)) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return full.size() > kNameLength ? shown + "..." : shown;
}

// Who causes a refusal: the live session whose call the thread runs, else the
// thread itself.
struct TCause {
    std::shared_ptr<TOjApplicationLink> Session;
    std::string Thread;

    std::string Describe() const
    {
        return Session ? "application \"" + Session->GetName() + "\" (thread \"" + Thread + "\")"
                       : "thread \"" + Thread + "\", which acts for no session,";
    }
};

TCause CauseOf(const TOjApplicationLink& receiver)
{
    return TCause{OjSendingSession(receiver), ThreadName(CurrentEnv())};
}

// Logs the refusal the first time for the causing application (or thread)
// and kind, naming both applications: an exception that a Future swallows
// still leaves that trace, and no application uses up another's lines.
void LogRefusal(const TOjApplicationLink& link, TRefusal kind, const char* rule)
{
    // Thread names are the application's to choose: past this many causes,
    // the rest share one line per kind.
    constexpr size_t kCauses = 1024;
    static std::mutex lock;
    static std::set<std::pair<std::string, TRefusal>> logged;
    const TCause cause = CauseOf(link);
    std::string key = cause.Session ? "application " + cause.Session->GetName() : "thread " + cause.Thread;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (logged.size() >= kCauses && !logged.contains({key, kind}))
            key = "many";
        if (!logged.emplace(key, kind).second)
            return;
    }
    const std::string category = cause.Session ? cause.Session->GetName() : "java_host";
    OmLogLimited("WARNING", category.empty() ? "java_host" : category,
                 "A call of " + cause.Describe() + " on the objects of application \"" + link.GetName() +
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
    const uint64_t serial = tActing;
    if (serial == link.GetSerial())
        return TOjActor::Own;
    if (serial == 0 || !Lives(serial))
        return tHeldLinks.empty() ? TOjActor::Nobody : TOjActor::Own;
    return TOjActor::Other;
}

std::shared_ptr<TOjApplicationLink> OjSendingSession(const TOjApplicationLink& receiver)
{
    // In another session's call: that session sends.
    if (!tHeldLinks.empty() && tHeldLinks.back() != &receiver)
        return LiveLink(tHeldLinks.back()->GetSerial());
    const uint64_t serial = tActing;
    if (serial == 0 || serial == receiver.GetSerial())
        return nullptr;
    return LiveLink(serial);
}

std::string OjDescribeSender(const TOjApplicationLink& receiver)
{
    return CauseOf(receiver).Describe();
}

void OjRefuse(const TOjApplicationLink& link, TOjActor actor)
{
    switch (actor) {
    case TOjActor::Own:
        return;
    case TOjActor::Other: {
        const std::shared_ptr<TOjApplicationLink> sender = OjSendingSession(link);
        if (!sender)
            Refuse(link, TRefusal::Nobody, kNobodyRefused);
        if (sender->GetName() == link.GetName())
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
