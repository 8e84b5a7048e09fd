#include "engine/sql/conditions_in_move.h"

#include <utility>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"
#include "engine/storage/data_record.h"

namespace qdb {

namespace {

// Whether `condition` reads only stored columns of `table` other than BLOBs and the record's ID
// and hash, through operators, constants and parameters and the case functions: its answer is
// then the same on the record's bytes in the cache as on the copy a move hands over, and asking
// it there runs nothing of the caller's.
bool ReadsStoredColumnsOnly(const TExpToken* condition, const TSourceTable& table,
                            std::vector<TRecordBytes>& reads) {
  std::vector<const TExpToken*> pending{condition};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    switch (node->TokenType) {
      case etCONST:
      case etUNARY:
      case etBINARY:
      case etCOMPARE:
        break;
      case etEXTBINARY:
        if (node->TokenOperator == eoSUBIN || node->TokenOperator == eoNOTSUBIN) return false;
        break;
      case etFUNC:
        if (node->TokenOperator != eoUPPER && node->TokenOperator != eoLOWER) return false;
        break;
      case etFIELD: {
        if (node->DataSource != &table || node->FieldNumber == kRecordIDFieldNum ||
            node->FieldNumber == kRecordHashFieldNum)
          return false;
        const TFieldDefinition* field =
            table.DataCursor->GetPhysicalFieldDefinition(node->FieldNumber);
        if (field == nullptr || field->DataType == kTypeBlob || field->ExpressionField)
          return false;
        // The null byte and the value after it.
        reads.push_back({.Offset = field->Offset, .Size = int32_t{field->DataSize} + 1});
        break;
      }
      default:
        return false;
    }
    pending.push_back(node->Left());
    pending.push_back(node->Right());
    for (const auto& argument : node->ArgumentExpTokens) pending.push_back(argument.get());
  }
  return true;
}

}  // namespace

TConditionsInMove::TConditionsInMove(TDataQuery& query, TSourceTable& driver,
                                     std::function<int32_t(int32_t)> passedOver)
    : driver_(driver) {
  driver.ConditionsInMove = false;
  if (query.SourceTables.size() != 1 || !driver.Joins.empty() || driver.Probed ||
      driver.DataCursor == nullptr || driver.DataCursor->IsRemote())
    return;
  bool any = false;
  // The record's status byte is read first.
  std::vector<TRecordBytes> reads{{.Offset = 0, .Size = 1}};
  for (const TExpToken* condition : {driver.JoinScanTokens.get(), driver.RunScanTokens.get(),
                                     query.ScanTokens.get(), query.TempScanTokens.get()}) {
    if (condition == nullptr) continue;
    if (!ReadsStoredColumnsOnly(condition, driver, reads)) return;
    any = true;
  }
  if (!any) return;
  driver.ConditionReads = std::move(reads);
  driver.ConditionsInMove = true;
  driver.PassedOver = std::move(passedOver);
}

TConditionsInMove::~TConditionsInMove() {
  driver_.ConditionsInMove = false;
  driver_.PassedOver = nullptr;
  driver_.ConditionReads.clear();
  driver_.RecordInPlace = nullptr;
}

bool TConditionsInMove::Asked() const {
  // A driver its first read made a list of reads by number, which asks none of the query's.
  return driver_.ConditionsInMove && !driver_.Probed;
}

}  // namespace qdb
