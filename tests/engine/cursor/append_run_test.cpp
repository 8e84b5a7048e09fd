#include "engine/cursor/append_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/record_fields.h"
#include "engine/storage/data_record.h"
#include "tests/engine/cursor/cursor_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

using cursor_testing::CursorTest;
using cursor_testing::Field;
using cursor_testing::Numbered;
using cursor_testing::WalkRecords;

// An auto-increment code, a name and a value; a unique primary index on the name and the record
// ID, as a result ordered by a column has, and a secondary index on the record hash, as a
// DISTINCT result has (or on the value).
std::vector<TFieldDefinition> RowFields() {
  return Numbered({Field("Codigo", kTypeInteger, kSubTypeAutoInc), Field("Nome", kTypeString, 0, 24),
                   Field("Valor", kTypeFloat)});
}

// With descendingValue, the primary index orders by the value descending first, then the name.
TIndexDefinitionSlots RowIndexes(bool hashIndex, bool descendingValue = false) {
  TIndexDefinitionSlots indexes{};
  indexes[0].KeyUnique = true;
  indexes[0].KeyCompressionType = kKeyCompressionBoth;
  if (descendingValue) {
    indexes[0].KeyFieldCount = 3;
    indexes[0].KeyFields[0] = 3;
    indexes[0].KeyDescendingFields[0] = true;
    indexes[0].KeyFields[1] = 2;
    indexes[0].KeyFields[2] = kRecordIDFieldNum;
  } else {
    indexes[0].KeyFieldCount = 2;
    indexes[0].KeyFields[0] = 2;
    indexes[0].KeyFields[1] = kRecordIDFieldNum;
  }
  // Without it, a secondary index on the value.
  indexes[1].IndexName = hashIndex ? "Hash" : "Valor";
  indexes[1].KeyCompressionType = kKeyCompressionPrefix;
  indexes[1].KeyFieldCount = 1;
  indexes[1].KeyFields[0] = hashIndex ? kRecordHashFieldNum : uint16_t{3};
  return indexes;
}

// What the table shows once the appends are done, besides its files.
struct TState {
  int32_t Count = 0;
  int32_t Current = 0;
  std::vector<uint8_t> CurrentRecord;
  int32_t LastAutoInc = 0;
  int32_t SessionLastAutoInc = 0;
  std::vector<int32_t> Numbers;  // bytes 1-4 of each appended buffer
  // What the cursor shows before anything refreshes it: its count, and in physical order its
  // records.
  int32_t Visible = 0;
  std::vector<std::vector<uint8_t>> Physical;
  bool operator==(const TState&) const = default;
};

enum class TWay { OneByOne, Run, RunLeftUnfinished };

class AppendRunTest : public CursorTest {
 protected:
  TDataCursor& OpenTable(const std::string& name, bool exclusive, bool triggers,
                         bool hashIndex = true, bool descendingValue = false) {
    CreateTable(name, {}, RowFields(), 1, RowIndexes(hashIndex, descendingValue));
    TDataCursor& cursor = NewCursor(name);
    cursor.SetExclusive(exclusive);
    cursor.SetSuppressTriggers(!triggers);
    cursor.OpenCursor();
    return cursor;
  }

  // Rows with repeated and rising names (a few NULL), codes given or left blank, so that pages
  // split, keys tie on the name and the auto-increment counter moves.
  std::vector<std::vector<uint8_t>> Rows(TDataCursor& cursor, int count,
                                         uint32_t seed = 20261213) {
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> rows;
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> row(cursor.RecordSize(), 0);
      cursor.InitRecord(row.data());
      if (i % 5 != 0) {
        const int32_t code = 1000 + static_cast<int32_t>(random() % 5000);
        cursor.PutField(1, row.data(), &code, false, false);
      }
      const std::string name = "Livro " + std::to_string(random() % 150);
      if (i % 11 != 3) cursor.PutField(2, row.data(), name.c_str(), false, false);
      const double value = static_cast<double>(random() % 1000) / 8;
      cursor.PutField(3, row.data(), &value, false, false);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // A few rows first, two of them deleted, so that appends reuse their slots.
  void Prepare(TDataCursor& cursor) {
    for (auto& row : Rows(cursor, 6)) cursor.AppendRecord(row.data(), {.SetRecordHash = true});
    std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
    cursor.SetIndexPos(kPhysicalOrderPos);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) {
      const int32_t number = cursor.PhysicalRecordNumber();
      if (number == 2 || number == 5) cursor.DeleteRecord(buffer.data(), false);
    }
    cursor.SetIndexPos(1);
  }

