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

// A parallel stream's workers are the common pool's, which act for no session
// even while the session's call waits for them: posting does not fit there.
constexpr char kCommonPoolRefused[] =
    "This thread is a worker of the common pool (a parallel stream's, an async stage's) and acts for no "
    "session, even while the session's call waits for it: read the values first, then stream "
    "(String name = field.getValue(); list.parallelStream().map(i -> name + i)...), or post what it finds to the "
    "session with postEvent";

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

// Longest thread name or call site written to the log: Java chooses them.
constexpr size_t kNameLength = 64;
constexpr size_t kSiteLength = 160;

// Cut, with control characters and quotes escaped: one log line, of bounded length.
std::string Shown(const std::string& full, size_t length)
{
    std::string shown;
    for (const char c : full.substr(0, length)) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return full.size() > length ? shown + "..." : shown;
}

// Each step checked, as JNI asks before the next call.
bool Succeeded(JNIEnv* env, const void* value)
{
    if (!env->ExceptionCheck() && value != nullptr)
        return true;
    env->ExceptionClear();
    return false;
}

std::string ThreadName(JNIEnv* env)
{
    if (env == nullptr || env->ExceptionCheck())
        return "?";
    const TUtJNILocalFrame frame(env, 4, false);
    if (frame.Failed())
        return "?";
    const jclass type = env->FindClass("java/lang/Thread");
    if (!Succeeded(env, type))
        return "?";
    const jmethodID current = env->GetStaticMethodID(type, "currentThread", "()Ljava/lang/Thread;");
    if (!Succeeded(env, current))
        return "?";
    const jmethodID getName = env->GetMethodID(type, "getName", "()Ljava/lang/String;");
    if (!Succeeded(env, getName))
        return "?";
    const jobject thread = env->CallStaticObjectMethod(type, current);
    if (!Succeeded(env, thread))
        return "?";
    const jobject name = env->CallObjectMethod(thread, getName);
    if (!Succeeded(env, name))
        return "?";
    return Shown(TUtJNIUtils::ToString(env, static_cast<jstring>(name)), kNameLength);
}

// Where the refused call was made (com.ombrels.api.platform.Acting.refusedAt).
struct TSite {
    std::string Place = "?";
    bool CommonPool = false;
};

TSite RefusedAt(JNIEnv* env)
{
    TSite site;
    if (env == nullptr || env->ExceptionCheck())
        return site;
    const TUtJNILocalFrame frame(env, 4, false);
    if (frame.Failed())
        return site;
    const jclass type = env->FindClass("com/ombrels/api/platform/Acting");
    if (!Succeeded(env, type))
        return site;
    const jmethodID method = env->GetStaticMethodID(type, "refusedAt", "()Ljava/lang/String;");
    if (!Succeeded(env, method))
        return site;
    const jobject text = env->CallStaticObjectMethod(type, method);
    if (!Succeeded(env, text))
        return site;
    const std::string answer = TUtJNIUtils::ToString(env, static_cast<jstring>(text));
    if (answer.size() > 1) {
        site.CommonPool = answer[0] == 'P';
        site.Place = Shown(answer.substr(1), kSiteLength);
    }
    return site;
}

// Who causes a refusal: the live session whose call the thread runs, else the
// thread itself; and where its call was made.
struct TCause {
    std::shared_ptr<TOjApplicationLink> Session;
    std::string Thread;
    TSite Site;

    std::string Describe() const
    {
        return Session ? "application \"" + Session->GetName() + "\" (thread \"" + Thread + "\")"
                       : "thread \"" + Thread + "\", which acts for no session,";
    }
};

TCause CauseOf(const TOjApplicationLink& receiver)
{
    return TCause{OjSendingSession(receiver), ThreadName(CurrentEnv()), {}};
}

// The refusal lines that each causing application has used, by kind and call
// site: a flood of one application's refusals (a loop, threads renamed or
// made anew) leaves every other application its own lines.
struct TRefusalLines {
    std::mutex Lock;
    std::unordered_map<std::string, std::set<std::pair<TRefusal, std::string>>> Used;
};

TRefusalLines& RefusalLines()
{
    static TRefusalLines* lines = new TRefusalLines;  // threads may be refused until the process ends
    return *lines;
}

// Logs the refusal the first time for the causing application, kind and call
// site, naming the thread, the call site, the application and session whose
// objects it touched, and the rule: an exception that a Future swallows still
// leaves that trace. A thread of no session that called on an object is
// counted with that object's application, whose code made it or was handed
// the object; one that names no object of its own (a handle alone) is counted
// apart, with every other such thread.
void LogRefusal(const TOjApplicationLink& link, TRefusal kind, const TCause& cause, const char* rule)
{
    // Distinct call sites of one application that get a line: past them, one
    // line says that its further refusals go unlogged.
    constexpr size_t kSites = 64;
    const std::string causing = cause.Session ? cause.Session->GetName()
                                : kind == TRefusal::NotBound ? std::string()
                                                             : link.GetName();
    bool last = false;
    {
        TRefusalLines& lines = RefusalLines();
        const std::lock_guard<std::mutex> guard(lines.Lock);
        auto& used = lines.Used[causing];
        if (used.size() > kSites)
            return;
        if (used.size() == kSites) {
            used.emplace(kind, std::string());  // past the allowance
            last = true;
        } else if (!used.emplace(kind, cause.Site.Place).second) {
            return;
        }
    }
    const std::string category = causing.empty() ? "java_host" : causing;
    if (last) {
        OmLogLimited("WARNING", category,
                     "Refused calls " + (causing.empty() ? std::string("of threads that act for no session and name "
                                                                       "no object of their own")
                                                         : "caused by application \"" + causing + "\"") +
                         " were logged at " + std::to_string(kSites) +
                         " places in its code; its further refusals are not logged");
        return;
    }
    std::string causer = cause.Describe();
    if (!cause.Session && !causing.empty())
        causer = "application \"" + causing + "\" (" + causer.substr(0, causer.size() - 1) + ")";
    OmLogLimited("WARNING", category,
                 "A call of " + causer + " at " + cause.Site.Place + " on the objects of " + link.GetDescription() +
                     " was refused: " + rule);
}

[[noreturn]] void Refuse(const TOjApplicationLink& link, TRefusal kind, const char* rule)
{
    TCause cause;
    try {
        cause = CauseOf(link);
        cause.Site = RefusedAt(CurrentEnv());
        if (kind == TRefusal::Nobody && cause.Site.CommonPool)
            rule = kCommonPoolRefused;
        LogRefusal(link, kind, cause, rule);
    } catch (...) {
        // The refusal stands without its log line.
    }
    if (kind == TRefusal::NotBound)
        OjThrowInvalidHandle(0);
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

bool OjHoldsLink(const TOjApplicationLink& link) noexcept
{
    return std::find(tHeldLinks.begin(), tHeldLinks.end(), &link) != tHeldLinks.end();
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

bool OjIsBound(JNIEnv* env, jobject self, const TOjPeer& peer)
{
    const jobject bound = peer.GetJavaObject();
    return self != nullptr && bound != nullptr && env->IsSameObject(self, bound);
}

void OjRequireBound(JNIEnv* env, jobject self, const TOjPeer& peer, const TOjApplicationLink& link)
{
    if (!OjIsBound(env, self, peer))
        Refuse(link, TRefusal::NotBound, "This handle is not the object's it was called on: a handle alone "
                                         "reaches no session");
}
