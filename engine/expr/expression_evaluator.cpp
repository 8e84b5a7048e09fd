#include "engine/expr/expression_evaluator.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/like_pattern.h"
#include "engine/base/locale_compare.h"
#include "engine/expr/arithmetic_operators.h"
#include "engine/expr/direct_comparison.h"
#include "engine/expr/expression_functions.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/filter_preparation.h"
#include "engine/expr/function_groups.h"
#include "engine/expr/operators.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_conversion.h"

namespace qdb {

namespace {

bool BooleanValue(const TExpToken& token) {
  return LoadValue<uint16_t>(token.Value()) != 0;
}

void SetBooleanValue(TExpToken& token, bool value) {
  StoreValue<uint16_t>(token.Value(), NormalizeBoolean(value ? 1 : 0));
}

// EvaluateStringCompare, inlined where the evaluator's terms ask it.
[[gnu::always_inline]] inline void CompareStrings(TExpOperator op, int32_t partialLength,
                                                  bool caseInsensitive, int32_t localeID,
                                                  TExpToken& result, const TExpToken& right,
                                                  const TExpToken& left) {
  bool equal;
  if (left.IsNull || right.IsNull) {
    equal = left.IsNull && right.IsNull;
  } else if (left.DataType == 0 || right.DataType == 0) {
    equal = false;
  } else if (localeID == 0 && !caseInsensitive) {
    // Byte order decides equality as the bytes themselves do, over the first `length` characters
    // or the whole texts.
    const auto partial = static_cast<size_t>(std::clamp(partialLength, 0, 65535));
    equal = SameTokenTexts(left, right, partial != 0 ? partial : SIZE_MAX);
  } else {
    const TTokenCText leftText(left), rightText(right);
    const auto length = static_cast<uint16_t>(std::clamp(partialLength, 0, 65535));
    equal = CompareLocaleStrings(localeID, leftText.c_str(), rightText.c_str(), length,
                                 caseInsensitive) == 0;
  }
  result.IsNull = false;
  SetBooleanValue(result, op == eoNE ? !equal : equal);
}

[[noreturn]] void MissingOperandError(const TExpToken& token) {
  RaiseError(QDB_SQLEXEC, {.Message = "Missing operand of " + token.TokenLiteral});
}

// An operand link of a unary, binary or compare token; a damaged tree without one raises.
TExpToken& Operand(const TExpTokenPtr& link, const TExpToken& token) {
  if (!link) MissingOperandError(token);
  return *link;
}

bool IsLogical(const TExpToken& token) {
  return token.TokenType == etBINARY &&
         (token.TokenOperator == eoAND || token.TokenOperator == eoOR);
}

// A binary or compare token other than AND and OR: an arithmetic or text operator or a comparison.
bool IsBinaryOperation(const TExpToken& token) {
  return (token.TokenType == etBINARY || token.TokenType == etCOMPARE) && !IsLogical(token);
}

// The nodes of a chain that hangs down the left operands (a + b + c ..., a AND b AND c ...), top
// first: the walk goes down while `continues` holds for the left operand. A short chain, the usual
// one, stays on the stack.
class TLeftChain {
 public:
  TLeftChain(TExpToken& top, bool (*continues)(const TExpToken&)) {
    for (TExpToken* node = &top;; node = node->LeftExpToken.get()) {
      if (length_ < kShortChain) {
        shortChain_[length_] = node;
      } else {
        if (longChain_.empty()) longChain_.assign(shortChain_, shortChain_ + kShortChain);
        longChain_.push_back(node);
      }
      ++length_;
      if (!node->LeftExpToken || !continues(*node->LeftExpToken)) break;
    }
    nodes_ = longChain_.empty() ? shortChain_ : longChain_.data();
  }
  TLeftChain(const TLeftChain&) = delete;
  TLeftChain& operator=(const TLeftChain&) = delete;