  TState Append(TDataCursor& cursor, TWay way, int count, bool* batched = nullptr,
               bool prepared = true) {
    if (prepared) Prepare(cursor);
    std::vector<std::vector<uint8_t>> rows = Rows(cursor, count);
    TState state;
    if (way == TWay::OneByOne) {
      for (auto& row : rows)
        cursor.AppendRecord(row.data(), {.RefreshFilter = false,
                                         .SetRecordHash = true,
                                         .SkipKeyChecks = true,
                                         .SkipAutoInc = true,
                                         .CopyRecordNo = false});
    } else {
      TAppendRun run(cursor);
      if (batched != nullptr) *batched = run.Batched();
      for (auto& row : rows) run.Append(row.data(), true);
      if (way == TWay::Run) run.Finish();
    }
    state.Current = cursor.PhysicalRecordNumber();
    state.CurrentRecord.assign(cursor.CurrentRecordBuffer(),
                               cursor.CurrentRecordBuffer() + cursor.RecordSize());
    state.LastAutoInc = cursor.LastAutoIncID();
    state.SessionLastAutoInc = session_->SessionLastAutoInc();
    for (const auto& row : rows) state.Numbers.push_back(GetRecordNo(row.data()));
    state.Visible = cursor.RecordCount();
    if (cursor.IndexPos() == kPhysicalOrderPos) state.Physical = WalkRecords(cursor, true);
    cursor.ForceRefresh();
    state.Count = cursor.RecordCount();
    return state;
  }

  // Every byte of the table's data and index files once its cursor is closed, but the time of
  // the data header's last write.
  std::vector<uint8_t> Files(TDataCursor& cursor, const std::string& name) {
    directory_->FreeDataCursor(&cursor);
    std::vector<uint8_t> bytes = ReadFileBytes(DataFile(name));
    constexpr size_t kLastUpdated = 63;
    if (bytes.size() >= kLastUpdated + sizeof(double))
      std::fill_n(bytes.begin() + kLastUpdated, sizeof(double), 0);
    const std::vector<uint8_t> index =
        ReadFileBytes(folder_.Path() + name + ".idx");
    bytes.insert(bytes.end(), index.begin(), index.end());
    return bytes;
  }

  // The stored bytes of Actual's files (named Other) are Expected's (named One): all of them
  // for a result kept under a name, the data file's for a private one (whose index pages share
  // the keys their own way). Both cursors are closed; Actual is kept.
  void ExpectSameStoredBytes(TDataCursor& actual, const std::string& other,
                             TDataCursor& expected, const std::string& one, bool temporary) {
    actual.SetTemporary(false);
    std::vector<uint8_t> written = Files(actual, other);
    std::vector<uint8_t> asBefore = Files(expected, one);
    if (temporary) {
      const size_t dataSize = ReadFileBytes(DataFile(other)).size();
      ASSERT_EQ(dataSize, ReadFileBytes(DataFile(one)).size());
      written.resize(dataSize);
      asBefore.resize(dataSize);
    }
    EXPECT_TRUE(written == asBefore);
  }

  // The records of index `pos` in its order, forward or backward.
  static std::vector<std::vector<uint8_t>> Walk(TDataCursor& cursor, uint8_t pos, bool forward) {
    cursor.SetIndexPos(pos);
    return WalkRecords(cursor, forward);
  }
};

