// Aggregate calls that are read from result columns: those inside select-list expressions (their
// hidden columns) and those of HAVING (the select-list column with the same call), and HAVING's
// verification against the result columns.
#include <vector>

#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

bool IsAggregateCall(const TExpToken& token) {
  return token.TokenType == etFUNC && IsAggregateOperator(token.TokenOperator);
}

// The call becomes a column of the result row. It keeps its text (plans show it as written) and
// its verified type; an empty field name with a field number marks a column already resolved.
void MakeResultColumnReference(TExpToken& call, const TResultField& column) {
  call.TokenLiteral = ExpressionToText(&call);
  call.TokenType = etFIELD;
  call.TokenOperator = eoFIELD;
  call.ArgumentExpTokens.clear();
  call.LeftExpToken.reset();
  call.RightExpToken.reset();
  call.FunctionDefinition = nullptr;
  call.FieldName.clear();
  call.SourceAlias.clear();
  call.FieldNumber = column.ResultNum;
  call.DataSource = nullptr;
  call.DataType = column.ResultDataType;
  call.SubType = column.ResultSubType;
  call.SetDataSize(column.ResultDataSize);
  call.DataDecimals = column.ResultDataDecimals;
}

// Calls `visit` for every aggregate call of the tree, outermost first, without descending into
// the calls; iterative, since operator chains make deep trees.
template <typename TVisit>
void ForEachAggregateCall(TExpToken* root, TVisit visit) {
  std::vector<TExpToken*> pending{root};
  while (!pending.empty()) {
    TExpToken* const token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (IsAggregateCall(*token)) {
      visit(*token);
      continue;
    }
    for (int32_t i = token->ArgumentCount(); i-- > 0;)
      pending.push_back(token->GetArgumentExpToken(i));
    pending.push_back(token->Right());
    pending.push_back(token->Left());
  }
}

}  // namespace

void TDataQuery::ReplaceAggregateReferences() {
  for (const auto& field : ResultFields) {
    if (!field->IsAggregateExpression || !field->ExpressionTokens) continue;
    ForEachAggregateCall(field->ExpressionTokens.get(), [this](TExpToken& call) {
      for (const auto& hidden : ResultFields) {
        if (!hidden->IsHidden || hidden->CalculationType == rcNone ||
            !SameExpression(hidden->ExpressionTokens.get(), &call))
          continue;
        MakeResultColumnReference(call, *hidden);
        return;
      }
    });
  }
}

void TDataQuery::ReplaceHavingAggregates() {
  if (!HavingTokens) return;
  TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
  ForEachAggregateCall(HavingTokens.get(), [&](TExpToken& call) {
    for (const auto& column : ResultFields) {
      if (column->CalculationType == rcNone ||
          !SameExpression(column->ExpressionTokens.get(), &call))
        continue;
      MakeResultColumnReference(call, *column);
      return;
    }
    verifier.GeneralError(call, "Expression in HAVING clause not found in source columns");
  });
  verifier.SetFieldCallback(this, VerifyHavingResultField);
  verifier.VerifyExpression(*HavingTokens, true, true);
  verifier.CheckBooleanTypes(*HavingTokens, false);
}

bool TDataQuery::VerifyHavingResultField(void* clientData, TExpToken& fieldToken) {
  if (fieldToken.FieldName.empty() && fieldToken.FieldNumber != 0) return true;
  const auto& query = *static_cast<const TDataQuery*>(clientData);
  uint16_t resultNum = 0;
  const TResultField* column =
      query.FindResultField(true, fieldToken.FieldName, fieldToken.SourceAlias, resultNum);
  if (column == nullptr) return false;
  fieldToken.FieldNumber = column->ResultNum;
  fieldToken.DataSource = nullptr;
  fieldToken.DataType = column->ResultDataType;
  fieldToken.SubType = column->ResultSubType;
  fieldToken.SetDataSize(column->ResultDataSize);
  fieldToken.DataDecimals = column->ResultDataDecimals;
  return true;
}

}  // namespace qdb
