// The verifier's walk over a tree: each node is verified after its operands, takes its result
// type from them, and may be rewritten (string literals into dates, lone Booleans into
// comparisons with TRUE).

#include "engine/expr/expression_verifier.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/expr/custom_functions.h"
#include "engine/expr/expression_host.h"
#include "engine/expr/expression_tree.h"
#include "engine/base/field_definition.h"
#include "engine/expr/pending_base.h"
#include "engine/expr/verifier_type_sets.h"

namespace qdb {

using namespace verifier_sets;

namespace {

constexpr int32_t kMaxCastLength = 512;

bool IsNullConstant(const TExpToken& token) {
  return token.TokenType == etCONST && token.IsNull;
}

// The value of an integer-family or Boolean constant.
int64_t IntegerValue(const TExpToken& token) {
  const uint8_t* value = token.Value();
  switch (token.DataType) {
    case kTypeBoolean:
    case kTypeSmallInt: {
      int16_t v;
      std::memcpy(&v, value, sizeof v);
      return v;
    }
    case kTypeWord: {
      uint16_t v;
      std::memcpy(&v, value, sizeof v);
      return v;
    }
    case kTypeInteger: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      return v;
    }
    case kTypeLargeInt: {
      int64_t v;
      std::memcpy(&v, value, sizeof v);
      return v;
    }
    default:
      return 0;
  }
}

int32_t SizeOfType(uint8_t type) {
  switch (type) {
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
      return 2;
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      return 4;
    case kTypeBlob:
    case kTypeFloat:
    case kTypeTimeStamp:
    case kTypeLargeInt:
      return 8;
    case kTypeBcd:
      return 34;
    default:
      return 0;
  }
}

void SetResult(TExpToken& token, uint8_t type, int32_t size) {
  token.DataType = type;
  token.SubType = 0;
  token.SetDataSize(size);
  token.DataDecimals = 0;
}

// Takes an argument's type, subtype, size and decimals; a BLOB argument gives a memo.
void SetResultAs(TExpToken& token, const TExpToken* argument, bool memoForBlob = true) {
  if (argument == nullptr) return;
  token.DataType = argument->DataType;
  token.SubType = argument->SubType;
  token.SetDataSize(argument->DataSize());
  token.DataDecimals = argument->DataDecimals;
  if (memoForBlob && token.DataType == kTypeBlob) token.SubType = kSubTypeMemo;
}

// Converts the text of a String constant into the stored value of a date, time or timestamp;
// false, leaving the constant alone, when the text is no such value.
bool ConvertTextConstant(TExpToken& token, uint8_t dataType) {
  std::vector<uint8_t> buffer(std::max<size_t>(token.DataSize(), 16) + 1, 0);
  std::memcpy(buffer.data(), token.Value(), token.DataSize());
  if (!TextToDateTimeValue(buffer.data(), dataType)) return false;
  const int32_t size = SizeOfType(dataType);
  token.DataType = dataType;
  token.SetDataSize(size);
  std::memcpy(token.Value(), buffer.data(), size);
  return true;
}

}  // namespace

void TExpressionVerifier::VerifyExpression(TExpToken& expression, bool transformBooleans,
                                           bool allowUnknownTypes) {
  transformBooleans_ = transformBooleans;
  allowUnknownTypes_ = allowUnknownTypes;
  VerifyToken(expression, nullptr);
}

void TExpressionVerifier::VerifyArgument(TExpToken& token, int32_t index) {
  if (TExpToken* argument = token.GetArgumentExpToken(index)) VerifyToken(*argument, &token);
}

void TExpressionVerifier::CheckArgument(
    TExpToken& token, int32_t index,
    void (TExpressionVerifier::*check)(const TExpToken&, bool) const) const {
  if (const TExpToken* argument = token.GetArgumentExpToken(index))
    (this->*check)(*argument, allowUnknownTypes_);
}

