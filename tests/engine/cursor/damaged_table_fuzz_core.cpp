/*
 * Runs one fuzz input against a small library table and returns a description of the first fault,
 * or an empty string. A pristine table is built by code once per process; each run copies its
 * files, with the input's edits applied, into a work folder and opens the copy there. The steps
 * then go in stages: read and verify the damaged table, read it again if the verification found it
 * sound, repair it, and put the repaired table through stricter checks. Each stage returns at once
 * on a fault, and what an earlier stage learned (sound, repaired) decides whether a later one
 * runs.
 */
#include "tests/engine/cursor/damaged_table_fuzz_core.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_session.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_header.h"
#include "tests/engine/cursor/cursor_test_support.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb::repair_fuzz {

namespace {

constexpr const char* kTable = "Acervo";
constexpr int32_t kPageSize = 1024;
constexpr int32_t kBlockSize = 64;
// Field numbers count from 1 in the order of Fields(), where Codigo is 1; reordering that list
// means changing these too.
constexpr uint16_t kTitulo = 2;
constexpr uint16_t kObs = 3;
constexpr uint16_t kDados = 4;
constexpr int kBooks = 14;

std::vector<TFieldDefinition> Fields() {
  using cursor_testing::Field;
  return cursor_testing::Numbered({Field("Codigo", kTypeInteger, kSubTypeAutoInc),
                                   Field("Titulo", kTypeString, 0, 40),
                                   Field("Obs", kTypeBlob, kSubTypeMemo), Field("Dados", kTypeBlob)});
}

// The caller hands the cursor back with FreeDataCursor, as the TPristine constructor does at its
// end.
TDataCursor& NewCursor(TDataDirectory& directory) {
  TDataCursor* cursor = TDataCursor::Create(directory);
  cursor->SetTableName(kTable);
  cursor->SetExclusive(true);
  return *cursor;
}

// The pristine table and where its full-text parameters start, made once per process.
struct TPristine {
  // Must outlive every run: the table files are read from here again for each input.
  TScratchFolder Folder;
  // Counted from 1, as TextParamsPageOffset relies on.
  int32_t TextParamsPage = 0;

  // The session ends with the constructor; later runs need only the files in Folder and the page
  // number.
  TPristine() {
    storage_testing::PrepareEngine();
    TDataSession session(&GetDataEngine());
    storage_testing::PrepareSession(session);
    TDataDirectory* directory = session.OpenDataDirectory("Dados", Folder.Path(), false, false);
    TIndexDefinitionSlots indexes{};
    indexes[1].IndexName = "PorTitulo";
    indexes[1].KeyFields[0] = kTitulo;
    indexes[1].KeyCaseInsensitive = true;
    indexes[kTextIndexSlot].KeyFields[0] = kTitulo;
    indexes[kTextIndexSlot].KeyFields[1] = kObs;
    indexes[kTextIndexSlot].KeyFieldCount = 2;
    // Every title holds "de" ("Livro 3 de historia"), so the stop words meet real text when the
    // titles are indexed.
    const std::vector<std::string> stopWords = {"de", "a"};
    TDataCursor& cursor = NewCursor(*directory);
    cursor.CreateTable({.IndexPageSize = kPageSize,
                        .BlobBlockSize = kBlockSize,
                        .TextIndexStopWords = &stopWords,
                        .OverwriteExisting = true},
                       Fields(), 1, indexes);
    cursor.OpenCursor();
    // The records differ on purpose in shape: books 3, 6, 9 and 12 have no memo, and only 1, 5, 9
    // and 13 have binary data. Memo sizes run from 23 bytes (book 1) to 322 (book 14), so the
    // longer ones need several 64-byte blocks.
    for (int book = 1; book <= kBooks; ++book) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record.data());
      const std::string title = "Livro " + std::to_string(book) + " de historia";
      cursor.PutField(kTitulo, record.data(), title.c_str(), false, false);
      if (book % 3 != 0) {
        const std::string memo(static_cast<size_t>(book * 23), static_cast<char>('a' + book));
        cursor.OpenBlob(kObs, record.data(), bmReadWrite);
        cursor.PutBlob(kObs, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
      }
      if (book % 4 == 1) {
        const std::vector<uint8_t> bytes(static_cast<size_t>(book * 11), static_cast<uint8_t>(book));
        cursor.OpenBlob(kDados, record.data(), bmReadWrite);
        cursor.PutBlob(kDados, record.data(), 0, bytes.data(), static_cast<int32_t>(bytes.size()));
      }
      cursor.AppendRecord(record.data(), {.SetRecordHash = true});
      // Done in each pass, before the record buffer that the BLOBs were opened through goes out of
      // scope.
      cursor.FreeAllBlobs(true, true);
    }
    // One deleted record, so that the free chain and a recovery have something to work on.
    cursor.SetIndexPos(kPhysicalOrderPos);
    // In physical order this is book 5, which has both a memo (115 bytes) and binary data (55
    // bytes), so its deletion touches the BLOB file as well.
    cursor.SetCurrentRecord(5);
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    if (cursor.GetCurrentRecord(record.data(), false) == 0) cursor.DeleteRecord(record.data(), false);
    TextParamsPage = cursor.GetTextParamsPageNumber();
    cursor.CloseCursor(false);
    directory->FreeDataCursor(&cursor);
  }
};

