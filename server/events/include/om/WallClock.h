// The process-wide wall clock. Every server component that stamps, schedules
// or expires by the time of day reads it here, so a test can replace it for
// all of them at once and tell the waiting parts (the event queue's schedule)
// that it moved.
#pragma once

#include "om/Delegate.h"

#include <ace/Time_Value.h>

// The current time: the system's, or the installed test clock's.
ACE_Time_Value OmWallClockNow();

// Installs a clock (null restores the system's), then notifies the watchers.
using TOmWallClockFunction = ACE_Time_Value (*)();
void OmSetWallClock(TOmWallClockFunction clock);

// Tells the watchers that the clock moved; a test clock calls it after each change.
void OmWallClockChanged();

// Watchers are delegates of void(); each is called on the thread that changed the
// clock, one at a time. Removing waits until no notification is calling it.
void OmAddWallClockWatcher(const TOmDelegate& watcher);
void OmRemoveWallClockWatcher(const TOmDelegate& watcher);