void TExpressionVerifier::VerifyToken(TExpToken& token, TExpToken* parent) {
  token.UpperExpToken = parent;
  switch (token.TokenType) {
    case etUNARY:
      VerifyUnary(token);
      break;
    case etBINARY:
      VerifyBinary(token);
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

void TExpressionVerifier::VerifyBinary(TExpToken& token) {
  TExpToken* left = token.Left();
  TExpToken* right = token.Right();
  if (left == nullptr || right == nullptr) return;
  VerifyToken(*left, &token);
  VerifyToken(*right, &token);
  VerifyDateTimeLiteral(*left, *right);
  VerifyDateTimeLiteral(*right, *left);
  CheckBinaryTypes(token.TokenOperator, *left, *right, allowUnknownTypes_);
  const uint8_t type = GetBinaryResultType(token.TokenOperator, left->DataType, right->DataType);
  token.DataType = type;
  token.SubType = GetBinaryResultSubType(token.TokenOperator, *left, *right);
  if (token.TokenOperator == eoADD && (left->DataType == kTypeString || left->DataType == kTypeBlob) &&
      (right->DataType == kTypeString || right->DataType == kTypeBlob)) {
    token.SetDataSize(left->DataSize() + right->DataSize() - 1);
    token.DataDecimals = 0;
  } else if (type == kTypeString) {
    token.SetDataSize(std::max(left->DataSize(), right->DataSize()));
    token.DataDecimals = 0;
  } else if (type != 0) {
    token.SetDataSize(SizeOfType(type));
    token.DataDecimals =
        type == kTypeBcd ? std::max(left->DataDecimals, right->DataDecimals) : 0;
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
      if (subject == nullptr) return;
      VerifyToken(*subject, &token);
      for (int32_t i = 1; i < count; ++i) {
        TExpToken* value = token.GetArgumentExpToken(i);
        if (value == nullptr) continue;
        VerifyToken(*value, &token);
        VerifyDateTimeLiteral(*subject, *value);
        VerifyDateTimeLiteral(*value, *subject);
        CheckBinaryTypes(eoEQ, *subject, *value, allowUnknownTypes_);
      }
      break;
    }
  }
  SetResult(token, kTypeBoolean, 2);
}

void TExpressionVerifier::VerifyField(TExpToken& token) {
  if (token.FieldName == "*" || fieldCallback_ == nullptr) return;
  if (!fieldCallback_(fieldClientData_, token))
    ExpectedTokenTypesError(token, TExpTokenTypeSet().set(etFIELD));
  TransformBoolean(token);
}

void TExpressionVerifier::VerifyFunction(TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  if (IsAggregateOperator(op)) return VerifyAggregate(token);
  if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) return VerifyExtract(token);
  switch (op) {
    case eoUPPER:
    case eoLOWER:
    case eoSUBSTRING:
    case eoREPLACE:
    case eoPOS:
    case eoOCCURS:
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
    case eoLENGTH:
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
    case eoCONCAT:
      return VerifyStringFunction(token);
    case eoCAST: {
      VerifyArgument(token, 0);
      const TExpToken* source = token.GetArgumentExpToken(0);
      if (source != nullptr && !IsNullConstant(*source))
        CheckCastTypes(*source, token, allowUnknownTypes_);
      VerifyDataTypeToken(token);
      TransformBoolean(token);
      return;
    }
    case eoIF:
      for (int32_t i = 0; i < 3; ++i) VerifyArgument(token, i);
      CheckArgument(token, 0, &TExpressionVerifier::CheckBooleanTypes);
      return UnifyArgumentTypes(token, "IF", 1, token.ArgumentCount() - 1);
    case eoIFNULL:
      for (int32_t i = 0; i < 3; ++i) VerifyArgument(token, i);
      return UnifyArgumentTypes(token, "IFNULL", 1, token.ArgumentCount() - 1);
    case eoCOALESCE:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i);
      return UnifyArgumentTypes(token, "COALESCE", 0, token.ArgumentCount() - 1);
    case eoNULLIF: {
      VerifyArgument(token, 0);
      VerifyArgument(token, 1);
      UnifyArgumentTypes(token, "NULLIF", 0, 1);
      // Working space where the evaluator compares the two values.
      auto work = std::make_unique<TExpToken>();
      work->DataType = kTypeBoolean;
      work->SetDataSize(2);
      token.SetArgumentExpToken(2, std::move(work));
      return;
    }
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      VerifyArgument(token, 0);
      VerifyArgument(token, 1);
      CheckArgument(token, 0, &TExpressionVerifier::CheckStringTypes);
      CheckArgument(token, 1, &TExpressionVerifier::CheckStringTypes);
      if (const TExpToken* column = token.GetArgumentExpToken(1)) CheckFieldTokenType(*column);
      if (op == eoTEXTSEARCH) {
        SetResult(token, kTypeBoolean, 2);
        TransformBoolean(token);
      } else {
        SetResult(token, kTypeInteger, 4);
      }
      return;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      return VerifyTableFunction(token);
    case eoCUSTOMFUNC:
      return VerifyCustomFunction(token);
    case eoCASE:
      VerifyArgument(token, 0);
      VerifyArgument(token, 1);
      SetResultAs(token, token.GetArgumentExpToken(1), false);
      return;
    case eoCASEOPTION:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
        VerifyArgument(token, i);
        CheckArgument(token, i, &TExpressionVerifier::CheckBooleanTypes);
      }
      return;
    case eoCASERESULT:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i);
      return UnifyArgumentTypes(token, "CASE..THEN", 0, token.ArgumentCount() - 1);
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
    case eoCURGUID:
      return;
    default:
      return VerifyNumericFunction(token);
  }
}

