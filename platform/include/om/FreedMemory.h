// Memory that ended sessions freed goes back to the system. The allocator
// keeps what is freed for reuse, and after a burst of ended sessions (a
// network failure, browsers that vanish with output queued) that is far more
// than the sessions left need: it would stay with the server for good.
#pragma once

#include <chrono>

// The ends of a burst come together: one trim follows them, this long after
// the first, so a server whose sessions end all the time trims once in this
// time at most.
inline constexpr std::chrono::milliseconds OmTrimDelay{1000};

// A session ended: the freed memory goes back to the system within
// OmTrimDelay (and the time the trim takes).
void OmSessionEnded();

// At the start of a server: as many allocator arenas as the process has
// cores, not eight times as many, and the thread that trims. Threads beyond one per core never allocate
// at once anyway, and memory spread over many arenas stays with each of them
// in pieces that no trim can give back.
void OmTuneAllocator();
