// The core of the damaged-table fuzzer: a small table made by code (records with memo and
// binary BLOBs over several blocks, a deleted record, an auto-increment code, a secondary and the
// full-text index) whose data, index and BLOB files are changed by a list of edits read from the
// bytes, and then opened and read through in every index order with its BLOBs, verified and
// repaired. Each step must end in a result or the engine's error, and beyond that: a table the
// verification calls sound reads whole; a repair either fails with the engine's error or leaves
// a table that reads whole, verifies clean, and whose every record changes (its BLOBs given a
// value, then emptied) and deletes. Anything else (another exception, a crash, a read outside a
// buffer under the sanitizers) is a fault. Driven over fixed seeds by damaged_table_fuzz.cpp
// and, in a fuzzing build, by libFuzzer (fuzz/damaged_table_fuzzer.cpp).
//
// The bytes: one byte of repair options (bit 0 force the index rebuild, bit 1 recover deleted
// records, bit 2 accept other BLOB signatures), then edits of the table's files
// (table_fuzz_support.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/engine/cursor/table_fuzz_support.h"

namespace qdb::repair_fuzz {

using table_fuzz::EncodeEdits;
using table_fuzz::TChange;
using table_fuzz::TDamagedFile;
using table_fuzz::TEdit;

// Empty when the table behaved; otherwise what went wrong.
std::string FuzzDamagedTable(std::span<const uint8_t> bytes);

// Where things lie in the files of the table as made: a byte of field definition `field`
// (1-based) at `at` within its 768-byte image, and the first page of the full-text parameters.
uint32_t DefinitionByte(uint16_t field, uint32_t at);
uint32_t TextParamsPageOffset();

// Edit lists for mutation: no edit, and one of each kind on each file.
std::vector<std::vector<uint8_t>> DamagedTableSeeds();

}  // namespace qdb::repair_fuzz
