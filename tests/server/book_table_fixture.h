// The table the cursor request tests share: "Livros" with an auto-increment code (the primary
// index) and a unique name (index "PorNome"), filled with the codes 10, 20, .. and the names
// "Nome10", "Nome20", .., written through a local cursor of the test's own session.
#pragma once

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tests/engine/cursor/btree_test_support.h"

namespace qdb::book_table {

inline constexpr const char* kTableName = "Livros";

// A row of the layout: code 0 leaves the code blank (the append assigns one).
inline std::vector<uint8_t> Row(TDataCursor& cursor, int32_t code, const std::string& name) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  if (code != 0) cursor.PutField(1, record.data(), &code, false, false);
  cursor.PutField(2, record.data(), name.c_str(), false, false);
  return record;
}

// Creates the table and leaves a cursor open on it (primary index), `rows` rows written.
inline TDataCursor& Make(TDataDirectory& directory, int32_t rows) {
  TIndexDefinitionSlots indexes{};
  indexes[0] = btree_testing::MakeIndex({.Name = "", .Fields = {1}, .Unique = true});
  indexes[1] = btree_testing::MakeIndex({.Name = "PorNome", .Fields = {2}, .Unique = true});
  TDataCursor* maker = TDataCursor::Create(directory);
  maker->SetTableName(kTableName);
  maker->SetExclusive(true);
  maker->CreateTable(
      {},
      cursor_testing::Numbered({cursor_testing::Field("Codigo", kTypeInteger, kSubTypeAutoInc),
                                cursor_testing::Field("Nome", kTypeString, 0, 20)}),
      1, indexes);
  directory.FreeDataCursor(maker);
  TDataCursor* cursor = TDataCursor::Create(directory);
  cursor->SetTableName(kTableName);
  cursor->OpenCursor();
  for (int32_t code = 10; code <= rows * 10; code += 10) {
    std::vector<uint8_t> record = Row(*cursor, code, "Nome" + std::to_string(code));
    cursor->AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
  }
  cursor->SetIndexName("");
  return *cursor;
}

inline int32_t CodeOf(const TDataCursor& cursor, const uint8_t* record) {
  int32_t code = 0;
  if (cursor.GetField(1, record, &code)) return 0;
  return code;
}

inline std::string NameOf(const TDataCursor& cursor, const uint8_t* record) {
  char text[32] = {};
  if (cursor.GetField(2, record, text)) return {};
  return text;
}

}  // namespace qdb::book_table
