// 10,000 one-row parameterised INSERTs in one transaction, three ways:
//   ParamInsert/Query      TQDBQuery prepared once, its two parameters set per row, ExecSQL
//   ParamInsert/Statement  the engine's TQueryStatement prepared once, the parameter record
//                          written by hand per row, ExecuteStatement
//   ParamInsert/Sqlite     SQLite's prepared INSERT, bound and stepped per row
// Each run inserts into a table emptied beforehand, outside the timing. The reporter prints the
// ratio query / statement: the query component's cost over the engine's.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "bench/component_startup.h"
#include "engine/base/field_definition.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "platform/data/field.h"

namespace qdb::bench {
namespace {

// Also the last Numero inserted, so the longest name is "Leitor 10000", 12 characters, well inside
// the 30 of Nome.
constexpr int32_t kInserts = 10000;
// Has to equal the VARCHAR(30) in FreshTable, because InsertByStatement computes its record layout
// from it.
constexpr uint16_t kNameLength = 30;
constexpr const char* kInsertSql = "INSERT INTO Leitores (Numero, Nome) VALUES (?, ?)";

std::string NameOf(int32_t row) { return "Leitor " + std::to_string(row); }

class TInsertBenchDatabase {
 public:
  TInsertBenchDatabase() {
    database_.SetDatabaseName("InsertBench");
    // The name set just before is what ties a TQDBQuery to this database: RowCount and
    // InsertByQuery pass the same "InsertBench".
    database_.SetDirectory(ScratchFolder("qdb_insert_bench"));
    database_.Open();
  }
  TQDBDatabase& Database() { return database_; }
  // The rows the last run left, so that a run that inserted nothing shows.
  double RowCount() {
    TQDBQuery count;
    count.SetDatabaseName("InsertBench");
    count.SetSQLText("SELECT COUNT(*) FROM Leitores");
    count.Open();
    return count.Fields()[0]->AsFloat();
  }
  // A new empty table, so that every run inserts into the same state.
  void FreshTable() {
    // The first call has no table to drop. Later calls do, including the first call of the second
    // engine benchmark, since both share this object.
    if (created_) database_.Execute("DROP TABLE Leitores");
    created_ = true;
    database_.Execute(
        "CREATE TABLE Leitores (Numero INTEGER, Nome VARCHAR(30), PRIMARY KEY (Numero))");
  }

