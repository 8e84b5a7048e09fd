#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/table_file_contracts.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;

class CursorPositioningTest : public BTreeTest {
 protected:
  TDataCursor& OpenCodes(const std::string& name = "Leitura", TNewTableSettings settings = {}) {
    TDataCursor& cursor =
        OpenTable(name, {Field("Codigo", kTypeInteger)}, {.Fields = {1}, .Unique = true}, {},
                  settings);
    UseIndex(cursor, 0);
    return cursor;
  }
  std::vector<uint8_t> KeyFor(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record = Record(cursor, code);
    Put(cursor, record, 1, code);
    return KeyOf(cursor, record);
  }
};

TEST_F(CursorPositioningTest, IndexReadAheadCountsTheRecordsThatFollowOnInTheLeaf) {
  TDataCursor& cursor = OpenCodes();
  MakeRecords(cursor, 12);
  const std::pair<int32_t, int32_t> keys[] = {{10, 7}, {20, 8}, {30, 9}, {40, 12}};
  for (const auto& [code, record] : keys) cursor.InsertKey(KeyFor(cursor, code).data(), record);
  struct TCase {
    int32_t Code;
    int32_t Count;
    uint8_t Direction;
    int32_t ReadAheadRecords;
    int32_t Expected;
  };
  const TCase cases[] = {
      {10, 8, kDirectionForward, 1, 3},  {10, 2, kDirectionForward, 1, 2},
      {10, 8, kDirectionForward, 5, 5},  {30, 8, kDirectionBackward, 1, 3},
      {40, 8, kDirectionBackward, 1, 1}, {30, 8, kDirectionForward, 1, 1},
      {20, 8, kDirectionForward, 1, 2},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(cursor.FindKey(KeyFor(cursor, c.Code).data(), false));
    cursor.SetReadAheadRecords(c.ReadAheadRecords);
    const int64_t calls = cursor.TotalReadAheads();
    const int64_t size = cursor.TotalSizeReadAheads();
    EXPECT_EQ(cursor.CalcReadAheadRecords(c.Count, c.Direction), c.Expected)
        << c.Code << " " << c.Count << " " << int{c.Direction};
    EXPECT_EQ(cursor.TotalReadAheads(), calls + 1);
    EXPECT_EQ(cursor.TotalSizeReadAheads(), size + c.Expected);
  }
  TPagePin empty = cursor.AllocatePage();
  empty->SetPageType(kPageLeaf);
  try {
    cursor.CountAdjacentRecords(*empty, 8, 1, kDirectionForward);
    FAIL();
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QDB_INDEXCORRUPT);
  }
}

