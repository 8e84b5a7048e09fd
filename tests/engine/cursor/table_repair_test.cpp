// Verification and repair of tables: faults put into the files by the tests, the exact log lines
// of each in both modes, the table left sound by a repair (a second repair finds nothing), the
// free record chain and the indexes afterwards, and the BLOB space count.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/data_locales.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_header.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/fault_point.h"
#include "engine/storage/index_file.h"
#include "engine/storage/stored_layout.h"
#include "tests/support/sanitizer_build.h"
#include "tests/engine/cursor/blob_test_support.h"
#include "tests/engine/cursor/table_fuzz_support.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

using cursor_testing::BlobTest;
using cursor_testing::kCodigo;
using cursor_testing::kDados;
using cursor_testing::kNome;
using cursor_testing::kObs;
using cursor_testing::StoredRecord;

using test_support::kAddressSanitizer;

// A 100-byte value: three blocks of 46, 46 and 8 bytes.
const std::string kHundred(100, 'x');

struct TRun {
  bool Result = false;
  std::vector<std::string> Lines;
  std::vector<std::string> Steps;
};

bool CollectLine(void* data, const std::string& line) {
  static_cast<TRun*>(data)->Lines.push_back(line);
  return true;
}

bool CollectStep(void* data, const std::string& step, uint16_t) {
  auto& steps = static_cast<TRun*>(data)->Steps;
  if (steps.empty() || steps.back() != step) steps.push_back(step);
  return true;
}

class TableRepairTest : public BlobTest {
 protected:
  void SetUp() override {
    BlobTest::SetUp();
    OpenBooks(true);
  }
  // The books with 64-byte BLOB blocks, a unique index on the code and the full-text index on
  // name and memo, whose key field count the header check wants right.
  void OpenBooks(bool unique) {
    TIndexDefinitionSlots indexes{};
    indexes[kTextIndexSlot].KeyFields[0] = kNome;
    indexes[kTextIndexSlot].KeyFields[1] = kObs;
    indexes[kTextIndexSlot].KeyFieldCount = 2;
    indexes[1] = btree_testing::MakeIndex({.Name = "PorCodigo", .Fields = {kCodigo}, .Unique = unique});
    CreateTable("Livros", {.BlobBlockSize = 64, .OverwriteExisting = true},
                cursor_testing::BlobFields(), 1, indexes);
    cursor_ = &Reader(true);
  }

  int32_t Add(int32_t code, const std::string& obs = "", const std::string& dados = "") {
    std::vector<uint8_t> record = NewRecord(*cursor_, code, ("Livro " + std::to_string(code)).c_str());
    if (!obs.empty()) WriteText(*cursor_, record, kObs, obs);
    if (!dados.empty()) WriteText(*cursor_, record, kDados, dados);
    cursor_->AppendRecord(record.data(), {.SetRecordHash = true});
    cursor_->ReleaseBlobHandles(record.data(), false);
    return GetRecordNo(record.data());
  }
  void Delete(int32_t number) {
    cursor_->SetCurrentRecord(number);
    std::vector<uint8_t> record(cursor_->RecordSize(), 0);
    ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
    cursor_->DeleteRecord(record.data(), false);
  }
  // Physical order, so that record numbers are slot numbers.
  void Books(int count) {
    for (int code = 1; code <= count; ++code) Add(code * 10, "memo do livro " + std::to_string(code));
    cursor_->SetIndexPos(kPhysicalOrderPos);
  }
  // Changes the files through the open cursor's cache, writes them and closes the cursor.
  void Damage(const std::function<void(TDataCursor&)>& change) {
    change(*cursor_);
    cursor_->FlushBuffers(true, {.ForceHeaders = {.Data = true, .Index = true, .Blob = true}});
    directory_->FreeDataCursor(cursor_);
    cursor_ = nullptr;
  }
  TRun Run(TDataCursor::TRepairOptions options, const std::string& table = "Livros") {
    TRun run;
    TDataCursor& cursor = NewCursor(table);
    cursor.SetExclusive(true);
    cursor.SetLogCallback(&run, CollectLine);
    cursor.SetSteppedProgressCallback(&run, CollectStep);
    run.Result = cursor.RepairTable(options);
    EXPECT_FALSE(cursor.IsOpen());
    directory_->FreeDataCursor(&cursor);
    return run;
  }
  // The lines between the start and end lines, which are checked here.
  static std::vector<std::string> Findings(const TRun& run, bool verify,
                                           const std::string& table = "Livros") {
    const std::string what = (verify ? "Verification of table " : "Repair of table ") + table;
    EXPECT_GE(run.Lines.size(), 2u);
    if (run.Lines.size() < 2) return run.Lines;
    EXPECT_EQ(run.Lines.front().rfind(what + " started at ", 0), 0u) << run.Lines.front();
    EXPECT_EQ(run.Lines.back().rfind(what + " completed at ", 0), 0u) << run.Lines.back();
    return {run.Lines.begin() + 1, run.Lines.end() - 1};
  }
  void ExpectSoundTable(const std::string& table = "Livros") {
    const TRun again = Run({}, table);
    EXPECT_TRUE(again.Result);
    EXPECT_EQ(Findings(again, false, table), std::vector<std::string>{});
  }
  TDataCursor& Reopen() {
    cursor_ = &Reader(true);
    cursor_->SetIndexPos(kPhysicalOrderPos);
    return *cursor_;
  }
  // The free record chain from its head, at most the records in the file.
  std::vector<int32_t> FreeChain(TDataCursor& cursor) {
    std::vector<int32_t> chain;
    const int32_t end = cursor.PhysicalRecordsUsed() + 1;
    for (int32_t next = cursor.NextFreeRecordNumber(); next != end && next != 0 &&
                                                        chain.size() <= static_cast<size_t>(end);) {
      chain.push_back(next);
      next = cursor.GetRecord(next, kDirectionNone, false)->NextFreeNumber();
    }
    return chain;
  }
};

