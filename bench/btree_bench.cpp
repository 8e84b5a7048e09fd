// The B-tree of a non-unique index beside SQLite's index on the same keys:
//   BTreeInsert/Engine   1,000,000 random 32-bit keys through TDataCursor::InsertKey on an
//                        exclusive cursor, flushed at the end
//   BTreeInsert/Sqlite   the same keys into an indexed INTEGER column in one transaction
//   BTreeSearch/Engine   1,000,000 TDataCursor::SearchKey lookups of those keys
//   BTreeSearch/Sqlite   the same lookups through a prepared SELECT
// Both sides use 4,096-byte pages and a 4 MiB page cache, in files of a scratch folder. The ratios
// are printed with the others by the reporter in ratio_reporter.cpp.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/stored_layout.h"

namespace qdb::bench {
namespace {

constexpr size_t kKeys = 1000000;
constexpr int32_t kPageSize = 4096;
constexpr int32_t kCacheBytes = 4 << 20;

std::vector<int32_t> MakeKeys() {
  std::mt19937 rng(20261212);
  std::vector<int32_t> keys(kKeys);
  for (int32_t& key : keys) key = static_cast<int32_t>(rng());
  return keys;
}

const std::vector<int32_t>& Keys() {
  static const std::vector<int32_t> keys = MakeKeys();
  return keys;
}

// One table "Chaves" with an integer field under a non-unique index, opened exclusively.
class TEngineTable {
 public:
  TEngineTable() {
    TDataEngine& engine = GetDataEngine();
    engine.MaxIndexBufferSize = kCacheBytes;
    if (!engine.Initialized()) engine.Initialize("qdb.lck");
    session_ = engine.StartDataSession();
    // A folder of its own each time: the tables of earlier runs stay open in their sessions.
    static int runs = 0;
    const std::string folder = "qdb_btree_bench_" + std::to_string(++runs);
    directory_ = session_->OpenDataDirectory("Bench", ScratchFolder(folder.c_str()), false, false);
    TFieldDefinition field;
    field.FieldName = "Codigo";
    field.FieldNum = 1;
    field.DataType = kTypeInteger;
    TIndexDefinitionSlots indexes{};
    indexes[1].IndexName = "PorCodigo";
    indexes[1].KeyFields[0] = 1;
    TNewTableSettings settings;
    settings.IndexPageSize = kPageSize;
    cursor_ = TDataCursor::Create(*directory_);
    cursor_->SetTableName("Chaves");
    cursor_->SetExclusive(true);
    cursor_->CreateTable(settings, std::vector<TFieldDefinition>{field}, 1, indexes);
    cursor_->OpenCursor();
    cursor_->SetCurrentIndex(1);
    record_.assign(cursor_->RecordSize(), 0);
    record_[25] = 1;  // the field's null byte: a value
  }

  // The key of record `number`, whose ID is its number.
  const uint8_t* Key(int32_t value, int32_t number) {
    PutInt32LE(record_.data() + 5, number);
    PutInt32LE(record_.data() + 26, value);
    cursor_->GetKeyValues(record_.data(), key_.data());
    return key_.data();
  }

  ~TEngineTable() {
    cursor_->CloseCursor(true);
    directory_->FreeDataCursor(cursor_);
  }
  TEngineTable(const TEngineTable&) = delete;
  TEngineTable& operator=(const TEngineTable&) = delete;

  TDataCursor& Cursor() { return *cursor_; }

 private:
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  TDataCursor* cursor_ = nullptr;
  std::vector<uint8_t> record_;
  TKeyBuffer key_{};
};

void InsertAll(TEngineTable& table) {
  const std::vector<int32_t>& keys = Keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto number = static_cast<int32_t>(i + 1);
    table.Cursor().InsertKey(table.Key(keys[i], number), number);
  }
  table.Cursor().FlushBuffers(true, {});
}

void InsertEngine(benchmark::State& state) {
  for (auto _ : state) {
    TEngineTable table;
    InsertAll(table);
  }
}
BENCHMARK(InsertEngine)->Name("BTreeInsert/Engine")->Unit(benchmark::kMillisecond)->Iterations(1);

void SearchEngine(benchmark::State& state) {
  TEngineTable table;
  InsertAll(table);
  const std::vector<int32_t>& keys = Keys();
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      found += table.Cursor().SearchKey(table.Key(keys[i], static_cast<int32_t>(i + 1))) ? 1 : 0;
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(SearchEngine)->Name("BTreeSearch/Engine")->Unit(benchmark::kMillisecond)->Iterations(1);

sqlite3* OpenSqlite() {
  sqlite3* db = nullptr;
  sqlite3_open((ScratchFolder("qdb_btree_bench_sqlite") + "t.db").c_str(), &db);
  const std::string setup = "PRAGMA page_size=" + std::to_string(kPageSize) +
                            "; PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024) +
                            "; CREATE TABLE t(k INTEGER); CREATE INDEX t_k ON t(k);";
  sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
  return db;
}

void InsertAllSqlite(sqlite3* db) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(k) VALUES (?)", -1, &insert, nullptr);
  for (int32_t key : Keys()) {
    sqlite3_bind_int(insert, 1, key);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void InsertSqlite(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = OpenSqlite();
    InsertAllSqlite(db);
    sqlite3_close(db);
  }
}
BENCHMARK(InsertSqlite)->Name("BTreeInsert/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(1);

void SearchSqlite(benchmark::State& state) {
  sqlite3* db = OpenSqlite();
  InsertAllSqlite(db);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT 1 FROM t WHERE k = ?", -1, &select, nullptr);
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (int32_t key : Keys()) {
      sqlite3_bind_int(select, 1, key);
      if (sqlite3_step(select) == SQLITE_ROW) ++found;
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(SearchSqlite)->Name("BTreeSearch/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace qdb::bench
