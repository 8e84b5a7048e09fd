// The expression engine beside SQLite on the same work:
//   ParseVerify/Engine    parse and verify a 200-term filter (the tree freed each time)
//   ParseVerify/Sqlite    sqlite3_prepare_v2 of SELECT * FROM t WHERE <the same filter>
//   Scan/Engine           evaluate a filter over 1,000,000 in-memory records, prepared as a cursor
//                         prepares its filter (PrepareFilterExpression)
//   Scan/EngineUnprepared the same with the verified tree as it stands
//   Scan/Sqlite           SELECT count(*) FROM t WHERE <the same filter> over the same records
// Each pair's ratio (engine CPU time / SQLite CPU time, steadier than wall time on a shared
// machine; the medians when the runs are repeated) is printed after the runs (ratio_reporter.cpp).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "bench/bench_table.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/filter_preparation.h"

namespace qdb::bench {
namespace {

constexpr int kFilterTerms = 200;
constexpr size_t kScanRecords = 1000000;
const char* const kScanFilter =
    "Qty > 250 AND Price < 800.0 AND (Name LIKE 'Ana%' OR Name LIKE 'Carla%' OR Active = 1) "
    "AND Qty <> 500";

TExpTokenPtr ParseAndVerify(TExpressionParser& parser, TExpressionVerifier& verifier,
                            const std::string& text) {
  parser.SetExpression(text);
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression1({pmAllowExtPredicates});
  verifier.VerifyExpression(*tree, true, false);
  return tree;
}

void SetUp(TExpressionParser& parser, TExpressionVerifier& verifier) {
  parser.ErrorCode = verifier.ErrorCode = 10051;
  parser.ErrorContext = verifier.ErrorContext = "filter expression";
  verifier.SetFieldCallback(nullptr, ResolveColumn);
}

void ParseVerifyEngine(benchmark::State& state) {
  const std::string text = MakeFilter(kFilterTerms);
  TExpressionParser parser;
  TExpressionVerifier verifier;
  SetUp(parser, verifier);
  for (auto _ : state) {
    TExpTokenPtr tree = ParseAndVerify(parser, verifier, text);
    benchmark::DoNotOptimize(tree.get());
  }
}
BENCHMARK(ParseVerifyEngine)->Name("ParseVerify/Engine");

void ParseVerifySqlite(benchmark::State& state) {
  const TSqliteTable table({});
  const std::string text = "SELECT * FROM t WHERE " + MakeFilter(kFilterTerms);
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(table.Db(), text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(table.Db()));
      break;
    }
    sqlite3_finalize(statement);
  }
}
BENCHMARK(ParseVerifySqlite)->Name("ParseVerify/Sqlite");

const std::vector<TBenchRecord>& ScanRecords() {
  static const std::vector<TBenchRecord> records = MakeRecords(kScanRecords);
  return records;
}

void ScanWith(benchmark::State& state, TExpToken& filter) {
  const std::vector<TBenchRecord>& records = ScanRecords();
  int64_t passed = 0;
  for (auto _ : state) {
    passed = 0;
    for (const TBenchRecord& record : records) {
      EvaluateExpression(filter, const_cast<TBenchRecord*>(&record), nullptr, ReadColumn, 0);
      passed += filter.Value()[0] != 0 ? 1 : 0;
    }
  }
  state.counters["passed"] = static_cast<double>(passed);
}

void ScanEngine(benchmark::State& state) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  SetUp(parser, verifier);
  TExpTokenPtr tree = ParseAndVerify(parser, verifier, kScanFilter);
  TExpTokenPtr prepared = PrepareFilterExpression(*tree, nullptr, ReadColumn, 0, false, true);
  ScanWith(state, *prepared);
}
BENCHMARK(ScanEngine)->Name("Scan/Engine")->Unit(benchmark::kMillisecond);

void ScanEngineUnprepared(benchmark::State& state) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  SetUp(parser, verifier);
  TExpTokenPtr tree = ParseAndVerify(parser, verifier, kScanFilter);
  ScanWith(state, *tree);
}
BENCHMARK(ScanEngineUnprepared)->Name("Scan/EngineUnprepared")->Unit(benchmark::kMillisecond);

void ScanSqlite(benchmark::State& state) {
  const TSqliteTable table(ScanRecords());
  const std::string text = std::string("SELECT count(*) FROM t WHERE ") + kScanFilter;
  int64_t passed = 0;
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(table.Db(), text.c_str(), -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) passed = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  state.counters["passed"] = static_cast<double>(passed);
}
BENCHMARK(ScanSqlite)->Name("Scan/Sqlite")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdb::bench