// A run writes what one AppendRecord a row writes: the same records in the same slots (a deleted
// one reused), record IDs, hashes, keys and pages in both indexes, header counters and stamps,
// auto-increment counters, current record and record numbers handed back; also when the run is
// left without Finish (a generation stopped by an error), and for tables it does not batch.
// Without an index on the hash, the hashes wait for the rows after them: row counts that leave
// a few rows waiting at the end, hashed when the run finishes or is left.
TEST_F(AppendRunTest, WritesWhatAppendRecordWritesRowByRow) {
  struct TCase {
    const char* Name;
    TWay Way;
    bool Exclusive;
    bool Triggers;
    bool Batched;
    bool HashIndex;
    int Rows;
  };
  const TCase cases[] = {
      {"run", TWay::Run, true, false, true, true, 400},
      {"run left unfinished", TWay::RunLeftUnfinished, true, false, true, true, 400},
      {"shared table", TWay::Run, false, false, false, true, 400},
      {"triggers", TWay::Run, true, true, false, true, 400},
      {"hashes waiting", TWay::Run, true, false, true, false, 403},
      {"hashes waiting, run left unfinished", TWay::RunLeftUnfinished, true, false, true, false,
       402},
      {"hashes waiting, fewer rows than lanes", TWay::Run, true, false, true, false, 3},
      {"hashes waiting, one row", TWay::RunLeftUnfinished, true, false, true, false, 1},
  };
  int tables = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int kRows = c.Rows;
    const std::string one = "Uma" + std::to_string(++tables);
    const std::string other = "Outra" + std::to_string(tables);
    TDataCursor& expected = OpenTable(one, c.Exclusive, c.Triggers, c.HashIndex);
    const TState before = Append(expected, TWay::OneByOne, kRows);
    TDataCursor& actual = OpenTable(other, c.Exclusive, c.Triggers, c.HashIndex);
    bool batched = !c.Batched;
    const TState after = Append(actual, c.Way, kRows, &batched);
    EXPECT_EQ(batched, c.Batched);
    EXPECT_EQ(after.Count, 4 + kRows);
    EXPECT_TRUE(after == before);
    EXPECT_EQ(after.Numbers.front(), 5);  // the slot deleted last heads the free chain
    EXPECT_TRUE(Files(actual, other) == Files(expected, one));
  }
}

// A statement's private result (a temporary result set) takes its rows' keys when the run ends,
// sorted: its data file is what the run writes for a result kept under a name, byte for byte,
// each index gives the same records in the same order both ways, and its pages are sound (a
// verification finds no fault). Names that tie (told apart by the record ID), NULL names, a
// descending first column, an index of values that tie and one of record hashes; enough rows to
// fill many pages, a run left without Finish, one row, keys there before the run. A result kept
// under a name is written as before, its index pages too.
TEST_F(AppendRunTest, APrivateResultTakesItsKeysSortedAndReadsBackAsAKeptOne) {
  struct TCase {
    const char* Name;
    bool Temporary;
    bool HashIndex;
    bool DescendingValue;
    TWay Way;
    int Rows;
    bool Prepared;  // else the table starts empty, as a result does
  };
  const TCase cases[] = {
      {"private", true, true, false, TWay::Run, 400, false},
      {"private, value descending first, index of values", true, false, true, TWay::Run, 403,
       false},
      {"private, many pages", true, true, true, TWay::Run, 3000, false},
      {"private, left unfinished", true, true, true, TWay::RunLeftUnfinished, 400, false},
      {"private, one row", true, true, false, TWay::Run, 1, false},
      {"private, keys there before", true, true, true, TWay::Run, 400, true},
      {"kept under a name", false, true, true, TWay::Run, 400, false},
  };
  int tables = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string one = "Linha" + std::to_string(++tables);
    const std::string other = "Resultado" + std::to_string(tables);
    TDataCursor& expected = OpenTable(one, true, false, c.HashIndex, c.DescendingValue);
    expected.SetResultSet(true);
    const TState before = Append(expected, c.Way, c.Rows, nullptr, c.Prepared);
    TDataCursor& actual = OpenTable(other, true, false, c.HashIndex, c.DescendingValue);
    actual.SetResultSet(true);
    actual.SetTemporary(c.Temporary);
    const TState after = Append(actual, c.Way, c.Rows, nullptr, c.Prepared);
    EXPECT_TRUE(after == before);
    for (uint8_t pos : {uint8_t{0}, uint8_t{1}}) {
      for (bool forward : {true, false}) {
        const auto records = Walk(actual, pos, forward);
        EXPECT_EQ(records.size(), static_cast<size_t>((c.Prepared ? 4 : 0) + c.Rows));
        EXPECT_TRUE(records == Walk(expected, pos, forward)) << int{pos} << " " << forward;
      }
    }
    // The stored bytes; the table is kept for the check below.
    ExpectSameStoredBytes(actual, other, expected, one, c.Temporary);
    TDataCursor& check = NewCursor(other);
    check.SetExclusive(true);
    EXPECT_TRUE(check.RepairTable({.VerifyOnly = true}));
  }
}

