// The program's own statements on the benchmarks' library: each made by the builder its screen
// calls (app/reports, app/circulation, app/registers), with the choices a librarian would make
// there, and made ready for both engines. The named parameters become "?" as the query component
// makes them (its statement scanner), with their values in that order; SQLite is given the same
// text, or its own form of it where its dialect differs (SqliteNote says how).
#pragma once

#include <string>
#include <vector>

#include "bench/library/library_engines.h"
#include "bench/library/library_generator.h"

struct TReportSql;

namespace qdb::bench {

struct TAppStatement {
  // The measure's name in the benchmark program.
  std::string Name;
  // The screen whose statement it is, as it is known in the program.
  std::string Screen;
  // The text with its parameters as "?", and their values in order.
  std::string Text;
  std::vector<TParameterValue> Values;
  // SQLite's text where its dialect differs (its parameters as Text's); empty when it takes Text.
  std::string SqliteText;
  std::string SqliteNote;
  // The integer column whose values both answers must sum alike; empty where the answer has none
  // (the rows are still compared).
  std::string KeyColumn;
  // A statement the librarian waits for at the desk: measured at every size of the library.
  bool Desk = false;

  const std::string& TextForSqlite() const { return SqliteText.empty() ? Text : SqliteText; }
};

// What a librarian would type that depends on the library: a loan in the middle of the loans
// with a returned line, and an item in the middle of the collection on loan now.
struct TLibraryChoices {
  int32_t Loan = 1;
  int32_t LentItem = 1;
};
// Found on the library SQLite holds, the same ones for the same library.
TLibraryChoices ChooseFromLibrary(TSqliteLibrary& sqlite);

// Every statement, in the order of the screens' numbers. The names and texts do not depend on the
// choices, only the values do.
std::vector<TAppStatement> AppStatements(const TLibraryChoices& choices);

// One run on either engine, every row and column read.
TQueryAnswer RunAppStatement(TEngineLibrary& engine, TQueryStatement& statement,
                             const TAppStatement& app);
TQueryAnswer RunAppStatement(TSqliteLibrary& sqlite, sqlite3_stmt* statement,
                             const TAppStatement& app);

// The statement on both engines: empty when they give the same rows (and key sums), else a line
// with both answers.
std::string CompareAppStatement(TEngineLibrary& engine, TSqliteLibrary& sqlite,
                                const TAppStatement& app);

// The measures <name>/Engine and <name>/Sqlite of every statement, registered from main (the
// builders must not run while the program's statics are being made). Before a statement is first
// timed both engines must give it the same answer; a difference shows both and ends the program.
void RegisterAppStatements();

// The goal of the engine's time over SQLite's: 1.0 for the lists of a whole table, else 1.5; 2.0
// for a later prepare of a statement (PrepareApp<statement>).
double AppStatementGoal(const std::string& name);

}  // namespace qdb::bench