TEST_F(TableRepairTest, SoundTableLogsOnlyItsStartAndEndInEitherMode) {
  Books(3);
  Damage([](TDataCursor&) {});
  for (bool verify : {true, false}) {
    const TRun run = Run({.VerifyOnly = verify});
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(Findings(run, verify), std::vector<std::string>{});
    EXPECT_EQ(run.Steps.front(), verify ? "Verifying headers" : "Repairing headers");
  }
}

TEST_F(TableRepairTest, ForcedRebuildOfASoundTableKeepsTheResult) {
  Books(4);
  const std::vector<std::string> words = TextWords(*cursor_);
  Damage([](TDataCursor&) {});
  const TRun run = Run({.ForceIndexRebuild = true});
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(Findings(run, false), std::vector<std::string>{});
  EXPECT_NE(std::find(run.Steps.begin(), run.Steps.end(), "Rebuilding indexes"), run.Steps.end());
  ExpectIndexesHoldLiveRecords(Reopen());
  EXPECT_EQ(TextWords(*cursor_), words);
}

TEST_F(TableRepairTest, DuplicateRecordIDGetsTheNextIDInARepair) {
  Books(3);
  Damage([](TDataCursor& cursor) { cursor.GetRecord(2, kDirectionNone, false)->SetID(1); });

  const TRun verify = Run({.VerifyOnly = true});
  EXPECT_FALSE(verify.Result);
  EXPECT_EQ(Findings(verify, true),
            (std::vector<std::string>{"Record ID 1 for physical record # 2 is invalid",
                                      "Indexes do not match record data and are invalid"}));

  const TRun repair = Run({});
  EXPECT_FALSE(repair.Result);
  EXPECT_EQ(Findings(repair, false),
            (std::vector<std::string>{
                "Record ID 1 for physical record # 2 is invalid, error fixed",
                "Indexes do not match record data and are invalid, starting to fix indexes",
                "Invalid indexes fixed"}));
  ExpectSoundTable();
  Reopen();
  EXPECT_EQ(GetRecordID(StoredRecord(*cursor_, 2).data()), 4);
  EXPECT_EQ(cursor_->LastRecordID(), 4);
  ExpectIndexesHoldLiveRecords(*cursor_);
}

TEST_F(TableRepairTest, StoredHashThatDiffersIsRewritten) {
  Books(3);
  Damage([](TDataCursor& cursor) { cursor.GetRecord(2, kDirectionNone, false)->SetHash({}); });
  const std::string line =
      "Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most "
      "likely corrupted";
  const TRun verify = Run({.VerifyOnly = true});
  EXPECT_FALSE(verify.Result);
  EXPECT_EQ(Findings(verify, true), std::vector<std::string>{line});
  const TRun repair = Run({});
  EXPECT_EQ(Findings(repair, false), std::vector<std::string>{line + ", error fixed"});
  ExpectSoundTable();
}

// Faults of the binary BLOB of record 1 (three blocks, not in the full-text index), with the
// lines of a verification and of a repair and what the repair leaves.
struct TBlobFault {
  const char* Name;
  std::function<void(TDataCursor&, int32_t first, const std::vector<int32_t>& chain)> Damage;
  std::vector<std::string> VerifyLines;
  std::vector<std::string> RepairLines;
  // -1: the repair leaves the field null.
  int32_t LengthAfter;
  // Bytes written over a block's header in the closed file (a header no cursor would write):
  // the block's index in the chain, the place in its header and the bytes.
  struct {
    size_t Block = 0;
    size_t At = 0;
    std::vector<uint8_t> Bytes;
  } Raw{};
};

