// The core of the upgrade fuzzer: the tests' table of books in an older format (version 0 to 5,
// plain or scrambled, written by the tests' own generator, older_table_writer.h), its data,
// index and BLOB files changed by the edits read from the bytes, then upgraded. The upgrade must
// end in the engine's error or a table whose fields a new table would take (types and sizes the
// engine and its SQL hold), that reads through in every index order with its BLOBs, verifies
// clean, and whose every record changes and deletes. Anything else (another exception, a crash,
// a read outside a buffer or an overflow under the sanitizers) is a fault. A table the upgrade
// leaves alone (it took it for a newer one and logged so) is not read. Driven over fixed seeds
// by upgrade_fuzz.cpp and, in a fuzzing build, by libFuzzer (fuzz/upgrade_fuzzer.cpp).
//
// The bytes: one byte that picks the table (bits 0-2 the format version modulo 6, bit 3
// scrambled), then edits of its files (table_fuzz_support.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/engine/cursor/table_fuzz_support.h"

namespace qdb::upgrade_fuzz {

using table_fuzz::EncodeEdits;
using table_fuzz::TChange;
using table_fuzz::TDamagedFile;
using table_fuzz::TEdit;

// The first byte for a version, plain or scrambled.
uint8_t PickTable(uint8_t version, bool scrambled);

// Where a byte of the older field definition `field` (1-based) lies in the data file of a
// version, `at` bytes into the definition.
uint32_t OlderDefinitionByte(uint8_t version, uint16_t field, uint32_t at);

// Empty when the table behaved; otherwise what went wrong.
std::string FuzzUpgrade(std::span<const uint8_t> bytes);

// Edit lists for mutation: every table as written, and a few edits of each file.
std::vector<std::vector<uint8_t>> UpgradeSeeds();

}  // namespace qdb::upgrade_fuzz