// A result emptied and filled again, as every run of its statement does, with more rows, fewer,
// none and a few: after each run the table, its current record, its count, the record numbers
// handed back and both indexes are what one AppendRecord a row leaves; a private result's keys
// too, a run whose hashes wait for the rows after them, and a result walked in physical order (a
// sub-select's), whose visible set of live slots takes in the run's records.
TEST_F(AppendRunTest, ARunAfterAnEmptyingLeavesWhatRowByRowAppendsLeave) {
  struct TCase {
    const char* Name;
    bool Temporary;
    bool HashIndex;
    bool Physical;
  };
  const TCase cases[] = {
      {"kept under a name", false, true, false},
      {"private", true, true, false},
      {"private, hashes waiting", true, false, false},
      {"physical order, kept under a name", false, true, true},
      {"physical order, private", true, true, true},
      {"physical order, private, hashes waiting", true, false, true},
  };
  const int runs[] = {400, 3, 0, 57, 1, 131};
  int tables = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string one = "Antes" + std::to_string(++tables);
    const std::string other = "Depois" + std::to_string(tables);
    TDataCursor& expected = OpenTable(one, true, false, c.HashIndex);
    expected.SetResultSet(true);
    TDataCursor& actual = OpenTable(other, true, false, c.HashIndex);
    actual.SetResultSet(true);
    actual.SetTemporary(c.Temporary);
    for (const int rows : runs) {
      SCOPED_TRACE(rows);
      // The walks below leave the cursors on index 1.
      for (TDataCursor* cursor : {&expected, &actual}) {
        cursor->EmptyTable();
        if (c.Physical) cursor->SetIndexPos(kPhysicalOrderPos);
      }
      const TState before = Append(expected, TWay::OneByOne, rows, nullptr, false);
      const TState after = Append(actual, TWay::Run, rows, nullptr, false);
      EXPECT_EQ(after.Count, rows);
      if (c.Physical) {
        // Counted and walked as they stand when the run ends.
        EXPECT_EQ(after.Visible, rows);
        EXPECT_EQ(after.Physical.size(), static_cast<size_t>(rows));
      }
      EXPECT_TRUE(after == before);
      for (uint8_t pos : {uint8_t{0}, uint8_t{1}})
        EXPECT_TRUE(Walk(actual, pos, true) == Walk(expected, pos, true)) << int{pos};
    }
    // The stored bytes after the last run.
    ExpectSameStoredBytes(actual, other, expected, one, c.Temporary);
  }
}