TEST_F(TableRepairTest, BlobChainFaultsAreFoundAndCut) {
  const std::string tail = " for physical record # 1 (logical record ID of 1)";
  const std::string fixed = " for physical record # 1 (logical record ID of 1), error fixed";
  auto block = [](TDataCursor& cursor, int32_t number) {
    return cursor.GetBlock(number, kDirectionNone, 1);
  };
  const std::vector<TBlobFault> faults = {
      {"loop from the last block to the first",
       [&](TDataCursor& c, int32_t, const std::vector<int32_t>& chain) {
         block(c, chain[2])->SetNextNumber(chain[0]);
       },
       {"Recursive intra-block pointer in BLOB file" + tail},
       {"Recursive intra-block pointer in BLOB file" + fixed},
       100},
      {"loop from the second block to the first",
       [&](TDataCursor& c, int32_t, const std::vector<int32_t>& chain) {
         block(c, chain[1])->SetNextNumber(chain[0]);
       },
       {"Recursive intra-block pointer in BLOB file" + tail, "BLOB size mismatch in BLOB file" + tail},
       {"Recursive intra-block pointer in BLOB file" + fixed,
        "BLOB size mismatch in BLOB file" + fixed},
       92},
      {"next block outside the file",
       [&](TDataCursor& c, int32_t, const std::vector<int32_t>& chain) {
         block(c, chain[1])->SetNextNumber(999);
       },
       {"Invalid intra-block pointer in BLOB file" + tail, "BLOB size mismatch in BLOB file" + tail},
       {"Invalid intra-block pointer in BLOB file" + fixed,
        "BLOB size mismatch in BLOB file" + fixed},
       92},
      {"wrong length of a middle block",
       [&](TDataCursor& c, int32_t, const std::vector<int32_t>& chain) {
         block(c, chain[1])->SetLength(40);
       },
       // The short block puts the last one out of step too.
       {"Invalid block size in BLOB file" + tail, "Invalid block size in BLOB file" + tail,
        "BLOB size mismatch in BLOB file" + tail},
       {"Invalid block size in BLOB file" + fixed},
       100},
      {"first block of another value",
       [&](TDataCursor& c, int32_t, const std::vector<int32_t>& chain) {
         block(c, chain[0])->SetSignature(12345);
       },
       {"Invalid BLOB offset in BLOB file" + tail},
       {"Invalid BLOB offset in BLOB file" + fixed},
       -1},
      {"block number outside the file",
       [&](TDataCursor& c, int32_t, const std::vector<int32_t>&) {
         TRecordPin record = c.GetRecord(1, kDirectionNone, false);
         const TFieldDefinition& field = *c.GetPhysicalFieldDefinition(kDados);
         PutInt32LE(record->Buffer() + field.Offset + 1, 999);
         record->SetIsDirty(true);
       },
       {"Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1)"},
       {"Invalid BLOB offset into BLOB file for physical record # 1(logical record ID of 1), "
        "error fixed"},
       -1},
      // Blocks whose headers the read refuses: the chain ends before them.
      {"length of a middle block past its data area",
       nullptr,
       {"Invalid intra-block pointer in BLOB file" + tail, "BLOB size mismatch in BLOB file" + tail},
       {"Invalid intra-block pointer in BLOB file" + fixed,
        "BLOB size mismatch in BLOB file" + fixed},
       46,
       {.Block = 1, .At = 8, .Bytes = {0xFF, 0xFF}}},
      {"negative next block of a middle block",
       nullptr,
       {"Invalid intra-block pointer in BLOB file" + tail, "BLOB size mismatch in BLOB file" + tail},
       {"Invalid intra-block pointer in BLOB file" + fixed,
        "BLOB size mismatch in BLOB file" + fixed},
       46,
       {.Block = 1, .At = 4, .Bytes = {0xFF, 0xFF, 0xFF, 0xFF}}},
      {"length of the first block past its data area",
       nullptr,
       {"Invalid BLOB offset in BLOB file" + tail},
       {"Invalid BLOB offset in BLOB file" + fixed},
       -1,
       {.Block = 0, .At = 8, .Bytes = {0xFF, 0xFF}}},
  };
  for (const TBlobFault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    if (cursor_ == nullptr) OpenBooks(true);
    Add(10, "", kHundred);
    Add(20);
    std::vector<uint8_t> record = StoredRecord(*cursor_, 1);
    const int32_t first = BlockOf(record, kDados);
    std::vector<int32_t> chain;
    for (int32_t n = first; n != 0; n = cursor_->GetBlock(n, kDirectionNone, 1)->NextNumber())
      chain.push_back(n);
    ASSERT_EQ(chain.size(), 3u);
    Damage([&](TDataCursor& c) {
      if (fault.Damage) fault.Damage(c, first, chain);
    });
    if (!fault.Raw.Bytes.empty())
      PatchFile(folder_.Path() + "Livros.blb",
                static_cast<size_t>(kBlobHeaderSize + (chain[fault.Raw.Block] - 1) * 64) +
                    fault.Raw.At,
                fault.Raw.Bytes);

    const TRun verify = Run({.VerifyOnly = true});
    EXPECT_FALSE(verify.Result);
    EXPECT_EQ(Findings(verify, true), fault.VerifyLines);
    const TRun repair = Run({});
    EXPECT_FALSE(repair.Result);
    EXPECT_EQ(Findings(repair, false), fault.RepairLines);
    ExpectSoundTable();

    Reopen();
    record = StoredRecord(*cursor_, 1);
    if (fault.LengthAfter < 0) {
      EXPECT_EQ(record[cursor_->GetPhysicalFieldDefinition(kDados)->Offset], 0);
      EXPECT_EQ(BlockOf(record, kDados), 0);
    } else {
      EXPECT_EQ(ReadText(*cursor_, record, kDados), kHundred.substr(0, fault.LengthAfter));
      const std::vector<TBlockHeader> after = Chain(BlockOf(record, kDados));
      EXPECT_EQ(after.front().PrevNumber, 0);
      EXPECT_EQ(after.back().NextNumber, 0);
    }
    // The record changes and goes as any other.
    cursor_->SetCurrentRecord(1);
    ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), true), 0);
    WriteText(*cursor_, record, kDados, "novo");
    cursor_->ModifyRecord(record.data(), {.UnlockIt = true});
    cursor_->ReleaseBlobHandles(record.data(), false);
    ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(ReadText(*cursor_, record, kDados), "novo");
    cursor_->DeleteRecord(record.data(), false);
    EXPECT_EQ(cursor_->RecordCount(), 1);
    directory_->FreeDataCursor(cursor_);
    cursor_ = nullptr;
  }
}

