// The expression evaluator: computes a verified tree against one record.
//
// The walk is depth first; every token's value stays in its own value buffer and the result is
// the root's. Column values come only through the caller's field callback, so one evaluator serves
// table cursors, result sets and join rows. AND and OR skip their right operand when the left one
// decides, IN stops at its first match and BETWEEN skips its upper bound when the lower one fails.
// Errors of operators, functions and the callback pass through to the caller, the tokens keeping
// whatever was already written.
//
// A tree belongs to one cursor, filter or statement and is evaluated by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"

namespace qdb {

// Fills FieldToken's Value, IsNull and, for strings and BLOBs, DataSize from RecordData. Its
// result is not used.
using pEvaluateFieldCallback = bool (*)(void* ClientData, void* RecordData, TExpToken* FieldToken);

// Evaluates the tree below `token`. `fieldCallback` may be null when the tree has no column;
// a column met without one raises 11949. `localeID` 0 compares texts byte by byte.
void EvaluateExpression(TExpToken& token, void* recordData, void* clientData,
                        pEvaluateFieldCallback fieldCallback, int32_t localeID);

// = and <> of a compare token whose left operand is a text: the NULL rules of = and <>, an untyped
// operand equal only to a NULL, and otherwise the locale comparison over the first
// `partialLength` characters of each side (0: the whole texts), ignoring case when asked.
void EvaluateStringCompare(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                           int32_t localeID, TExpToken& result, const TExpToken& right,
                           const TExpToken& left);

}  // namespace qdb
