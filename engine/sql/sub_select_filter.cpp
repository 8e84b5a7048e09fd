// IN (SELECT ...): the sub-select runs once per execution; each outer row then filters its
// result through one filter, added at the first outer row and reset for every later one, or,
// when that filter is one equality an index serves, answered by a probe of that index.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/sql_type_text.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_tokens.h"

namespace qdb {

namespace {

// Decides, for the current outer row, whether the sub-select's result holds a matching row. The
// condition is copied into one over the result's own columns, its outer side turned into constants
// evaluated from the outer query's current rows. SubSelectHasRecords tries the collected integer
// values first, then an index probe, and last the filter with a record count. These routes share
// SubSelectFilterHandle, where zero means that no filter is built, and a probe needs that filter
// to exist.
TExpTokenPtr CopyNode(const TExpToken& token) {
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(token);
  copy->Line = token.Line;
  copy->Column = token.Column;
  return copy;
}

// Both sides the same case function (UPPER or LOWER) of a column.
bool SameCaseFunctions(const TExpToken* left, const TExpToken* right) {
  return left != nullptr && right != nullptr && left->IsCaseFunctionOfField() &&
         right->IsCaseFunctionOfField() && left->TokenOperator == right->TokenOperator;
}

}  // namespace

bool TDataQuery::SubSelectHasRecords(TExpToken& inToken) {
  bool found = false;
  // When the values cannot answer, this call drops any filter, zeroes the handle and has the rows
  // written, so that the code below builds its filter over real rows.
  if (!SubSelectRowsWritten && AnswerFromSubSelectValues(inToken, found)) return found;
  if (SubSelectProbes && ProbeSubSelect(found)) return found;
  // Read before the build, which sets the handle: whether to probe is decided once, on the newly
  // built filter.
  const bool first = SubSelectFilterHandle == 0;
  BuildSubSelectFilter(inToken);
  if (first) {
    const TDataCursor& result = *ResultTable;
    const TFilter& filter = result.FindFilter(SubSelectFilterHandle);
    // A probe looks at the index and the other filters' bitmaps but not at a range, so a result
    // with a range in effect has to go through the full filter.
    SubSelectProbes = !result.RangeInEffect() && !filter.UseExistingBitmaps() &&
                      filter.ProbesAlone() && !filter.ProbesWithRest();
  }
  return ResultTable->RecordCount() > 0;
}

// A false return leaves the filter's expression reset but its bitmap still that of an earlier
// outer row; the caller must run BuildSubSelectFilter before it counts records.
bool TDataQuery::ProbeSubSelect(bool& found) {
  TDataCursor& result = *ResultTable;
  TFilter& own = result.FindFilter(SubSelectFilterHandle);
  own.ResetFilterExpression(nullptr, ParentQuery, CurrentRecordFieldValue, LocaleID);
  if (FindSubSelectValue(own, found)) return true;
  std::vector<int32_t>& records = SubSelectProbeRecords;
  uint8_t indexPos = 0;
  if (!own.ProbeEqualKeys(records, indexPos)) return false;
  // The rebuilt bitmap would hold these records, and the visible set those of them every other
  // active filter keeps too.
  found = std::any_of(records.begin(), records.end(), [&](int32_t record) {
    for (const auto& filter : result.Filters()) {
      if (filter.get() == &own || !filter->IsActive()) continue;
      const TDataBitmap& bits = filter->FilterBitmap();
      // Record numbers start at 1, and one beyond a bitmap's end counts as refused: with a
      // BitCount of 8, record 9 fails before its bit is asked for.
      if (record < 1 || record > bits.BitCount() || !bits.BitSet(record)) return false;
    }
    return true;
  });
  return true;
}

// Searches the sorted integers of the result's column: with 3, 7 and 9 collected, an outer 7 sets
// found to true and an outer 8 to false. A false return means that the values cannot answer, not
// that nothing matches, and leaves found as it was.
bool TDataQuery::FindSubSelectValue(const TFilter& own, bool& found) {
  // The filter is the equality alone: its column on the left, the outer value on the right.
  const TExpToken* equality = own.FilterTokens();
  const TExpToken* column = equality != nullptr ? equality->Left() : nullptr;
  const TExpToken* value = equality != nullptr ? equality->Right() : nullptr;
  // A NULL outer value is left to the other routes, because the sorted list holds no NULLs; they
  // are only counted, in SubSelectNulls.
  if (column == nullptr || column->TokenType != etFIELD || value == nullptr || value->IsNull ||
      value->InvalidValue || value->DataType != kTypeInteger ||
      value->ValueBufferSize() < static_cast<int32_t>(sizeof(int32_t)))
    return false;
  const std::vector<int32_t>* values = SubSelectIntegers(column->FieldNumber);
  if (values == nullptr) return false;
  int32_t wanted = 0;
  std::memcpy(&wanted, value->Value(), sizeof wanted);
  found = std::binary_search(values->begin(), values->end(), wanted);
  return true;
}

// Works down the tree recursively. With an outer ID of 7, ID IN (SELECT Ref ...) becomes Ref = 7:
// the sub-select's column on the left, where FindSubSelectValue expects it, and the outer value on
// the right.
TExpTokenPtr TDataQuery::RewriteSubSelectCondition(TExpToken& token) {
  // The outer values are read from the outer query's current rows.
  void* const outer = ParentQuery;
  // A constant of `ref`'s type standing for `source`, evaluated again at every reset.
  auto outerValue = [&](const TExpToken& ref, TExpToken& source) {
    TExpTokenPtr constant =
        EvaluateToConstant(ref, source, nullptr, outer, CurrentRecordFieldValue, LocaleID);
    // A plain pointer into the original expression, which must therefore outlive the filter that
    // owns this copy.
    constant->ParamExpToken = &source;
    return constant;
  };
  TExpTokenPtr copy = CopyNode(token);
  // NOT IN yields the same equality as IN: the answer is whether a match exists, and no negation
  // is applied here.
  if (token.TokenOperator == eoSUBIN || token.TokenOperator == eoNOTSUBIN) {
    TExpToken* value = token.GetArgumentExpToken(0);
    TExpToken* column = token.GetArgumentExpToken(1);
    if (value == nullptr || column == nullptr) return copy;
    copy->TokenType = etBINARY;
    copy->TokenOperator = eoEQ;
    copy->TokenLiteral = "=";
    copy->LeftExpToken = RewriteSubSelectCondition(*column);
    copy->RightExpToken = outerValue(*column, *value);
    if (SameCaseFunctions(value, column)) copy->CaseInsensitive = true;
    return copy;
  }
  if (IsComparisonToken(token) && token.Left() != nullptr && token.Right() != nullptr) {
    copy->LeftExpToken = RewriteSubSelectCondition(*token.Right());
    copy->RightExpToken = outerValue(*token.Right(), *token.Left());
    if (SameCaseFunctions(token.Left(), token.Right())) copy->CaseInsensitive = true;
    return copy;
  }
  if (token.TokenType == etUNARY || token.TokenType == etBINARY) {
    if (token.Left() != nullptr) copy->LeftExpToken = RewriteSubSelectCondition(*token.Left());
    if (token.Right() != nullptr) copy->RightExpToken = RewriteSubSelectCondition(*token.Right());
    return copy;
  }
  if (token.TokenType == etFUNC) {
    for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
      TExpToken* argument = token.GetArgumentExpToken(i);
      // A null argument is still added, so that the arguments after it keep their positions.
      if (argument == nullptr)
        copy->AddArgumentExpToken(nullptr);
      else if (HasFieldReference(argument))
        copy->AddArgumentExpToken(RewriteSubSelectCondition(*argument));
      else
        copy->AddArgumentExpToken(outerValue(*argument, *argument));
    }
  }
  return copy;
}

