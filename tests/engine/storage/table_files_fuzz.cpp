// Damaged table files opened and read through: the data, index and BLOB files of a small table
// are damaged at random (fixed seed) and the table is opened, checked and read block by block.
// Every round must end in a result or the engine's error: never another exception, a crash, a
// hang (ctest's timeout) or an allocation beyond the test programs' limit (allocation_limit.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/engine/storage/table_files_fixture.h"
#include "tests/support/allocation_limit.h"

namespace qdb {
namespace {

using storage_testing::AppendRecord;
using storage_testing::CreateTestTable;
using storage_testing::PrepareEngine;
using storage_testing::PrepareSession;
using testing_support::TLogCursor;

constexpr const char* kTable = "T09_ACER";
const char* const kExtensions[] = {".dat", ".idx", ".blb"};
constexpr int kRounds = 240;
constexpr auto kTimeBudget = std::chrono::seconds(20);

// A table with records, index pages of its primary index and a chain of BLOB blocks.
void FillTable(TDataDirectory& directory) {
  TDataTable* table = directory.OpenDataTable(kTable, kTable);
  for (int i = 0; i < 12; ++i) AppendRecord(*table);
  table->WriteLockTable();
  const uint16_t keySize = table->IndexFile()->GetIndexDefinition(0)->KeySize;
  for (int p = 0; p < 3; ++p) {
    TPagePin page = table->IndexFile()->AllocatePage(nullptr, 0);
    page->SetPageType(kPageRootLeaf);
    std::vector<uint8_t> key(keySize, 0);
    for (int32_t k = 0; k < 5; ++k) {
      key[0] = static_cast<uint8_t>(k + 1);
      int32_t at = k;
      page->InsertKey(key.data(), at);
      page->SetRecordNumber(at, k + 1);
      page->UpdateKeyCompression(at, TKeyChange::Inserted);
    }
  }
  int32_t previous = 0;
  for (int b = 0; b < 6; ++b) {
    TBlockPin block = table->BlobFile()->AllocateBlock(nullptr);
    std::vector<uint8_t> bytes(40, static_cast<uint8_t>(b));
    block->PutBlockData(0, 40, bytes.data());
    block->SetPrevNumber(previous);
    if (b == 0) block->SetSignature(77);
    previous = block->Number();
  }
  table->FlushBuffers();
  table->WriteUnlockTable();
  directory.CloseDataTable(table);
}

// Overwrites, truncates or extends one of the files.
void Damage(const std::string& path, std::mt19937& random) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  auto pick = [&](uint32_t bound) { return bound == 0 ? 0u : random() % bound; };
  switch (pick(5)) {
    case 0:  // a few bytes anywhere
      for (uint32_t n = pick(8) + 1; n > 0 && !bytes.empty(); --n)
        bytes[pick(static_cast<uint32_t>(bytes.size()))] = static_cast<uint8_t>(random());
      break;
    case 1:  // a few bytes of the header and definitions
      for (uint32_t n = pick(4) + 1; n > 0 && !bytes.empty(); --n)
        bytes[pick(std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), 700))] =
            static_cast<uint8_t>(random());
      break;
    case 2: {  // an extreme 32-bit value at a header offset
      const int32_t values[] = {0, -1, 1, 0x7FFFFFFF, INT32_MIN, 0x10000, 65535};
      const uint32_t at = pick(std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), 200));
      const int32_t value = values[pick(7)];
      for (uint32_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
      break;
    }
    case 3:  // cut short
      bytes.resize(pick(static_cast<uint32_t>(bytes.size()) + 1));
      break;
    default:  // garbage appended
      for (uint32_t n = pick(3000); n > 0; --n) bytes.push_back(static_cast<uint8_t>(random()));
      break;
  }
  WriteFileBytes(path, bytes);
}

// Opens the table, checks its headers and reads every record, page and block, and every key and
// BLOB chain; a failure is the engine's error or this throws on.
void ReadThrough(TDataDirectory& directory) {
  TDataTable* table = directory.OpenDataTable(kTable, kTable);
  try {
    TLogCursor cursor;
    table->RepairHeaders(&cursor, THeaderRepair::VerifyOnly);
    TDataFile& data = *table->DataFile();
    for (int32_t n = 1; n <= data.IOBlocksUsed(); ++n) {
      TRecordPin record = data.GetRecord(&cursor, n, kDirectionForward);
      data.CalcRecordHash(record->Buffer());
    }
    TIndexFile& index = *table->IndexFile();
    for (uint8_t slot : {uint8_t{0}, index.IndexCount()}) {
      for (int32_t n = 1; n <= index.IOBlocksUsed(); ++n) {
        TPagePin page = index.GetPage(&cursor, slot, n);
        for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) page->GetRecordNumber(k);
        page->TotalLowerKeyCount();
      }
    }
    if (table->HasBlobFields()) {
      TBlobFile& blob = *table->BlobFile();
      std::vector<uint8_t> value(65536);
      for (int32_t n = 1; n <= blob.IOBlocksUsed(); ++n) {
        int32_t next = n;
        // A chain is followed no further than the file has blocks, as a reader must.
        for (int32_t steps = 0; next != 0 && steps <= blob.IOBlocksUsed(); ++steps) {
          if (!blob.ValidBlockPointer(next)) break;
          TBlockPin block = blob.GetBlock(&cursor, next, kDirectionForward);
          block->GetBlockData(0, block->Length(), value.data());
          next = block->NextNumber();
        }
      }
    }
  } catch (...) {
    directory.CloseDataTable(table);
    throw;
  }
  directory.CloseDataTable(table);
}

TEST(TableFilesFuzz, DamagedFilesGiveTheEnginesErrorOrAResult) {
  PrepareEngine();
  TScratchFolder pristine;
  {
    TDataSession session(&GetDataEngine());
    PrepareSession(session);
    TDataDirectory* directory = session.OpenDataDirectory("Dados", pristine.Path(), false, false);
    CreateTestTable(*directory, kTable, true);
    FillTable(*directory);
  }
  std::mt19937 random(20261212);
  const auto start = std::chrono::steady_clock::now();
  int results = 0;
  int errors = 0;
  for (int round = 0; round < kRounds && std::chrono::steady_clock::now() - start < kTimeBudget;
       ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TScratchFolder folder;
    for (const char* extension : kExtensions) {
      std::filesystem::copy_file(pristine.Path() + kTable + extension,
                                 folder.Path() + kTable + extension);
    }
    // One file damaged in most rounds, all three in some.
    const int which = static_cast<int>(random() % 4);
    for (int f = 0; f < 3; ++f) {
      if (which == 3 || which == f) Damage(folder.Path() + kTable + kExtensions[f], random);
    }
    TDataSession session(&GetDataEngine());
    PrepareSession(session);
    TDataDirectory* directory = session.OpenDataDirectory("Dados", folder.Path(), false, false);
    try {
      ReadThrough(*directory);
      ++results;
    } catch (const EQDBEngineError&) {
      ++errors;
    }
  }
  EXPECT_EQ(test_support::gRefusedAllocations, 0u);
  EXPECT_GT(results, 0) << "some damage leaves a readable table";
  EXPECT_GT(errors, 0) << "some damage is refused";
}

}  // namespace
}  // namespace qdb