// A search that ends on the leaf the cursor already stands on keeps its copy of the leaf only
// while the cached page is unchanged: a change made to the page between two searches is seen by
// the second, whatever it changed.
TEST_F(CursorPositioningTest, ASearchSeesTheLeafChangedSinceTheLastOne) {
  TDataCursor& cursor = OpenCodes();
  MakeRecords(cursor, 12);
  for (const auto& [code, record] : {std::pair{10, 7}, {20, 8}, {30, 9}})
    cursor.InsertKey(KeyFor(cursor, code).data(), record);
  const int32_t leaf = LeftmostPath(cursor).back();
  const std::function<void(TPage&)> changes[] = {
      [](TPage& page) { page.SetRecordNumber(2, 11); },
      [&](TPage& page) {
        int32_t slot = 1;
        page.DeleteKey(slot);
      },
      [&](TPage& page) {
        std::vector<uint8_t> key = KeyFor(cursor, 15);
        key.resize(PageSlotSize(page.KeySize()), 0);
        int32_t after = 0;  // before every key: the page is out of order, the search still ends here
        page.InsertKey(key.data(), after);
        page.SetRecordNumber(1, 12);
      },
  };
  for (const auto& change : changes) {
    ASSERT_TRUE(cursor.FindKey(KeyFor(cursor, 20).data(), false));
    std::vector<std::pair<int32_t, int32_t>> expected;  // record numbers by slot, after the change
    {
      TPagePin page = cursor.GetPage(leaf);
      change(*page);
      for (int32_t k = 1; k <= page->NumberOfKeys(); ++k)
        expected.push_back({k, page->GetRecordNumber(k)});
    }
    cursor.FindKey(KeyFor(cursor, 20).data(), true);
    ASSERT_NE(cursor.CurrentPage(), nullptr);
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (int32_t k = 1; k <= cursor.CurrentPage()->NumberOfKeys(); ++k)
      seen.push_back({k, cursor.CurrentPage()->GetRecordNumber(k)});
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(CursorPositioningTest, PhysicalReadAheadCrossesOnlyShortGaps) {
  TDataCursor& cursor = OpenCodes();
  MakeRecords(cursor, 30);
  // Live: 1-3, 7, 21-30; a gap of three, then one of thirteen.
  for (int32_t number = 4; number <= 20; ++number) {
    if (number == 7) continue;
    TRecordPin record = cursor.GetRecord(number, kDirectionNone, false);
    cursor.ReleaseRecord(*record);
  }
  cursor.SetTotalRecordCount(14);
  UseIndex(cursor, kPhysicalOrderPos);
  cursor.ForceRefresh();
  struct TCase {
    int32_t Record;
    int32_t Count;
    uint8_t Direction;
    int32_t Expected;
  };
  // Count 8 crosses gaps of up to 8 div 4 + 2 = 4 numbers; count 40 up to 12.
  const TCase cases[] = {
      {1, 8, kDirectionForward, 4},   {1, 2, kDirectionForward, 2},
      {21, 8, kDirectionBackward, 1}, {7, 8, kDirectionBackward, 4},
      {1, 40, kDirectionForward, 4},  {21, 60, kDirectionBackward, 5},
      {27, 8, kDirectionForward, 4},  {30, 8, kDirectionForward, 1},
  };
  for (const TCase& c : cases) {
    cursor.GoToPhysicalRecord(c.Record);
    ASSERT_EQ(cursor.PhysicalRecordNumber(), c.Record);
    EXPECT_EQ(cursor.CalcPhysicalReadAhead(c.Count, c.Direction), c.Expected)
        << c.Record << " " << c.Count;
  }
}

// At a miss the data file asks for the run up to the next record it already holds: a walk through
// a table larger than its cache, whose loads keep evicting the records just ahead, must not count
// the whole read-ahead again at each of them.
TEST_F(CursorPositioningTest, APhysicalReadAheadEndsBeforeARecordTheCacheHolds) {
  TDataCursor& cursor = OpenCodes();
  MakeRecords(cursor, 30);
  cursor.SetTotalRecordCount(30);
  UseIndex(cursor, kPhysicalOrderPos);
  cursor.ForceRefresh();
  TBufferedFile& file = *cursor.DataTable()->DataFile();
  struct TCase {
    int32_t Record;
    uint8_t Direction;
    std::vector<int32_t> Cached;
    int32_t Expected;
  };
  const TCase cases[] = {
      {1, kDirectionForward, {}, 8},        {1, kDirectionForward, {5}, 4},
      {1, kDirectionForward, {2, 9}, 1},    {12, kDirectionBackward, {9}, 3},
      {12, kDirectionForward, {30}, 8},     {28, kDirectionForward, {}, 3},
  };
  for (const TCase& c : cases) {
    cursor.GoToPhysicalRecord(c.Record);
    file.FlushBuffers();
    file.FreeBuffers();
    for (const int32_t number : c.Cached) {
      TRecordPin record = cursor.GetRecord(number, kDirectionNone, false);
      cursor.ReleaseRecord(*record);
    }
    EXPECT_EQ(cursor.CalcReadAheadRecords(8, c.Direction, &file), c.Expected) << c.Record;
    // Asked without the file, the run is counted as far as the walk goes.
    EXPECT_EQ(cursor.CalcReadAheadRecords(8, c.Direction),
              c.Direction == kDirectionForward ? std::min(8, 31 - c.Record) : std::min(8, c.Record))
        << c.Record;
  }
}

// For each record a record-by-record filter reads, what the read-ahead would answer the data file
// on a miss there.
bool AnswerReadAhead(void* ClientData, TDataCursor& Cursor, int32_t, const uint8_t*,
                     int32_t RecordNumber) {
  (*static_cast<std::map<int32_t, int32_t>*>(ClientData))[RecordNumber] =
      Cursor.CalcReadAheadRecords(8, kDirectionForward);
  return true;
}

class FilterWalkReadAheadTest : public filter_testing::FilterTest {};

TEST_F(FilterWalkReadAheadTest, AFilterWalkReadsAheadTheRecordsItReadsNextWhereverTheCursorStands) {
  using filter_testing::kByCode;
  TDataCursor& cursor = OpenBooks();
  // Codes run against the physical order, so that the code index's leaf never lists records
  // that follow on physically.
  for (int32_t number = 1; number <= 30; ++number)
    AddRow(cursor, {31 - number, "N" + std::to_string(number), number % 2});
  cursor.ForceRefresh();
  UseIndex(cursor, kByCode);

  struct TCase {
    const char* Name;
    const char* Before;  // a filter whose survivors the callback walks, or none
    std::map<int32_t, int32_t> Expected;
  };
  TCase cases[] = {{"every slot", nullptr, {}}, {"odd slots", "Tipo = 1", {}}};
  for (int32_t number = 1; number <= 30; ++number)
    cases[0].Expected[number] = std::min(8, 31 - number);
  // Gaps of one slot are crossed and not counted.
  for (int32_t number = 1; number <= 30; number += 2)
    cases[1].Expected[number] = std::min(8, (31 - number) / 2);

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::map<int32_t, int32_t> answers;
    cursor.AddFilter({.Callback = AnswerReadAhead, .ClientData = &answers},
                     {.UseExisting = c.Before != nullptr});
    if (c.Before != nullptr) AddTextFilter(cursor, c.Before);
    // From the first key, and again from the end of the index that an earlier walk leaves behind:
    // neither position may change the answers of the walk.
    for (const bool atEnd : {false, true}) {
      if (atEnd) {
        cursor.SetToEnd();
      } else {
        cursor.SetToBegin();
      }
      answers.clear();
      cursor.ActivateFilter(0);
      EXPECT_EQ(answers, c.Expected) << (atEnd ? "at the end" : "at the beginning");
      cursor.DeactivateFilter(0);
    }
    cursor.DropFilter(0);
    EXPECT_EQ(cursor.CalcReadAheadRecords(8, kDirectionForward), 1) << "after the walk";
  }
}

// Standing on a key, the read-ahead counts the records that follow on physically only as far as
// the walk reads them: a filter selecting one record, as a join's does for each outer row, reads
// that record alone.
TEST_F(FilterWalkReadAheadTest, AnIndexWalkReadsAheadOnlyTheRecordsTheFiltersKeep) {
  TDataCursor& cursor = OpenBooks();
  for (int32_t code = 1; code <= 30; ++code) AddRow(cursor, {code, "N" + std::to_string(code), 0});
  cursor.ForceRefresh();
  UseIndex(cursor, filter_testing::kByCode);
  const std::pair<const char*, int32_t> cases[] = {
      {"Codigo >= 5", 8},
      {"Codigo = 5", 1},
      {"Codigo >= 5 and Codigo <= 7", 3},
      {"Codigo = 5 or Codigo = 7", 1},
  };
  for (const auto& [filter, expected] : cases) {
    const int32_t handle = ActiveFilter(cursor, filter);
    cursor.SetToBegin();
    std::vector<uint8_t> buffer(cursor.RecordSize());
    ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0) << filter;
    ASSERT_EQ(CurrentCode(cursor), 5) << filter;
    EXPECT_EQ(cursor.CalcReadAheadRecords(8, kDirectionForward), expected) << filter;
    cursor.DropFilter(handle);
  }
}

