// The families of built-in functions behind EvaluateFunction (expression_functions.h), each in
// its own file. Every routine answers false for an operator that is not its own.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace qdb {

// The arguments of one EvaluateExpression call, handed down to the functions.
struct TEvaluationContext {
  void* RecordData = nullptr;
  void* ClientData = nullptr;
  pEvaluateFieldCallback FieldCallback = nullptr;
  int32_t LocaleID = 0;

  // Constants and columns, the leaves of every tree, are done here as EvaluateExpression does
  // them, without entering the walk.
  void Evaluate(TExpToken& token) const {
    if (token.TokenType == etCONST) {
      token.InvalidValue = false;
    } else if (token.TokenType == etFIELD && FieldCallback != nullptr) {
      token.InvalidValue = false;
      token.IsNull = false;
      FieldCallback(ClientData, RecordData, &token);
    } else {
      EvaluateExpression(token, RecordData, ClientData, FieldCallback, LocaleID);
    }
  }
};

// Argument `index` of a function token; a token that lacks it (a damaged tree) raises 11950.
TExpToken& RequiredArgument(const TExpToken& token, int32_t index);
// Evaluates argument `index` and returns it.
TExpToken& EvaluatedArgument(const TEvaluationContext& context, const TExpToken& token,
                             int32_t index);

bool EvaluateTextFunction(const TEvaluationContext& context, TExpToken& token);
bool EvaluateNumericFunction(const TEvaluationContext& context, TExpToken& token);
bool EvaluateDateTimeFunction(const TEvaluationContext& context, TExpToken& token);
bool EvaluateConditionalFunction(const TEvaluationContext& context, TExpToken& token);
// TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and IDENT_CURRENT.
bool EvaluateSourceFunction(const TEvaluationContext& context, TExpToken& token);

}  // namespace qdb
