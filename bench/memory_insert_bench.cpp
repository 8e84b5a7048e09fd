// A table of the in-memory database doubled by one statement, INSERT INTO t SELECT * FROM t, at
// 65,536, 131,072 and 262,144 rows of about 250 bytes (an integer and a text of 200 characters),
// beside SQLite doing the same in a database of its own in memory:
//   MemoryInsertSelect/Engine/<rows>   the engine's "Memory" database
//   MemoryInsertSelect/Sqlite/<rows>   SQLite's ":memory:"
// Each run starts from a table of <rows> rows, made outside the timing. The statement holds every
// row it wrote until it commits: its cost per row must not grow with the rows
// (scripts/bench.py's doubling table: at most 2 times the cost per row of the smallest size).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/library/library_cases.h"
#include "bench/library/library_engines.h"
#include "bench/library/library_generator.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace qdb::bench {
namespace {

const std::string& DoubledRowText() {
  static const std::string text = std::string(200, 'x');
  return text;
}

class TEngineMemoryTable {
 public:
  TEngineMemoryTable()
      : library_(EmptyFolder(
            (std::filesystem::path(DefaultLibraryRoot()) / "memory-insert").string())) {}

  void Execute(const std::string& text) {
    TQueryStatement& statement = library_.Prepare(text, false);
    library_.Run(statement);
    library_.Directory().FreeQueryStatement(&statement);
  }

  // A table of `rows` rows, a power of two, made by the doubling statement itself.
  void Fill(int64_t rows) {
    if (made_) Execute("DROP TABLE Memory\\doubled");
    made_ = true;
    Execute("CREATE TABLE Memory\\doubled (id INTEGER, texto VARCHAR(240))");
    Execute("INSERT INTO Memory\\doubled VALUES (1, '" + DoubledRowText() + "')");
    for (int64_t held = 1; held < rows; held *= 2) Execute(kDouble);
  }

  static constexpr const char* kDouble =
      "INSERT INTO Memory\\doubled SELECT * FROM Memory\\doubled";

 private:
  TEngineLibrary library_;
  bool made_ = false;
};

class TSqliteMemoryTable {
 public:
  TSqliteMemoryTable() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
      throw std::runtime_error("SQLite opens no database in memory");
  }
  ~TSqliteMemoryTable() { sqlite3_close(db_); }
  TSqliteMemoryTable(const TSqliteMemoryTable&) = delete;
  TSqliteMemoryTable& operator=(const TSqliteMemoryTable&) = delete;

  void Execute(const std::string& text) {
    char* message = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string error = message != nullptr ? message : "unknown error";
      sqlite3_free(message);
      throw std::runtime_error(error);
    }
  }

  void Fill(int64_t rows) {
    Execute("DROP TABLE IF EXISTS doubled");
    Execute("CREATE TABLE doubled (id INTEGER, texto VARCHAR(240))");
    Execute("INSERT INTO doubled VALUES (1, '" + DoubledRowText() + "')");
    for (int64_t held = 1; held < rows; held *= 2) Execute(kDouble);
  }

  static constexpr const char* kDouble = "INSERT INTO doubled SELECT * FROM doubled";

 private:
  sqlite3* db_ = nullptr;
};

template <typename Table>
void RunDoubling(benchmark::State& state) {
  static const std::unique_ptr<Table> table = std::make_unique<Table>();
  const int64_t rows = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    table->Fill(rows);
    state.ResumeTiming();
    table->Execute(Table::kDouble);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

const bool kMemoryInsertRegistered = [] {
  for (const int64_t rows : {65536, 131072, 262144}) {
    benchmark::RegisterBenchmark("MemoryInsertSelect/Engine", RunDoubling<TEngineMemoryTable>)
        ->Arg(rows)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MemoryInsertSelect/Sqlite", RunDoubling<TSqliteMemoryTable>)
        ->Arg(rows)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace qdb::bench