// Damage that an open or a read along an index meets but the walk over the records does not: a
// locale no engine has (the open raises 15878), a BLOB as an index's key field (8961), a memo
// whose field says it is compressed (its reads and its record's deletion raise 15002) or gives a
// level no BLOB has (8961), and the leaf that ends an index linked to a page past the file (9217
// on the step past it). The
// verification finds each; the repair mends it, and the table then opens, reads along every
// index, and its every record changes and deletes.
TEST_F(TableRepairTest, DamageTheOpenOrAnIndexWalkMeetsIsFoundAndMended) {
  const std::string dat = folder_.Path() + "Livros.dat";
  auto definitionByte = [](uint16_t field, size_t at) {
    return static_cast<size_t>(kDataHeaderSize) + kFieldDefinitionSize * (field - 1u) + at;
  };
  const struct {
    const char* Name;
    std::function<void(TDataCursor&)> Damage;
    std::function<void()> FileDamage;
    uint16_t OpenOrReadCode;
    std::string Finding;
  } cases[] = {
      {"a locale no engine has", nullptr,
       [&] { PatchFile(dat, 189, {0x34, 0x12, 0xFF, 0x7F}); }, QDB_CANNOTLOADLDDRV,
       "Invalid locale in table header"},
      {"a BLOB as an index's key field",
       [](TDataCursor& c) {
         c.DataTable()->IndexFile()->GetIndexDefinition(1)->KeyFields[0] = kObs;
         c.DataTable()->IndexFile()->SetIndexesAreDirty(true);
       },
       nullptr, QDB_HEADERCORRUPT, "Invalid field type"},
      {"a memo stored plain whose field says compressed", nullptr,
       [&] { PatchFile(dat, definitionByte(kObs, 479), {5}); }, QDB_UNCOMPRESS,
       "Invalid compressed BLOB data in BLOB file for physical record # 1 (logical record ID of 1)"},
      {"a compression level no BLOB has", nullptr,
       [&] { PatchFile(dat, definitionByte(kObs, 479), {200}); }, QDB_HEADERCORRUPT,
       "Invalid field compression for field Obs in table header"},
      {"the last leaf of an index linked to a page past the file",
       [](TDataCursor& c) {
         TIndexFile& index = *c.DataTable()->IndexFile();
         index.GetPage(&c, 1, index.GetRootPageNumber(1))->SetRightNumber(9999);
       },
       nullptr, QDB_READERR, "Indexes do not match record data and are invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (cursor_ == nullptr) OpenBooks(true);
    Books(3);
    Damage([&](TDataCursor& cursor) {
      if (c.Damage) c.Damage(cursor);
    });
    if (c.FileDamage) c.FileDamage();
    // What a user meets before the repair.
    EXPECT_EQ(ErrorCodeOf([&] {
                table_fuzz::OnCursor(*directory_, "Livros", table_fuzz::ReadThrough);
              }),
              c.OpenOrReadCode);
    const TRun verify = Run({.VerifyOnly = true});
    EXPECT_FALSE(verify.Result);
    const std::vector<std::string> findings = Findings(verify, true);
    EXPECT_EQ(findings.empty() ? std::string() : findings.front().substr(0, c.Finding.size()),
              c.Finding);
    bool repaired = true;
    EXPECT_EQ(ErrorCodeOf([&] { repaired = Run({}).Result; }), 0);
    EXPECT_FALSE(repaired);
    EXPECT_EQ(ErrorCodeOf([&] { ExpectSoundTable(); }), 0);
    for (const auto& step : {table_fuzz::ReadThrough, table_fuzz::ChangeAndDeleteEach})
      EXPECT_EQ(ErrorCodeOf([&] { table_fuzz::OnCursor(*directory_, "Livros", step); }), 0);
  }
}

// A field whose type or length is gone cannot be mended (the record's layout cannot be known):
// the repair mends what it can, logs what is left as a verification finds it, and fails with
// 8961 rather than answer for a table that does not verify clean.
TEST_F(TableRepairTest, ARepairThatCannotMendTheTableFails) {
  const std::string dat = folder_.Path() + "Livros.dat";
  const size_t nome = static_cast<size_t>(kDataHeaderSize) + kFieldDefinitionSize * (kNome - 1u);
  const struct {
    const char* Name;
    size_t At;
    std::vector<uint8_t> Bytes;
    std::string Left;
  } cases[] = {
      {"type 0", 164, {0}, "Invalid field data type (Unknown) for field Nome in table header"},
      {"length 0", 166, {0, 0}, "Invalid field length for field Nome in table header (0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (cursor_ == nullptr) OpenBooks(true);
    Books(2);
    Damage([](TDataCursor&) {});
    PatchFile(dat, nome + c.At, c.Bytes);
    TRun run;
    TDataCursor& cursor = NewCursor("Livros");
    cursor.SetExclusive(true);
    cursor.SetLogCallback(&run, CollectLine);
    EXPECT_EQ(ErrorCodeOf([&] { cursor.RepairTable({}); }), QDB_HEADERCORRUPT);
    EXPECT_FALSE(cursor.IsOpen());
    directory_->FreeDataCursor(&cursor);
    ASSERT_FALSE(run.Lines.empty());
    EXPECT_EQ(run.Lines.back(), c.Left);
    EXPECT_EQ(Run({.VerifyOnly = true}).Result, false);
  }
}

// Values compressed at every level, of every size against the block (empty, one byte, a block's
// area, several blocks, some that do not shrink), each decompress as the check reads them: the
// table verifies clean.
TEST_F(TableRepairTest, CompressedValuesOfEveryLevelVerifyClean) {
  std::string noise(700, ' ');
  uint32_t seed = 12345;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  const std::string values[] = {"", "a", std::string(46, 'x'), std::string(5000, 'y'), noise};
  for (uint8_t level = 1; level <= kMaxBlobCompression; ++level) {
    SCOPED_TRACE(static_cast<int>(level));
    std::vector<TFieldDefinition> fields = cursor_testing::BlobFields();
    fields[cursor_testing::kResumo - 1].Compression = level;
    CreateTable("Niveis", {.BlobBlockSize = 64, .OverwriteExisting = true}, fields);
    TDataCursor& cursor = NewCursor("Niveis");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    int32_t code = 0;
    for (const std::string& value : values) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      ++code;
      cursor.PutField(kCodigo, record.data(), &code, false, false);
      if (!value.empty()) WriteText(cursor, record, cursor_testing::kResumo, value);
      cursor.AppendRecord(record.data(), {.SetRecordHash = true});
      cursor.ReleaseBlobHandles(record.data(), false);
    }
    directory_->FreeDataCursor(&cursor);
    const TRun verify = Run({.VerifyOnly = true}, "Niveis");
    EXPECT_TRUE(verify.Result);
    EXPECT_EQ(Findings(verify, true, "Niveis"), std::vector<std::string>{});
    const TRun repair = Run({}, "Niveis");
    EXPECT_TRUE(repair.Result);
    EXPECT_EQ(Findings(repair, false, "Niveis"), std::vector<std::string>{});
  }
}

// A table of every locale the engine offers, its names in a case-insensitive, a descending and
// a full-text index: the locale check takes each, and the keys' order is its locale's.
TEST_F(TableRepairTest, TablesOfEveryLocaleVerifyClean) {
  TDataLocales locales;
  locales.PopulateLocales();
  std::vector<TDataLocales::TLocaleName> names;
  locales.GetLocaleNames(names);
  ASSERT_GT(names.size(), 1u);
  const char* const words[] = {"Árvore", "arvore", "Zebra", "ção", "Öl", "oliva", "ß", "ǅemal"};
  for (const TDataLocales::TLocaleName& locale : names) {
    SCOPED_TRACE(locale.Name);
    TIndexDefinitionSlots indexes{};
    indexes[kTextIndexSlot].KeyFields[0] = kNome;
    indexes[kTextIndexSlot].KeyFieldCount = 1;
    indexes[1] =
        btree_testing::MakeIndex({.Name = "PorNome", .Fields = {kNome}, .CaseInsensitive = true});
    indexes[2] = btree_testing::MakeIndex(
        {.Name = "PorNomeDesc", .Fields = {kNome, kCodigo}, .Descending = {true, false}});
    CreateTable("Idioma", {.LocaleID = locale.ID, .OverwriteExisting = true},
                cursor_testing::BlobFields(), 2, indexes);
    TDataCursor& cursor = NewCursor("Idioma");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    int32_t code = 0;
    for (const char* word : words) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      ++code;
      cursor.PutField(kCodigo, record.data(), &code, false, false);
      cursor.PutField(kNome, record.data(), word, false, false);
      cursor.AppendRecord(record.data(), {.SetRecordHash = true});
    }
    directory_->FreeDataCursor(&cursor);
    const TRun verify = Run({.VerifyOnly = true}, "Idioma");
    EXPECT_TRUE(verify.Result);
    EXPECT_EQ(Findings(verify, true, "Idioma"), std::vector<std::string>{});
  }
}

