// The Java host plug-in's exported functions.
#include "oj/Jvm.h"

#define OJ_EXPORT extern "C" __attribute__((visibility("default")))

// Each event-queue worker runs Java as a named, non-daemon thread of the
// machine. Exceptions pass to the server.
OJ_EXPORT void OmAppWorkerThreadInit()
{
    TOjJvm::Get()->AttachCurrentThread();
}

OJ_EXPORT void OmAppWorkerThreadFini()
{
    TOjJvm::Get()->DetachCurrentThread();
}