  size_t size() const { return length_; }
  TExpToken& operator[](size_t index) const { return *nodes_[index]; }
  // The left operand of the lowest node, where the evaluation starts.
  TExpToken& FirstOperand() const {
    TExpToken& bottom = *nodes_[length_ - 1];
    return Operand(bottom.LeftExpToken, bottom);
  }

 private:
  static constexpr size_t kShortChain = 16;
  TExpToken* shortChain_[kShortChain];
  std::vector<TExpToken*> longChain_;
  TExpToken** nodes_ = nullptr;
  size_t length_ = 0;
};

// Applies a binary or compare token to its two operands, both evaluated. The comparisons a filter
// is mostly made of are decided here without the operators' dispatch.
[[gnu::always_inline]] inline void ApplyOperator(const TEvaluationContext& context,
                                                 TExpToken& token, const TExpToken& left,
                                                 const TExpToken& right) {
  const TExpOperator op = token.TokenOperator;
  if (token.TokenType == etCOMPARE && IsTextValue(left)) {
    CompareStrings(op, token.PartialLength, token.CaseInsensitive, context.LocaleID, token, right,
                   left);
    return;
  }
  if (IsComparisonOperator(op)) {
    if (CompareDirectly(op, left, right, token)) return;
  } else if (op == eoADD && IsTextValue(left) && IsTextValue(right)) {
    SizeTextSum(left, right, token);
  }
  EvaluateBinary(op, left, right, token, context.LocaleID);
}

// Applies a binary or compare token to its left operand, already evaluated, and its right one.
void CombineWithRight(const TEvaluationContext& context, TExpToken& token, TExpToken& left) {
  TExpToken& right = Operand(token.RightExpToken, token);
  context.Evaluate(right);
  ApplyOperator(context, token, left, right);
}

// A chain of operators (Qty + Qty + ... or a = b = c) is walked down without recursion and
// computed on the way back up, each node as if the walk had entered it.
void EvaluateOperationChain(const TEvaluationContext& context, TExpToken& token) {
  const TLeftChain chain(token, IsBinaryOperation);
  // A damaged node raises before anything below it is evaluated, as in a recursive walk.
  for (size_t i = 0; i < chain.size(); ++i) Operand(chain[i].RightExpToken, chain[i]);
  TExpToken* left = &chain.FirstOperand();
  context.Evaluate(*left);
  for (size_t i = chain.size(); i-- > 0;) {
    TExpToken& node = chain[i];
    node.InvalidValue = false;
    node.IsNull = false;
    CombineWithRight(context, node, *left);
    left = &node;
  }
}

// A binary or compare token other than AND and OR; its caller has cleared IsNull and InvalidValue.
void EvaluateBinaryToken(const TEvaluationContext& context, TExpToken& token) {
  TExpToken& left = Operand(token.LeftExpToken, token);
  if (IsBinaryOperation(left)) {
    EvaluateOperationChain(context, token);
    return;
  }
  Operand(token.RightExpToken, token);
  context.Evaluate(left);
  CombineWithRight(context, token, left);
}

// A comparison of a column with a constant, the usual term of a prepared filter, done in one piece
// as EvaluateExpression would do it. False, with nothing done, for any other token.
[[gnu::always_inline]] inline bool EvaluateColumnComparison(const TEvaluationContext& context,
                                                            TExpToken& token) {
  TExpToken* column = token.Left();
  TExpToken* constant = token.Right();
  if ((token.TokenType != etBINARY && token.TokenType != etCOMPARE) || column == nullptr ||
      constant == nullptr || column->TokenType != etFIELD || constant->TokenType != etCONST ||
      context.FieldCallback == nullptr || !IsComparisonOperator(token.TokenOperator))
    return false;
  token.InvalidValue = false;
  token.IsNull = false;
  column->InvalidValue = false;
  column->IsNull = false;
  context.FieldCallback(context.ClientData, context.RecordData, column);
  constant->InvalidValue = false;
  ApplyOperator(context, token, *column, *constant);
  return true;
}

void EvaluateLogical(const TEvaluationContext& context, TExpToken& token);

// A term of an AND or OR chain: a comparison of a column with a constant, the usual term, or
// anything else as EvaluateExpression would do it; nested AND and OR groups, and the other binary
// operators, without passing through its dispatch.
[[gnu::always_inline]] inline void EvaluateTerm(const TEvaluationContext& context,
                                                TExpToken& term) {
  if (EvaluateColumnComparison(context, term)) return;
  if (term.TokenType != etBINARY && term.TokenType != etCOMPARE) {
    context.Evaluate(term);
    return;
  }
  term.InvalidValue = false;
  term.IsNull = false;
  if (IsLogical(term))
    EvaluateLogical(context, term);
  else
    EvaluateBinaryToken(context, term);
}

// AND and OR, evaluating the right operand only when the left one does not decide. A chain of
// them (a AND b AND c ...) is walked down without recursion and decided on the way back up, so
// its length never reaches the stack.
void EvaluateLogical(const TEvaluationContext& context, TExpToken& token) {
  const TLeftChain chain(token, IsLogical);
  TExpToken& first = chain.FirstOperand();
  EvaluateTerm(context, first);
  const TExpToken* left = &first;
  for (size_t i = chain.size(); i-- > 0;) {
    TExpToken& node = chain[i];
    node.InvalidValue = false;
    node.IsNull = false;
    const bool leftTrue = BooleanValue(*left);
    if (node.TokenOperator == eoAND ? leftTrue : !leftTrue) {
      // The left operand did not decide, so the right one does.
      TExpToken& right = Operand(node.RightExpToken, node);
      EvaluateTerm(context, right);
      SetBooleanValue(node, BooleanValue(right));
    } else {
      SetBooleanValue(node, leftTrue);
    }
    left = &node;
  }
}

bool EvaluateLike(const TEvaluationContext& context, TExpToken& token) {
  // The pattern first: one that matches everything decides without the value, as in a prepared
  // filter, where it has become a comparison that is always True.
  const TExpToken& pattern = EvaluatedArgument(context, token, 1);
  const TExpToken* escape = token.GetArgumentExpToken(2);
  const char escapeChar = escape != nullptr ? static_cast<char>(escape->Value()[0]) : '\0';
  if (!pattern.IsNull && IsOnlyWildcards(TokenText(pattern), '%', escapeChar)) return true;
  // The pattern is read once for all the records that ask it; it is looked up after the value
  // is evaluated, which may ask patterns of its own.
  const auto compiled = [&] {
    return &CachedLikePattern(context.LocaleID, TokenText(pattern), escapeChar);
  };
  // UPPER(text) LIKE pattern: the text is matched as upper-cased without that copy being made.
  // UPPER of a NULL or empty text is NULL, which no such pattern matches.
  const TExpToken& valueArgument = RequiredArgument(token, 0);
  if (!pattern.IsNull && valueArgument.TokenType == etFUNC &&
      valueArgument.TokenOperator == eoUPPER) {
    const TExpToken& text = EvaluatedArgument(context, valueArgument, 0);
    if (text.DataType == kTypeString) {
      if (text.IsNull) return false;
      return compiled()->MatchesUpper(TokenText(text));
    }
  }
  const TExpToken& value = EvaluatedArgument(context, token, 0);
  if (value.IsNull || pattern.IsNull) return false;
  return compiled()->Matches(TokenText(value));
}

bool EvaluateIn(const TEvaluationContext& context, TExpToken& token) {
  const TExpToken& value = EvaluatedArgument(context, token, 0);
  for (int32_t i = 1; i < token.ArgumentCount(); ++i) {
    const TExpToken& candidate = EvaluatedArgument(context, token, i);
    SetBooleanValue(token, false);
    EvaluateBinary(eoEQ, value, candidate, token, context.LocaleID);
    if (BooleanValue(token)) return true;
  }
  return false;
}

bool EvaluateBetween(const TEvaluationContext& context, TExpToken& token) {
  const TExpToken& value = EvaluatedArgument(context, token, 0);
  const TExpToken& low = EvaluatedArgument(context, token, 1);
  const TExpToken& high = EvaluatedArgument(context, token, 2);
  SetBooleanValue(token, false);
  EvaluateBinary(eoGE, value, low, token, context.LocaleID);
  if (!BooleanValue(token)) return false;
  SetBooleanValue(token, false);
  EvaluateBinary(eoLE, value, high, token, context.LocaleID);
  return BooleanValue(token);
}

bool EvaluateSubSelectIn(TExpToken& token) {
  TExpressionContext* context = RequiredArgument(token, 1).SourceObject;
  TSubSelectSource* query = context != nullptr ? context->AsSubSelect() : nullptr;
  if (query == nullptr)
    RaiseError(QDB_SQLEXEC, {.Message = "Missing sub-select of " + token.TokenLiteral});
  return query->SubSelectHasRecords(token);
}

void EvaluateExtBinary(const TEvaluationContext& context, TExpToken& token) {
  bool outcome = false;
  bool negated = false;
  switch (token.TokenOperator) {
    case eoNOTLIKE:
      negated = true;
      [[fallthrough]];
    case eoLIKE:
      outcome = EvaluateLike(context, token);
      break;
    case eoNOTIN:
      negated = true;
      [[fallthrough]];
    case eoIN:
      outcome = EvaluateIn(context, token);
      break;
    case eoNOTSUBIN:
      negated = true;
      [[fallthrough]];
    case eoSUBIN:
      outcome = EvaluateSubSelectIn(token);
      break;
    case eoNOTBETWEEN:
      negated = true;
      [[fallthrough]];
    case eoBETWEEN:
      outcome = EvaluateBetween(context, token);
      break;
    default:
      return;
  }
  SetBooleanValue(token, outcome != negated);
}

void EvaluateField(const TEvaluationContext& context, TExpToken& token) {
  if (context.FieldCallback == nullptr)
    RaiseError(QDB_SQLPARSE,
               {.Message = "Internal error: Column \"" + token.FieldName + "\" specified illegally",
                .Line = token.Line,
                .Column = token.Column});
  context.FieldCallback(context.ClientData, context.RecordData, &token);
}

}  // namespace

void EvaluateExpression(TExpToken& token, void* recordData, void* clientData,
                        pEvaluateFieldCallback fieldCallback, int32_t localeID) {
  const TEvaluationContext context{recordData, clientData, fieldCallback, localeID};
  token.InvalidValue = false;
  switch (token.TokenType) {
    case etUNARY: {
      token.IsNull = false;
      TExpToken& operand = Operand(token.LeftExpToken, token);
      context.Evaluate(operand);
      EvaluateUnary(token.TokenOperator, operand, token);
      break;
    }
    case etBINARY:
    case etCOMPARE:
      token.IsNull = false;
      if (IsLogical(token))
        EvaluateLogical(context, token);
      else
        EvaluateBinaryToken(context, token);
      break;
    case etEXTBINARY:
      token.IsNull = false;
      EvaluateExtBinary(context, token);
      break;
    case etFIELD:
      token.IsNull = false;
      EvaluateField(context, token);
      break;
    case etFUNC:
      token.IsNull = false;
      EvaluateFunction(token, recordData, clientData, fieldCallback, localeID);
      break;
    default:
      break;
  }
}

void EvaluateStringCompare(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                           int32_t localeID, TExpToken& result, const TExpToken& right,
                           const TExpToken& left) {
  CompareStrings(op, partialLength, caseInsensitive, localeID, result, right, left);
}

}  // namespace qdb