void TExpressionVerifier::VerifyAggregate(TExpToken& token) {
  VerifyArgument(token, 0);
  const TExpToken* argument = token.GetArgumentExpToken(0);
  const uint8_t type = argument != nullptr ? argument->DataType : 0;
  switch (token.TokenOperator) {
    case eoCOUNT:
      SetResult(token, kTypeInteger, 4);
      return;
    case eoSTDDEV:
      CheckArgument(token, 0, &TExpressionVerifier::CheckNumericTypes);
      SetResult(token, kTypeFloat, 8);
      return;
    case eoLIST:
      VerifyArgument(token, 1);
      CheckArgument(token, 0, &TExpressionVerifier::CheckStringTypes);
      CheckArgument(token, 1, &TExpressionVerifier::CheckStringTypes);
      token.DataType = kTypeBlob;
      token.SubType = kSubTypeMemo;
      return;
    case eoMIN:
    case eoMAX:
      CheckArgument(token, 0, &TExpressionVerifier::CheckStringNumericDateTimeTypes);
      if (type == 0) {
        SetResult(token, kTypeFloat, 8);
      } else {
        SetResultAs(token, argument);
        if (token.DataType == kTypeInteger && token.SubType == kSubTypeAutoInc) token.SubType = 0;
      }
      return;
    default:
      // SUM, RUNSUM and AVG widen small integers so that totals do not overflow.
      if (token.TokenOperator == eoAVG)
        CheckArgument(token, 0, &TExpressionVerifier::CheckNumericDateTimeTypes);
      else
        CheckArgument(token, 0, &TExpressionVerifier::CheckNumericTypes);
      if (type == kTypeSmallInt || type == kTypeWord)
        SetResult(token, kTypeInteger, 4);
      else if (type == kTypeInteger)
        SetResult(token, kTypeLargeInt, 8);
      else if (type == 0)
        SetResult(token, kTypeFloat, 8);
      else
        SetResultAs(token, argument, false);
      return;
  }
}

