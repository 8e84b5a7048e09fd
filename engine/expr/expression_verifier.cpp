// The verifier's walk over a tree: each node is verified after its operands, takes its result
// type from them, and may be rewritten (string literals into dates, lone Booleans into
// comparisons with TRUE).

#include "engine/expr/expression_verifier.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/expr/value_size_limit.h"
#include "engine/expr/verifier_internals.h"

namespace qdb {

using namespace verifier_sets;
using namespace verifier_values;

namespace {

// The longest text or byte string a CAST may make.
constexpr int32_t kMaxCastLength = 512;

}  // namespace

// Stores both flags in members that the whole walk below reads, so they hold for one expression at
// a time and stay set until the next call. The root gets a null parent, which TransformBoolean
// treats like a place under AND: a lone Boolean column as the whole expression becomes a
// comparison with TRUE.
void TExpressionVerifier::VerifyExpression(TExpToken& expression, bool transformBooleans,
                                           bool allowUnknownTypes) {
  transformBooleans_ = transformBooleans;
  allowUnknownTypes_ = allowUnknownTypes;
  VerifyToken(expression, nullptr);
}

void TExpressionVerifier::VerifyArgument(TExpToken& token, int32_t index) {
  if (TExpToken* argument = token.GetArgumentExpToken(index)) VerifyToken(*argument, &token);
}

// The check is passed as a member pointer so that callers name only the rule. An empty argument
// slot is skipped, as in VerifyArgument.
void TExpressionVerifier::CheckArgument(TExpToken& token, int32_t index,
                                        void (TExpressionVerifier::*check)(const TExpToken&, bool)
                                            const) const {
  if (const TExpToken* argument = token.GetArgumentExpToken(index))
    (this->*check)(*argument, allowUnknownTypes_);
}

namespace {

// VerifyBinary dereferences both operands without testing them, so only nodes that pass here may
// reach it.
bool IsBinaryWithOperands(const TExpToken* token) {
  return token != nullptr && token->TokenType == etBINARY && token->Left() != nullptr &&
         token->Right() != nullptr;
}

}  // namespace

// A chain of binary operators (a AND b AND c ..., a + b + c ...) hangs down its left operands:
// the chain is walked down without recursion and its nodes verified on the way back up, in the
// order a recursive walk would take.
void TExpressionVerifier::VerifyBinaryChain(TExpToken& token) {
  if (!IsBinaryWithOperands(&token)) return;
  // A single operator, by far the simplest chain, is handled without allocating the vector.
  if (!IsBinaryWithOperands(token.Left())) {
    VerifyToken(*token.Left(), &token);
    VerifyBinary(token);
    return;
  }
  std::vector<TExpToken*> chain{&token};
  // For a AND b AND c the chain holds the outer AND, then the inner one. The loop stops at a,
  // which is verified first; the reverse pass then does the inner AND with b and the outer AND
  // with c.
  while (IsBinaryWithOperands(chain.back()->Left())) {
    TExpToken* left = chain.back()->Left();
    // Chain nodes below the top do not pass through VerifyToken, which otherwise sets this link,
    // so it has to be set here.
    left->UpperExpToken = chain.back();
    chain.push_back(left);
  }
  VerifyToken(*chain.back()->Left(), chain.back());
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) VerifyBinary(**node);
}

