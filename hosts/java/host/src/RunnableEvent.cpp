#include "oj/RunnableEvent.h"

#include "oj/Application.h"

namespace {

void Count(bool create)
{
    if (IOmObjectCounter* counter = OjGetObjectCounter())
        create ? counter->CountCreate("TOjRunnableEvent") : counter->CountDestroy("TOjRunnableEvent");
}

}  // namespace

TOjRunnableEvent::TOjRunnableEvent(TOjApplication& application, JNIEnv* env, jobject runnable)
    : FJvm(TOjJvm::Get()), FLink(application.GetLink())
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
    Done();
    Count(false);
}

void TOjRunnableEvent::Done() noexcept
{
    if (FCounted.exchange(false))
        FLink->PostDone();
}

int32_t TOjRunnableEvent::Release()
{
    const int32_t count = FReferences.Decrement();
    if (count == 0)
        delete this;
    return count;
}

void TOjRunnableEvent::Run()
{
    Done();
    const TOjServerCall serverCall;
    const TOjActing acting(FLink->GetHandle());
    const TOjEnv env(FJvm, FClassLoader ? FClassLoader->Get() : nullptr);
    if (!env.IsValid())
        return;
    TUtJNIUtils::CallMethod(env.GetEnv(), FRunnable->Get(), "run", "()V", 'V');
    TUtJNIUtils::CheckJavaException(env.GetEnv(), "TOjRunnableEvent invoking run() on a Runnable event");
}
