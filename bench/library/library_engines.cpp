#include "bench/library/library_engines.h"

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

namespace qdb::bench {
namespace {

// Spreads a key over 64 bits, so that a sum of them tells different sets of keys apart.
uint64_t Mix(uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

}  // namespace

TDataEngine& LibraryEngine() {
  TDataEngine& engine = GetDataEngine();
  if (!engine.Initialized()) engine.Initialize("qdb.lck");
  // Again at every use: starting the components sets the engine's settings to theirs.
  ApplyBenchCaches(engine);
  return engine;
}

TEngineLibrary::TEngineLibrary(const std::string& folder) {
  TDataEngine& engine = LibraryEngine();
  const std::filesystem::path results = std::filesystem::path(folder) / "resultados";
  std::filesystem::create_directories(results);
  session_ = std::make_unique<TDataSession>(&engine);
  session_->SetPrivateDirectory(results.string() + "/");
  directory_ = session_->OpenDataDirectory("Biblioteca", folder, BenchKeepsTablesOpen(), false);
}

TEngineLibrary::~TEngineLibrary() = default;

TQueryStatement& TEngineLibrary::Prepare(const std::string& text, bool live) {
  TQueryStatement* statement = TQueryStatement::Create(*directory_);
  statement->WantLiveResult = live;
  statement->PrepareStatement(text, 1, 1);
  return *statement;
}

TQueryAnswer TEngineLibrary::Run(TQueryStatement& statement, std::optional<int32_t> parameter) {
  TDataCursor* result = nullptr;
  std::string plan;
  // One integer parameter: its null byte (1, not null) and then its value.
  TFieldDefinition definition;
  definition.FieldNum = 1;
  definition.DataType = kTypeInteger;
  definition.DataSize = sizeof(int32_t);
  const TFieldDefinition* definitions[] = {&definition};
  uint8_t record[1 + sizeof(int32_t)] = {1};
  TStatementParameterValues values;
  if (parameter) {
    std::memcpy(record + 1, &*parameter, sizeof(int32_t));
    values = {definitions, record};
  }
  statement.ExecuteStatement(result, values, false, plan);
  TQueryAnswer answer;
  if (result == nullptr) return answer;
  std::vector<uint8_t> row(result->RecordSize(), 0);
  std::vector<uint8_t> value(256, 0);
  result->SetToBegin();
  while (result->GetNextRecord(row.data()) == 0) {
    ++answer.Rows;
    for (uint16_t field = 1; field <= result->FieldCount(); ++field) {
      const TFieldDefinition& definition = result->GetFieldDefinition(field);
      if (value.size() < definition.DataSize + 1u) value.resize(definition.DataSize + 1u);
      const bool null = result->GetField(field, row.data(), value.data());
      if (field != 1) continue;
      int32_t key = 0;
      if (!null && definition.DataSize == sizeof(int16_t)) {  // Boolean and SmallInt
        int16_t small = 0;
        std::memcpy(&small, value.data(), sizeof small);
        key = small;
      } else if (!null) {
        std::memcpy(&key, value.data(), sizeof key);
      }
      answer.Checksum += Mix(static_cast<uint64_t>(key));
    }
  }
  return answer;
}

TSqliteLibrary::TSqliteLibrary(const std::string& folder) {
  const std::string file = (std::filesystem::path(folder) / "library.db").string();
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
    throw std::runtime_error("SQLite cannot open " + file + ": " + sqlite3_errmsg(db_));
}

TSqliteLibrary::~TSqliteLibrary() {
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

void TSqliteLibrary::Execute(const std::string& text) {
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string error = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("SQLite: " + error + " in " + text);
  }
}

sqlite3_stmt* TSqliteLibrary::Prepare(const std::string& text) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_) + " in " + text);
  statements_.push_back(statement);
  return statement;
}

TQueryAnswer TSqliteLibrary::Run(sqlite3_stmt* statement, std::optional<int32_t> parameter) {
  TQueryAnswer answer;
  if (parameter) sqlite3_bind_int(statement, 1, *parameter);
  const int columns = sqlite3_column_count(statement);
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    ++answer.Rows;
    for (int column = 0; column < columns; ++column) {
      if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
        sqlite3_column_text(statement, column);
      else if (column > 0)
        sqlite3_column_int(statement, column);
    }
    answer.Checksum += Mix(static_cast<uint64_t>(sqlite3_column_int(statement, 0)));
  }
  sqlite3_reset(statement);
  if (step != SQLITE_DONE) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errstr(step));
  return answer;
}

}  // namespace qdb::bench
