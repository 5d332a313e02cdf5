/*
 * Remembers which thread may write into a session and the names used in its log entries. Bind
 * stores the calling thread's id; CheckWriter compares the caller's id with it and returns a
 * refusal text, or an empty one when the write may go on. The id is atomic, so a permitted write
 * does not take the names' lock.
 */
#include "om/ThreadRecord.h"

#include "om/CallScope.h"
#include "om/Configuration.h"
#include "om/ProtocolTexts.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <cstdlib>
#include <string>

int32_t TOmThreadRecord::Release() noexcept
{
    const int32_t count = FRefCount.Decrement();
    if (count == 0)
        delete this;
    return count;
}

void TOmThreadRecord::Bind() noexcept
{
    FBoundThread.store(OmGetCurrentThreadId(), std::memory_order_relaxed);
}

void TOmThreadRecord::SetNames(const std::string& application, const std::string& user, const std::string& session)
{
    std::lock_guard guard(FNamesLock);
    FApplicationName = application;
    FUserName = user;
    FSessionId = session;
}

std::string TOmThreadRecord::ApplicationName() const
{
    std::lock_guard guard(FNamesLock);
    return FApplicationName;
}

std::string TOmThreadRecord::UserName() const
{
    std::lock_guard guard(FNamesLock);
    return FUserName;
}

std::string TOmThreadRecord::SessionId() const
{
    std::lock_guard guard(FNamesLock);
    return FSessionId;
}

std::string TOmThreadRecord::CheckWriter() const
{
    // The bound thread passes, and so does every thread while the model is not enforced.
    if (!OmIsThreadingModelEnforced() || OmGetCurrentThreadId() == BoundThread())
        return {};
    std::string application, user, session;
    {
        // The three names are copied under one lock, so they belong to the same SetNames call, and
        // logging happens after it is released.
        std::lock_guard guard(FNamesLock);
        application = FApplicationName;
        user = FUserName;
        session = FSessionId;
    }
    // The writer is the call this thread runs, when it runs one: the code to mend.
    char call[512];
    const std::string writer = OmDescribeCallForSignal(call, sizeof call) != 0
                                   ? std::string(call)
                                   : "a thread that runs no application's call (thread " +
                                         std::to_string(OmGetCurrentThreadId()) + ")";
    const std::string written = "session " + (session.empty() ? std::string("<none>") : session);
    OmLogError(application, "Application " + application + " (user: " + user + ") violating threading model: " +
                                written + " written by " + writer + "; refused to the writer");
    // Refusing is left to the caller: this only returns the reason, which the packet throws.
    return "Threading model: a write into " + written + " of the application " + application +
           " from a thread that does not run it was refused";
}

TOmThreadRecordRef OmCreateThreadRecord()
{
    return TOmThreadRecordRef(new TOmThreadRecord);
}

bool OmIsThreadingModelEnforced()
{
    // Read at the first call and kept for the life of the process, so later configuration changes
    // have no effect. Text without a leading number counts as 0, which is off.
    static const bool enforced =
        std::strtol(OmGetConfigValue(om::protocol::kThreadingSection, om::protocol::kThreadingKey, "0").c_str(), nullptr,
                    10) != 0;
    return enforced;
}