void TExpressionVerifier::VerifyStringFunction(TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  for (int32_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i);
  auto checkString = [&](int32_t i) { CheckArgument(token, i, &TExpressionVerifier::CheckStringTypes); };
  auto checkInteger = [&](int32_t i) {
    CheckArgument(token, i, &TExpressionVerifier::CheckIntegerTypes);
  };
  const TExpToken* first = token.GetArgumentExpToken(0);
  const TExpToken* second = token.GetArgumentExpToken(1);
  switch (op) {
    case eoUPPER:
    case eoLOWER:
      checkString(0);
      SetResultAs(token, first);
      token.DataDecimals = 0;
      return;
    case eoSUBSTRING:
      checkString(0);
      checkInteger(1);
      checkInteger(2);
      SetResultAs(token, first);
      return;
    case eoREPLACE:
      for (int32_t i = 0; i < 3; ++i) checkString(i);
      SetResultAs(token, token.GetArgumentExpToken(2));
      return;
    case eoPOS:
    case eoOCCURS:
    case eoLENGTH:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) checkString(i);
      SetResult(token, kTypeInteger, 4);
      return;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      checkString(0);
      checkString(1);
      SetResultAs(token, second);
      return;
    case eoLEFT:
    case eoRIGHT:
      checkString(0);
      checkInteger(1);
      SetResultAs(token, first);
      return;
    case eoREPEAT: {
      checkString(0);
      checkInteger(1);
      SetResultAs(token, first);
      if (first != nullptr && second != nullptr && second->TokenType == etCONST) {
        // A count below 1 repeats nothing; the size stays within what a buffer can be.
        const int64_t count = std::max<int64_t>(IntegerValue(*second), 0);
        const int64_t size = (static_cast<int64_t>(first->DataSize()) - 1) * count + 1;
        token.SetDataSize(static_cast<int32_t>(
            std::clamp<int64_t>(size, 1, std::numeric_limits<int32_t>::max())));
      }
      return;
    }
    case eoCONCAT:
      checkString(0);
      checkString(1);
      if (first == nullptr || second == nullptr) return;
      token.DataType = GetBinaryResultType(eoADD, first->DataType, second->DataType);
      token.SubType = GetBinaryResultSubType(eoADD, *first, *second);
      token.SetDataSize(first->DataSize() + second->DataSize() - 1);
      token.DataDecimals = 0;
      return;
    default:
      return;
  }
}

void TExpressionVerifier::VerifyNumericFunction(TExpToken& token) {
  for (int32_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i);
  auto checkNumeric = [&](int32_t i) {
    CheckArgument(token, i, &TExpressionVerifier::CheckNumericTypes);
  };
  const TExpToken* first = token.GetArgumentExpToken(0);
  const TExpToken* second = token.GetArgumentExpToken(1);
  switch (token.TokenOperator) {
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
    case eoSIGN:
      checkNumeric(0);
      SetResult(token, kTypeInteger, 4);
      return;
    case eoABS:
      checkNumeric(0);
      SetResultAs(token, first, false);
      return;
    case eoROUND:
    case eoTRUNCATE:
      checkNumeric(0);
      CheckArgument(token, 1, &TExpressionVerifier::CheckIntegerTypes);
      SetResultAs(token, first);
      return;
    case eoMOD:
      CheckArgument(token, 0, &TExpressionVerifier::CheckIntegerTypes);
      CheckArgument(token, 1, &TExpressionVerifier::CheckIntegerTypes);
      if (first == nullptr || second == nullptr) return;
      SetResult(token, GetBinaryResultType(eoMOD, first->DataType, second->DataType), 0);
      token.SetDataSize(SizeOfType(token.DataType));
      return;
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
    case eoATAN2:
    case eoPOWER:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) checkNumeric(i);
      SetResult(token, kTypeFloat, 8);
      return;
    case eoCEILING:
    case eoFLOOR:
      checkNumeric(0);
      SetResult(token, kTypeLargeInt, 8);
      return;
    case eoPI:
      SetResult(token, kTypeFloat, 8);
      return;
    case eoRAND:
      CheckArgument(token, 0, &TExpressionVerifier::CheckIntegerTypes);
      SetResult(token, kTypeFloat, 8);
      return;
    default:
      return;
  }
}

