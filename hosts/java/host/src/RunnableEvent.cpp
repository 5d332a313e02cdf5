/*
 * Runs one Java Runnable on behalf of the session it was posted to. The constructor takes what the
 * later call needs, the application's link and global references to the runnable and its class
 * loader, because the local references it is given end with the posting call. Run then sets up the
 * acting session, the JNI environment and a hold on the application before it calls run(). The
 * event is reference counted and deletes itself on the last Release.
 */
#include "oj/RunnableEvent.h"

#include "oj/Application.h"

#include "om/ApplicationCallGuard.h"

#include <optional>

namespace {

void Count(bool create)
{
    if (IOmObjectCounter* counter = OjGetObjectCounter())
        create ? counter->CountCreate("TOjRunnableEvent") : counter->CountDestroy("TOjRunnableEvent");
}

}  // namespace

TOjRunnableEvent::TOjRunnableEvent(TOjApplication& application, JNIEnv* env, jobject runnable)
    : FCharge(application), FJvm(TOjJvm::Get()), FLink(application.GetLink())
{
    JavaVM* vm = nullptr;
    env->GetJavaVM(&vm);
    if (const jobject loader = application.GetClassLoader())
        FClassLoader = TOjGlobalRef::Create(env, loader, vm);
    FRunnable = TOjGlobalRef::Create(env, runnable, vm);
    Count(true);
}

TOjRunnableEvent::~TOjRunnableEvent()
{
    Count(false);
}

int32_t TOjRunnableEvent::Release()
{
    // Kept in a local because no member may be read once the object has deleted itself.
    const int32_t count = FReferences.Decrement();
    if (count == 0)
        delete this;
    return count;
}

// The runnable acts for the session it was posted to, under the rule of
// that session's listeners.
void TOjRunnableEvent::Run()
{
    // Comes first, so the charge is settled even when the environment proves invalid and Run
    // returns early.
    FCharge.Done();
    const TOjServerCall serverCall;
    const TOjActing acting(FLink->GetSerial());
    const TOjEnv env(FJvm, FClassLoader ? FClassLoader->Get() : nullptr);
    if (!env.IsValid())
        return;
    // The runnable runs for its application: what it does wrong is named so.
    struct THold {
        // Null when the link yields no application; then there is nothing to release.
        TOjApplication* Application;
        ~THold()
        {
            if (Application)
                Application->ReleaseHold();
        }
    } hold{FLink->HoldApplication()};
    // Declared after the hold and so destroyed before it, while the application is still held.
    // Without an application the runnable still runs, only with no guard.
    std::optional<TOmApplicationCallGuard> current;
    if (hold.Application)
        current.emplace(hold.Application, false);
    TUtJNIUtils::CallMethod(env.GetEnv(), FRunnable->Get(), "run", "()V", 'V');
    if (env.GetEnv()->ExceptionCheck())
        TUtJNIUtils::CheckJavaException(env.GetEnv(), "TOjRunnableEvent invoking run() on a Runnable event", false,
                                        hold.Application ? hold.Application->Describe() : std::string());
}
