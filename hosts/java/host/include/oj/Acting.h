// Who a thread acts for, and what that lets it do with a session's objects:
// the one home of that rule.
//
// As in every UI toolkit, a session's objects are touched only by the host's
// calls into that session (its listeners, start(), stop(), addComponents())
// and by the runnables posted to it. Every other thread, whoever made it,
// where and when, acts for no session and posts its work. Whom a thread acts
// for is kept here, on the host's side of JNI: nothing that Java code can
// set (a field, a thread-local) decides it, and making a thread costs the
// host nothing. Sessions are named by a serial that is never given twice, and
// a session ends for the rule when it stops: a runnable of an ended session
// acts for none, and never for a later one.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

class TOjApplicationLink;
class TOjPeer;

// Who the calling thread acts for, as one session sees it.
enum class TOjActor {
    // This session: its calls from the host and its posted runnables.
    Own,
    // Another live session (a thread in its call, or holding its lock).
    Other,
    // No session: any thread outside the host's calls, or one of an ended
    // session.
    Nobody,
};

// A new session's serial: counts up from 1 and is never given twice.
uint64_t OjNewSessionSerial() noexcept;
// The session of the serial lives from its application peer's creation to its
// stop (or its last release, when it never stops); only in between does a
// call of it reach another session. Ending twice is harmless.
void OjSessionBegins(uint64_t serial, const std::shared_ptr<TOjApplicationLink>& link);
void OjSessionEnds(uint64_t serial) noexcept;

// Marks the calling thread of the host's, for its scope, as running a call of
// the session of that serial.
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
// Whether the calling thread holds the link's lock.
bool OjHoldsLink(const TOjApplicationLink& link) noexcept;

// Who the calling thread acts for, seen from the link's session.
TOjActor OjActorOnThisThread(const TOjApplicationLink& link) noexcept;
// The live session, other than the receiver's, that the calling thread acts
// for: what the thread hands over or posts to the receiver is charged to it.
// Null when the thread acts for the receiver or for none.
std::shared_ptr<TOjApplicationLink> OjSendingSession(const TOjApplicationLink& receiver);

// Throws EOjIllegalState naming the rule unless the actor is the link's own.
// The refusal's first time per causing application, kind and call site is
// logged at WARNING, naming the thread, where its call was made and the
// session whose objects it touched; each application has its own allowance
// of such lines. A worker of the common pool is told to read the values
// before it streams.
void OjRefuse(const TOjApplicationLink& link, TOjActor actor);
inline void OjRefuse(const TOjApplicationLink& link)
{
    OjRefuse(link, OjActorOnThisThread(link));
}
// Whether `self`, the object that a native was called on, is the one bound to
// the peer that its handle names.
bool OjIsBound(JNIEnv* env, jobject self, const TOjPeer& peer);
// Unless bound, logged as above and raised with the text of a dead handle
// (OjThrowInvalidHandle): a handle alone reaches no other session, and a
// probe learns nothing from the refusal.
void OjRequireBound(JNIEnv* env, jobject self, const TOjPeer& peer, const TOjApplicationLink& link);

// Who sends from the calling thread, for log lines: `application "<name>"
// (thread "<name>")`, or `thread "<name>", which acts for no session`.
std::string OjDescribeSender(const TOjApplicationLink& receiver);
