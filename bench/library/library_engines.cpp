/*
 * Opens a library folder in the engine or in SQLite, runs prepared statements there and reduces
 * each answer to a row count and a checksum. Both forms of Run put the key column of each row
 * through Mix and add up the results, so answers can be compared even when the rows come in
 * another order. A statement from Prepare belongs to the library object that made it and must not
 * be used after that object is gone. A failing SQLite call in opening, preparing or stepping
 * throws, as does a checksum column that the answer lacks.
 */
#include "bench/library/library_engines.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "bench/bench_caches.h"
#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/date_time.h"

namespace qdb::bench {
namespace {

// Spreads a key over 64 bits, so that a sum of them tells different sets of keys apart.
uint64_t Mix(uint64_t value) {
  // A plain sum could not tell keys 1 and 4 from 2 and 3, both 5. Each step here can be reversed,
  // so two different keys never mix to the same value, and adding the constant first keeps key 0
  // from mixing to 0 and vanishing from the sum.
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

}  // namespace

TDataEngine& LibraryEngine() {
  TDataEngine& engine = GetDataEngine();
  // The engine is shared by the whole process, so only the first caller initialises it.
  if (!engine.Initialized()) engine.Initialize("qdb.lck");
  // Again at every use: starting the components sets the engine's settings to theirs.
  ApplyBenchCaches(engine);
  return engine;
}

TEngineLibrary::TEngineLibrary(const std::string& folder) {
  TDataEngine& engine = LibraryEngine();
  const std::filesystem::path results = std::filesystem::path(folder) / "resultados";
  // An existing folder is no error here, so the same library can be opened again.
  std::filesystem::create_directories(results);
  session_ = std::make_unique<TDataSession>(&engine);
  session_->SetPrivateDirectory(results.string() + "/");
  directory_ = session_->OpenDataDirectory("Biblioteca", folder, BenchKeepsTablesOpen(), false);
}

// Defined here because the header only declares TDataSession, and unique_ptr needs the complete
// type to delete it.
TEngineLibrary::~TEngineLibrary() = default;

TQueryStatement& TEngineLibrary::Prepare(const std::string& text, bool live) {
  TQueryStatement* statement = TQueryStatement::Create(*directory_);
  statement->WantLiveResult = live;
  statement->PrepareStatement(text, 1, 1);
  return *statement;
}

// Without a parameter the list of values stays empty, and the empty column name selects the first
// column for the checksum.
TQueryAnswer TEngineLibrary::Run(TQueryStatement& statement, std::optional<int32_t> parameter) {
  std::vector<TParameterValue> values;
  if (parameter) values.emplace_back(*parameter);
  return Run(statement, values, {});
}

TQueryAnswer TEngineLibrary::Run(TQueryStatement& statement,
                                 const std::vector<TParameterValue>& values,
                                 const std::string& checksumColumn) {
  // Each value in a slot of its own: its null byte (1, not null) and then its four bytes.
  constexpr uint32_t kSlot = 1 + sizeof(int32_t);
  // A slot's place in the record is 16 bits.
  if (uint64_t{values.size()} * kSlot > UINT16_MAX)
    throw std::runtime_error("Too many parameter values: " + std::to_string(values.size()));
  // Sized once and not grown afterwards, because the pointers collected below point into it.
  std::vector<TFieldDefinition> definitions(values.size());
  std::vector<const TFieldDefinition*> pointers;
  // Filling with 1 sets the null byte of each slot to "not null"; the other four bytes are
  // overwritten in the loop. With three values the slots start at 0, 5 and 10 and the values at 1,
  // 6 and 11. The 16-bit limit allows 13107 values, which take exactly 65535 bytes.
  std::vector<uint8_t> record(values.size() * kSlot, 1);
  for (size_t i = 0; i < values.size(); ++i) {
    TFieldDefinition& definition = definitions[i];
    definition.FieldNum = static_cast<uint16_t>(i + 1);
    definition.DataSize = sizeof(int32_t);
    definition.Offset = static_cast<uint16_t>(i * kSlot);
    const auto* date = std::get_if<TCalendarDate>(&values[i]);
    definition.DataType = date != nullptr ? kTypeDate : kTypeInteger;
    const int32_t value = date != nullptr ? EngineDay(*date) : std::get<int32_t>(values[i]);
    std::memcpy(record.data() + definition.Offset + 1, &value, sizeof value);
    pointers.push_back(&definition);
  }
  TStatementParameterValues parameters;
  if (!values.empty()) parameters = {pointers, record};
  TDataCursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, parameters, false, plan);
  TQueryAnswer answer;
  // A statement that yields no cursor gives an answer of zero rows and a zero checksum.
  if (result == nullptr) return answer;
  uint16_t keyField = 1;
  if (!checksumColumn.empty()) {
    // Engine fields are numbered from 1, so 0 can stand for "not found". Names are compared
    // without regard to case.
    keyField = 0;
    for (uint16_t field = 1; field <= result->FieldCount(); ++field)
      if (strcasecmp(result->GetFieldDefinition(field).FieldName.c_str(),
                     checksumColumn.c_str()) == 0)
        keyField = field;
    if (keyField == 0)
      throw std::runtime_error("The engine's answer has no column " + checksumColumn);
  }
  std::vector<uint8_t> row(result->RecordSize(), 0);
  std::vector<uint8_t> value(256, 0);
  result->SetToBegin();
  while (result->GetNextRecord(row.data()) == 0) {
    ++answer.Rows;
    for (uint16_t field = 1; field <= result->FieldCount(); ++field) {
      const TFieldDefinition& definition = result->GetFieldDefinition(field);
      if (value.size() < definition.DataSize + 1u) value.resize(definition.DataSize + 1u);
      // Every column is fetched though only one enters the checksum, so that the engine does the
      // work of delivering whole rows.
      const bool null = result->GetField(field, row.data(), value.data());
      if (field != keyField) continue;
      // A null key counts as 0, which is also what sqlite3_column_int64 gives for NULL. Shorter
      // integers are widened with their sign, so -1 gives the same checksum from two, four or
      // eight bytes.
      int64_t key = 0;
      if (!null && definition.DataSize == sizeof(int16_t)) {  // Boolean and SmallInt
        int16_t small = 0;
        std::memcpy(&small, value.data(), sizeof small);
        key = small;
      } else if (!null && definition.DataSize == sizeof(int64_t)) {
        std::memcpy(&key, value.data(), sizeof key);
      } else if (!null) {
        int32_t number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        key = number;
      }
      // Unsigned addition wraps around on overflow, and the sum stays independent of the order of
      // the rows.
      answer.Checksum += Mix(static_cast<uint64_t>(key));
    }
  }
  return answer;
}

TSqliteLibrary::TSqliteLibrary(const std::string& folder) {
  const std::string file = (std::filesystem::path(folder) / "library.db").string();
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
    throw std::runtime_error("SQLite cannot open " + file + ": " + sqlite3_errmsg(db_));
  // Its pages are the engine's index pages: a new file takes the size, an existing one keeps its
  // own (the library's files were made at 4,096, SQLite's default and the engine's).
  Execute("PRAGMA page_size = " + std::to_string(TNewTableSettings{}.IndexPageSize));
  if (ConfiguredCaches()) Execute("PRAGMA cache_size = " + std::to_string(kSqliteConfiguredCacheKib));
}

TSqliteLibrary::~TSqliteLibrary() {
  // Statements go before the connection, since sqlite3_close refuses to close while any of them is
  // still open.
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

void TSqliteLibrary::Execute(const std::string& text) {
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The message is SQLite's memory, so it is copied before being freed; throwing straight from
    // the pointer would read freed memory or leak it.
    const std::string error = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("SQLite: " + error + " in " + text);
  }
}

sqlite3_stmt* TSqliteLibrary::Prepare(const std::string& text) {
  sqlite3_stmt* statement = nullptr;
  // The persistent flag tells SQLite that the statement will be kept and run many times. Only the
  // first statement in the text is compiled, as no tail pointer is passed.
  if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_) + " in " + text);
  statements_.push_back(statement);
  return statement;
}

