// The core of the damaged-table fuzzer: a small table made by code (records with memo and
// binary BLOBs over several blocks, a deleted record, an auto-increment code, a secondary and the
// full-text index) whose data, index and BLOB files are changed by a list of edits read from the
// bytes, and then opened and read through in every index order with its BLOBs, verified,
// repaired, and read through again. Each step must end in a result or the engine's error;
// anything else (another exception, a crash, a read outside a buffer under the sanitizers) is a
// fault. Driven over fixed seeds by damaged_table_fuzz.cpp and, in a fuzzing build, by libFuzzer
// (fuzz/damaged_table_fuzzer.cpp).
//
// The bytes: one byte of repair options (bit 0 force the index rebuild, bit 1 recover deleted
// records, bit 2 accept other BLOB signatures), then edits, each
//
//   uint8 what     bits 0-1 the file (0 data, 1 index, 2 BLOB, 3 data), bits 2-3 the change
//                  (0 and 3 overwrite, 1 cut the file there, 2 append)
//   uint24 where   little-endian, taken modulo the file's size + 1
//   uint8 n        then n bytes (overwrite, append)
//
// an edit cut short by the end of the bytes taking what there is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qdb::repair_fuzz {

enum class TDamagedFile : uint8_t { Data = 0, Index = 1, Blob = 2 };
enum class TChange : uint8_t { Overwrite = 0, Cut = 1, Append = 2 };

struct TEdit {
  TDamagedFile File = TDamagedFile::Data;
  TChange Change = TChange::Overwrite;
  uint32_t Where = 0;
  std::vector<uint8_t> Bytes{};
};

// The fuzzer's bytes for a list of edits.
std::vector<uint8_t> EncodeEdits(uint8_t options, const std::vector<TEdit>& edits);

// Empty when the table behaved; otherwise what went wrong.
std::string FuzzDamagedTable(std::span<const uint8_t> bytes);

// Where things lie in the files of the table as made: a byte of field definition `field`
// (1-based) at `at` within its 768-byte image, and the first page of the full-text parameters.
uint32_t DefinitionByte(uint16_t field, uint32_t at);
uint32_t TextParamsPageOffset();

// Edit lists for mutation: no edit, and one of each kind on each file.
std::vector<std::vector<uint8_t>> DamagedTableSeeds();

}  // namespace qdb::repair_fuzz
