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

// The allocator's arenas at the start of a server: one per core that the
// process may run on, as fewer arenas give more of what ended sessions freed
// back to the system, but never fewer than this. A server held to a few
// cores still runs more threads that allocate than it has cores (its network
// threads, the event queue's workers, the hosts' own threads), and a thread
// that the system takes off a core while it holds an arena holds up every
// other thread of that arena: measured on 2 cores, 8 arenas made about a
// sixth more clicks a second than 2, with the same resident memory.
inline constexpr int OmLeastAllocatorArenas = 8;

// At the start of a server: those arenas, not eight per core, unless
// MALLOC_ARENA_MAX in the environment chooses; and the thread that trims.
void OmTuneAllocator();
