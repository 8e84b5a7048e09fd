// SELECT statements of the engine beside SQLite on the same library (bench/library): 100,000
// items, 5,000 readers in 40 classes and 200,000 loans, built once into a folder and reused by
// later runs ($QDB_BENCH_DATA, else qdb_library_bench in the temporary folder). Each query of
// LibraryQueries() is one measure:
//   <query>/Engine       prepared once, run with a canned result, every row and column read
//   <query>/EngineLive   the same with a live result (single-table queries)
//   <query>/Sqlite       prepared once, stepped through every row and column
// Before a query's first measure is timed both engines must answer it alike (rows and a checksum
// of the first column); a difference shows both answers and ends the program.

#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "bench/library/library_engines.h"
#include "bench/library/library_generator.h"
#include "bench/library/library_queries.h"
#include "bench/open_library.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace qdb::bench {
namespace {

// The library, once both engines have answered the query alike.
TOpenLibrary& CheckedLibrary(const TLibraryQuery& query) {
  static std::set<std::string> checked;
  TOpenLibrary& library = OpenLibrary();
  if (checked.insert(query.Name).second)
    StopOnDifference(CompareAnswers(library.Engine, library.Sqlite, query));
  return library;
}

std::vector<int32_t> Keys(const TLibraryQuery& query) {
  if (query.Lookups == 0) return {};
  return LookupKeys(query.Lookups, ItemCount(OpenLibrary().Sqlite));
}

void RunEngine(benchmark::State& state, const TLibraryQuery& query, bool live) {
  TEngineLibrary& engine = CheckedLibrary(query).Engine;
  TQueryStatement& statement = engine.Prepare(query.Text, live);
  const std::vector<int32_t> keys = Keys(query);
  TQueryAnswer answer;
  for (auto _ : state) answer = RunQuery(engine, statement, query, keys);
  engine.Directory().FreeQueryStatement(&statement);
  state.counters["rows"] = static_cast<double>(answer.Rows);
}

void RunSqlite(benchmark::State& state, const TLibraryQuery& query) {
  TSqliteLibrary& sqlite = CheckedLibrary(query).Sqlite;
  sqlite3_stmt* statement = sqlite.Prepare(query.TextForSqlite());
  const std::vector<int32_t> keys = Keys(query);
  TQueryAnswer answer;
  for (auto _ : state) answer = RunQuery(sqlite, statement, query, keys);
  state.counters["rows"] = static_cast<double>(answer.Rows);
}

const bool kRegistered = [] {
  for (const TLibraryQuery& query : LibraryQueries()) {
    benchmark::RegisterBenchmark((query.Name + "/Engine").c_str(), RunEngine, query, false)
        ->Unit(benchmark::kMillisecond);
    if (query.SingleTable)
      benchmark::RegisterBenchmark((query.Name + "/EngineLive").c_str(), RunEngine, query, true)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((query.Name + "/Sqlite").c_str(), RunSqlite, query)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace qdb::bench
