// CAST, IF, IFNULL, COALESCE, NULLIF and CASE. The chosen value takes the function token's own
// type, size and decimals through AssignConvertedValue; only the chosen branch is evaluated.

#include "engine/expr/function_groups.h"
#include "engine/expr/operators.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_conversion.h"

namespace qdb {

namespace {

// A condition of IF or CASE holds when it is not NULL and its whole value is non-zero: an integer
// condition is read in its own width, not as the 16 bits of a Boolean.
bool IsTrue(const TExpToken& condition) {
  if (condition.IsNull) return false;
  if (IsIntegerType(condition.DataType))
    return LoadInteger(condition.DataType, condition.Value()) != 0;
  return LoadValue<uint16_t>(condition.Value()) != 0;
}

void AssignArgument(const TEvaluationContext& context, TExpToken& token, int32_t index) {
  AssignConvertedValue(token, EvaluatedArgument(context, token, index));
}

void EvaluateNullIf(const TEvaluationContext& context, TExpToken& token) {
  const TExpToken& left = EvaluatedArgument(context, token, 0);
  const TExpToken& right = EvaluatedArgument(context, token, 1);
  // The verifier gives the token a Boolean work argument for the comparison.
  TExpToken localWork;
  TExpToken* work = token.GetArgumentExpToken(2);
  if (work == nullptr) {
    localWork.DataType = kTypeBoolean;
    work = &localWork;
  }
  StoreValue<uint16_t>(work->Value(), 0);
  EvaluateBinary(eoEQ, left, right, *work, context.LocaleID);
  if (IsTrue(*work))
    SetTokenNull(token);
  else
    token.CopyValue(left);
}

void EvaluateCase(const TEvaluationContext& context, TExpToken& token) {
  const TExpToken& options = RequiredArgument(token, 0);
  const TExpToken& results = RequiredArgument(token, 1);
  int32_t chosen = options.ArgumentCount();  // the ELSE result
  for (int32_t i = 0; i < options.ArgumentCount(); ++i) {
    if (IsTrue(EvaluatedArgument(context, options, i))) {
      chosen = i;
      break;
    }
  }
  if (results.GetArgumentExpToken(chosen) == nullptr)
    SetTokenNull(token);
  else
    AssignConvertedValue(token, EvaluatedArgument(context, results, chosen));
}

}  // namespace

bool EvaluateConditionalFunction(const TEvaluationContext& context, TExpToken& token) {
  switch (token.TokenOperator) {
    case eoCAST:
      AssignArgument(context, token, 0);
      return true;
    case eoIF:
      AssignArgument(context, token, IsTrue(EvaluatedArgument(context, token, 0)) ? 1 : 2);
      return true;
    case eoIFNULL:
      AssignArgument(context, token, EvaluatedArgument(context, token, 0).IsNull ? 1 : 2);
      return true;
    case eoCOALESCE:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
        const TExpToken& argument = EvaluatedArgument(context, token, i);
        if (!argument.IsNull) {
          AssignConvertedValue(token, argument);
          return true;
        }
      }
      SetTokenNull(token);
      return true;
    case eoNULLIF:
      EvaluateNullIf(context, token);
      return true;
    case eoCASE:
      EvaluateCase(context, token);
      return true;
    case eoCASEOPTION:
    case eoCASERESULT:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) EvaluatedArgument(context, token, i);
      return true;
    default:
      return false;
  }
}

}  // namespace qdb
