// ThreadSanitizer, for programs that run the event queue: glibc frees an
// ended thread's dynamic TLS (thread_local objects of a loaded library)
// inside pthread_join, before the sanitizer sees the join.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:_dl_deallocate_tls\n";
}
