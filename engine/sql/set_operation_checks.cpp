// The select lists that must agree: each operand of UNION, INTERSECT and EXCEPT against its
// owner's, column by column, and the single column of an IN sub-select.
#include <string>
#include <vector>

#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

// The pointers are borrowed from the query. Hidden columns are left out because they are not part
// of what the user's select lists must agree on.
std::vector<TResultField*> VisibleColumns(const TDataQuery& query) {
  std::vector<TResultField*> columns;
  for (const auto& column : query.ResultFields)
    if (!column->IsHidden) columns.push_back(column.get());
  return columns;
}

bool IsBlobColumn(const TResultField& column) {
  return column.ResultDataType == kTypeBlob;
}

}  // namespace

void TDataQuery::VerifySetOperations() {
  const TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
  const std::vector<TResultField*> own = VisibleColumns(*this);
  // The error points at the second column, the first one too many.
  if (SubSelectType == stSubSelect && own.size() > 1)
    verifier.GeneralError(*own[1]->ExpressionTokens,
                          "The number of columns in an IN sub-query cannot be more than 1");
  for (const auto& operand : MergeQueries) {
    const std::vector<TResultField*> theirs = VisibleColumns(*operand);
    // The error is placed in the operand: at its first surplus column when it has more (own 2,
    // theirs 3 gives theirs[2]), at its last when it has fewer. An operand with no visible columns
    // has no place to point at and is passed over.
    if (theirs.size() != own.size() && !theirs.empty()) {
      const TResultField& at = theirs.size() > own.size() ? *theirs[own.size()] : *theirs.back();
      verifier.GeneralError(*at.ExpressionTokens,
                            "The number of columns in queries involved in a UNION, INTERSECT, "
                            "or EXCEPT operation must match");
    }
    // True for the three forms without ALL, the ones that refuse BLOB columns below.
    const bool distinct = operand->MergeType == mtUnion || operand->MergeType == mtIntersect ||
                          operand->MergeType == mtExcept;
    // Columns are paired by position and names play no part. Bounding by both sizes covers the
    // empty operand let through above.
    for (size_t i = 0; i < own.size() && i < theirs.size(); ++i) {
      const bool blob = IsBlobColumn(*own[i]) || IsBlobColumn(*theirs[i]);
      if (blob && distinct && HasBlobFields)
        verifier.GeneralError(*theirs[i]->ExpressionTokens,
                              "You cannot perform a UNION, INTERSECT, or EXCEPT operation "
                              "without the ALL clause on queries containing BLOB columns");
      // A pair with a BLOB on either side has both expressions checked as BLOBs instead of being
      // compared as ordinary arguments.
      if (blob) {
        verifier.CheckBlobTypes(*own[i]->ExpressionTokens, false);
        verifier.CheckBlobTypes(*theirs[i]->ExpressionTokens, false);
      } else {
        verifier.CheckArgumentTypes(*own[i]->ExpressionTokens, *theirs[i]->ExpressionTokens,
                                    false);
      }
    }
  }
}

}  // namespace qdb
