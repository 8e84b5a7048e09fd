// The program's own statements (bench/app_statements.h) on the library, the engine beside SQLite:
//   App<statement>/Engine   prepared once, run with a canned result, every row and column read
//   App<statement>/Sqlite   prepared once, stepped through every row and column
//   PrepareApp<statement>/Engine, /Sqlite   a prepare of the text and its release, the text
//                                           having been prepared before on the same connection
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

// The screens prepare their statement again each time they open their query: what is timed is
// such a later prepare (the first of the measure's loop finds the tables open and the statement
// answered once by Checked).
void PrepareEngine(benchmark::State& state, const std::string& name) {
  const TAppStatement& app = Checked(name);
  TEngineLibrary& engine = OpenLibrary().Engine;
  for (auto _ : state) engine.Directory().FreeQueryStatement(&engine.Prepare(app.Text, false));
}

void PrepareSqlite(benchmark::State& state, const std::string& name) {
  const TAppStatement& app = Checked(name);
  sqlite3* db = OpenLibrary().Sqlite.Db();
  const std::string& text = app.TextForSqlite();
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, text.c_str(), -1, 0, &statement, nullptr) != SQLITE_OK)
      StopOnDifference(std::string("SQLite: ") + sqlite3_errmsg(db) + "\n");
    sqlite3_finalize(statement);
  }
}

}  // namespace

void RegisterAppStatements() {
  for (const TAppStatement& app : AppStatements({})) {
    benchmark::RegisterBenchmark((app.Name + "/Engine").c_str(), RunEngine, app.Name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((app.Name + "/Sqlite").c_str(), RunSqlite, app.Name)
        ->Unit(benchmark::kMillisecond);
  }
  // Prepares are short and steady: a shorter minimum time keeps the 132 measures to seconds.
  for (const TAppStatement& app : AppStatements({})) {
    benchmark::RegisterBenchmark(("PrepareApp" + app.Name.substr(3) + "/Engine").c_str(),
                                 PrepareEngine, app.Name)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.05);
    benchmark::RegisterBenchmark(("PrepareApp" + app.Name.substr(3) + "/Sqlite").c_str(),
                                 PrepareSqlite, app.Name)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.05);
  }
}

double AppStatementGoal(const std::string& name) {
  if (name.starts_with("PrepareApp")) return 2.0;
  return name == "AppAuthors405" || name == "AppPaidFines" ? 1.0 : 1.5;
}

}  // namespace qdb::bench
