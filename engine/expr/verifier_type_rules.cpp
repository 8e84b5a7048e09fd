// The verifier's type rules: which operand types each operator takes, the result types of
// arithmetic, the texts that name expected types and node kinds, and the errors.

#include "engine/base/field_definition.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/verifier_internals.h"

namespace qdb {

using namespace verifier_sets;

namespace {

// A uint8_t code is at most 255, so test() on 256 bits cannot go out of range.
bool In(uint8_t code, const std::bitset<256>& set) {
  return set.test(code);
}

// LargeInt is left out because it decides the result: two of these give Integer, while a LargeInt
// on either side gives LargeInt.
bool IsSmallInteger(uint8_t type) {
  return type == kTypeSmallInt || type == kTypeInteger || type == kTypeWord;
}

bool IsIntegerOrLarge(uint8_t type) {
  return IsSmallInteger(type) || type == kTypeLargeInt;
}

bool IsStringOrBlob(uint8_t type) {
  return type == kTypeString || type == kTypeBlob;
}

// The result of an ordered pair of the arithmetic table; 0 when the pair is not listed.
uint8_t NumericPairResult(uint8_t a, uint8_t b) {
  // Rows are keyed on the wider operand, so SmallInt with LargeInt finds nothing here and gets
  // LargeInt only when GetBinaryResultType tries the pair swapped.
  if (IsSmallInteger(a) && IsSmallInteger(b)) return kTypeInteger;
  if (a == kTypeLargeInt && IsIntegerOrLarge(b)) return kTypeLargeInt;
  if (a == kTypeFloat && In(b, kNumeric)) return kTypeFloat;
  if (a == kTypeBcd && (IsIntegerOrLarge(b) || b == kTypeBcd)) return kTypeBcd;
  if (a == kTypeBcd && b == kTypeFloat) return kTypeFloat;
  return 0;
}

// Each rule is written for one order of operands, and 0 sends the caller on to the other order.
// Date + Integer is found at once as Date; Integer + Date is found on the second try.
uint8_t PairResult(TExpOperator op, uint8_t a, uint8_t b) {
  switch (op) {
    case eoADD:
      if (a == kTypeString && b == kTypeString) return kTypeString;
      if ((a == kTypeString && b == kTypeBlob) || (a == kTypeBlob && IsStringOrBlob(b)))
        return kTypeBlob;
      if (In(a, kDateTimes) && IsIntegerOrLarge(b)) return a;
      return NumericPairResult(a, b);
    case eoSUB:
      if (a == kTypeDate && b == kTypeDate) return kTypeInteger;
      if (a == kTypeTime && b == kTypeTime) return kTypeInteger;
      // A timestamp minus any date or time type is a Float, where two dates or two times give an
      // Integer.
      if (a == kTypeTimeStamp && In(b, kDateTimes)) return kTypeFloat;
      if (In(a, kDateTimes) && IsIntegerOrLarge(b)) return a;
      return NumericPairResult(a, b);
    case eoMUL:
      return NumericPairResult(a, b);
    case eoDIV:
      // Division of two integers gives Float, not Integer, so this test must stand in place of the
      // shared numeric table, which would answer Integer or LargeInt.
      if (IsIntegerOrLarge(a) && IsIntegerOrLarge(b)) return kTypeFloat;
      if (a == kTypeFloat && In(b, kNumeric)) return kTypeFloat;
      if (a == kTypeBcd && (IsIntegerOrLarge(b) || b == kTypeBcd)) return kTypeBcd;
      // BCD / Float ends here with 0 and becomes Float when swapped, through the Float rule above.
      return 0;
    case eoMOD:
      if (IsSmallInteger(a) && IsSmallInteger(b)) return kTypeInteger;
      if (a == kTypeLargeInt && IsIntegerOrLarge(b)) return kTypeLargeInt;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Comparisons and logical operators give Boolean without a look at the operands. A result of 0
// means neither order is listed. A nonzero result does not prove the operands valid: Integer -
// Date yields Date through the swapped try, yet CheckBinaryTypes refuses that pair. Both rule sets
// must be kept in step when one changes.
uint8_t TExpressionVerifier::GetBinaryResultType(TExpOperator op, uint8_t leftType,
                                                 uint8_t rightType) {
  switch (op) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
    case eoAND:
    case eoOR:
      return kTypeBoolean;
    default: {
      const uint8_t result = PairResult(op, leftType, rightType);
      return result != 0 ? result : PairResult(op, rightType, leftType);
    }
  }
}

uint8_t TExpressionVerifier::GetBinaryResultSubType(TExpOperator op, const TExpToken& left,
                                                    const TExpToken& right) {
  // These are the operand pairs for which PairResult answers BLOB with the BLOB on either side, so
  // joined text is marked as a memo.
  if (op == eoADD &&
      ((left.DataType == kTypeString && right.DataType == kTypeBlob) || left.DataType == kTypeBlob))
    return kSubTypeMemo;
  // Money on either side carries over, so Currency * Integer is Money. The type test looks at the
  // right operand alone, and eoMOD is left out, so its result has subtype 0.
  if ((op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV) &&
      (left.SubType == kSubTypeMoney || right.SubType == kSubTypeMoney) &&
      In(right.DataType, kNumeric))
    return kSubTypeMoney;
  return 0;
}

// Builds the list of acceptable types for an error message. An entry is named when its type is in
// one set and its subtype in the other. The integer family with its subtypes reads "NULL,
// SmallInt, Word, AutoInc, Integer, or LargeInt expression". Two empty sets read "NULL
// expression".
std::string TExpressionVerifier::DataTypesText(const TDataTypeSet& dataTypes,
                                               const TSubTypeSet& subTypes) {
  static const struct {
    const char* name;
    uint8_t type;
    int subType;  // -1: any
  } kNames[] = {
      {"FixedChar", kTypeString, kSubTypeFixedChar},
      {"GUID", kTypeString, kSubTypeGuid},
      {"String", kTypeString, 0},
      {"Bytes", kTypeBytes, -1},
      {"VarBytes", kTypeVarBytes, -1},
      {"Boolean", kTypeBoolean, -1},
      {"SmallInt", kTypeSmallInt, -1},
      {"Word", kTypeWord, -1},
      {"AutoInc", kTypeInteger, kSubTypeAutoInc},
      {"Integer", kTypeInteger, 0},
      {"LargeInt", kTypeLargeInt, -1},
      {"Currency", kTypeFloat, kSubTypeMoney},
      {"Float", kTypeFloat, 0},
      {"BCD", kTypeBcd, -1},
      {"Date", kTypeDate, -1},
      {"Time", kTypeTime, -1},
      {"Timestamp", kTypeTimeStamp, -1},
      {"Memo", kTypeBlob, kSubTypeMemo},
      {"Graphic", kTypeBlob, kSubTypeGraphic},
      {"BLOB", kTypeBlob, 0},
  };
  std::string text = "NULL";
  int count = 0;
  for (const auto& entry : kNames) {
    if (!dataTypes.test(entry.type)) continue;
    if (entry.subType >= 0 && !subTypes.test(entry.subType)) continue;
    text += ", ";
    text += entry.name;
    ++count;
  }
  // The last space is the one before the final name, because no name in the table holds a space.
  // Adding a name with a space would put the "or" inside it.
  if (count >= 2) text.replace(text.rfind(' '), 1, " or ");
  return text + " expression";
}

std::string TExpressionVerifier::TokenTypesText(const TExpTokenTypeSet& tokenTypes) {
  static const struct {
    TExpTokenType type;
    const char* name;
  } kNames[] = {{etUNARY, "unary operator"},     {etBINARY, "binary operator"},
                {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
                {etFIELD, "column name"},        {etCONST, "constant value"},
                {etFUNC, "function name"}};
  // The names are gathered first so that the loop below knows which one is last. Column and
  // constant together read "column name, or constant value"; a single name stands alone.
  std::vector<std::string> names;
  for (const auto& entry : kNames)
    if (tokenTypes.test(entry.type)) names.push_back(entry.name);
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    if (i > 0 && i + 1 == names.size()) text += "or ";
    text += names[i];
  }
  return text;
}

void TExpressionVerifier::ExpectedTypesError(const TExpToken& token, const TDataTypeSet& dataTypes,
                                             const TSubTypeSet& subTypes) const {
  ExpectedExpressionError(token, DataTypesText(dataTypes, subTypes));
}

void TExpressionVerifier::ExpectedTokenTypesError(const TExpToken& token,
                                                  const TExpTokenTypeSet& tokenTypes) const {
  ExpectedExpressionError(token, TokenTypesText(tokenTypes));
}

void TExpressionVerifier::ExpectedExpressionError(const TExpToken& token,
                                                  const std::string& expected) const {
  // The message quotes the token's own text and uses its own line and column, unlike GeneralError,
  // which asks LastPositionToken where to point.
  RaiseAt("Expected " + expected + " but instead found " + token.TokenLiteral, token.Line,
          token.Column);
}

void TExpressionVerifier::GeneralError(int32_t line, int32_t column,
                                       const std::string& message) const {
  RaiseAt(message, line, column);
}

void TExpressionVerifier::GeneralError(const TExpToken& token, const std::string& message) const {
  const TExpToken* at = LastPositionToken(&token);
  GeneralError(at->Line, at->Column, message);
}

// The base of the type checks below. Type and subtype are tested separately, so every listed type
// passes with every listed subtype; a rule that allows a subtype for one type only needs a call of
// its own.
void TExpressionVerifier::CheckTypes(const TExpToken& token, const TDataTypeSet& validDataTypes,
                                     const TSubTypeSet& validSubTypes,
                                     bool allowUnknownTypes) const {
  // Type 0 stands for a type not yet known. When allowed it passes before the subtype is looked
  // at; otherwise it must be in the set like any other code.
  if (allowUnknownTypes && token.DataType == 0) return;
  if (!validDataTypes.test(token.DataType) || !validSubTypes.test(token.SubType))
    ExpectedTypesError(token, validDataTypes, validSubTypes);
}

void TExpressionVerifier::CheckStringTypes(const TExpToken& token, bool allowUnknownTypes) const {
  // Two calls keep the pairs apart: one merged set would let a BLOB with subtype 0 through as
  // text. Anything that is neither String nor BLOB fails the second call, so an Integer is
  // reported as "Expected NULL, Memo expression".
  if (token.DataType == kTypeString)
    CheckTypes(token, CodeSet({kTypeString}), kStringSubTypes, allowUnknownTypes);
  else
    CheckTypes(token, CodeSet({kTypeBlob}), CodeSet({kSubTypeMemo}), allowUnknownTypes);
}

void TExpressionVerifier::CheckBlobTypes(const TExpToken& token, bool allowUnknownTypes) const {
  CheckTypes(token, CodeSet({kTypeBlob}), CodeSet({0, kSubTypeMemo, kSubTypeGraphic}),
             allowUnknownTypes);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(const TExpToken& token,
                                                          bool allowUnknownTypes) const {
  CheckTypes(token, kNumeric | kDateTimes | CodeSet({kTypeString}),
             CodeSet({0, kSubTypeMoney, kSubTypeAutoInc, kSubTypeFixedChar, kSubTypeGuid}),
             allowUnknownTypes);
}

void TExpressionVerifier::CheckBooleanTypes(const TExpToken& token, bool allowUnknownTypes) const {
  // Integers pass as well as Booleans here, whereas NOT, AND and OR take Boolean alone.
  CheckTypes(token, kIntegerFamily | CodeSet({kTypeBoolean}), kIntegerSubTypes, allowUnknownTypes);
}

void TExpressionVerifier::CheckNumericTypes(const TExpToken& token, bool allowUnknownTypes) const {
  CheckTypes(token, kNumeric, kNumericSubTypes, allowUnknownTypes);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(const TExpToken& token,
                                                    bool allowUnknownTypes) const {
  CheckTypes(token, kNumeric | kDateTimes, kNumericSubTypes, allowUnknownTypes);
}

void TExpressionVerifier::CheckIntegerTypes(const TExpToken& token, bool allowUnknownTypes) const {
  CheckTypes(token, kIntegerFamily, kIntegerSubTypes, allowUnknownTypes);
}

void TExpressionVerifier::CheckDateTimeTypes(const TExpToken& token, bool allowUnknownTypes) const {
  CheckTypes(token, kDateTimes, kPlain, allowUnknownTypes);
}

void TExpressionVerifier::CheckUnaryTypes(TExpOperator op, const TExpToken& left,
                                          bool allowUnknownTypes) const {
  // Operators other than these three are left unchecked.
  if (op == eoNOT)
    CheckTypes(left, CodeSet({kTypeBoolean}), kPlain, allowUnknownTypes);
  else if (op == eoMINUS || op == eoPLUS)
    CheckNumericTypes(left, allowUnknownTypes);
}

namespace {

// What may stand on the right of = when the left is a String or a memo: a String of the plain,
// fixed or GUID kinds, or, when the right is no String, also a memo BLOB.
void StringRightTypes(const TExpToken& right, TDataTypeSet& types, TSubTypeSet& subTypes) {
  if (right.DataType == kTypeString) {
    types = CodeSet({kTypeString});
    subTypes = kStringSubTypes;
  } else {
    // String stays in the set, though the right is not one in this branch, so that the error text
    // names it beside Memo.
    types = CodeSet({kTypeString, kTypeBlob});
    subTypes = kStringOrBlobSubTypes;
  }
}

// The right-hand types that equality (and, with `ordered`, the ordering comparisons) take for a
// left type; false when the right is not tested.
bool ComparisonRightTypes(const TExpToken& left, const TExpToken& right, bool ordered,
                          TDataTypeSet& types, TSubTypeSet& subTypes) {
  const uint8_t type = left.DataType;
  if (type == kTypeString || (type == kTypeBlob && left.SubType == kSubTypeMemo)) {
    StringRightTypes(right, types, subTypes);
  } else if (type == kTypeBlob) {
    // Empty sets refuse every right-hand type except an allowed unknown one, and the error then
    // reads "Expected NULL expression".
    types.reset();
    subTypes.reset();
  } else if (type == kTypeDate || type == kTypeTimeStamp) {
    // Dates and timestamps compare with each other, but a time compares only with a time.
    types = CodeSet({kTypeDate, kTypeTimeStamp});
    subTypes = kPlain;
  } else if (type == kTypeTime) {
    types = CodeSet({kTypeTime});
    subTypes = kPlain;
  } else if (type == kTypeBoolean) {
    types = kIntegerFamily | CodeSet({kTypeBoolean});
    subTypes = kIntegerSubTypes;
  } else if (In(type, kIntegerFamily)) {
    // An integer may equal a Boolean but not be ordered against one. In the other direction
    // CheckBinaryTypes refuses a Boolean left of an ordering operator before it gets here.
    types = ordered ? kNumeric : kNumeric | CodeSet({kTypeBoolean});
    subTypes = kNumericSubTypes;
  } else if (type == kTypeFloat || type == kTypeBcd) {
    types = kNumeric;
    subTypes = kNumericSubTypes;
  } else if (type == kTypeBytes || type == kTypeVarBytes) {
    // False makes the caller return without testing the right operand, as it also does for a left
    // type of 0.
    if (ordered) return false;
    types = CodeSet({kTypeBytes, kTypeVarBytes});
    subTypes = kPlain;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Tests the left operand against what the operator takes, then picks the right-hand sets from the
// left's type, and tests the right once at the end. The left must be tested first, since the
// choice relies on its type. When an unknown left type is allowed, the right goes untested, as
// nothing is known to match it with.
void TExpressionVerifier::CheckBinaryTypes(TExpOperator op, const TExpToken& left,
                                           const TExpToken& right, bool allowUnknownTypes) const {
  TDataTypeSet types;
  TSubTypeSet subTypes;
  const uint8_t type = left.DataType;
  switch (op) {
    case eoEQ:
    case eoNE:
      CheckTypes(left, kAnyValue, kAnyValueSubTypes, allowUnknownTypes);
      if (!ComparisonRightTypes(left, right, false, types, subTypes)) return;
      break;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE: {
      TDataTypeSet leftTypes = kAnyValue;
      // Ordering takes all that equality takes on the left, less Boolean and the graphic subtype.
      leftTypes.reset(kTypeBoolean);
      TSubTypeSet leftSubTypes = kAnyValueSubTypes;
      leftSubTypes.reset(kSubTypeGraphic);
      CheckTypes(left, leftTypes, leftSubTypes, allowUnknownTypes);
      if (!ComparisonRightTypes(left, right, true, types, subTypes)) return;
      break;
    }
    case eoAND:
    case eoOR:
      CheckTypes(left, CodeSet({kTypeBoolean}), kPlain, allowUnknownTypes);
      // Only a Boolean left goes on to the test of the right; an unknown type that was let through
      // stops here.
      if (type != kTypeBoolean) return;
      types = CodeSet({kTypeBoolean});
      subTypes = kPlain;
      break;
    case eoADD:
      CheckTypes(left, kNumeric | kDateTimes | CodeSet({kTypeString, kTypeBlob}), kAnyValueSubTypes,
                 allowUnknownTypes);
      if (type == kTypeString || (type == kTypeBlob && left.SubType == kSubTypeMemo)) {
        StringRightTypes(right, types, subTypes);
      } else if (type == kTypeBlob) {
        types.reset();
        subTypes.reset();
      } else if (In(type, kIntegerFamily)) {
        // An integer may stand before a date, as in 5 + Date, but a Float or BCD may not: their
        // branch allows numbers only.
        types = kNumeric | kDateTimes;
        subTypes = kNumericSubTypes;
      } else if (type == kTypeFloat || type == kTypeBcd) {
        types = kNumeric;
        subTypes = kNumericSubTypes;
      } else if (In(type, kDateTimes)) {
        // A date or time can be moved by a whole number, never added to another date or time.
        types = kIntegerFamily;
        subTypes = kIntegerSubTypes;
      } else {
        return;
      }
      break;
    case eoSUB:
      CheckTypes(left, kNumeric | kDateTimes, kAnyValueSubTypes, allowUnknownTypes);
      if (In(type, kNumeric)) {
        types = kNumeric;
        subTypes = kNumericSubTypes;
      } else if (type == kTypeDate || type == kTypeTime) {
        // Date - Date and Date - Integer pass, while Date - Timestamp is refused, though
        // GetBinaryResultType has a result for it. Timestamp - Date passes through the next
        // branch.
        types = kIntegerFamily | CodeSet({type});
        subTypes = kIntegerSubTypes;
      } else if (type == kTypeTimeStamp) {
        types = kIntegerFamily | kDateTimes;
        subTypes = kIntegerSubTypes;
      } else {
        return;
      }
      break;
    case eoMUL:
    case eoDIV:
      CheckNumericTypes(left, allowUnknownTypes);
      if (!In(type, kNumeric)) return;
      types = kNumeric;
      subTypes = kNumericSubTypes;
      break;
    case eoMOD:
      CheckIntegerTypes(left, allowUnknownTypes);
      if (!In(type, kIntegerFamily)) return;
      types = kIntegerFamily;
      subTypes = kIntegerSubTypes;
      break;
    default:
      return;
  }
  // Every path that reaches this line has set both sets; the paths with nothing to test have
  // returned.
  CheckTypes(right, types, subTypes, allowUnknownTypes);
}

// Checks that two arguments can be used together, by the rules of equality except for BLOBs.
// Equality takes no right operand for a plain or graphic BLOB; here any of the three BLOB kinds
// will do.
void TExpressionVerifier::CheckArgumentTypes(const TExpToken& left, const TExpToken& right,
                                             bool allowUnknownTypes) const {
  CheckTypes(left, kAnyValue, kAnyValueSubTypes, allowUnknownTypes);
  TDataTypeSet types;
  TSubTypeSet subTypes;
  const uint8_t type = left.DataType;
  // A memo with a String on the right falls through to the equality rule, which accepts it. Any
  // other right-hand argument must itself be a memo.
  if (type == kTypeBlob && left.SubType == kSubTypeMemo && right.DataType != kTypeString) {
    types = CodeSet({kTypeBlob});
    subTypes = CodeSet({kSubTypeMemo});
  } else if (type == kTypeBlob && left.SubType != kSubTypeMemo) {
    types = CodeSet({kTypeBlob});
    subTypes = CodeSet({0, kSubTypeMemo, kSubTypeGraphic});
  } else if (!ComparisonRightTypes(left, right, false, types, subTypes)) {
    return;
  }
  CheckTypes(right, types, subTypes, allowUnknownTypes);
}

// The target is tested first, then the sources it can be made from. Strings and raw bytes convert
// to each target listed; a date can come from a timestamp but not from a time, and numbers and
// Booleans never become dates.
void TExpressionVerifier::CheckCastTypes(const TExpToken& source, const TExpToken& target,
                                         bool allowUnknownTypes) const {
  TSubTypeSet targetSubTypes = kAnyValueSubTypes;
  // A WIDECHAR target is sized, and refused when too long, by VerifyDataTypeToken.
  targetSubTypes.set(kSubTypeWideChar);
  CheckTypes(target, kAnyValue, targetSubTypes, allowUnknownTypes);
  const TDataTypeSet rawAndText = CodeSet({kTypeString, kTypeBytes, kTypeVarBytes});
  TDataTypeSet types;
  switch (target.DataType) {
    case kTypeDate:
      types = rawAndText | CodeSet({kTypeDate, kTypeTimeStamp});
      break;
    case kTypeTime:
      types = rawAndText | CodeSet({kTypeTime, kTypeTimeStamp});
      break;
    case kTypeTimeStamp:
      types = rawAndText | kDateTimes;
      break;
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeFloat:
    case kTypeBcd:
    case kTypeWord:
    case kTypeLargeInt:
      types = rawAndText | kNumeric | CodeSet({kTypeBoolean});
      break;
    default:
      // String, BLOB and byte targets take any source, so it is not tested.
      return;
  }
  // GUID, memo and graphic subtypes are missing from this set, so a GUID string cannot be cast to
  // the types above, though a fixed-length string can.
  CheckTypes(source, types, CodeSet({0, kSubTypeMoney, kSubTypeAutoInc, kSubTypeFixedChar}),
             allowUnknownTypes);
}

void TExpressionVerifier::CheckFieldTokenType(const TExpToken& token) const {
  if (token.TokenType != etFIELD) ExpectedTokenTypesError(token, TExpTokenTypeSet().set(etFIELD));
}

void TExpressionVerifier::CheckConstantTokenType(const TExpToken& token) const {
  if (token.TokenType != etCONST) ExpectedTokenTypesError(token, TExpTokenTypeSet().set(etCONST));
}

void TExpressionVerifier::CheckFieldConstantTokenType(const TExpToken& token) const {
  // Both kinds go into one set so that a failure names the two choices in a single message.
  if (token.TokenType != etFIELD && token.TokenType != etCONST)
    ExpectedTokenTypesError(token, TExpTokenTypeSet().set(etFIELD).set(etCONST));
}

}  // namespace qdb
