/* Thread, semaphore, mutex and screen routines of the COBOL run time (C linkage).
 * Each answers a status, 0 for success: 1 invalid or closed handle, 2 invalid parameter,
 * 3 program not found, 4 not waitable or already waited, 5 closed while waiting,
 * 6 would deadlock, 7 not the owner, 8 resources exhausted, 9 already running. */
#ifndef COBRT_CBL_H
#define COBRT_CBL_H

#include <stdint.h>

#ifndef COBRT_API
#define COBRT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* flags: 1 suspended, 8 waitable; others ignored. size > 0 copies the parameter. */
COBRT_API int32_t CBL_THREAD_CREATE(const char* program, void* parameter, int32_t size, int32_t flags,
                                    int32_t priority, int32_t stack, uint32_t* thread);
COBRT_API int32_t CBL_THREAD_RESUME(uint32_t thread);
COBRT_API int32_t CBL_THREAD_WAIT(uint32_t thread, int32_t* thread_return);
COBRT_API int32_t CBL_THREAD_SELF(uint32_t* thread);
COBRT_API int32_t CBL_THREAD_SLEEP(int32_t microseconds);
/* On a run-time thread: ends it (does not return). */
COBRT_API int32_t CBL_THREAD_EXIT(int32_t thread_return);

COBRT_API int32_t CBL_SEMAPHORE_OPEN_INTRA(uint32_t* semaphore, int32_t initial, int32_t flags);
COBRT_API int32_t CBL_SEMAPHORE_ACQUIRE(uint32_t semaphore, int32_t flags);
COBRT_API int32_t CBL_SEMAPHORE_RELEASE(uint32_t semaphore);
COBRT_API int32_t CBL_SEMAPHORE_CLOSE(uint32_t semaphore);

COBRT_API int32_t CBL_MUTEX_OPEN_INTRA(uint32_t* mutex, int32_t flags);
COBRT_API int32_t CBL_MUTEX_ACQUIRE(uint32_t mutex, int32_t flags);
COBRT_API int32_t CBL_MUTEX_RELEASE(uint32_t mutex);
COBRT_API int32_t CBL_MUTEX_CLOSE(uint32_t mutex);

/* Reports "<routine> failed with status <n>". */
COBRT_API void CBL_ERROR_API_REPORT(int32_t status, const char* routine);

/* Function 0 fills 257 bytes: 0, then the code page 437 character of each shape code. */
COBRT_API int32_t CBL_GET_SCR_LINE_DRAW(uint8_t* function, uint8_t* table);

#ifdef __cplusplus
}
#endif

#endif
