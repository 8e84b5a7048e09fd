// The library the SQL benchmarks work on, written once for both engines: its tables, their
// columns and their named indexes. The engine's tables are made from these definitions through
// a cursor, SQLite's from the CREATE texts built here. Beside the three small tables of the first
// SQL measures it holds the application's sixteen tables with every column, key and named index,
// so that the application's start-up can take the same definitions over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb::bench {

enum class TColumnKind { Integer, Text, Date, AutoInc, SmallInt, Boolean, Float };

struct TLibraryColumn {
  std::string Name;
  TColumnKind Kind;
  // Characters of a text column.
  uint16_t Length = 0;
};

struct TLibraryIndex {
  std::string Name;
  // Column positions from 1.
  std::vector<uint16_t> Columns;
  bool Descending = false;
};

// Unless the table is keyless, the first column is its key: the engine's unique primary index
// and SQLite's INTEGER PRIMARY KEY. Indexes are the secondary ones, with the same names on both
// sides.
struct TLibraryTable {
  std::string Name;
  std::vector<TLibraryColumn> Columns;
  std::vector<TLibraryIndex> Indexes;
  bool Keyless = false;
};

// Positions of the tables in LibraryTables().
enum TLibraryTableId : size_t {
  kItems = 0,
  kReaders = 1,
  kLoans = 2,
  kUsers,            // T01_USUA
  kAccessDenials,    // T02_ACES
  kConfiguration,    // T03_CONF
  kAppReaders,       // T04_LEIT
  kAuthors,          // T05_AUTO
  kPublishers,       // T06_EDIT
  kClassifications,  // T07_CLAS
  kItemTypes,        // T08_TIPO
  kAppItems,         // T09_ACER
  kItemAuthors,      // T10_AUAC
  kLoanLines,        // T11_MOVI
  kIndexTopics,      // T12_INDC
  kLoanHeaders,      // T13_MOVM
  kLanguages,        // T14_IDIO
  kReservations,     // T15_RESE
  kReaderClasses,    // T16_TURM
};

// The first of the application's sixteen tables in LibraryTables(); they follow in their order.
inline constexpr size_t kFirstApplicationTable = kUsers;

const std::vector<TLibraryTable>& LibraryTables();

// Position from 1 of a column of the table, found without regard to case; 0 when it has none.
uint16_t ColumnPosition(const TLibraryTable& table, const std::string& column);

// CREATE TABLE and CREATE INDEX statements of the table for SQLite, separated by semicolons.
std::string SqliteCreateText(const TLibraryTable& table);

}  // namespace qdb::bench
