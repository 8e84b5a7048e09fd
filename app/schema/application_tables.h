// The sixteen tables of the library as data: every column with its type, text length and
// default, the key, and the named secondary indexes. The program's first start makes its tables
// from these definitions, the schema upgrade takes the types and defaults of the columns it adds
// from them, and the benchmarks build their library on them.
//
// Every table but T03_CONF is keyed on its first column, an auto-increment number, through an
// unnamed primary index; T03_CONF (one row) has no index at all. Secondary indexes are
// ascending, case-sensitive and not unique, except I13_DATADESC, which is descending.
//
// Defaults are texts in the engine's canonical forms ("TRUE", "FALSE", "7", "0"), the same that
// the upgrade's DEFAULT clauses give; a column without one is null until written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace schema {

enum class TColumnKind { Integer, Text, Date, AutoInc, SmallInt, Boolean, Float };

struct TSchemaColumn {
  std::string Name;
  TColumnKind Kind;
  // Characters of a text column.
  uint16_t Length = 0;
  // Canonical text of the default value; empty for none.
  std::string Default{};
};

struct TSchemaIndex {
  std::string Name;
  // Column positions from 1.
  std::vector<uint16_t> Columns;
  bool Descending = false;
};

struct TSchemaTable {
  std::string Name;
  std::vector<TSchemaColumn> Columns;
  std::vector<TSchemaIndex> Indexes;
  // No key column (T03_CONF); otherwise the first column is the key.
  bool Keyless = false;
};

// Positions of the tables in ApplicationTables(), in their numbering order.
enum TTableId : size_t {
  kUsers,            // T01_USUA
  kAccessDenials,    // T02_ACES
  kConfiguration,    // T03_CONF
  kReaders,          // T04_LEIT
  kAuthors,          // T05_AUTO
  kPublishers,       // T06_EDIT
  kClassifications,  // T07_CLAS
  kItemTypes,        // T08_TIPO
  kItems,            // T09_ACER
  kItemAuthors,      // T10_AUAC
  kLoanLines,        // T11_MOVI
  kIndexTopics,      // T12_INDC
  kLoanHeaders,      // T13_MOVM
  kLanguages,        // T14_IDIO
  kReservations,     // T15_RESE
  kReaderClasses,    // T16_TURM
  kTableCount
};

const std::vector<TSchemaTable>& ApplicationTables();
inline const TSchemaTable& ApplicationTable(TTableId id) { return ApplicationTables()[id]; }

// Position from 1 of a column of the table, found without regard to case; 0 when it has none.
uint16_t ColumnPosition(const TSchemaTable& table, const std::string& column);
// The column of that name (letter case aside); raises std::out_of_range when the table has none.
const TSchemaColumn& FindColumn(const TSchemaTable& table, const std::string& column);

// The column's SQL type: "INTEGER", "VARCHAR(40)", "DATE", "AUTOINC", "SMALLINT", "BOOLEAN",
// "FLOAT".
std::string SqlType(const TSchemaColumn& column);
// The column as an ALTER TABLE ... ADD clause: "T08_QtdDias INTEGER DEFAULT 7".
std::string SqlColumnDefinition(const TSchemaColumn& column);

}  // namespace schema
