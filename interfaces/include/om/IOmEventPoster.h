// The server's side of an application session as a version-2 application
// receives it (IOmHostApp::SetUserData): where the application hands work that
// must run in step with its client's events.
//
// The virtual slots are a contract with every host: never reorder, insert or
// remove a member. The destructor holds the first slot; a host never deletes
// the poster.
#pragma once

#include "om/IOmRunnable.h"

class IOmEventPoster {
protected:
    virtual ~IOmEventPoster() = default;

public:
    // Takes its own reference to the runnable and runs it later on a server
    // worker, never at the same time as an event of the session's client;
    // callable from any thread. The runnable is released once after running.
    virtual void Post(IOmRunnable* runnable) = 0;
    // Runs the runnable at once on the calling thread, as posted work runs,
    // then releases one reference to it (the caller's). Exceptions of Run pass
    // to the caller.
    virtual void RunNow(IOmRunnable* runnable) = 0;
};