void TDataQuery::BuildSubSelectFilter(TExpToken& nextToken) {
  TDataCursor& result = *ResultTable;
  // Later outer rows keep the rewritten tree and renew only its outer values.
  if (SubSelectFilterHandle != 0) {
    result.ResetFilter(SubSelectFilterHandle, nullptr, ParentQuery, CurrentRecordFieldValue,
                       LocaleID);
    return;
  }
  TFilterSource source;
  source.OwnedTree = RewriteSubSelectCondition(nextToken);
  LinkParents(*source.OwnedTree);
  TFilterOptions options;
  options.CalculateCosts = true;
  SubSelectFilterHandle = result.AddFilter(std::move(source), options);
  // Plan lines go to the enclosing query when there is one. They are written when the filter is
  // built, not on a reset, so they do not repeat for each outer row.
  TDataQuery* const outer = ParentQuery != nullptr ? ParentQuery : this;
  if (outer->PlanWanted()) {
    const TFilter& filter = result.FindFilter(SubSelectFilterHandle);
    const TExpToken* tokens = filter.FilterTokens();
    outer->AddPlanLine("Sub-Query Execution");
    outer->AddPlanLine("-------------------");
    outer->AddPlanLine();
    outer->AddPlanLine("The expression:");
    outer->AddPlanLine();
    outer->AddPlanLine(ExpressionToText(&nextToken));
    outer->AddPlanLine();
    outer->AddPlanLine(std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                       OptimizeLevelToStr(filter.OptimizeLevel()) +
                       " and is estimated to cost " +
                       std::to_string(tokens != nullptr ? tokens->OptimizeCost : 0) +
                       " bytes per candidate row");
    outer->AddPlanLine();
  }
  result.ActivateFilter(SubSelectFilterHandle);
}

}  // namespace qdb
