// Preloaded into a program under test (LD_PRELOAD): a system that cannot give
// a thread its stack, which a test cannot force from outside for one thread
// of many. OMBREL_SHIM_FAIL_THREAD="<bytes>:<n>" fails the n-th thread (from
// 1) that is made with a stack of exactly <bytes> with EAGAIN; every other
// thread is made as usual.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

size_t GBytes = 0;
long GFailing = 0;
long GMade = 0;  // under GLock
pthread_mutex_t GLock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((constructor)) void Install()
{
    const char* setting = std::getenv("OMBREL_SHIM_FAIL_THREAD");
    if (setting == nullptr)
        return;
    char* rest = nullptr;
    GBytes = std::strtoul(setting, &rest, 10);
    if (rest != nullptr && *rest == ':')
        GFailing = std::strtol(rest + 1, nullptr, 10);
}

bool Fails(const pthread_attr_t* attributes)
{
    size_t bytes = 0;
    if (GFailing <= 0 || attributes == nullptr || ::pthread_attr_getstacksize(attributes, &bytes) != 0 ||
        bytes != GBytes)
        return false;
    ::pthread_mutex_lock(&GLock);
    const bool fails = ++GMade == GFailing;
    ::pthread_mutex_unlock(&GLock);
    return fails;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    static const auto next = reinterpret_cast<TCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (Fails(attributes))
        return EAGAIN;
    return next(thread, attributes, start, argument);
}