void TExpressionVerifier::VerifyToken(TExpToken& token, TExpToken* parent) {
  // The link must be in place before the node is verified, because TransformBoolean decides by the
  // parent's operator.
  token.UpperExpToken = parent;
  switch (token.TokenType) {
    case etUNARY:
      VerifyUnary(token);
      break;
    case etBINARY:
      VerifyBinaryChain(token);
      break;
    case etEXTBINARY:
      VerifyExtBinary(token);
      break;
    case etFIELD:
      VerifyField(token);
      break;
    case etCONST:
      TransformBoolean(token);
      break;
    case etFUNC:
      VerifyFunction(token);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::VerifyUnary(TExpToken& token) {
  TExpToken* operand = token.Left();
  if (operand == nullptr) return;
  // The operand may be rewritten in place here: under NOT, a Boolean column f becomes f = TRUE.
  // The pointer stays valid, and the lines below read the type the operand has afterwards.
  VerifyToken(*operand, &token);
  CheckUnaryTypes(token.TokenOperator, *operand, allowUnknownTypes_);
  if (token.TokenOperator == eoNOT) {
    token.DataType = kTypeBoolean;
    token.SubType = 0;
  } else {
    token.DataType = operand->DataType;
    token.SubType = operand->SubType;
  }
  token.SetDataSize(operand->DataSize());
  token.DataDecimals = operand->DataDecimals;
}

// The left operand is verified already (VerifyBinaryChain).
void TExpressionVerifier::VerifyBinary(TExpToken& token) {
  TExpToken* left = token.Left();
  TExpToken* right = token.Right();
  VerifyToken(*right, &token);
  // Either side may be the string literal, so both directions are tried. This has to precede
  // CheckBinaryTypes and the result type, which should see the converted date or time rather than
  // a string.
  VerifyDateTimeLiteral(*left, *right);
  VerifyDateTimeLiteral(*right, *left);
  CheckBinaryTypes(token.TokenOperator, *left, *right, allowUnknownTypes_);
  const uint8_t type = GetBinaryResultType(token.TokenOperator, left->DataType, right->DataType);
  token.DataType = type;
  token.SubType = GetBinaryResultSubType(token.TokenOperator, *left, *right);
  // Adding strings or blobs needs room for both operands, while any other string result below
  // takes the larger of the two sizes.
  if (token.TokenOperator == eoADD &&
      (left->DataType == kTypeString || left->DataType == kTypeBlob) &&
      (right->DataType == kTypeString || right->DataType == kTypeBlob)) {
    token.SetDataSize(DeclaredValueSize(ConcatenatedSize(left->DataSize(), right->DataSize())));
    token.DataDecimals = 0;
  } else if (type == kTypeString) {
    token.SetDataSize(std::max(left->DataSize(), right->DataSize()));
    token.DataDecimals = 0;
  } else if (type != 0) {
    token.SetDataSize(SizeOfType(type));
    token.DataDecimals = type == kTypeBcd ? std::max(left->DataDecimals, right->DataDecimals) : 0;
  }
}

void TExpressionVerifier::VerifyExtBinary(TExpToken& token) {
  const int32_t count = token.ArgumentCount();
  switch (token.TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
      for (int32_t i = 0; i < count; ++i) {
        VerifyArgument(token, i);
        CheckArgument(token, i, &TExpressionVerifier::CheckStringTypes);
      }
      break;
    default: {
      // IN, NOT IN, BETWEEN, NOT BETWEEN and the sub-select forms: each value must be comparable
      // with the subject.
      TExpToken* subject = token.GetArgumentExpToken(0);
      // Without a subject nothing is verified and the node keeps the type it had.
      if (subject == nullptr) return;
      VerifyToken(*subject, &token);
      for (int32_t i = 1; i < count; ++i) {
        TExpToken* value = token.GetArgumentExpToken(i);
        if (value == nullptr) continue;
        VerifyToken(*value, &token);
        // The subject is compared with each value in turn, so a string literal as subject is
        // converted at the first date or time value and later string literals are then converted
        // to match it.
        VerifyDateTimeLiteral(*subject, *value);
        VerifyDateTimeLiteral(*value, *subject);
        // Equality stands for every operator handled here, BETWEEN included: what matters is only
        // whether the two types can be compared.
        CheckBinaryTypes(eoEQ, *subject, *value, allowUnknownTypes_);
      }
      break;
    }
  }
  SetResult(token, kTypeBoolean, 2);
}

void TExpressionVerifier::VerifyField(TExpToken& token) {
  // The * of a select list names no single column, and without a callback there is nothing to
  // resolve names with; both are left as they are.
  if (token.FieldName == "*" || fieldCallback_ == nullptr) return;
  if (!fieldCallback_(fieldClientData_, token))
    ExpectedTokenTypesError(token, TExpTokenTypeSet().set(etFIELD));
  // Must follow the callback, which can fill in the data type tested here.
  TransformBoolean(token);
}

// Gives a function one result type from the arguments first to last, both inclusive. The arguments
// must have been verified before, since their types and sizes are read here.
void TExpressionVerifier::UnifyArgumentTypes(TExpToken& token, const std::string& name,
                                             int32_t first, int32_t last) {
  TExpToken* firstArgument = token.GetArgumentExpToken(first);
  if (firstArgument == nullptr) return;
  bool anyValue = false;
  for (int32_t i = first; i <= last; ++i) {
    const TExpToken* argument = token.GetArgumentExpToken(i);
    if (argument != nullptr && !argument->IsNull) anyValue = true;
  }
  // Arguments that are all NULL offer no type to take.
  if (!anyValue)
    GeneralError(*firstArgument, "At least one of the " + name + " expression " +
                                     "arguments must be a non-NULL value");
  // Only neighbours are compared, so three arguments take two checks. Unknown types are let
  // through here whatever allowUnknownTypes_ says.
  for (int32_t i = first; i < last; ++i) {
    TExpToken* left = token.GetArgumentExpToken(i);
    TExpToken* right = token.GetArgumentExpToken(i + 1);
    if (left == nullptr || right == nullptr) continue;
    VerifyDateTimeLiteral(*left, *right);
    VerifyDateTimeLiteral(*right, *left);
    CheckArgumentTypes(*left, *right, true);
  }
  SetResultAs(token, firstArgument, false);
  for (int32_t i = first; i <= last; ++i) {
    const TExpToken* argument = token.GetArgumentExpToken(i);
    // Each comparison is with the result so far, not with the first argument, so a later argument
    // replaces the result only by exceeding it in size or decimals.
    if (argument != nullptr &&
        (argument->DataSize() > token.DataSize() || argument->DataDecimals > token.DataDecimals))
      SetResultAs(token, argument, false);
  }
  TransformBoolean(token);
}

void TExpressionVerifier::TransformBoolean(TExpToken& token) {
  if (!transformBooleans_) return;
  // Integers count as conditions too, so an integer column standing alone under AND is also
  // compared with TRUE.
  if (token.DataType != kTypeBoolean && !kIntegerFamily.test(token.DataType)) return;
  const TExpToken* parent = token.UpperExpToken;
  // Only a root or an operand of NOT, AND or OR is a condition. In a AND b = c, a is rewritten
  // while b and c stay plain values. The rule also keeps a second verification from wrapping the
  // copy again, since its parent is then the "=" node.
  if (parent != nullptr && parent->TokenOperator != eoNOT && parent->TokenOperator != eoAND &&
      parent->TokenOperator != eoOR)
    return;
  // The node keeps its place in the tree and becomes "copy = TRUE"; the copy takes its children.
  auto value = std::make_unique<TExpToken>();
  value->Copy(token);
  value->TakeChildrenFrom(token);
  value->Line = token.Line;
  value->Column = token.Column;
  value->UpperExpToken = &token;
  // The children still point up to the old node, which is now their grandparent.
  if (value->LeftExpToken) value->LeftExpToken->UpperExpToken = value.get();
  if (value->RightExpToken) value->RightExpToken->UpperExpToken = value.get();
  for (TExpTokenPtr& argument : value->ArgumentExpTokens)
    if (argument) argument->UpperExpToken = value.get();

  auto trueValue = std::make_unique<TExpToken>();
  trueValue->TokenType = etCONST;
  trueValue->TokenLiteral = "TRUE";
  trueValue->DataType = kTypeBoolean;
  trueValue->SetDataSize(2);
  const int16_t one = 1;
  std::memcpy(trueValue->Value(), &one, sizeof one);
  trueValue->Line = token.Line;
  trueValue->Column = token.Column;
  trueValue->SourceObject = token.SourceObject;
  trueValue->UpperExpToken = &token;

  // Changed only after the copy has taken the old contents. Reusing the node keeps pointers to it
  // valid, such as those VerifyBinary and the chain hold.
  token.TokenType = etBINARY;
  token.TokenOperator = eoEQ;
  token.TokenLiteral = "=";
  token.DataType = kTypeBoolean;
  token.SetDataSize(2);
  token.LeftExpToken = std::move(value);
  token.RightExpToken = std::move(trueValue);
}

// Converts right in place when it is a string constant facing a date or time; left supplies only
// the type, size and decimals. Any other pair is left alone.
void TExpressionVerifier::VerifyDateTimeLiteral(const TExpToken& left, TExpToken& right) const {
  if (!kDateTimes.test(left.DataType)) return;
  if (right.TokenType != etCONST || right.DataType != kTypeString) return;
  if (!ConvertTextConstant(right, left.DataType)) ExpectedTypesError(right, kDateTimes, kPlain);
  right.SetDataSize(left.DataSize() > 0 ? left.DataSize() : right.DataSize());
  right.DataDecimals = left.DataDecimals;
}

// Sets the size of a CAST result. Argument 0 is the value, 1 the length and 2 the scale; the last
// two may be absent.
void TExpressionVerifier::VerifyDataTypeToken(TExpToken& token) const {
  const TExpToken* source = token.GetArgumentExpToken(0);
  const TExpToken* length = token.GetArgumentExpToken(1);
  const TExpToken* scale = token.GetArgumentExpToken(2);
  const int32_t sourceSize = source != nullptr ? source->DataSize() : 10;
  const std::string lengthMessage =
      "Length argument must be greater than 0 and less than or equal to " +
      std::to_string(kMaxCastLength);
  switch (token.DataType) {
    case kTypeString: {
      if (token.SubType == kSubTypeGuid) {
        token.SetDataSize(39);
        return;
      }
      if (length == nullptr) {
        token.SetDataSize(sourceSize);
        return;
      }
      CheckIntegerTypes(*length, false);
      const int64_t characters = IntegerValue(*length);
      // The limit applies to bytes: 256 wide characters make 512 and pass, 257 make 514 and are
      // refused.
      const int64_t bytes = token.SubType == kSubTypeWideChar ? 2 * characters : characters;
      if (bytes < 1 || bytes > kMaxCastLength) GeneralError(token, lengthMessage);
      // Text is given one more than its length, so 20 characters yield 21; the byte types below
      // use the length unchanged.
      token.SetDataSize(static_cast<int32_t>(characters) + 1);
      return;
    }
    case kTypeBytes:
    case kTypeVarBytes: {
      if (length == nullptr) {
        token.SetDataSize(sourceSize);
        return;
      }
      CheckIntegerTypes(*length, false);
      const int64_t bytes = IntegerValue(*length);
      if (bytes < 1 || bytes > kMaxCastLength) GeneralError(token, lengthMessage);
      token.SetDataSize(static_cast<int32_t>(bytes));
      return;
    }
    case kTypeBcd:
      token.SetDataSize(34);
      // The scale is read only when a length is given as well. Without both, DataDecimals keeps
      // its value.
      if (length != nullptr && scale != nullptr) {
        CheckIntegerTypes(*scale, false);
        const int64_t decimals = IntegerValue(*scale);
        if (decimals < 0 || decimals > 4)
          GeneralError(*scale,
                       "Scale argument must be an integer less than or equal to 4 but greater "
                       "than or equal to 0");
        token.DataDecimals = static_cast<uint8_t>(decimals);
      }
      return;
    case kTypeBlob:
      token.SetDataSize(sourceSize);
      return;
    default:
      token.SetDataSize(SizeOfType(token.DataType));
      return;
  }
}

}  // namespace qdb