// The free BLOB blocks (an older table's, kept by its upgrade) are where the next values go. A
// free chain that reaches a block whose header the read refuses fails every later BLOB write
// (8963); one that runs past the file or loops hands a block to two values. The verification
// finds each; the repair ends the chain before the fault, and new values are written whole.
TEST_F(TableRepairTest, DamagedFreeBlockChainIsCut) {
  const struct {
    const char* Name;
    std::function<void(TDataCursor&, const std::vector<int32_t>& free)> Damage;
    // A block of the free chain (its index in it), the place in its header and the bytes.
    size_t Block;
    size_t At;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"a free block whose next is negative", nullptr, 0, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"a free block whose length runs past its data area", nullptr, 1, 8, {0xFF, 0xFF}},
      {"a free chain that loops",
       [](TDataCursor& c, const std::vector<int32_t>& free) {
         c.GetBlock(free[1], kDirectionNone, 1)->SetNextNumber(free[0]);
       },
       0, 0, {}},
      {"a free block linked past the file",
       [](TDataCursor& c, const std::vector<int32_t>& free) {
         c.GetBlock(free[1], kDirectionNone, 1)->SetNextNumber(999);
       },
       0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (cursor_ == nullptr) OpenBooks(true);
    Add(10, "", kHundred);
    std::vector<int32_t> free;
    Damage([&](TDataCursor& cursor) {
      TBlobFile& blobs = *cursor.DataTable()->BlobFile();
      std::vector<TBlockPin> taken;
      for (int k = 0; k < 2; ++k) taken.push_back(blobs.AllocateBlock(&cursor));
      // Released last first: the chain runs header, taken[0], taken[1].
      for (auto pin = taken.rbegin(); pin != taken.rend(); ++pin) {
        free.insert(free.begin(), (*pin)->Number());
        blobs.ReleaseBlock(pin->Get());
      }
      if (c.Damage) c.Damage(cursor, free);
    });
    if (!c.Bytes.empty())
      PatchFile(folder_.Path() + "Livros.blb",
                static_cast<size_t>(kBlobHeaderSize + (free[c.Block] - 1) * 64) + c.At, c.Bytes);

    const TRun verify = Run({.VerifyOnly = true});
    EXPECT_FALSE(verify.Result);
    const std::vector<std::string> findings = Findings(verify, true);
    EXPECT_EQ(findings, std::vector<std::string>{"Invalid free BLOB block chain in BLOB file"});
    bool repaired = true;
    EXPECT_EQ(ErrorCodeOf([&] { repaired = Run({}).Result; }), 0);
    EXPECT_FALSE(repaired);
    ExpectSoundTable();

    // New values take the free blocks left and then the file's end, each whole.
    Reopen();
    const std::string a(150, 'a');
    const std::string b(150, 'b');
    EXPECT_EQ(ErrorCodeOf([&] {
                Add(20, "", a);
                Add(30, "", b);
              }),
              0);
    const std::string values[] = {kHundred, a, b};
    for (int32_t number = 1; number <= 3; ++number) {
      std::vector<uint8_t> record = StoredRecord(*cursor_, number);
      EXPECT_EQ(ReadText(*cursor_, record, kDados), values[number - 1]);
    }
    directory_->FreeDataCursor(cursor_);
    cursor_ = nullptr;
    ExpectSoundTable();
  }
}

