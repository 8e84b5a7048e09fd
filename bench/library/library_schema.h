// The library the SQL benchmarks work on, written once for both engines: its tables, their
// columns and their named indexes. The engine's tables are made from these definitions through
// a cursor, SQLite's from the CREATE texts built here. The three small tables of the first SQL
// measures are the benchmarks' own; the application's sixteen tables follow them, taken from the
// application's schema (app/schema), with every column, key and named index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/schema/application_tables.h"

namespace qdb::bench {

using TColumnKind = schema::TColumnKind;
using TLibraryColumn = schema::TSchemaColumn;
using TLibraryIndex = schema::TSchemaIndex;
// Unless the table is keyless, the first column is its key: the engine's unique primary index
// and SQLite's INTEGER PRIMARY KEY. Indexes are the secondary ones, with the same names on both
// sides.
using TLibraryTable = schema::TSchemaTable;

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

using schema::ColumnPosition;

// CREATE TABLE and CREATE INDEX statements of the table for SQLite, separated by semicolons.
std::string SqliteCreateText(const TLibraryTable& table);

}  // namespace qdb::bench
