// ThreadSanitizer, for programs that run the event queue: ACE (not built with
// the sanitizer) frees the bookkeeping of a detached worker thread, mutex
// included, on another thread after the worker has ended; the hand-over
// happens inside ACE where the sanitizer cannot see it.
// And glibc frees an ended thread's dynamic TLS (thread_local objects of a
// loaded library) inside pthread_join, before the sanitizer sees the join.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:ACE_OS::mutex_destroy\n"
           "race:_dl_deallocate_tls\n";
}