TEST_F(TableRepairTest, SecondRecordOnTheSameFirstBlockLosesItsBlob) {
  Add(10, "", kHundred);
  Add(20);
  cursor_->SetIndexPos(kPhysicalOrderPos);
  Damage([](TDataCursor& cursor) {
    const TFieldDefinition& field = *cursor.GetPhysicalFieldDefinition(kDados);
    std::vector<uint8_t> slot(cursor.GetRecord(1, kDirectionNone, false)->Buffer() + field.Offset,
                              cursor.GetRecord(1, kDirectionNone, false)->Buffer() + field.Offset +
                                  9);
    TRecordPin second = cursor.GetRecord(2, kDirectionNone, false);
    std::copy(slot.begin(), slot.end(), second->Buffer() + field.Offset);
    second->SetIsDirty(true);
  });
  const std::string line =
      "Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2)";
  EXPECT_EQ(Findings(Run({.VerifyOnly = true}), true), std::vector<std::string>{line});
  EXPECT_EQ(Findings(Run({}), false), std::vector<std::string>{line + ", error fixed"});
  ExpectSoundTable();
  Reopen();
  std::vector<uint8_t> first = StoredRecord(*cursor_, 1);
  EXPECT_EQ(ReadText(*cursor_, first, kDados), kHundred);
  EXPECT_EQ(BlockOf(StoredRecord(*cursor_, 2), kDados), 0);
}

TEST_F(TableRepairTest, EqualKeysOfADamagedUniqueIndexCostTheSecondRecord) {
  Books(3);
  Damage([](TDataCursor& cursor) {
    // Record 3 takes record 1's code behind the index's back, its hash kept right.
    TRecordPin record = cursor.GetRecord(3, kDirectionNone, false);
    const int32_t code = 10;
    cursor.PutPhysicalField(kCodigo, record->Buffer(), &code, false);
    record->SetHash(cursor.CalcRecordHash(record->Buffer()));
  });
  const TRun repair = Run({});
  EXPECT_FALSE(repair.Result);
  EXPECT_EQ(Findings(repair, false),
            (std::vector<std::string>{
                "Indexes do not match record data and are invalid, starting to fix indexes",
                "Error rebuilding index keys for physical record # 3 (logical record ID of 3), "
                "error fixed but physical record deleted",
                "Invalid indexes fixed"}));
  ExpectSoundTable();
  Reopen();
  EXPECT_EQ(cursor_->GetRecord(3, kDirectionNone, false)->Status(), kRecordDeleted);
  EXPECT_EQ(cursor_->TotalRecordCount(), 2);
  ExpectIndexesHoldLiveRecords(*cursor_);
  for (const auto& key : TextKeys(*cursor_)) EXPECT_NE(key.RecordID, 3);
}

