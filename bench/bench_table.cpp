/*
 * Builds the same seeded records, filter texts and table for two engines, so their answers and
 * times can be compared. MakeRecords fills plain structs; TSqliteTable copies them into an
 * in-memory database, while ResolveColumn and ReadColumn let the expression engine read them in
 * place. The two callbacks share one numbering: ResolveColumn gives a name its field number when
 * an expression is checked, and ReadColumn picks the struct member by that number.
 */
#include "bench/bench_table.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "engine/base/field_definition.h"

namespace qdb::bench {

// Calling this again with the same name deletes whatever the earlier call's folder held, so data
// sets in use together need different names.
std::string ScratchFolder(const char* name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string() + "/";
}

std::vector<TBenchRecord> MakeRecords(size_t count) {
  static const char* const kNames[] = {"Ana", "Bruno", "Carla", "Davi", "Elida",
                                       "Fabio", "Gisele", "Hugo", "Iara", "Joao"};
  std::mt19937 random(12345);
  std::vector<TBenchRecord> records(count);
  for (TBenchRecord& record : records) {
    record.Qty = static_cast<int32_t>(random() % 1000);
    // Whole cents from 0.00 to 999.99: a draw of 12345 gives 123.45.
    record.Price = static_cast<double>(random() % 100000) / 100.0;
    std::snprintf(record.Name, sizeof record.Name, "%s %u", kNames[random() % 10],
                  static_cast<unsigned>(random() % 100));
    record.Active = static_cast<int16_t>(random() % 2);
  }
  return records;
}

bool ResolveColumn(void*, TExpToken& field) {
  static const struct {
    const char* name;
    uint8_t type;
    int32_t size;
  } kColumns[] = {{"Qty", kTypeInteger, 4},
                  {"Price", kTypeFloat, 8},
                  {"Name", kTypeString, 21},
                  {"Active", kTypeBoolean, 2}};
  for (uint16_t i = 0; i < std::size(kColumns); ++i) {
    if (field.FieldName != kColumns[i].name) continue;
    // Numbers count from 1 in the order of kColumns; reordering the rows means changing the cases
    // of ReadColumn too.
    field.FieldNumber = static_cast<uint16_t>(i + 1);
    field.DataType = kColumns[i].type;
    field.SetDataSize(kColumns[i].size);
    return true;
  }
  return false;
}

bool ReadColumn(void*, void* recordData, TExpToken* field) {
  const auto& record = *static_cast<const TBenchRecord*>(recordData);
  field->IsNull = false;
  switch (field->FieldNumber) {
    case 1:
      std::memcpy(field->Value(), &record.Qty, sizeof record.Qty);
      break;
    case 2:
      std::memcpy(field->Value(), &record.Price, sizeof record.Price);
      break;
    case 3:
      // Copies all 21 bytes, terminator included, matching the size ResolveColumn declared.
      std::memcpy(field->Value(), record.Name, sizeof record.Name);
      break;
    default:
      std::memcpy(field->Value(), &record.Active, sizeof record.Active);
      break;
  }
  return true;
}

std::string MakeFilter(int terms) {
  std::string text;
  bool open = false;
  for (int i = 0; i < terms; ++i) {
    // The operator goes in before any parenthesis, so a group opening at term 10 reads " AND (Qty
    // > 10".
    if (i > 0) text += i % 7 == 0 ? " OR " : " AND ";
    if (i % 10 == 0) {
      text += "(";
      open = true;
    }
    switch (i % 5) {
      case 0:
        text += "Qty > " + std::to_string(i);
        break;
      case 1:
        text += "Price <= " + std::to_string(i * 10) + ".5";
        break;
      case 2:
        text += "Name <> 'Nome " + std::to_string(i) + "'";
        break;
      case 3:
        text += "Qty BETWEEN " + std::to_string(i) + " AND " + std::to_string(i + 500);
        break;
      default:
        text += "UPPER(Name) LIKE 'A%'";
        break;
    }
    // A group spans terms 0 to 4, 10 to 14 and so on; the second test closes one cut short, as
    // with 12 terms, where term 11 ends it.
    if (open && (i % 10 == 4 || i + 1 == terms)) {
      text += ")";
      open = false;
    }
  }
  return text;
}

TSqliteTable::TSqliteTable(const std::vector<TBenchRecord>& records) {
  if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  sqlite3_exec(db_, "CREATE TABLE t(Qty INTEGER, Price REAL, Name TEXT, Active INTEGER)", nullptr,
               nullptr, nullptr);
  sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
  for (const TBenchRecord& record : records) {
    sqlite3_bind_int(insert, 1, record.Qty);
    sqlite3_bind_double(insert, 2, record.Price);
    // SQLITE_STATIC makes no copy, which holds because the records outlive each step.
    sqlite3_bind_text(insert, 3, record.Name, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 4, record.Active);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

TSqliteTable::~TSqliteTable() {
  // SQLite refuses to close while statements are unfinalized, so users of Db() must finalize
  // theirs first.
  sqlite3_close(db_);
}

}  // namespace qdb::bench
