// Sanitizer reports the harness suppresses. ThreadSanitizer:
// - ACE (not built with the sanitizer) frees the bookkeeping of a detached
//   worker thread, mutex included, on another thread after the worker ended.
// - A composite event destroys its children holding its own lock; when the
//   last child releases a client session, the session's teardown takes the
//   connection's event locks, which the network thread holds while it fills
//   composites. A composite being destroyed is reachable by no other thread,
//   so the reported lock-order cycle cannot close.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:ACE_OS::mutex_destroy\n"
           "deadlock:TOmCompositeServerEvent::~TOmCompositeServerEvent\n";
}

// LeakSanitizer: glibc keeps the dlerror text of a thread (an event-queue
// worker that asked a host for an optional function) past the thread's end.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dlerror_run\n";
}