TEST_F(TableRepairTest, LostIndexRootIsRebuilt) {
  Books(3);
  Damage([](TDataCursor& cursor) { cursor.DataTable()->IndexFile()->SetRootPageNumber(1, 0); });
  EXPECT_EQ(Findings(Run({.VerifyOnly = true}), true),
            std::vector<std::string>{"Indexes do not match record data and are invalid"});
  EXPECT_EQ(Findings(Run({}), false),
            (std::vector<std::string>{
                "Indexes do not match record data and are invalid, starting to fix indexes",
                "Invalid indexes fixed"}));
  ExpectSoundTable();
  ExpectIndexesHoldLiveRecords(Reopen());
}

// The power goes right after a repair answered: of each file the disk keeps what was flushed,
// and a repair flushes all it wrote (the index cut and built anew among it), so the table found
// there is the repaired one, sound, and no later commit journals pages of an index half on the
// disk.
TEST_F(TableRepairTest, APowerCutAfterARepairFindsTheRepairedTable) {
  Books(40);
  Damage([](TDataCursor& cursor) { cursor.DataTable()->IndexFile()->SetRootPageNumber(1, 0); });
  const std::string copies = folder_.Path() + "flushed/";
  std::filesystem::create_directory(copies);
  std::map<std::string, std::vector<uint8_t>> before;
  for (const char* extension : {".dat", ".idx", ".blb"})
    before[extension] = ReadFileBytes(folder_.Path() + "Livros" + extension);
  KeepFlushedCopies(copies);
  const TRun repair = Run({});
  KeepFlushedCopies("");
  EXPECT_FALSE(repair.Result);
  // The files as the disk holds them after the cut: as flushed, or as before the repair.
  for (const auto& [extension, bytes] : before) {
    const std::string flushed = copies + "Livros" + extension;
    WriteFileBytes(folder_.Path() + "Livros" + extension,
                   std::filesystem::exists(flushed) ? ReadFileBytes(flushed) : bytes);
  }
  const TRun verify = Run({.VerifyOnly = true});
  EXPECT_TRUE(verify.Result);
  EXPECT_EQ(Findings(verify, true), std::vector<std::string>{});
  ExpectIndexesHoldLiveRecords(Reopen());
}

TEST_F(TableRepairTest, DamagedTextParametersGiveWayToTheDefaults) {
  Books(2);
  const std::vector<std::string> words = TextWords(*cursor_);
  Damage([](TDataCursor& cursor) {
    TPagePin page = cursor.GetTextPage(cursor.GetTextParamsPageNumber());
    page->SetPageType(kPageLeaf);
    page->SetIsDirty(true);
  });
  EXPECT_EQ(Findings(Run({.VerifyOnly = true}), true),
            (std::vector<std::string>{"Invalid or corrupt text indexing parameters in index",
                                      "Indexes do not match record data and are invalid"}));
  const TRun repair = Run({});
  EXPECT_FALSE(repair.Result);
  EXPECT_EQ(Findings(repair, false),
            (std::vector<std::string>{
                "Invalid or corrupt text indexing parameters in index, error fixed",
                "Indexes do not match record data and are invalid, starting to fix indexes",
                "Invalid indexes fixed"}));
  ExpectSoundTable();
  Reopen();
  EXPECT_EQ(TextWords(*cursor_), words);
  EXPECT_FALSE(cursor_->TextStopWords().empty());
}

TEST_F(TableRepairTest, WrongCountersAreReportedAndSet) {
  TIndexDefinitionSlots none{};
  CreateTable("Contas", {},
              cursor_testing::Numbered({cursor_testing::Field("Numero", kTypeInteger, kSubTypeAutoInc),
                                        cursor_testing::Field("Nome", kTypeString, 0, 10)}),
              0, none);
  TDataCursor& contas = NewCursor("Contas");
  contas.SetExclusive(true);
  contas.OpenCursor();
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> record(contas.RecordSize(), 0);
    contas.AppendRecord(record.data(), {.SetRecordHash = true});
  }
  ASSERT_EQ(contas.LastAutoIncID(), 3);
  contas.SetLastRecordID(1);
  contas.SetLastAutoIncID(2);
  contas.SetTotalRecordCount(7);
  contas.FlushBuffers(true, {.ForceHeaders = {.Data = true}});
  directory_->FreeDataCursor(&contas);

  const TRun verify = Run({.VerifyOnly = true}, "Contas");
  EXPECT_FALSE(verify.Result);
  EXPECT_EQ(Findings(verify, true, "Contas"),
            (std::vector<std::string>{"Invalid next available record ID of 1",
                                      "Invalid next available auto-increment value of 2",
                                      "Invalid total record count of 7"}));
  const TRun repair = Run({}, "Contas");
  EXPECT_EQ(Findings(repair, false, "Contas"),
            (std::vector<std::string>{"Invalid next available record ID of 1, error fixed",
                                      "Invalid next available auto-increment value of 2, error fixed",
                                      "Invalid total record count of 7, error fixed"}));
  ExpectSoundTable("Contas");
  TDataCursor& after = NewCursor("Contas");
  after.OpenCursor();
  EXPECT_EQ(after.LastRecordID(), 3);
  EXPECT_EQ(after.LastAutoIncID(), 3);
  EXPECT_EQ(after.TotalRecordCount(), 3);
  directory_->FreeDataCursor(&after);
}

