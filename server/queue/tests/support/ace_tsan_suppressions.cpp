// ThreadSanitizer, for programs that run the event queue: ACE (not built with
// the sanitizer) frees the bookkeeping of a detached worker thread, mutex
// included, on another thread after the worker has ended; the hand-over
// happens inside ACE where the sanitizer cannot see it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:ACE_OS::mutex_destroy\n";
}