const TPristine& Pristine() {
  // Built on the first call rather than at program start; every later call gets the same table.
  static const TPristine pristine;
  return pristine;
}

}  // namespace

// Definition images follow the data header one after another. Field 3 at 172, with images of 768
// bytes, gives the header size + 1536 + 172.
uint32_t DefinitionByte(uint16_t field, uint32_t at) {
  return static_cast<uint32_t>(kDataHeaderSize + kFieldDefinitionSize * (field - 1u) + at);
}

// Pages count from 1 and start right after the index file's header: page 5 would lie 4 * 1024 =
// 4096 bytes past it. The product is taken in 64 bits before it is narrowed.
uint32_t TextParamsPageOffset() {
  return static_cast<uint32_t>(kIndexFileHeaderSize +
                               int64_t{Pristine().TextParamsPage - 1} * kPageSize);
}

std::string FuzzDamagedTable(std::span<const uint8_t> bytes) {
  const TPristine& pristine = Pristine();
  // One folder serves all runs in the process, so runs must not overlap.
  static const TScratchFolder work;
  // An empty input counts as options 0.
  const uint8_t options = bytes.empty() ? 0 : bytes[0];
  table_fuzz::WriteEditedTable(table_fuzz::ReadTableFiles(pristine.Folder.Path(), kTable), bytes,
                               work.Path(), kTable);

  TDataSession session(&GetDataEngine());
  storage_testing::PrepareSession(session);
  TDataDirectory* directory = session.OpenDataDirectory("Dados", work.Path(), false, false);
  const auto read = [](TDataCursor& cursor) { table_fuzz::ReadThrough(cursor); };
  // Both flags stay false when RepairTable throws, so an engine error in either step also skips
  // the checks that depend on its success.
  bool sound = false;
  bool repaired = false;
  const table_fuzz::TStep steps[] = {
      {"reading", read},
      {"verifying",
       [&](TDataCursor& cursor) { sound = cursor.RepairTable({.VerifyOnly = true}); }},
  };
  if (std::string fault = table_fuzz::RunSteps(*directory, kTable, steps); !fault.empty())
    return fault;
  // A table the verification calls sound opens and reads whole, in every index order.
  const table_fuzz::TStep soundSteps[] = {
      {.Name = "reading a table the verification found sound", .Run = read, .MustSucceed = true},
  };
  if (sound) {
    if (std::string fault = table_fuzz::RunSteps(*directory, kTable, soundSteps); !fault.empty())
      return fault;
  }
  const table_fuzz::TStep repair[] = {
      {"repairing",
       [&](TDataCursor& cursor) {
         // Options 5, for example, is 4 + 1: other signatures are accepted and the indexes
         // rebuilt, but deleted records are not recovered.
         cursor.RepairTable({.FixBlobSignatures = (options & 4) != 0,
                             .ForceIndexRebuild = (options & 1) != 0,
                             .RecoverDeletedRecords = (options & 2) != 0});
         repaired = true;
       }},
  };
  if (std::string fault = table_fuzz::RunSteps(*directory, kTable, repair); !fault.empty())
    return fault;
  // The repair ended in the engine's error, which is an allowed outcome, so there is no repaired
  // table to check.
  if (!repaired) return {};
  // A repair that answers leaves a table that verifies clean, reads whole, and whose every
  // record changes and deletes; one it cannot mend it reports as failed (the engine's error).
  const table_fuzz::TStep repairedSteps[] = {
      {.Name = "reading the repaired table", .Run = read, .MustSucceed = true},
      {.Name = "verifying the repaired table", .Run = table_fuzz::VerifyClean, .MustSucceed = true},
      {.Name = "changing and deleting each record of the repaired table",
       .Run = table_fuzz::ChangeAndDeleteEach,
       .MustSucceed = true},
      {.Name = "verifying the emptied table", .Run = table_fuzz::VerifyClean, .MustSucceed = true},
  };
  // The order matters: changing and deleting empties the table, so the full read and the first
  // verification must come before it.
  return table_fuzz::RunSteps(*directory, kTable, repairedSteps);
}

