// What a dataset provider reads from a query's SQL text: the table a statement reads or changes
// (the first one after FROM, UPDATE, INSERT INTO or DELETE FROM), and the order its ORDER BY asks
// for. Quoted names ("T 1", [T 1]) are unquoted and a "Table.Field" name keeps the field; comments
// and quoted text are skipped.
#pragma once

#include <memory>
#include <string>

class TDataSet;
class TIndexDef;

// Empty when the text names no table.
std::string GetTableNameFromSQL(const std::string& sql);
// An index definition on the ORDER BY fields (descending ones in DescFields), or nullptr when
// there is no ORDER BY or one of its items is not a field of the dataset (a position, an
// expression).
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& sql, const TDataSet& dataset);
