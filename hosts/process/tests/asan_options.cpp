#if defined(__SANITIZE_ADDRESS__)
// GCC 12's AddressSanitizer takes a block of dynamic TLS that starts 16 bytes
// past a page boundary for one that glibc mapped itself, and reads its bounds
// from the 16 bytes before it. The plug-in's block (its thread_local
// variables, loaded with dlopen) is a chunk of the sanitizer's own heap, so
// when it lands there the "bounds" are the chunk's header, and LeakSanitizer
// dies scanning them at exit. Where it lands depends on the environment and
// the paths: in one build folder it does under CTest, in another it never
// does. Without the guess the block is still scanned, as the heap chunk it is.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
