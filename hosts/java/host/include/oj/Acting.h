// Who a thread acts for, and what that lets it do with a session's objects:
// the one home of that rule.
//
// A thread acts for one session or for none. A thread of the host's acts
// for the call it runs (a client event, start(), stop(), a posted runnable:
// TOjActing); a thread of Java's own acts for the session of the host's call
// in which it was made, except one made by the JDK's shared code (an
// executor, a pool, a timer, the JDK's services), which serves everyone and
// acts for none. A thread acts for its session only while that session
// lives: sessions are named by a serial that is never given to another, so
// a thread left over from an ended session acts for none and never for a
// later one. Why: a session's objects are reached only from its own calls
// and threads; work for a session from anywhere else is posted to it, and
// posting is open to every thread.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>

class TOjApplicationLink;
class TOjPeer;

// Who the calling thread acts for, as one session sees it.
enum class TOjActor {
    // This session: its calls from the host, its posted runnables, and the
    // threads of Java's own made in them.
    Own,
    // Another live session (a thread in its call, holding its lock, or a
    // thread made there).
    Other,
    // No session: a thread that serves everyone, one of an ended session, or
    // one made outside the host's calls into applications.
    Nobody,
};

// A new session's serial: counts up from 1 and is never given twice.
uint64_t OjNewSessionSerial() noexcept;
// The session of the serial lives from its application peer's creation to its
// last release; a thread acts for it only in between.
void OjSessionBegins(uint64_t serial, const std::shared_ptr<TOjApplicationLink>& link);
void OjSessionEnds(uint64_t serial) noexcept;

// Marks the calling thread of the host's, for its scope, as acting for the
// session of that serial (0 for none): the threads that Java code makes in
// its calls act for that session.
class TOjActing {
public:
    explicit TOjActing(uint64_t serial) noexcept;
    ~TOjActing();
    TOjActing(const TOjActing&) = delete;
    TOjActing& operator=(const TOjActing&) = delete;

private:
    uint64_t FOuter;
};

// The application locks that the calling thread holds: a thread that holds
// one runs that session's call, whatever else it acts for.
void OjLinkLocked(const TOjApplicationLink& link);
void OjLinkUnlocked(const TOjApplicationLink& link) noexcept;

// Who the calling thread acts for, seen from the link's session.
TOjActor OjActorOnThisThread(const TOjApplicationLink& link) noexcept;
// The live session, other than the receiver's, that the calling thread acts
// for: what the thread hands over or posts to the receiver is charged to it.
// Null when the thread acts for the receiver or for none.
std::shared_ptr<TOjApplicationLink> OjSendingSession(const TOjApplicationLink& receiver);

// Throws EOjIllegalState naming the rule unless the actor is the link's own;
// the refusal's first time per application and kind is logged at WARNING.
void OjRefuse(const TOjApplicationLink& link, TOjActor actor);
inline void OjRefuse(const TOjApplicationLink& link)
{
    OjRefuse(link, OjActorOnThisThread(link));
}
// EOjIllegalState, logged as above, when `self`, the object that a native was
// called on, is not the one bound to the peer that its handle names: a handle
// alone reaches no other session.
void OjRequireBound(JNIEnv* env, jobject self, const TOjPeer& peer, const TOjApplicationLink& link);

// Looks up, as the machine starts, the Java side of the rule; without it
// threads of Java's own act for none.
void OjInitializeActing(JNIEnv* env);
// Marks a thread that the host attaches: the threads made on it ask the host.
void OjMarkHostThread(JNIEnv* env);
