// What the filter tests share: a table of books ("Acervo": an integer code, a name of up to 20
// characters, an unindexed integer kind) whose records and keys the tests write straight into the
// files, the visible set read back as codes, and filters added from text.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"
#include "tests/engine/cursor/record_test_support.h"
#include "tests/engine/cursor/ten_records_test_support.h"

namespace qdb::filter_testing {

using btree_testing::Field;
using btree_testing::TIndexShape;

enum : uint16_t { kCode = 1, kName = 2, kKind = 3 };
enum : uint8_t { kByCode = 0, kByName = 1, kByNameAnyCase = 2 };

struct TRow {
  std::optional<int32_t> Code;
  std::optional<std::string> Name;
  std::optional<int32_t> Kind;
};

class FilterTest : public btree_testing::BTreeTest {
 protected:
  // The unique primary index on the code; by default an index on the name and a case-insensitive
  // one on the name.
  TDataCursor& OpenBooks(std::vector<TIndexShape> secondary = DefaultIndexes(),
                         TNewTableSettings settings = {}, const std::string& name = "Acervo",
                         TIndexShape primary = {.Fields = {kCode}, .Unique = true}) {
    TDataCursor& cursor =
        OpenTable(name,
                  {Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20),
                   Field("Tipo", kTypeInteger)},
                  primary, secondary, settings);
    UseIndex(cursor, kByCode);
    return cursor;
  }

  static std::vector<TIndexShape> DefaultIndexes() {
    return {{.Name = "PorNome", .Fields = {kName}},
            {.Name = "PorNomeSemCaixa", .Fields = {kName}, .CaseInsensitive = true}};
  }

  std::vector<uint8_t> RowRecord(TDataCursor& cursor, const TRow& row) {
    std::vector<uint8_t> record = Record(cursor, ++lastID_);
    PutValue(cursor, record, kCode, row.Code);
    if (row.Name) {
      PutText(cursor, record, kName, *row.Name);
    } else {
      cursor.PutField(kName, record.data(), nullptr, false, false);
    }
    PutValue(cursor, record, kKind, row.Kind);
    return record;
  }

  // Writes the record and its key in every index; its physical number.
  int32_t AddRow(TDataCursor& cursor, const TRow& row) {
    const std::vector<uint8_t> record = RowRecord(cursor, row);
    const int32_t number = btree_testing::StoreRecord(cursor, record);
    EachIndex(cursor, [&] { cursor.InsertKey(KeyOf(cursor, record).data(), number); });
    cursor.IncRecordCount();
    return number;
  }

  // Takes the record's keys out, frees its slot and tells the cursor, as a delete does.
  void DeleteRow(TDataCursor& cursor, int32_t number) {
    std::vector<uint8_t> record = RecordAt(cursor, number);
    EachIndex(cursor, [&] { cursor.DeleteKey(KeyOf(cursor, record).data()); });
    {
      TRecordPin slot = cursor.GetRecord(number, 0, false);
      cursor.ReleaseRecord(*slot);
    }
    cursor.DecRecordCount();
    cursor.RefreshRangeAndFilterDelete(number, record.data());
  }

  // Gives record number a new kind, keys unchanged, and tells the cursor.
  void ChangeKind(TDataCursor& cursor, int32_t number, int32_t kind) {
    std::vector<uint8_t> before = RecordAt(cursor, number);
    std::vector<uint8_t> after = before;
    Put(cursor, after, kKind, kind);
    {
      TRecordPin slot = cursor.GetRecord(number, 0, false);
      std::copy_n(after.data(), cursor.PhysicalRecordSize(), slot->Buffer());
      slot->SetIsDirty(true);
    }
    cursor.RefreshRangeAndFilterUpdate(number, after.data(), before.data());
  }

  static std::vector<uint8_t> RecordAt(TDataCursor& cursor, int32_t number) {
    TRecordPin slot = cursor.GetRecord(number, 0, false);
    return {slot->Buffer(), slot->Buffer() + cursor.RecordSize()};
  }

  static int32_t CodeAt(TDataCursor& cursor, int32_t number) {
    const std::vector<uint8_t> record = RecordAt(cursor, number);
    int32_t code = 0;
    return cursor.GetField(kCode, record.data(), &code) ? -1 : code;
  }

  static int32_t CurrentCode(TDataCursor& cursor) {
    int32_t code = 0;
    return cursor.GetField(kCode, cursor.CurrentRecordBuffer(), &code) ? -1 : code;
  }

  // The codes of the visible set (-1 for a NULL code).
  static std::set<int32_t> VisibleCodes(TDataCursor& cursor) {
    std::set<int32_t> codes;
    int32_t number = 0;
    while (cursor.FilterBitmap().NextBitSet(number)) codes.insert(CodeAt(cursor, number));
    return codes;
  }

  // The codes read from the first record to the last.
  static std::vector<int32_t> WalkCodes(TDataCursor& cursor) {
    std::vector<int32_t> codes;
    std::vector<uint8_t> buffer(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) {
      int32_t code = 0;
      codes.push_back(cursor.GetField(kCode, buffer.data(), &code) ? -1 : code);
    }
    return codes;
  }

  static int32_t AddTextFilter(TDataCursor& cursor, const std::string& text,
                               const TFilterOptions& options = {}) {
    return cursor.AddFilter({.Text = text}, options);
  }

  static int32_t ActiveFilter(TDataCursor& cursor, const std::string& text,
                              const TFilterOptions& options = {}) {
    const int32_t handle = AddTextFilter(cursor, text, options);
    cursor.ActivateFilter(handle);
    return handle;
  }

  // Record reads of the data file (cache hits and misses) since the cursor opened.
  static int64_t RecordReads(TDataCursor& cursor) {
    const TDataFile& file = *cursor.DataTable()->DataFile();
    return int64_t{file.CacheHits()} + file.CacheMisses();
  }

 private:
  template <typename T>
  void PutValue(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field,
                const std::optional<T>& value) {
    if (value) {
      Put(cursor, record, field, *value);
    } else {
      cursor.PutField(field, record.data(), nullptr, false, false);
    }
  }

  template <typename TAction>
  static void EachIndex(TDataCursor& cursor, TAction Action) {
    const uint8_t former = cursor.IndexPos();
    for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
      if (cursor.GetIndexDefinition(static_cast<uint8_t>(pos)) == nullptr) continue;
      UseIndex(cursor, static_cast<uint8_t>(pos));
      Action();
    }
    UseIndex(cursor, former);
  }

  int32_t lastID_ = 0;
};

}  // namespace qdb::filter_testing
