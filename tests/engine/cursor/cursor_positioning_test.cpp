#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/table_file_contracts.h"
#include "tests/engine/cursor/btree_test_support.h"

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
