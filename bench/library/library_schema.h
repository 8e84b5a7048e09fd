// The library the SQL benchmarks work on, written once for both engines: its tables, their
// columns and their named indexes. The engine's tables are made from these definitions through
// a cursor, SQLite's from the CREATE texts built here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb::bench {

enum class TColumnKind { Integer, Text, Date };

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
};

// The first column is the table's key: the engine's unique primary index and SQLite's INTEGER
// PRIMARY KEY. Indexes are the secondary ones, with the same names on both sides.
struct TLibraryTable {
  std::string Name;
  std::vector<TLibraryColumn> Columns;
  std::vector<TLibraryIndex> Indexes;
};

// Positions of the tables in LibraryTables().
enum TLibraryTableId : size_t { kItems = 0, kReaders = 1, kLoans = 2 };

const std::vector<TLibraryTable>& LibraryTables();

// CREATE TABLE and CREATE INDEX statements of the table for SQLite, separated by semicolons.
std::string SqliteCreateText(const TLibraryTable& table);

}  // namespace qdb::bench
