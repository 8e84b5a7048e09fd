// The core of the lock-list fuzzer: a folder of three tables, a workstation holding one table's
// read or write lock under the ID the lock file's list gives it, the list damaged under it by the
// bytes read from the input, and a newcomer that opens the folder, so writing the list anew. The
// newcomer must never take a lock of that table that the holder's lock keeps out, the list it
// writes must name no table twice and give the holder's ID to no other table, and once the holder
// lets go the newcomer locks the table. Anything else (an error other than a refused lock, a
// crash, a sanitizer's report) is a fault. Driven over fixed seeds by lock_list_fuzz.cpp and, in
// a fuzzing build, by libFuzzer (fuzz/lock_list_fuzzer.cpp).
//
// The bytes: one byte of setup, then what the damage left of the lock file after its count (the
// list's size and its names), the file cut there. The setup byte: bits 0-1 the table held (t1, t2,
// t3, t1 again), bit 2 a read lock (else a write lock), bits 3-5 how many names of tables long gone
// the list holds before the three, bit 6 the count kept as it was (else moved on, as a writer that
// died would leave it), bit 7 the three listed in reverse order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qdb::lock_list_fuzz {

// The bytes of a lock file whose list holds Names, with Count; Size: the size its header gives,
// the true one when negative.
std::vector<uint8_t> ListBytes(const std::vector<std::string>& Names, int32_t Count,
                               int32_t Size = -1);
// The names of a lock file's list, as far as they parse.
std::vector<std::string> ListedNames(const std::vector<uint8_t>& Bytes);

// The list the setup byte gives before the damage.
std::vector<std::string> ListBefore(uint8_t Setup);
// An input: the setup byte, then the damaged bytes from the list's size on.
std::vector<uint8_t> EncodeDamage(uint8_t Setup, const std::vector<uint8_t>& AfterCount);

// Empty when every rule held; otherwise what went wrong.
std::string FuzzDamagedLockList(std::span<const uint8_t> Bytes);

// Inputs for mutation: the list undamaged and damaged in the ways that once let a newcomer in.
std::vector<std::vector<uint8_t>> LockListSeeds();

}  // namespace qdb::lock_list_fuzz
