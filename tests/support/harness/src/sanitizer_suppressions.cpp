// Sanitizer reports the harness suppresses. ThreadSanitizer:
// - ACE (not built with the sanitizer) frees the bookkeeping of a detached
//   worker thread, mutex included, on another thread after the worker ended.
// - glibc frees an ended thread's dynamic TLS (thread_local objects of a
//   loaded library) inside pthread_join, before the sanitizer sees the join.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:ACE_OS::mutex_destroy\n"
           "race:_dl_deallocate_tls\n";
}

// LeakSanitizer: glibc keeps the dlerror text of a thread (an event-queue
// worker that asked a host for an optional function) past the thread's end.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dlerror_run\n";
}