// The slots a run takes after an emptying come from buffers that held the rows emptied (a new
// slot at the end is not zeroed where the run writes it whole): none of their bytes may reach
// the new records. The rows before and after differ, more or fewer of them, so that a byte left
// behind shows in the records, their reading back and the stored bytes.
TEST_F(AppendRunTest, ARunAfterAnEmptyingKeepsNoByteOfTheRowsEmptied) {
  struct TCase {
    const char* Name;
    bool Temporary;
    bool HashIndex;
    int Before;
    int After;
  };
  const TCase cases[] = {
      {"kept under a name, fewer rows", false, true, 300, 120},
      {"private, more rows", true, true, 90, 250},
      {"private, hashes waiting", true, false, 200, 200},
  };
  int tables = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string one = "Linha" + std::to_string(++tables);
    const std::string other = "Lote" + std::to_string(tables);
    TDataCursor& expected = OpenTable(one, true, false, c.HashIndex);
    TDataCursor& actual = OpenTable(other, true, false, c.HashIndex);
    for (TDataCursor* cursor : {&expected, &actual}) {
      cursor->SetResultSet(true);
      TAppendRun run(*cursor);
      ASSERT_TRUE(run.Batched());
      for (auto& row : Rows(*cursor, c.Before, 777)) run.Append(row.data(), true);
      run.Finish();
      cursor->EmptyTable();
    }
    actual.SetTemporary(c.Temporary);
    const TState before = Append(expected, TWay::OneByOne, c.After, nullptr, false);
    const TState after = Append(actual, TWay::Run, c.After, nullptr, false);
    EXPECT_EQ(after.Count, c.After);
    EXPECT_TRUE(after == before);
    for (uint8_t pos : {uint8_t{0}, uint8_t{1}})
      EXPECT_TRUE(Walk(actual, pos, true) == Walk(expected, pos, true)) << int{pos};
    ExpectSameStoredBytes(actual, other, expected, one, c.Temporary);
  }
}

// What a private result's run holds back is inserted when the run ends, a stopped statement's
// run too: past the first batch, which fills the empty indexes page by page, few keys may wait,
// so that the end's work stays small however many rows came before; and from the start where
// the indexes hold keys already. Each index then holds every row, in order.
TEST_F(AppendRunTest, APrivateResultHoldsFewKeysBackOnceItsIndexesHoldKeys) {
  // Well above what may wait past the first batch, well below the first batch itself.
  constexpr size_t kFewKeyBytes = size_t{4} << 20;
  int tables = 0;
  for (const bool keysBefore : {false, true}) {
    SCOPED_TRACE(keysBefore ? "keys there before" : "empty");
    const std::string name = "Muitas" + std::to_string(++tables);
    // Index 1 on the value: one value a row, so that neither index has ties.
    TDataCursor& cursor = OpenTable(name, true, false, false);
    cursor.SetResultSet(true);
    cursor.SetTemporary(true);
    int32_t rows = 0;
    std::vector<uint8_t> row(cursor.RecordSize(), 0);
    const auto append = [&](TAppendRun& run) {
      cursor.InitRecord(row.data());
      const std::string text = "Livro " + std::to_string(rows % 150);
      cursor.PutField(2, row.data(), text.c_str(), false, false);
      const double value = rows++;
      cursor.PutField(3, row.data(), &value, false, false);
      run.Append(row.data(), true);
    };
    if (keysBefore) {
      TAppendRun run(cursor);
      for (int k = 0; k < 10; ++k) append(run);
    }
    size_t most = 0;
    {
      TAppendRun run(cursor);
      ASSERT_TRUE(run.Batched());
      // Rows until the first batch goes in (at once where keys were there), then as many again
      // as the bound takes.
      size_t last = 0;
      bool inserted = keysBefore;
      for (int32_t n = 0; !inserted && n < 2000000; ++n) {
        append(run);
        inserted = run.WaitingKeyBytes() < last;
        last = run.WaitingKeyBytes();
      }
      ASSERT_TRUE(inserted);
      for (int32_t n = 0; n < 100000; ++n) {
        append(run);
        most = std::max(most, run.WaitingKeyBytes());
      }
      EXPECT_GT(run.WaitingKeyBytes(), 0U);
      // Left unfinished, as a generation that stops: the run's end inserts what waits.
    }
    EXPECT_LT(most, kFewKeyBytes);
    cursor.ForceRefresh();
    for (uint8_t pos : {uint8_t{0}, uint8_t{1}}) {
      cursor.SetIndexPos(pos);
      cursor.SetToBegin();
      int32_t count = 0;
      bool ordered = true;
      while (cursor.GetNextRecord(row.data()) == 0) {
        double value = -1;
        cursor.GetField(3, row.data(), &value);
        if (pos == 1) ordered = ordered && value == count;
        ++count;
      }
      EXPECT_EQ(count, rows) << int{pos};
      EXPECT_TRUE(ordered);
    }
    directory_->FreeDataCursor(&cursor);
  }
}

}  // namespace
}  // namespace qdb
