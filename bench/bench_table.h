// The table both engines work on in the benchmarks: the same records in memory for the expression
// engine (read through a field callback, as a cursor reads its record buffer) and in an in-memory
// SQLite database, and the filter texts both are given.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"

namespace qdb::bench {

struct TBenchRecord {
  int32_t Qty;
  double Price;
  char Name[21];
  int16_t Active;
};

// A folder of that name under the system's temporary folder, emptied; its path ends in "/".
std::string ScratchFolder(const char* name);

// `count` records made from a fixed seed.
std::vector<TBenchRecord> MakeRecords(size_t count);

// Verifier callback: types the columns Qty, Price, Name and Active.
bool ResolveColumn(void* clientData, TExpToken& field);
// Evaluator callback: copies the column of the TBenchRecord given as record data.
bool ReadColumn(void* clientData, void* recordData, TExpToken* field);

// A condition of `terms` comparisons and predicates over the columns, joined by AND and OR with
// some groups in parentheses; written so that both engines read it alike.
std::string MakeFilter(int terms);

// An in-memory database with table t(Qty, Price, Name, Active) holding `records`.
class TSqliteTable {
 public:
  explicit TSqliteTable(const std::vector<TBenchRecord>& records);
  ~TSqliteTable();
  TSqliteTable(const TSqliteTable&) = delete;
  TSqliteTable& operator=(const TSqliteTable&) = delete;

  sqlite3* Db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace qdb::bench