TQueryAnswer TSqliteLibrary::Run(sqlite3_stmt* statement, std::optional<int32_t> parameter) {
  std::vector<TParameterValue> values;
  if (parameter) values.emplace_back(*parameter);
  return Run(statement, values, {});
}

TQueryAnswer TSqliteLibrary::Run(sqlite3_stmt* statement,
                                 const std::vector<TParameterValue>& values,
                                 const std::string& checksumColumn) {
  for (size_t i = 0; i < values.size(); ++i) {
    const int position = static_cast<int>(i + 1);
    // Parameters are numbered from 1. IsoDate returns a temporary string that dies at the end of
    // the call, so SQLITE_TRANSIENT has SQLite make its own copy.
    if (const auto* date = std::get_if<TCalendarDate>(&values[i]))
      sqlite3_bind_text(statement, position, IsoDate(*date).c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_int(statement, position, std::get<int32_t>(values[i]));
  }
  const int columns = sqlite3_column_count(statement);
  int keyColumn = 0;
  if (!checksumColumn.empty()) {
    // Columns are numbered from 0 here, unlike the parameters, so -1 is the mark for "not found".
    keyColumn = -1;
    for (int column = 0; column < columns; ++column)
      if (strcasecmp(sqlite3_column_name(statement, column), checksumColumn.c_str()) == 0)
        keyColumn = column;
    if (keyColumn < 0) throw std::runtime_error("SQLite's answer has no column " + checksumColumn);
  }
  TQueryAnswer answer;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    ++answer.Rows;
    for (int column = 0; column < columns; ++column) {
      // Values are read only to make SQLite deliver them, text as text and the rest as integers. A
      // key column that is not text is left to the 64-bit read below.
      if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
        sqlite3_column_text(statement, column);
      else if (column != keyColumn)
        sqlite3_column_int(statement, column);
    }
    answer.Checksum += Mix(static_cast<uint64_t>(sqlite3_column_int64(statement, keyColumn)));
  }
  // The reset comes before the check, so that the statement can be bound and run again even after
  // a failed step; the error code is already kept in step.
  sqlite3_reset(statement);
  if (step != SQLITE_DONE) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errstr(step));
  return answer;
}

// The date is cut to a whole day before kDateDelta moves it to the engine's count, the form in
// which Run passes a date parameter.
int32_t EngineDay(const TCalendarDate& date) {
  return static_cast<int32_t>(EncodeDate(date.Year, date.Month, date.Day)) + kDateDelta;
}

// Zero padding makes text order the same as date order: "2026-02-05" sorts before "2026-11-01".
std::string IsoDate(const TCalendarDate& date) {
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  return iso;
}

}  // namespace qdb::bench
