// A table of ten records with codes 10 .. 100 (record n holds code 10 n, record ID n) in a unique
// primary index, written by an exclusive cursor that is then closed, so that the cursors of a
// test share the table as separate views.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/cursor/btree_test_support.h"

namespace qdb::btree_testing {

// Writes a record buffer into a new slot of the data file; the slot's number.
inline int32_t StoreRecord(TDataCursor& cursor, const std::vector<uint8_t>& record) {
  TRecordPin slot = cursor.AllocateRecord();
  std::copy_n(record.data(), cursor.PhysicalRecordSize(), slot->Buffer());
  slot->SetIsDirty(true);
  return slot->Number();
}

class TenRecordsTest : public BTreeTest {
 protected:
  explicit TenRecordsTest(std::string tableName) : tableName_(std::move(tableName)) {}

  void SetUp() override {
    BTreeTest::SetUp();
    TDataCursor& writer = OpenTable(tableName_, {Field("Codigo", kTypeInteger)},
                                    {.Fields = {1}, .Unique = true}, {});
    UseIndex(writer, 0);
    for (int32_t i = 1; i <= 10; ++i) {
      std::vector<uint8_t> record = Record(writer, i);
      Put(writer, record, 1, 10 * i);
      writer.InsertKey(KeyOf(writer, record).data(), StoreRecord(writer, record));
      writer.IncRecordCount();
    }
    writer.CloseCursor(false);
  }

  // A cursor of its own in index position pos, standing before the first record.
  TDataCursor& Reader(uint8_t pos = 0) {
    TDataCursor& cursor = NewCursor(tableName_);
    cursor.OpenCursor();
    UseIndex(cursor, pos);
    cursor.ForceRefresh();
    cursor.SetToBegin();
    return cursor;
  }

  std::vector<uint8_t> KeyFor(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record = Record(cursor, code / 10);
    Put(cursor, record, 1, code);
    return KeyOf(cursor, record);
  }

 private:
  std::string tableName_;
};

}  // namespace qdb::btree_testing
