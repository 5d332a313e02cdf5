// The deadlines of connections whose first bytes are still undecided (a PROXY
// protocol header awaited, or bytes that only begin one): one thread, running
// only while something waits, calls each one's expiry when its time is up.
// An expiry and a removal exclude each other: exactly one of them wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Runs on the deadline thread without its lock; it and its captures are
// destroyed there too (or by the Remove that wins over it).
using TOmStartExpiry = std::function<void()>;

// Adds a deadline OmProxyHeaderTime from now; answers its identifier.
uint64_t OmAddStartDeadline(TOmStartExpiry expiry);
// True when the deadline had not passed: its expiry never runs. False when it
// has run, or runs now, or the identifier is unknown.
bool OmRemoveStartDeadline(uint64_t id);

// Tests only: the time deadlines added from now on get (zero restores
// OmProxyHeaderTime), and a hook the deadline thread calls with its lock
// held right before each wait, where an interleaving can be forced.
void OmSetStartDeadlineTestSeams(std::chrono::milliseconds time, std::function<void()> beforeWait);
