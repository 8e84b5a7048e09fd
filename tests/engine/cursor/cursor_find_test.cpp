/*
 * Checks where a cursor search lands and what it returns, for whole keys, keys within a range and
 * case-insensitive prefixes. Searches take a whole record with only the sought field filled in,
 * while ranges take ready-made keys. Each case compares the result of Find with the record the
 * cursor then stands on, since a failed search may still move it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/engine/cursor/ten_records_test_support.h"

namespace qdb {
namespace {

using btree_testing::Field;
using btree_testing::StoreRecord;
using btree_testing::TenRecordsTest;

class CursorFindTest : public TenRecordsTest {
 protected:
  CursorFindTest() : TenRecordsTest("Busca") {}

  static int32_t CurrentCode(TDataCursor& cursor) {
    int32_t code = 0;
    cursor.GetField(1, cursor.CurrentRecordBuffer(), &code);
    return code;
  }
  // Find reads the sought value out of a record buffer, so the code is put into field 1 of an
  // otherwise unfilled record.
  std::vector<uint8_t> CodeRecord(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record = Record(cursor, 0);
    Put(cursor, record, 1, code);
    return record;
  }
};

TEST_F(CursorFindTest, WholeKeysFindTheirRecordOrTheNearestWithASoftSeek) {
  TDataCursor& cursor = Reader();
  struct TCase {
    int32_t Code;
    bool Soft;
    bool Found;
    int32_t StandsOn;
  };
  // A miss without a soft seek leaves the cursor where it was (on 20); a soft seek above every
  // key ends on the last record, not at EOF.
  const TCase cases[] = {
      {30, false, true, 30}, {35, false, false, 20}, {35, true, false, 40},
      {5, true, false, 10},  {500, true, false, 100}, {100, true, true, 100},
  };
  for (const TCase& c : cases) {
    // Starting every case on 20 gives a miss a known place to stay: the hard search for 35 must
    // still stand there, while the soft one moves on to 40.
    ASSERT_TRUE(cursor.SetToRecordNumber(2));
    // The 0xEE filler shows that Find fills the buffer on a miss too: after the hard search for 35
    // it must hold 20.
    std::vector<uint8_t> found(cursor.RecordSize(), 0xEE);
    const std::vector<uint8_t> record = CodeRecord(cursor, c.Code);
    EXPECT_EQ(cursor.Find(record.data(), {.IsSoftSeek = c.Soft}, found.data()), c.Found)
        << c.Code;
    EXPECT_EQ(CurrentCode(cursor), c.StandsOn) << c.Code;
    EXPECT_FALSE(cursor.AtEOF()) << c.Code;
    int32_t copied = 0;
    cursor.GetField(1, found.data(), &copied);
    EXPECT_EQ(copied, c.StandsOn);
  }
  EXPECT_FALSE(cursor.Find(nullptr, {}, nullptr));
  std::vector<uint8_t> joined(cursor.RecordSize());
  cursor.SetRangeKeys(KeyFor(cursor, 10).data(), KeyFor(cursor, 20).data());
  // The exact search of joins sees past the range.
  EXPECT_TRUE(cursor.ExactFind(CodeRecord(cursor, 70).data(), joined.data()));
  EXPECT_FALSE(cursor.ExactFind(CodeRecord(cursor, 75).data(), nullptr));
}

TEST_F(CursorFindTest, WithinARangeBothEndKeysAreFoundAndKeysOutsideAreNot) {
  TDataCursor& cursor = Reader();
  cursor.SetRangeKeys(KeyFor(cursor, 30).data(), KeyFor(cursor, 60).data());
  const std::vector<std::pair<int32_t, bool>> cases = {
      {30, true}, {40, true}, {60, true}, {20, false}, {70, false}};
  for (const auto& [code, found] : cases)
    EXPECT_EQ(cursor.Find(CodeRecord(cursor, code).data(), {}, nullptr), found) << code;
  // The loop ended on a miss for 70, so this search has to bring the cursor back to the low end of
  // the range.
  ASSERT_TRUE(cursor.Find(CodeRecord(cursor, 30).data(), {}, nullptr));
  EXPECT_EQ(CurrentCode(cursor), 30);
}

TEST_F(CursorFindTest, APrefixOfTwoLettersFindsAcrossLetterCase) {
  TDataCursor& cursor = OpenTable("Nomes", {Field("Nome", kTypeString, 0, 20)}, {},
                                  {{.Name = "NomeCI", .Fields = {1}, .CaseInsensitive = true}});
  UseIndex(cursor, 1);
  int32_t id = 0;
  for (const char* name : {"Ana", "Beatriz", "bruno", "Carla", "BRAULIO"}) {
    std::vector<uint8_t> record = Record(cursor, ++id);
    PutText(cursor, record, 1, name);
    // Storing the record does not index it here; its key and the record count are added by hand.
    const int32_t number = StoreRecord(cursor, record);
    cursor.InsertKey(KeyOf(cursor, record).data(), number);
    cursor.IncRecordCount();
  }
  cursor.ForceRefresh();
  struct TCase {
    std::string Text;
    int32_t Partial;
    bool Found;
    std::string StandsOn;
  };
  // Ignoring case, the index order is Ana, Beatriz, BRAULIO, bruno, Carla, so "br" passes Beatriz
  // and stops at BRAULIO, though bruno was stored earlier. The cursor is not reset between cases:
  // "bx" starts on bruno and its miss moves on to Carla, even without a soft seek. A length of 0
  // compares the whole key.
  const TCase cases[] = {
      {"br", 2, true, "BRAULIO"}, {"BRU", 3, true, "bruno"}, {"bx", 2, false, "Carla"},
      {"zz", 2, false, "Carla"},  {"a", 1, true, "Ana"},     {"carla", 0, true, "Carla"},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> search = Record(cursor, 0);
    PutText(cursor, search, 1, c.Text);
    EXPECT_EQ(cursor.Find(search.data(), {.PartialLength = c.Partial}, nullptr), c.Found)
        << c.Text;
    // Twenty characters of the field plus the terminating zero.
    char name[21] = {};
    cursor.GetField(1, cursor.CurrentRecordBuffer(), name);
    EXPECT_EQ(std::string(name), c.StandsOn) << c.Text;
    EXPECT_FALSE(cursor.AtEOF());
  }
}

}  // namespace
}  // namespace qdb
