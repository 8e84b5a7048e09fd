// What the table fuzzers share (damaged_table_fuzz_core.h, upgrade_fuzz_core.h): the edits their
// bytes make to a table's files, their replays under ctest with random edits, a step on a cursor
// of its own and a run of such steps (some of which must succeed), and what a user does with a
// table the tools called sound: reading it through, changing and deleting each record, and a
// verification that must find it clean.
//
// The edits: each
//
//   uint8 what     bits 0-1 the file (0 data, 1 index, 2 BLOB, 3 data), bits 2-3 the change
//                  (0 and 3 overwrite, 1 cut the file there, 2 append)
//   uint24 where   little-endian, taken modulo the file's size + 1
//   uint8 n        then n bytes (overwrite, append)
//
// an edit cut short by the end of the bytes taking what there is.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/data_directory.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::table_fuzz {

enum class TDamagedFile : uint8_t { Data = 0, Index = 1, Blob = 2 };
enum class TChange : uint8_t { Overwrite = 0, Cut = 1, Append = 2 };

struct TEdit {
  TDamagedFile File = TDamagedFile::Data;
  TChange Change = TChange::Overwrite;
  uint32_t Where = 0;
  std::vector<uint8_t> Bytes{};
};

// The bytes of a list of edits, after a first byte of the fuzzer's own.
inline std::vector<uint8_t> EncodeEdits(uint8_t first, const std::vector<TEdit>& edits) {
  std::vector<uint8_t> bytes = {first};
  for (const TEdit& edit : edits) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint8_t>(edit.File) |
                                         static_cast<uint8_t>(edit.Change) << 2));
    for (int shift : {0, 8, 16}) bytes.push_back(static_cast<uint8_t>(edit.Where >> shift));
    const size_t count = std::min<size_t>(edit.Bytes.size(), 255);
    bytes.push_back(static_cast<uint8_t>(count));
    bytes.insert(bytes.end(), edit.Bytes.begin(),
                 edit.Bytes.begin() + static_cast<ptrdiff_t>(count));
  }
  return bytes;
}

inline std::vector<TEdit> DecodeEdits(std::span<const uint8_t> bytes) {
  std::vector<TEdit> edits;
  size_t at = 0;
  auto next = [&]() -> uint32_t { return at < bytes.size() ? bytes[at++] : 0; };
  while (at < bytes.size()) {
    TEdit edit;
    const uint32_t what = next();
    edit.File = static_cast<TDamagedFile>((what & 3) == 3 ? 0 : what & 3);
    const uint32_t change = (what >> 2) & 3;
    edit.Change = static_cast<TChange>(change == 3 ? 0 : change);
    edit.Where = next();
    edit.Where |= next() << 8;
    edit.Where |= next() << 16;
    const size_t count = std::min<size_t>(next(), bytes.size() - at);
    edit.Bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                      bytes.begin() + static_cast<ptrdiff_t>(at + count));
    at += count;
    edits.push_back(std::move(edit));
  }
  return edits;
}

inline void ApplyEdit(const TEdit& edit, std::vector<uint8_t>& file) {
  const size_t where = edit.Where % (file.size() + 1);
  switch (edit.Change) {
    case TChange::Cut:
      file.resize(where);
      break;
    case TChange::Append:
      file.insert(file.end(), edit.Bytes.begin(), edit.Bytes.end());
      break;
    default:
      if (file.size() < where + edit.Bytes.size()) file.resize(where + edit.Bytes.size());
      std::copy(edit.Bytes.begin(), edit.Bytes.end(), file.begin() + static_cast<ptrdiff_t>(where));
      break;
  }
}

// A table's data, index and BLOB files, in the order of TDamagedFile.
using TTableFiles = std::array<std::vector<uint8_t>, 3>;
inline constexpr const char* kTableFileExtensions[] = {".dat", ".idx", ".blb"};

inline TTableFiles ReadTableFiles(const std::string& folder, const std::string& table) {
  TTableFiles files;
  for (size_t file = 0; file < files.size(); ++file)
    files[file] = ReadFileBytes(folder + table + kTableFileExtensions[file]);
  return files;
}

// The files with the edits of a fuzzer's input (after its first byte, the fuzzer's own) made,
// written into the folder as the table's.
inline void WriteEditedTable(TTableFiles files, std::span<const uint8_t> input,
                             const std::string& folder, const std::string& table) {
  for (const TEdit& edit : DecodeEdits(input.empty() ? input : input.subspan(1)))
    ApplyEdit(edit, files[static_cast<size_t>(edit.File)]);
  for (size_t file = 0; file < files.size(); ++file)
    WriteFileBytes(folder + table + kTableFileExtensions[file], files[file]);
}

