// The table the remote filter and BLOB tests share: "Itens" with an integer code (the primary
// index), a name (index "PorNome"), a year without an index, a memo "Obs" and a binary BLOB
// "Dados", written through a local cursor of the test's own session. Row n (1 ..) has the code
// 10 n, the name "Item<code>", the year 1990 + n % 25 and no BLOBs.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tests/engine/cursor/btree_test_support.h"

namespace qdb::item_table {

inline constexpr const char* kTableName = "Itens";
inline constexpr uint16_t kCodigo = 1;
inline constexpr uint16_t kNome = 2;
inline constexpr uint16_t kAno = 3;
inline constexpr uint16_t kObs = 4;
inline constexpr uint16_t kDados = 5;

inline std::vector<uint8_t> Row(TDataCursor& cursor, int32_t code) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  const std::string name = "Item" + std::to_string(code);
  const int32_t year = 1990 + (code / 10) % 25;
  cursor.PutField(kCodigo, record.data(), &code, false, false);
  cursor.PutField(kNome, record.data(), name.c_str(), false, false);
  cursor.PutField(kAno, record.data(), &year, false, false);
  return record;
}

// Creates the table with `rows` rows and answers a cursor open on it (primary index).
inline TDataCursor& Make(TDataDirectory& directory, int32_t rows) {
  TIndexDefinitionSlots indexes{};
  indexes[0] = btree_testing::MakeIndex({.Name = "", .Fields = {kCodigo}, .Unique = true});
  indexes[1] = btree_testing::MakeIndex({.Name = "PorNome", .Fields = {kNome}, .Unique = true});
  TDataCursor* maker = TDataCursor::Create(directory);
  maker->SetTableName(kTableName);
  maker->SetExclusive(true);
  maker->CreateTable({},
                     cursor_testing::Numbered({cursor_testing::Field("Codigo", kTypeInteger),
                                               cursor_testing::Field("Nome", kTypeString, 0, 20),
                                               cursor_testing::Field("Ano", kTypeInteger),
                                               cursor_testing::Field("Obs", kTypeBlob,
                                                                     kSubTypeMemo),
                                               cursor_testing::Field("Dados", kTypeBlob)}),
                     1, indexes);
  directory.FreeDataCursor(maker);
  TDataCursor* cursor = TDataCursor::Create(directory);
  cursor->SetTableName(kTableName);
  cursor->OpenCursor();
  for (int32_t n = 1; n <= rows; ++n) {
    std::vector<uint8_t> record = Row(*cursor, n * 10);
    cursor->AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
  }
  cursor->SetIndexName("");
  return *cursor;
}

inline int32_t CodeOf(const TDataCursor& cursor, const uint8_t* record) {
  int32_t code = 0;
  if (cursor.GetField(kCodigo, record, &code)) return 0;
  return code;
}

// `size` bytes from a fixed seed; a memo's are letters, a binary BLOB's any byte.
inline std::vector<uint8_t> Bytes(size_t size, bool text, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes)
    byte = text ? static_cast<uint8_t>('a' + random() % 26) : static_cast<uint8_t>(random());
  return bytes;
}

// A record appended with its two BLOBs written through the cursor (remote or local).
inline void AppendWithBlobs(TDataCursor& cursor, int32_t code, const std::vector<uint8_t>& obs,
                            const std::vector<uint8_t>& dados) {
  std::vector<uint8_t> record = Row(cursor, code);
  for (const auto& [field, bytes] : {std::pair{kObs, &obs}, std::pair{kDados, &dados}}) {
    cursor.OpenBlob(field, record.data(), bmReadWrite);
    cursor.PutBlob(field, record.data(), 0, bytes->data(), static_cast<int32_t>(bytes->size()));
  }
  cursor.AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
  cursor.FreeBlob(kObs, record.data());
  cursor.FreeBlob(kDados, record.data());
}

// The whole BLOB of a field of the current record, opened for reading and freed again.
inline std::vector<uint8_t> ReadBlob(TDataCursor& cursor, uint16_t field) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.GetCurrentRecord(record.data(), false);
  const int32_t size = cursor.OpenBlob(field, record.data(), bmRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const int32_t read = cursor.GetBlob(field, record.data(), 0, bytes.data(), size);
  bytes.resize(static_cast<size_t>(read));
  cursor.FreeBlob(field, record.data());
  return bytes;
}

}  // namespace qdb::item_table
