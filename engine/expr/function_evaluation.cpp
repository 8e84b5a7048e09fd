// The dispatch of function tokens, and the aggregates, whose accumulation over rows belongs to the
// statement executor: evaluating one only passes its argument's value through.

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/expr/expression_functions.h"
#include "engine/expr/function_groups.h"

namespace qdb {

namespace {

// The range test holds only while the operators from eoSUM to eoSTDDEV stay contiguous in
// TExpOperator; eoLIST is tested by itself.
bool IsAggregate(TExpOperator op) {
  return (op >= eoSUM && op <= eoSTDDEV) || op == eoLIST;
}

}  // namespace

// `index` counts from 0 but the message counts from 1, so a missing index 1 is reported as
// argument 2. Raising here lets callers use the reference without a null test.
TExpToken& RequiredArgument(const TExpToken& token, int32_t index) {
  TExpToken* argument = token.GetArgumentExpToken(index);
  if (argument == nullptr)
    RaiseError(QDB_SQLEXEC, {.Message = "Missing argument " + std::to_string(index + 1) + " of " +
                                        token.TokenLiteral});
  return *argument;
}

// The argument is evaluated in place: the returned reference is the tree's own node, now holding
// its value for this record.
TExpToken& EvaluatedArgument(const TEvaluationContext& context, const TExpToken& token,
                             int32_t index) {
  TExpToken& argument = RequiredArgument(token, index);
  context.Evaluate(argument);
  return argument;
}

void EvaluateFunction(TExpToken& token, void* recordData, void* clientData,
                      pEvaluateFieldCallback fieldCallback, int32_t localeID) {
  // The group evaluators below return whether they took the operator, so the first that does ends
  // the chain, and EvaluateSourceFunction gets whatever remains.
  const TEvaluationContext context{recordData, clientData, fieldCallback, localeID};
  const TExpOperator op = token.TokenOperator;
  if (IsAggregate(op)) {
    token.CopyValue(EvaluatedArgument(context, token, 0));
    // LIST's second argument is optional. Its value is left in its own node; the token's value
    // stays that of argument 0.
    if (op == eoLIST && token.GetArgumentExpToken(1) != nullptr)
      EvaluatedArgument(context, token, 1);
  } else if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
    EvaluateExtract(EvaluatedArgument(context, token, 0), token);
  } else if (op == eoCUSTOMFUNC) {
    EvaluateCustomFunction(token, recordData, clientData, fieldCallback, localeID);
  } else if (!EvaluateTextFunction(context, token) && !EvaluateNumericFunction(context, token) &&
             !EvaluateDateTimeFunction(context, token) &&
             !EvaluateConditionalFunction(context, token)) {
    EvaluateSourceFunction(context, token);
  }
}

}  // namespace qdb
