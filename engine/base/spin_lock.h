// Spin counters: a many-readers-or-one-writer hold on a 32-bit counter owned by its user.
//
// The counter is 0 when free, n > 0 while n readers hold it and -1 while one writer holds it. Every
// access goes through the functions below, which treat the counter atomically; the owner never
// reads or writes it directly. The holds are lock-free on the counter and sleep between tries; they
// are neither fair nor re-entrant, and a reader count does not record which threads hold it.
//
// Tries counts attempts: 1 is a single attempt without sleeping, 0 makes no attempt. A lost race
// for the counter goes on to the next attempt at once; a counter held the wrong way makes the
// attempt sleep waitTime ms first, when more than one try was asked for.
#pragma once

#include <cstdint>

namespace qdb {

// A locked compare-exchange: stores newValue when value equals comparand; returns the previous
// value either way.
int32_t AtomicCompareExchange(int32_t& value, int32_t newValue, int32_t comparand);

// True when a read hold was taken (the counter was not held by a writer at some attempt).
bool SpinBeginRead(int32_t& counter, uint32_t tries, uint32_t waitTime);
// True when a read hold was released; False when the counter held no reader.
bool SpinEndRead(int32_t& counter);
// True when the write hold was taken (the counter was free at some attempt).
bool SpinBeginWrite(int32_t& counter, uint32_t tries, uint32_t waitTime);
// True when the write hold was released; False (counter unchanged) when no writer held it.
bool SpinEndWrite(int32_t& counter);

}  // namespace qdb