inline std::vector<uint8_t> Le16(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// One to four random edits, most of them in the headers and definitions, where one changed byte
// reaches furthest, after a first byte below firstBound.
inline std::vector<uint8_t> RandomEdits(std::mt19937& random, uint32_t firstBound) {
  auto pick = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  std::vector<TEdit> edits;
  for (uint32_t n = pick(4) + 1; n > 0; --n) {
    TEdit edit;
    edit.File = static_cast<TDamagedFile>(pick(3));
    const uint32_t kind = pick(10);
    edit.Change = kind < 7 ? TChange::Overwrite : kind < 9 ? TChange::Cut : TChange::Append;
    edit.Where = kind < 4 ? pick(4096) : pick(1u << 16);
    if (kind % 2 == 0 && edit.Change == TChange::Overwrite) {
      static constexpr uint32_t kValues[] = {0,      1,   0xFFFFFFFF, 0x7FFFFFFF, 0x80000000,
                                             0xFFFF, 937, 88,         7};
      const uint32_t value = kValues[pick(9)];
      const uint32_t width = pick(2) == 0 ? 2 : 4;
      for (uint32_t i = 0; i < width; ++i)
        edit.Bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    } else {
      for (uint32_t b = pick(12) + 1; b > 0; --b)
        edit.Bytes.push_back(static_cast<uint8_t>(random()));
    }
    edits.push_back(std::move(edit));
  }
  return EncodeEdits(static_cast<uint8_t>(pick(firstBound)), edits);
}

// A replay under ctest: the fuzzer's seeds, then rounds of random edits from a fixed seed, as
// many as QDB_FUZZ_ROUNDS asks (else `rounds`) within a minute. The first fault and the input
// that made it, empty when none; `done` counts the random rounds run.
using TFuzzOne = std::function<std::string(std::span<const uint8_t>)>;
inline std::string Replay(const TFuzzOne& fuzz, const std::vector<std::vector<uint8_t>>& seeds,
                          uint32_t seed, int rounds, uint32_t firstBound, int& done) {
  for (size_t s = 0; s < seeds.size(); ++s)
    if (std::string fault = fuzz(seeds[s]); !fault.empty())
      return "seed " + std::to_string(s) + ": " + fault;
  if (const char* text = std::getenv("QDB_FUZZ_ROUNDS"); text != nullptr && std::atoi(text) > 0)
    rounds = std::atoi(text);
  std::mt19937 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (done = 0; done < rounds && std::chrono::steady_clock::now() < end; ++done)
    if (std::string fault = fuzz(RandomEdits(random, firstBound)); !fault.empty())
      return "round " + std::to_string(done) + ": " + fault;
  return {};
}

// One step on a cursor of its own on the table, freed however the step ends.
inline void OnCursor(TDataDirectory& directory, const std::string& table,
                     const std::function<void(TDataCursor&)>& step) {
  TDataCursor& cursor = *TDataCursor::Create(directory);
  try {
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    step(cursor);
  } catch (...) {
    directory.FreeDataCursor(&cursor);
    throw;
  }
  directory.FreeDataCursor(&cursor);
}

// What a walk reads of one BLOB at most: a damaged length must not make the reader's own buffer
// the problem.
constexpr int32_t kBlobReadLimit = 64 << 10;

// Every record of the cursor's table (which it opens) in every index order, the physical one
// last, as far as a bounded walk goes: each field read by the type the table gives it now (a
// repair may keep a damaged type that widens a field), each BLOB up to the bound.
inline void ReadThrough(TDataCursor& cursor) {
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::vector<uint8_t> blob(kBlobReadLimit);
  std::vector<uint8_t> value;
  const int32_t limit = cursor.PhysicalRecordsUsed() * 2 + 8;
  std::vector<uint8_t> orders;
  for (int pos = 0; pos <= cursor.IndexCount(); ++pos) orders.push_back(static_cast<uint8_t>(pos));
  orders.push_back(kPhysicalOrderPos);
  for (uint8_t pos : orders) {
    cursor.SetIndexPos(pos);
    cursor.SetToBegin();
    for (int32_t steps = 0; steps < limit && cursor.GetNextRecord(record.data()) == 0; ++steps) {
      for (uint16_t field = 1; field <= cursor.FieldCount(); ++field) {
        const TFieldDefinition& definition = cursor.GetFieldDefinition(field);
        value.assign(std::max<size_t>(definition.DataSize, 4), 0);
        if (cursor.GetField(field, record.data(), value.data()) || definition.DataType != kTypeBlob)
          continue;
        const int32_t size = cursor.OpenBlob(field, record.data(), bmRead);
        cursor.GetBlob(field, record.data(), 0, blob.data(), std::min(size, kBlobReadLimit));
        cursor.FreeBlob(field, record.data());
      }
    }
  }
  cursor.CloseCursor(false);
}

// Every record of the cursor's table (which it opens) changed and then deleted through the
// writer, as a user goes on with a table a repair called sound: each BLOB given a short value,
// then emptied, each change written, and the record deleted; the table is left empty.
inline void ChangeAndDeleteEach(TDataCursor& cursor) {
  cursor.OpenCursor();
  cursor.SetIndexPos(kPhysicalOrderPos);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::vector<int32_t> numbers;
  cursor.SetToBegin();
  const int32_t limit = cursor.PhysicalRecordsUsed() + 1;
  for (int32_t steps = 0; steps < limit && cursor.GetNextRecord(record.data()) == 0; ++steps)
    numbers.push_back(GetRecordNo(record.data()));
  static const std::string kValue = "valor novo";
  for (int32_t number : numbers) {
    for (const bool empty : {false, true}) {
      cursor.SetCurrentRecord(number);
      if (cursor.GetCurrentRecord(record.data(), true) != 0)
        throw std::runtime_error("record " + std::to_string(number) + " is gone");
      for (uint16_t field = 1; field <= cursor.FieldCount(); ++field) {
        if (cursor.GetFieldDefinition(field).DataType != kTypeBlob) continue;
        cursor.OpenBlob(field, record.data(), bmReadWrite);
        cursor.TruncateBlob(field, record.data(), 0);
        if (!empty)
          cursor.PutBlob(field, record.data(), 0, kValue.data(),
                         static_cast<int32_t>(kValue.size()));
      }
      try {
        cursor.ModifyRecord(record.data(), {.UnlockIt = true});
      } catch (const EQDBEngineError& error) {
        // The field rules the table has (a required field, a maximum) refuse the value: the
        // table's own answer to this change, not damage.
        if (error.ErrorCode() < QDB_MINVALERR || error.ErrorCode() > QDB_REQDERR) throw;
        cursor.CancelRecord();
      }
      cursor.ReleaseBlobHandles(record.data(), false);
    }
    if (cursor.GetCurrentRecord(record.data(), false) != 0)
      throw std::runtime_error("record " + std::to_string(number) + " is gone");
    cursor.DeleteRecord(record.data(), false);
  }
  if (cursor.RecordCount() != 0) throw std::runtime_error("records left after deleting each");
  cursor.CloseCursor(false);
}

// A verification that must find the table sound.
inline void VerifyClean(TDataCursor& cursor) {
  std::string lines;
  cursor.SetLogCallback(&lines, [](void* data, const std::string& line) {
    *static_cast<std::string*>(data) += line + "\n";
    return true;
  });
  if (!cursor.RepairTable({.VerifyOnly = true}))
    throw std::runtime_error("the verification found faults:\n" + lines);
}

inline std::string Describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an exception of no known type";
  }
}

// A step of a fuzzer's run on the edited table. The engine's error ends the step, unless the
// step must succeed: then it is a fault.
struct TStep {
  const char* Name;
  std::function<void(TDataCursor&)> Run;
  bool MustSucceed = false;
};

// The steps in turn, each on a cursor of its own: empty when each ended in a result or (where
// allowed) the engine's error, otherwise the step and what it raised.
inline std::string RunSteps(TDataDirectory& directory, const std::string& table,
                            std::span<const TStep> steps) {
  for (const TStep& step : steps) {
    try {
      OnCursor(directory, table, step.Run);
    } catch (const EQDBEngineError& error) {
      // The engine's own refusal of a damaged table.
      if (step.MustSucceed) return std::string(step.Name) + " raised " + error.what();
    } catch (...) {
      return std::string(step.Name) + " raised " + Describe(std::current_exception());
    }
  }
  return {};
}

}  // namespace qdb::table_fuzz
