/*
 * Runs a bulk load, a loan transaction and a cold open on the engine and on SQLite, and reports
 * where the two disagree as text that is empty when they agree. Both sides get the same input: one
 * vector of generated rows, one pair of loan arguments, or one folder. The loan classes prepare
 * their four statements when constructed, so Lend does nothing but run them inside a transaction.
 * The comparisons after a load or a loan open the folder again and read what was stored.
 */
#include "bench/library/library_cases.h"

#include <filesystem>

#include "bench/bench_caches.h"
#include "bench/library/library_queries.h"
#include "bench/library/library_schema.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb::bench {
namespace {

namespace fs = std::filesystem;

// Each table adds its own report to the string, so a mismatch in one table does not hide those in
// the tables after it.
std::string CompareTables(TEngineLibrary& engine, TSqliteLibrary& sqlite) {
  std::string differences;
  for (const TLibraryTable& table : LibraryTables())
    differences +=
        CompareAnswers(engine, sqlite, {table.Name, "SELECT * FROM " + table.Name, "", false});
  return differences;
}

// The loan number is not among the columns, so each database assigns it, and the line's insert has
// to ask for it.
constexpr const char* kHeader =
    "Insert into T13_MOVM (  T13_NumLeitor,  T13_Data ) Values ( ?, '2026-12-12' )";
constexpr const char* kEngineLine =
    "Insert into T11_MOVI ( T11_NumEmprestimo, T11_NumAcervo, T11_Previsao ) Values "
    "(LastAutoInc( 'T13_MOVM' ) , ? , '2026-12-19' )";
// last_insert_rowid() belongs to the connection and not to a table, so this must run right after
// the header's insert; another insert between them would put a wrong loan number in the line.
constexpr const char* kSqliteLine =
    "Insert into T11_MOVI ( T11_NumEmprestimo, T11_NumAcervo, T11_Previsao ) Values "
    "(last_insert_rowid() , ? , '2026-12-19' )";
constexpr const char* kEngineFlag =
    "Update T09_ACER Set T09_Emprestado = True , T09_Reservado  = False Where T09_NumAcervo = ?";
constexpr const char* kSqliteFlag =
    "Update T09_ACER Set T09_Emprestado = 1 , T09_Reservado  = 0 Where T09_NumAcervo = ?";
constexpr const char* kEngineNumber =
    "Select LastAutoInc( 'T13_MOVM' ) as qUltimoValor from T13_MOVM Top 1";
// By now the line's insert has changed last_insert_rowid(), so the header's number is read as the
// highest one in its table.
constexpr const char* kSqliteNumber =
    "Select max(T13_NumEmprestimo) as qUltimoValor from T13_MOVM Limit 1";

}  // namespace

// The rows are kept in memory so that both loads replay the same vector without generating it
// twice.
TGeneratedRows GenerateRows(const TLibrarySize& size) {
  TGeneratedRows rows;
  GenerateLibrary(size, [&](TLibraryTableId table, const TLibraryRow& row) {
    rows.emplace_back(table, row);
  });
  return rows;
}

// Deletes whatever the folder held. Joining an empty name adds the trailing separator, so "data/x"
// comes back as "data/x/".
std::string EmptyFolder(const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  return (fs::path(folder) / "").string();
}

// The old copy goes first, because fs::copy without an overwrite option fails on a file that
// already exists. The source must therefore not lie inside the copy's folder.
std::string CopyFolder(const std::string& source, const std::string& copy) {
  fs::remove_all(copy);
  fs::copy(source, copy, fs::copy_options::recursive);
  return (fs::path(copy) / "").string();
}

std::string CompareBulkLoad(const std::string& folder, const TGeneratedRows& rows) {
  const auto replay = [&](const TRowSink& sink) {
    for (const auto& [table, row] : rows) sink(table, row);
  };
  const std::string empty = EmptyFolder(folder);
  LoadEngineLibrary(empty, replay);
  LoadSqliteLibrary(empty, replay);
  TEngineLibrary engine(empty);
  TSqliteLibrary sqlite(empty);
  return CompareTables(engine, sqlite);
}

// Members are initialised in the order of their declaration, so library_ is open before the four
// statements are prepared on it.
TEngineLoans::TEngineLoans(const std::string& folder)
    : library_(folder),
      header_(library_.Prepare(kHeader, false)),
      line_(library_.Prepare(kEngineLine, false)),
      flag_(library_.Prepare(kEngineFlag, false)),
      number_(library_.Prepare(kEngineNumber, false)) {}