void TExpressionVerifier::VerifyExtract(TExpToken& token) {
  VerifyArgument(token, 0);
  TExpToken* source = token.GetArgumentExpToken(0);
  if (source != nullptr && source->TokenType == etCONST && source->DataType == kTypeString) {
    // A date, time or timestamp written as text: the first reading that succeeds types it.
    if (!ConvertTextConstant(*source, kTypeDate) && !ConvertTextConstant(*source, kTypeTime) &&
        !ConvertTextConstant(*source, kTypeTimeStamp))
      ExpectedTypesError(*source, kDateTimes, kPlain);
  }
  CheckArgument(token, 0, &TExpressionVerifier::CheckDateTimeTypes);
  SetResult(token, kTypeInteger, 4);
}

void TExpressionVerifier::VerifyTableFunction(TExpToken& token) {
  VerifyArgument(token, 0);
  TExpToken* table = token.GetArgumentExpToken(0);
  if (table != nullptr) {
    CheckStringTypes(*table, allowUnknownTypes_);
    CheckConstantTokenType(*table);
    if (token.DataSource == nullptr && owner_ != nullptr && fieldClientData_ != nullptr)
      token.DataSource = owner_->AddExtraSourceTable(fieldClientData_, table->ValueAsString());
  }
  SetResult(token, kTypeInteger, 4);
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken& token) {
  TCustomFunctionSignature signature;
  if (!FindCustomFunction(token.TokenLiteral, signature)) return;
  for (size_t i = 0; i < signature.Params.size(); ++i) {
    TExpToken* argument = token.GetArgumentExpToken(static_cast<int32_t>(i));
    if (argument == nullptr) continue;
    VerifyToken(*argument, &token);
    TExpToken parameter;
    parameter.DataType = signature.Params[i].first;
    parameter.SubType = signature.Params[i].second;
    CheckArgumentTypes(parameter, *argument, allowUnknownTypes_);
  }
  TransformBoolean(token);
}

void TExpressionVerifier::UnifyArgumentTypes(TExpToken& token, const std::string& name,
                                             int32_t first, int32_t last) {
  TExpToken* firstArgument = token.GetArgumentExpToken(first);
  if (firstArgument == nullptr) return;
  bool anyValue = false;
  for (int32_t i = first; i <= last; ++i) {
    const TExpToken* argument = token.GetArgumentExpToken(i);
    if (argument != nullptr && !argument->IsNull) anyValue = true;
  }
  if (!anyValue)
    GeneralError(*firstArgument, "At least one of the " + name + " expression " +
                                     "arguments must be a non-NULL value");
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
    if (argument != nullptr &&
        (argument->DataSize() > token.DataSize() || argument->DataDecimals > token.DataDecimals))
      SetResultAs(token, argument, false);
  }
  TransformBoolean(token);
}

void TExpressionVerifier::TransformBoolean(TExpToken& token) {
  if (!transformBooleans_) return;
  if (token.DataType != kTypeBoolean && !kIntegerFamily.test(token.DataType)) return;
  const TExpToken* parent = token.UpperExpToken;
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

  token.TokenType = etBINARY;
  token.TokenOperator = eoEQ;
  token.TokenLiteral = "=";
  token.DataType = kTypeBoolean;
  token.SetDataSize(2);
  token.LeftExpToken = std::move(value);
  token.RightExpToken = std::move(trueValue);
}

void TExpressionVerifier::VerifyDateTimeLiteral(const TExpToken& left, TExpToken& right) const {
  if (!kDateTimes.test(left.DataType)) return;
  if (right.TokenType != etCONST || right.DataType != kTypeString) return;
  if (!ConvertTextConstant(right, left.DataType)) ExpectedTypesError(right, kDateTimes, kPlain);
  right.SetDataSize(left.DataSize() > 0 ? left.DataSize() : right.DataSize());
  right.DataDecimals = left.DataDecimals;
}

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
      const int64_t bytes = token.SubType == kSubTypeWideChar ? 2 * characters : characters;
      if (bytes < 1 || bytes > kMaxCastLength) GeneralError(token, lengthMessage);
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