// Gives sixteen inputs: one without edits, three for each of the three files, and six aimed at
// particular places. Asking for them builds the pristine table, since one edit needs its text
// parameters page.
std::vector<std::vector<uint8_t>> DamagedTableSeeds() {
  std::vector<std::vector<uint8_t>> seeds = {EncodeEdits(0, {})};
  for (TDamagedFile file : {TDamagedFile::Data, TDamagedFile::Index, TDamagedFile::Blob}) {
    // The three kinds of damage also carry different repair options: 0 for a plain repair, 1 to
    // force the index rebuild, 2 to recover deleted records. No seed sets bit 2.
    seeds.push_back(EncodeEdits(0, {{file, TChange::Overwrite, 600, {0xFF, 0xFF, 0, 0}}}));
    seeds.push_back(EncodeEdits(1, {{file, TChange::Cut, 0xFFFFFF & 0x7000, {}}}));
    seeds.push_back(EncodeEdits(2, {{file, TChange::Append, 0, std::vector<uint8_t>(40, 0xA5)}}));
  }
  seeds.push_back(EncodeEdits(0, {{TDamagedFile::Index, TChange::Overwrite, TextParamsPageOffset() + 13,
                                   {0, 0, 0, 0}}}));
  // The length of Titulo goes from 40 to 60, low byte first, while the stored records keep their
  // old layout.
  seeds.push_back(EncodeEdits(0, {{TDamagedFile::Data, TChange::Overwrite, DefinitionByte(2, 166),
                                   {60, 0}}}));
  // Block headers the read refuses (a length past the data area, a negative next block), a
  // locale no engine has, and a memo field that says its values are compressed.
  const uint32_t block = kBlobHeaderSize + kBlockSize;
  seeds.push_back(
      EncodeEdits(0, {{TDamagedFile::Blob, TChange::Overwrite, block + 8, {0xFF, 0xFF}}}));
  seeds.push_back(EncodeEdits(
      0, {{TDamagedFile::Blob, TChange::Overwrite, block * 2 + 4, {0xFF, 0xFF, 0xFF, 0xFF}}}));
  seeds.push_back(
      EncodeEdits(0, {{TDamagedFile::Data, TChange::Overwrite, 189, {0x34, 0x12, 0xFF, 0x7F}}}));
  seeds.push_back(
      EncodeEdits(0, {{TDamagedFile::Data, TChange::Overwrite, DefinitionByte(kObs, 479), {5}}}));
  return seeds;
}

}  // namespace qdb::repair_fuzz