// A free chain that loops: the repair starts it empty and pushes each deleted slot once, so the
// appends that follow take exactly the deleted slots and then new ones.
TEST_F(TableRepairTest, RepairRebuildsALoopingFreeChain) {
  Books(5);
  Delete(4);
  Delete(2);
  Damage([](TDataCursor& cursor) {
    cursor.GetRecord(2, kDirectionNone, false)->SetNextFreeNumber(4);
    cursor.GetRecord(4, kDirectionNone, false)->SetNextFreeNumber(2);
  });
  const TRun repair = Run({});
  EXPECT_EQ(Findings(repair, false), std::vector<std::string>{});
  Reopen();
  EXPECT_EQ(FreeChain(*cursor_), (std::vector<int32_t>{4, 2}));
  std::set<int32_t> slots;
  for (int code = 100; code < 103; ++code) slots.insert(Add(code));
  EXPECT_EQ(slots, (std::set<int32_t>{2, 4, 6}));
  EXPECT_EQ(cursor_->TotalRecordCount(), 6);
  ExpectIndexesHoldLiveRecords(*cursor_);
}

// Undoing deletions writes, so asked of a verification it repairs all the same: the indexes and
// the free chain are built again and the next append does not take a recovered record's slot.
TEST_F(TableRepairTest, RecoveredRecordsComeBackWithTheirKeysInBothModes) {
  for (bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "asked to verify" : "asked to repair");
    if (cursor_ == nullptr) OpenBooks(true);
    Books(4);
    Delete(3);
    Delete(1);
    Damage([](TDataCursor&) {});
    const TRun run = Run({.VerifyOnly = verify, .RecoverDeletedRecords = true});
    EXPECT_FALSE(run.Result);
    EXPECT_EQ(Findings(run, false),
              std::vector<std::string>{"Record count adjusted to reflect undeleted records"});
    ExpectSoundTable();
    Reopen();
    EXPECT_EQ(cursor_->TotalRecordCount(), 4);
    ExpectIndexesHoldLiveRecords(*cursor_);
    EXPECT_TRUE(cursor_->VerifyTextIndexWords(StoredRecord(*cursor_, 3).data()));
    EXPECT_EQ(Add(99), 5);
    directory_->FreeDataCursor(cursor_);
    cursor_ = nullptr;
  }
}

TEST_F(TableRepairTest, GuardsComeBeforeAnythingIsOpened) {
  Books(1);
  EXPECT_THROW(
      {
        try {
          cursor_->RepairTable({.VerifyOnly = true});
        } catch (const EQDBEngineError& error) {
          EXPECT_EQ(error.ErrorCode(), QDB_TABLEOPEN);
          throw;
        }
      },
      EQDBEngineError);
  Damage([](TDataCursor&) {});
  TDataCursor& shared = NewCursor("Livros");
  try {
    shared.RepairTable({.VerifyOnly = true});
    ADD_FAILURE() << "a shared cursor repaired";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_NEEDEXCLACCESS);
  }
  EXPECT_FALSE(shared.IsOpen());
}

// A damaged header that counts far more records or BLOB blocks than its file holds (a
// verification leaves the count as it is): the walk sizes what it keeps by what the files hold,
// so a process with 1 GB of address space gets a result, not a failed allocation.
TEST_F(TableRepairTest, ACountPastTheEndOfItsFileSizesNothing) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's reservations exceed the limit";
  Books(3);
  Damage([](TDataCursor&) {});
  constexpr size_t kEndingCount = 29;  // NextEndingRecord, NextEndingBlock
  for (const char* extension : {".dat", ".blb"}) {
    SCOPED_TRACE(extension);
    PatchFile(folder_.Path() + "Livros" + extension, kEndingCount, {0xFF, 0xFF, 0xFF, 0x7F});
    storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
    ASSERT_EQ(helper.Ask("limitmemory 1024"), "ok");
    EXPECT_EQ(helper.Ask("verify Livros"), "ok 0");
    EXPECT_EQ(helper.Ask("repair Livros"), "ok 0");
    EXPECT_EQ(helper.Ask("verify Livros"), "ok 1");
  }
  ExpectSoundTable();
  EXPECT_EQ(Reopen().TotalRecordCount(), 3);
}

TEST_F(TableRepairTest, BlobSpaceCountsWholeBlocksOfValuesAndFreeBlocks) {
  Add(10, "", kHundred);
  EXPECT_EQ(cursor_->GetBlobSpaceUsed(), 3 * 64);
  cursor_->SetIndexPos(kPhysicalOrderPos);
  std::vector<uint8_t> record = StoredRecord(*cursor_, 1);
  const int32_t first = BlockOf(record, kDados);
  Damage([&](TDataCursor& cursor) {
    // The chain's last block goes onto the free chain; the value claims 92 bytes then.
    const int32_t third = Chain(first)[1].NextNumber;
    cursor.GetBlock(first, kDirectionNone, 1)->SetTotalLength(92);
    TBlockPin second = cursor.GetBlock(Chain(first)[0].NextNumber, kDirectionNone, 1);
    second->SetNextNumber(0);
    second.Release();
    TBlockPin last = cursor.GetBlock(third, kDirectionNone, 1);
    cursor.ReleaseBlock(*last);
  });
  Reopen();
  EXPECT_EQ(cursor_->GetBlobSpaceUsed(), 2 * 64 + 64);
}

}  // namespace
}  // namespace qdb
