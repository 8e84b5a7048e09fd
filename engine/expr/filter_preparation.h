// Filter preparation and constant folding: a verified condition made ready for record-by-record
// evaluation and for the index optimisers.
//
// PrepareFilterExpression builds a new tree from a verified one (the input keeps its shape; only
// the values of constant subtrees are written while they are folded):
//   - every subtree without a column is evaluated once and replaced by a constant; the right side
//     of a comparison, and the further arguments of IN, BETWEEN and LIKE, take the type of the
//     column side they are compared with, so that an index on that column can answer them;
//   - = and <> against a text ending in "*" become a partial comparison of the text before the
//     stars (unless NoPartialMatch, which SQL always sets), and = '*' is always True;
//   - LIKE with a pattern that is a literal prefix followed by "%" becomes the same partial
//     comparison, and LIKE '%' is always True;
//   - comparisons of UPPER or LOWER of a column with the same function are flagged
//     case-insensitive; with the CaseInsensitive option, text equalities compare ignoring case.
// The prepared tree has its parent links set.
//
// A constant keeps its own type, flagged InvalidValue, when the column's type cannot hold its value
// exactly (SMALLINT against 100000, INTEGER against -5.7, WORD against -1, DATE against a
// timestamp with a time of day, DECIMAL(.,2) against 2.345): converting it would change the
// comparison's meaning, and the evaluator compares the two types by value.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace qdb {

// The prepared copy of a condition; nil for the kinds the preparation does not take (the empty
// kind, tuples, and compare tokens, which only a preparation makes).
TExpTokenPtr PrepareFilterExpression(TExpToken& token, void* clientData,
                                     pEvaluateFieldCallback fieldCallback, int32_t localeID,
                                     bool caseInsensitive, bool noPartialMatch);

// Evaluates `expr` into a new constant owned by the caller, converted to `ref`'s type, size and
// decimals unless it is a text, already of that type, or not exactly representable in it (see
// above). Callers that copy its value elsewhere must copy its type too.
TExpTokenPtr EvaluateToConstant(const TExpToken& ref, TExpToken& expr, void* recordData,
                                void* clientData, pEvaluateFieldCallback fieldCallback,
                                int32_t localeID);
// The same value and type written into an existing constant (its text and place stay): the
// filters that compute their outer values again for every outer row.
void EvaluateIntoConstant(TExpToken& constant, const TExpToken& ref, TExpToken& expr,
                          void* recordData, void* clientData, pEvaluateFieldCallback fieldCallback,
                          int32_t localeID);

// Converts a constant value for a comparison with a column of `destType`. False, with nothing
// written, for a pair that needs no conversion of this kind or a value the destination cannot hold
// at all (money overflow, a float beyond 64 bits). `clamped`: the value was held at an end of the
// destination's range. `exact`: the written value equals the source value.
bool ConvertConstant(uint8_t sourceType, const uint8_t* source, uint8_t destType,
                     uint8_t destDecimals, uint8_t* dest, bool& clamped, bool& exact);

// True for a text made only of `wildcard` (which is not the escape character). A LIKE pattern made
// only of "%" matches every value, a NULL one included, whether the condition is prepared (where
// it becomes a comparison that is always True) or not.
bool IsOnlyWildcards(std::string_view text, char wildcard, char escape);

// True for a text made only of `wildcard`, and for one whose only unescaped wildcards form one run
// at its end; an escape character in the first position escapes nothing. `escape` 0: none.
bool EndsWithWildcard(std::string_view text, char wildcard, char escape);

// Comparisons rewritten for the optimisers: < and > (<= and >=) exchanged, literal included; the
// operands exchanged; both, so that 5 < field becomes field > 5.
void MirrorCompareOperator(TExpToken& token);
TExpToken& SwapOperands(TExpToken& token);
void FlipComparison(TExpToken& token);

// Exchanges the places of two tokens of one tree, each in its parent's link; both must have
// parents.
void ExchangeExpTokens(TExpToken& a, TExpToken& b);

// expr := condition when expr is nil, else expr AND condition.
void AppendAndExpression(TExpTokenPtr& expr, TExpTokenPtr condition);

}  // namespace qdb
