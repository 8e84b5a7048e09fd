// TExpressionVerifier: the static type checker of parsed expression trees.
//
// It runs over every tree before it is optimised or evaluated: it resolves column nodes through
// its owner's callback, derives each node's result type, subtype, size and decimals bottom-up,
// enforces the operand types of every operator and function, converts string literals that meet
// a date or time operand into typed values, sizes CAST targets and, when asked, rewrites a lone
// Boolean or integer condition into an explicit comparison with TRUE. The tree is changed in
// place; after an error it may be partly annotated and the caller discards it.
//
// Errors are engine errors with the owner's code (10051 for filters, 11949 for SQL), its names,
// and the line and column of the offending node; their texts name the expected types:
//   "Expected NULL, Date, Time, or Timestamp expression but instead found '2019-13-45' in ..."
//
// Owned by one cursor or statement and used by one thread at a time.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_errors.h"

namespace qdb {

class TExpressionHost;

// Sets over the 8-bit type and subtype codes.
using TDataTypeSet = std::bitset<256>;
using TSubTypeSet = std::bitset<256>;

inline std::bitset<256> CodeSet(std::initializer_list<uint8_t> codes) {
  std::bitset<256> set;
  for (uint8_t code : codes) set.set(code);
  return set;
}

// Resolves a column node: fills FieldNumber, SourceAlias, DataType, SubType, DataSize,
// DataDecimals (and, for SQL, DataSource); false when the column does not exist.
using pVerifyFieldCallback = bool (*)(void* clientData, TExpToken& fieldToken);

class TExpressionVerifier : public TExpressionErrorSettings {
 public:
  // `owner` is the statement whose queries get the table sources of LASTAUTOINC and
  // IDENT_CURRENT, or nullptr for a cursor's filter.
  explicit TExpressionVerifier(TExpressionHost* owner = nullptr) : owner_(owner) {}
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  // Without a callback, column nodes stay unresolved (type 0).
  void SetFieldCallback(void* clientData, pVerifyFieldCallback callback) {
    fieldClientData_ = clientData;
    fieldCallback_ = callback;
  }

  // Verifies a whole tree in place. With `transformBooleans`, a Boolean or integer value standing
  // alone as a condition becomes "value = TRUE"; with `allowUnknownTypes`, nodes of type 0
  // (parameters, NULL) pass every type check.
  void VerifyExpression(TExpToken& expression, bool transformBooleans, bool allowUnknownTypes);

  // Type checks, each raising the expected-types error on failure. A node passes when its type
  // is in `validDataTypes` and its subtype in `validSubTypes`, or its type is 0 and unknown types
  // are allowed.
  void CheckTypes(const TExpToken& token, const TDataTypeSet& validDataTypes,
                  const TSubTypeSet& validSubTypes, bool allowUnknownTypes) const;
  // Strings (plain, fixed, GUID) when the node is a String, else memo BLOBs.
  void CheckStringTypes(const TExpToken& token, bool allowUnknownTypes) const;
  void CheckBlobTypes(const TExpToken& token, bool allowUnknownTypes) const;
  void CheckStringNumericDateTimeTypes(const TExpToken& token, bool allowUnknownTypes) const;
  // Boolean or the integer family.
  void CheckBooleanTypes(const TExpToken& token, bool allowUnknownTypes) const;
  void CheckNumericTypes(const TExpToken& token, bool allowUnknownTypes) const;
  void CheckNumericDateTimeTypes(const TExpToken& token, bool allowUnknownTypes) const;
  void CheckIntegerTypes(const TExpToken& token, bool allowUnknownTypes) const;
  void CheckDateTimeTypes(const TExpToken& token, bool allowUnknownTypes) const;
  void CheckUnaryTypes(TExpOperator op, const TExpToken& left, bool allowUnknownTypes) const;
  // The left operand is tested first; the right only when the left has a type the operator
  // takes (so a left operand of type 0 skips it).
  void CheckBinaryTypes(TExpOperator op, const TExpToken& left, const TExpToken& right,
                        bool allowUnknownTypes) const;
  // Values that must be able to stand in each other's place (unified arguments, custom function
  // parameters).
  void CheckArgumentTypes(const TExpToken& left, const TExpToken& right,
                          bool allowUnknownTypes) const;
  void CheckCastTypes(const TExpToken& source, const TExpToken& target,
                      bool allowUnknownTypes) const;

  // Node-kind checks.
  void CheckFieldTokenType(const TExpToken& token) const;
  void CheckConstantTokenType(const TExpToken& token) const;
  void CheckFieldConstantTokenType(const TExpToken& token) const;

  // Sizes a CAST target from its type and its length, precision and scale arguments.
  void VerifyDataTypeToken(TExpToken& token) const;
  // When `left` is a date, time or timestamp and `right` a String constant, converts the text in
  // place into the left's type.
  void VerifyDateTimeLiteral(const TExpToken& left, TExpToken& right) const;

  [[noreturn]] void ExpectedTypesError(const TExpToken& token, const TDataTypeSet& dataTypes,
                                       const TSubTypeSet& subTypes) const;
  [[noreturn]] void ExpectedTokenTypesError(const TExpToken& token,
                                            const TExpTokenTypeSet& tokenTypes) const;
  [[noreturn]] void ExpectedExpressionError(const TExpToken& token,
                                            const std::string& expected) const;
  [[noreturn]] void GeneralError(int32_t line, int32_t column, const std::string& message) const;
  // At the operator node that stands last in the subtree's text.
  [[noreturn]] void GeneralError(const TExpToken& token, const std::string& message) const;

  // "NULL, Date, Time, or Timestamp expression".
  static std::string DataTypesText(const TDataTypeSet& dataTypes, const TSubTypeSet& subTypes);
  // "column name, or constant value".
  static std::string TokenTypesText(const TExpTokenTypeSet& tokenTypes);
  // Result type and subtype of a binary operator over two operands (0: none).
  static uint8_t GetBinaryResultType(TExpOperator op, uint8_t leftType, uint8_t rightType);
  static uint8_t GetBinaryResultSubType(TExpOperator op, const TExpToken& left,
                                        const TExpToken& right);

 private:
  void VerifyToken(TExpToken& token, TExpToken* parent);
  void VerifyArgument(TExpToken& token, int32_t index);
  void VerifyUnary(TExpToken& token);
  void VerifyBinaryChain(TExpToken& token);
  void VerifyBinary(TExpToken& token);
  void VerifyExtBinary(TExpToken& token);
  void VerifyField(TExpToken& token);
  void VerifyFunction(TExpToken& token);
  void VerifyAggregate(TExpToken& token);
  void VerifyStringFunction(TExpToken& token);
  void VerifyNumericFunction(TExpToken& token);
  void VerifyCustomFunction(TExpToken& token);
  void VerifyExtract(TExpToken& token);
  void VerifyTableFunction(TExpToken& token);
  void UnifyArgumentTypes(TExpToken& token, const std::string& name, int32_t first, int32_t last);
  void TransformBoolean(TExpToken& token);
  void CheckArgument(TExpToken& token, int32_t index,
                     void (TExpressionVerifier::*check)(const TExpToken&, bool) const) const;

  TExpressionHost* owner_;
  void* fieldClientData_ = nullptr;
  pVerifyFieldCallback fieldCallback_ = nullptr;
  bool transformBooleans_ = false;
  bool allowUnknownTypes_ = false;
};

}  // namespace qdb
