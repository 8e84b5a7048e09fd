// TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and IDENT_CURRENT: the functions that ask a table.

#include <algorithm>

#include "engine/expr/expression_sources.h"
#include "engine/expr/function_groups.h"
#include "engine/expr/value_access.h"

namespace qdb {

// Returns false for an operator outside this group, with the token untouched. The search text is
// argument 0 and the column argument 1.
bool EvaluateSourceFunction(const TEvaluationContext& context, TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  if (op == eoLASTAUTOINC || op == eoIDENTCURRENT) {
    // These two read the table attached to the function's own token, while the searches below take
    // it from the column's token. Without a table the result is 0 in both cases.
    TExpressionDataSource* table = token.DataSource;
    StoreValue<int32_t>(token.Value(), table != nullptr ? table->GetLastAutoIncID() : 0);
    return true;
  }
  if (op != eoTEXTSEARCH && op != eoTEXTOCCURS) return false;
  const std::string_view search = TokenText(EvaluatedArgument(context, token, 0));
  const TExpToken& column = EvaluatedArgument(context, token, 1);
  TExpressionDataSource* table = column.DataSource;
  if (op == eoTEXTSEARCH) {
    // The whole value as stored, DataSize - 1 bytes.
    const auto size =
        static_cast<size_t>(std::clamp(column.DataSize() - 1, 0, column.ValueBufferSize()));
    // Unlike TokenText, this view does not stop at a zero byte. The clamp turns a DataSize of 0
    // into length 0; the plain -1 would become an enormous size_t.
    const std::string_view value(reinterpret_cast<const char*>(column.Value()), size);
    const bool found =
        table != nullptr && table->TextSearch(column.FieldNumber, column.FieldName, search, value);
    StoreValue<uint16_t>(token.Value(), found ? 1 : 0);
  } else {
    StoreValue<int32_t>(token.Value(), table != nullptr
                                           ? table->TextOccurs(column.FieldNumber, column.FieldName,
                                                               search, TokenText(column))
                                           : 0);
  }
  return true;
}

}  // namespace qdb
