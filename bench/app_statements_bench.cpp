// The program's own statements (bench/app_statements.h) on the library, the engine beside SQLite:
//   App<statement>/Engine   prepared once, run with a canned result, every row and column read
//   App<statement>/Sqlite   prepared once, stepped through every row and column
// Each reports its rows. Before a statement is first timed both engines must give it the same rows
// (and the same sum of its key column); a difference shows both answers and ends the program.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>

#include "bench/app_statements.h"
#include "bench/open_library.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace qdb::bench {
namespace {

const std::vector<TAppStatement>& Statements() {
  static const std::vector<TAppStatement> statements =
      AppStatements(ChooseFromLibrary(OpenLibrary().Sqlite));
  return statements;
}

// The statement of that name, once both engines have answered it alike.
const TAppStatement& Checked(const std::string& name) {
  static std::set<std::string> checked;
  for (const TAppStatement& app : Statements()) {
    if (app.Name != name) continue;
    if (checked.insert(name).second)
      StopOnDifference(CompareAppStatement(OpenLibrary().Engine, OpenLibrary().Sqlite, app));
    return app;
  }
  StopOnDifference("No statement " + name + "\n");
  std::abort();
}

void RunEngine(benchmark::State& state, const std::string& name) {
  const TAppStatement& app = Checked(name);
  TEngineLibrary& engine = OpenLibrary().Engine;
  TQueryStatement& statement = engine.Prepare(app.Text, false);
  TQueryAnswer answer;
  for (auto _ : state) answer = RunAppStatement(engine, statement, app);
  engine.Directory().FreeQueryStatement(&statement);
  state.counters["rows"] = static_cast<double>(answer.Rows);
}

void RunSqlite(benchmark::State& state, const std::string& name) {
  const TAppStatement& app = Checked(name);
  TSqliteLibrary& sqlite = OpenLibrary().Sqlite;
  sqlite3_stmt* statement = sqlite.Prepare(app.TextForSqlite());
  TQueryAnswer answer;
  for (auto _ : state) answer = RunAppStatement(sqlite, statement, app);
  state.counters["rows"] = static_cast<double>(answer.Rows);
}

}  // namespace

void RegisterAppStatements() {
  for (const TAppStatement& app : AppStatements({})) {
    benchmark::RegisterBenchmark((app.Name + "/Engine").c_str(), RunEngine, app.Name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((app.Name + "/Sqlite").c_str(), RunSqlite, app.Name)
        ->Unit(benchmark::kMillisecond);
  }
}

double AppStatementGoal(const std::string& name) {
  return name == "AppAuthors405" || name == "AppPaidFines" ? 1.0 : 1.5;
}

}  // namespace qdb::bench
