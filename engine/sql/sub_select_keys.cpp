// A table whose rows must meet an IN (SELECT ...) of its own indexed integer column as they are
// read: the records of the keys among the sub-select's values, found through the index once a
// run, thin the lists its probes read, so that the records the IN would refuse are not read.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/exp_token.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_tokens.h"
#include "engine/sql/source_table.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

// An IN (SELECT ...) among the AND terms of `condition` whose outer value is an integer column
// of `table` itself and whose sub-select is one of `query`'s: the sub-select, its column's field
// and the table's field; no sub-select when there is none.
struct TKeysIn {
  TDataQuery* SubSelect = nullptr;
  uint16_t SubSelectField = 0;
  uint16_t TableField = 0;
};

TKeysIn FindKeysIn(const TExpToken* condition, const TDataQuery& query, const TSourceTable& table) {
  TKeysIn found;
  FindAndTerm(condition, [&](const TExpToken& node) {
    if (node.TokenOperator != eoSUBIN || node.ArgumentCount() != 2) return false;
    const TExpToken* value = node.GetArgumentExpToken(0);
    const TExpToken* column = node.GetArgumentExpToken(1);
    if (value == nullptr || column == nullptr || value->TokenType != etFIELD ||
        value->DataSource != &table || value->FieldNumber == kRecordIDFieldNum ||
        value->FieldNumber == kRecordHashFieldNum || column->TokenType != etFIELD ||
        column->SourceObject == nullptr)
      return false;
    const TFieldDefinition* field =
        table.DataCursor->GetPhysicalFieldDefinition(value->FieldNumber);
    if (field == nullptr || field->DataType != kTypeInteger || field->ExpressionField) return false;
    const TSubSelectSource* source = column->SourceObject->AsSubSelect();
    if (source == nullptr) return false;
    for (const auto& sub : query.SubQueries)
      if (static_cast<const TSubSelectSource*>(sub.get()) == source) {
        found = {sub.get(), column->FieldNumber, value->FieldNumber};
        return true;
      }
    return false;
  });
  return found;
}

}  // namespace

bool TSourceTable::MakeSubSelectKeys() {
  TDataCursor& cursor = *DataCursor;
  if (cursor.IsRemote()) return false;
  const TKeysIn in = FindKeysIn(RunScanTokens.get(), *DataQuery, *this);
  if (in.SubSelect == nullptr) return false;
  const std::vector<int32_t>* values = in.SubSelect->SubSelectIntegers(in.SubSelectField);
  // NULL equals NULL: a NULL among the values keeps the records whose key is NULL, which no
  // lookup of a value finds. The lists are then read whole, the IN asked of each row.
  if (values == nullptr || in.SubSelect->SubSelectNulls > 0) return false;
  TSubSelectKeys& keys = subSelectKeys_;
  TIndexPosRestore restore(cursor);
  if (!cursor.ChangeToIndexForFields(in.TableField, false, false)) return false;
  std::vector<int32_t> found;
  // The stamps read under the walk's read operation are those the records found stand for.
  TCursorReadOperation operation(cursor);
  const TDataTable& table = *cursor.DataTable();
  keys.File = table.IndexFile();
  keys.Stamp = table.LastIndexUpdateStamp();
  keys.Used = cursor.PhysicalRecordsUsed();
  cursor.IntegerEqualityRecords(*values, in.TableField, keys.Used, found);
  operation.Close();
  keys.Records.assign(static_cast<size_t>(keys.Used) + 1, false);
  for (const int32_t record : found)
    if (record >= 1 && record <= keys.Used) keys.Records[static_cast<size_t>(record)] = true;
  return true;
}

void TSourceTable::KeepSubSelectKeys(std::vector<int32_t>& records) {
  TSubSelectKeys& keys = subSelectKeys_;
  if (!keys.Asked) {
    keys.Asked = true;
    keys.Serve = MakeSubSelectKeys();
  }
  if (!keys.Serve) return;
  // Another workstation's change to the keys or the records, seen by the probe's read, leaves
  // the records found before short of the truth: the rest of the run reads the lists whole.
  const TDataTable& table = *DataCursor->DataTable();
  if (keys.File != table.IndexFile() || keys.Stamp != table.LastIndexUpdateStamp() ||
      keys.Used != DataCursor->PhysicalRecordsUsed()) {
    keys.Serve = false;
    return;
  }
  std::erase_if(records, [&](int32_t record) {
    return record < 1 || record > keys.Used || !keys.Records[static_cast<size_t>(record)];
  });
}

}  // namespace qdb