// The order matters: the header creates the number that the line looks up, and the number is read
// before the commit, within the same transaction.
TQueryAnswer TEngineLoans::Lend(int32_t reader, int32_t item) {
  TDataDirectory& directory = library_.Directory();
  directory.StartTransaction();
  library_.Run(header_, reader);
  library_.Run(line_, item);
  library_.Run(flag_, item);
  const TQueryAnswer number = library_.Run(number_);
  // As the application commits: the transaction ends and gives its locks back.
  directory.CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  return number;
}

TSqliteLoans::TSqliteLoans(const std::string& folder)
    : library_(folder),
      header_(library_.Prepare(kHeader)),
      line_(library_.Prepare(kSqliteLine)),
      flag_(library_.Prepare(kSqliteFlag)),
      number_(library_.Prepare(kSqliteNumber)) {
  // FULL makes each commit wait for the disk, the counterpart of ForceFlush on the engine's side.
  // It is set here, outside a transaction, since SQLite refuses to change it inside one.
  library_.Execute("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL");
}

TQueryAnswer TSqliteLoans::Lend(int32_t reader, int32_t item) {
  library_.Execute("BEGIN");
  library_.Run(header_, reader);
  library_.Run(line_, item);
  library_.Run(flag_, item);
  const TQueryAnswer number = library_.Run(number_);
  library_.Execute("COMMIT");
  return number;
}

std::string CompareFirstLoans(const std::string& folder, TEngineLoans& engine,
                              TSqliteLoans& sqlite) {
  const TQueryAnswer engineNumber = engine.Lend(1, 1);
  const TQueryAnswer sqliteNumber = sqlite.Lend(1, 1);
  // The row count is checked as well, because two empty answers would be equal.
  if (engineNumber != sqliteNumber || engineNumber.Rows != 1)
    return "LibraryLoanTransaction: the engine read " + std::to_string(engineNumber.Rows) +
           " loan numbers, SQLite " + std::to_string(sqliteNumber.Rows) + ", or they differ\n";
  TEngineLibrary engineReader(folder);
  TSqliteLibrary sqliteReader(folder);
  std::string differences;
  for (const char* text : {"SELECT T11_NumEmprestimo, T11_NumAcervo FROM T11_MOVI",
                           "SELECT T13_NumEmprestimo, T13_NumLeitor FROM T13_MOVM",
                           "SELECT T09_NumAcervo FROM T09_ACER WHERE T09_Emprestado = 1"})
    differences += CompareAnswers(engineReader, sqliteReader,
                                  {"LibraryLoanTransaction", text, "", false});
  return differences;
}

// The engine object is the process's own and outlives the call; what is new each time is the
// session and the database opened in it.
TQueryAnswer EngineColdOpen(const std::string& folder) {
  TDataEngine& engine = LibraryEngine();
  TDataSession session(&engine);
  TDataDirectory* directory = session.OpenDataDirectory("Abertura", folder, BenchKeepsTablesOpen(), false);
  TQueryAnswer answer;
  std::vector<uint8_t> record;
  for (size_t t = kFirstApplicationTable; t < LibraryTables().size(); ++t) {
    TDataCursor* cursor = TDataCursor::Create(*directory);
    cursor->SetTableName(LibraryTables()[t].Name);
    cursor->OpenCursor();
    // Record sizes differ between tables, so the buffer is fitted again for each cursor.
    record.assign(cursor->RecordSize(), 0);
    cursor->SetToBegin();
    if (cursor->GetNextRecord(record.data()) == 0) ++answer.Rows;
    cursor->CloseCursor(true);
    directory->FreeDataCursor(cursor);
  }
  session.CloseDataDirectory(directory);
  return answer;
}

TQueryAnswer SqliteColdOpen(const std::string& folder) {
  TSqliteLibrary sqlite(folder);
  TQueryAnswer answer;
  for (size_t t = kFirstApplicationTable; t < LibraryTables().size(); ++t) {
    sqlite3_stmt* first = sqlite.Prepare("SELECT * FROM " + LibraryTables()[t].Name + " LIMIT 1");
    // The statement is left on its row; the library's destructor finalizes it on return.
    if (sqlite3_step(first) == SQLITE_ROW) ++answer.Rows;
  }
  return answer;
}

std::string CompareColdOpen(const std::string& folder) {
  const TQueryAnswer engine = EngineColdOpen(folder);
  const TQueryAnswer sqlite = SqliteColdOpen(folder);
  // Equal answers are not enough: if both read 15 first rows, a table is empty or unreadable in
  // both, and that is reported too.
  if (engine == sqlite && engine.Rows == 16) return "";
  return "LibraryColdOpen: the engine read " + std::to_string(engine.Rows) + " first rows; SQLite " +
         std::to_string(sqlite.Rows) + "\n";
}

}  // namespace qdb::bench