TEST_F(CursorPositioningTest, BlobBlocksSpanWhatIsLeftOfTheBlob) {
  TNewTableSettings settings;
  settings.BlobBlockSize = 4096 + kBlockHeaderSize;
  TDataCursor& cursor = OpenCodes("Blocos", settings);
  const int64_t buffer = cursor.BlobBlockBufferSize();
  ASSERT_GE(buffer, 4096);
  ASSERT_LT(buffer, 5000);
  const std::tuple<int64_t, int64_t, int32_t> cases[] = {
      {10000, 0, 3},     {0, 0, 1},         {100, 100, 1},
      {100, 200, 1},     {buffer, 0, 1},    {buffer + 1, 0, 2},
      {10000, 10000 - buffer, 1},           {10000, 10000 - buffer - 1, 2},
  };
  for (const auto& [size, done, blocks] : cases)
    EXPECT_EQ(cursor.CalcBlobBlocks(size, done), blocks) << size << " " << done;
  // Sizes beyond 32 bits are counted in 64.
  const int64_t huge = int64_t{1} << 40;
  EXPECT_EQ(cursor.CalcBlobBlocks(huge, 0), (huge + buffer - 1) / buffer);
}

TEST_F(CursorPositioningTest, CheckErrorRaisesTheCodeNamingTheTable) {
  TDataCursor& cursor = OpenCodes();
  EXPECT_NO_THROW(cursor.CheckError(0, "nada"));
  for (uint16_t code : {QDB_INDEXCORRUPT, QDB_KEYVIOL}) {
    try {
      cursor.CheckError(code, "Mensagem");
      FAIL();
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
      EXPECT_EQ(e.ErrorTableName(), "Leitura");
    }
  }
}

TEST_F(CursorPositioningTest, WritesKeepThePhysicalOrderCurrent) {
  TDataCursor& cursor = OpenCodes();
  MakeRecords(cursor, 3);
  cursor.SetTotalRecordCount(3);
  UseIndex(cursor, kPhysicalOrderPos);
  cursor.ForceRefresh();
  TRecordPin added = cursor.AllocateRecord();
  added->SetIsDirty(true);
  const int32_t number = added->Number();
  added.Release();
  cursor.IncRecordCount();
  cursor.RefreshRangeAndFilterUpdate(number, nullptr, nullptr);
  cursor.SetToEnd();
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 4);
  EXPECT_EQ(cursor.RecordCount(), 4);
  TRecordPin gone = cursor.GetRecord(4, kDirectionNone, false);
  cursor.ReleaseRecord(*gone);
  gone.Release();
  cursor.DecRecordCount();
  cursor.RefreshRangeAndFilterDelete(4, nullptr);
  cursor.RepositionCurrentRecord();
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 3);
  EXPECT_EQ(cursor.RecordCount(), 3);
}

}  // namespace
}  // namespace qdb