 private:
  // Declared before database_, so it is constructed first and destroyed last, around the whole
  // life of the database.
  TComponentsStarted started_;
  TQDBDatabase database_;
  bool created_ = false;
};

TInsertBenchDatabase& BenchDatabase() {
  // Constructed on the first call rather than at program start, then shared by the query and
  // statement benchmarks.
  static TInsertBenchDatabase database;
  return database;
}

void InsertByQuery(benchmark::State& state) {
  TInsertBenchDatabase& bench = BenchDatabase();
  TQDBQuery query;
  query.SetDatabaseName("InsertBench");
  query.SetSQLText("INSERT INTO Leitores (Numero, Nome) VALUES (:Numero, :Nome)");
  for (auto _ : state) {
    state.PauseTiming();
    // Lets go of the statement prepared in the previous iteration before FreshTable drops the
    // table it inserts into. Prepare is then called again inside the timing, as in the other two
    // benchmarks.
    query.UnPrepare();
    bench.FreshTable();
    state.ResumeTiming();
    query.Prepare();
    // Looked up once per prepare, so the search by name is not paid for 10,000 times.
    TQDBParam* numero = query.ParamByName("Numero");
    TQDBParam* nome = query.ParamByName("Nome");
    bench.Database().StartTransaction();
    for (int32_t row = 1; row <= kInserts; ++row) {
      numero->SetAsInteger(row);
      nome->SetAsString(NameOf(row));
      query.ExecSQL();
    }
    bench.Database().Commit(true);
  }
  query.UnPrepare();
  state.counters["rows"] = bench.RowCount();
}
BENCHMARK(InsertByQuery)->Name("ParamInsert/Query")->Unit(benchmark::kMillisecond);

void InsertByStatement(benchmark::State& state) {
  TInsertBenchDatabase& bench = BenchDatabase();
  TDataDirectory& directory = *bench.Database().Handle();
  TFieldDefinition numero;
  numero.FieldNum = 1;
  numero.DataType = kTypeInteger;
  numero.DataSize = sizeof(int32_t);
  numero.Offset = 0;
  TFieldDefinition nome;
  nome.FieldNum = 2;
  nome.DataType = kTypeString;
  nome.Length = kNameLength;
  nome.DataSize = kNameLength + 1;
  // Each field takes one flag byte followed by its data. Numero has its flag at 0 and its data at
  // 1 to 4, so Nome's flag is at 0 + 1 + 4 = 5 and its 31 data bytes start at 6. The record is 5 +
  // 1 + 31 = 37 bytes long.
  nome.Offset = numero.Offset + 1 + numero.DataSize;
  const TFieldDefinition* const definitions[] = {&numero, &nome};
  std::vector<uint8_t> record(nome.Offset + 1 + nome.DataSize, 0);
  const TStatementParameterValues values{definitions, record};
  std::string plan;
  for (auto _ : state) {
    state.PauseTiming();
    bench.FreshTable();
    state.ResumeTiming();
    // Create, prepare and free all fall inside the timing. The free at the end of the iteration
    // also means that no statement exists when FreshTable next drops the table.
    TQueryStatement* statement = TQueryStatement::Create(directory);
    statement->PrepareStatement(kInsertSql, 0, 0);
    bench.Database().StartTransaction();
    for (int32_t row = 1; row <= kInserts; ++row) {
      const std::string name = NameOf(row);
      record[numero.Offset] = 1;
      std::memcpy(&record[numero.Offset + 1], &row, sizeof row);
      record[nome.Offset] = 1;
      // Clears what the previous name left. After a run ends with "Leitor 10000", the next starts
      // with "Leitor 1"; copying only its 8 characters would leave the old name whole. The zeros
      // also end the string, as the copy below brings no terminator.
      std::memset(&record[nome.Offset + 1], 0, nome.DataSize);
      std::memcpy(&record[nome.Offset + 1], name.data(), name.size());
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result, values, false, plan);
    }
    bench.Database().Commit(true);
    directory.FreeQueryStatement(statement);
  }
  state.counters["rows"] = bench.RowCount();
}
BENCHMARK(InsertByStatement)->Name("ParamInsert/Statement")->Unit(benchmark::kMillisecond);

void InsertBySqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  for (auto _ : state) {
    state.PauseTiming();
    // IF EXISTS lets the first iteration pass, when the memory database is still empty. In SQLite
    // an INTEGER PRIMARY KEY is the row ID itself, so no separate index is maintained for Numero.
    sqlite3_exec(db, "DROP TABLE IF EXISTS Leitores; CREATE TABLE Leitores (Numero INTEGER "
                 "PRIMARY KEY, Nome VARCHAR(30))", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsertSql, -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t row = 1; row <= kInserts; ++row) {
      const std::string name = NameOf(row);
      sqlite3_bind_int(insert, 1, row);
      // SQLITE_TRANSIENT makes SQLite take its own copy: the binding outlasts sqlite3_reset, while
      // name is gone at the end of this pass.
      sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
  }
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Leitores", -1, &count, nullptr);
  if (sqlite3_step(count) == SQLITE_ROW) state.counters["rows"] = sqlite3_column_int(count, 0);
  // sqlite3_close does not close a connection that still has unfinalized statements, so this comes
  // first.
  sqlite3_finalize(count);
  sqlite3_close(db);
}
BENCHMARK(InsertBySqlite)->Name("ParamInsert/Sqlite")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdb::bench
