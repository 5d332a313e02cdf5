// A unit of work of an application host that the server runs for it
// (IOmEventPoster::Post, IOmEventPoster::RunNow).
//
// The virtual slots are a contract with every host: never reorder, insert or
// remove a member. The first slot (the destructor) is never called by the
// server: a runnable goes away through its own Release.
#pragma once

#include <cstdint>

class IOmRunnable {
public:
    virtual ~IOmRunnable() = default;
    virtual int32_t AddRef() = 0;
    // Deletes the runnable at zero; answers the new count.
    virtual int32_t Release() = 0;
    // Exceptions pass to the caller.
    virtual void Run() = 0;
};
