// The verifier's rules for function nodes: aggregates, string, number and date functions, CAST,
// the conditionals, text search, LASTAUTOINC and custom functions.

#include <algorithm>

#include "engine/base/field_definition.h"
#include "engine/expr/custom_functions.h"
#include "engine/expr/expression_host.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_size_limit.h"
#include "engine/expr/verifier_internals.h"

namespace qdb {

using namespace verifier_sets;
using namespace verifier_values;

namespace {

// The size REPLACE's result can reach: the source at its declared length with every possible
// occurrence of the text found replaced. A constant text found counts by its own length; any other
// can be as short as one character. An empty text found replaces nothing.
int32_t ReplacedSize(const TExpToken* find, const TExpToken* replacement, const TExpToken& source) {
  // A declared size counts the terminator, so the longest text is one character less; the lower
  // bound keeps a size of 0 from giving a length of -1.
  const int64_t sourceLength = std::max<int64_t>(source.DataSize() - 1, 0);
  const int64_t replacementLength =
      replacement != nullptr ? std::max<int64_t>(replacement->DataSize() - 1, 0) : 0;
  // One character is the worst case, since the shortest text found allows the most matches; only a
  // constant can replace this guess with its real length, and a NULL constant counts as empty.
  int64_t findLength = 1;
  if (find != nullptr && find->TokenType == etCONST)
    findLength = find->IsNull ? 0 : static_cast<int64_t>(TokenText(*find).size());
  // A replacement no longer than the text found cannot lengthen the source, so the source's own
  // size is the limit. Leaving here for length 0 also keeps the division below from dividing by
  // zero.
  if (findLength == 0 || replacementLength <= findLength)
    return DeclaredValueSize(sourceLength + 1);
  // The whole-number division comes first and counts the matches that fit without overlapping. A
  // source of 10 characters, a text found of 3 and a replacement of 5 give 3 matches, each adding
  // 2, so 10 + 6 + 1 = 17 bytes.
  return DeclaredValueSize(sourceLength +
                           sourceLength / findLength * (replacementLength - findLength) + 1);
}

}  // namespace

// Picks the rule by operator and lets each rule verify the arguments before it reads their types.
// Aggregates and the EXTRACT operators are taken out before the switch, so an operator of either
// group needs no case here; whatever the switch does not name goes on to VerifyNumericFunction.
void TExpressionVerifier::VerifyFunction(TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  if (IsAggregateOperator(op)) return VerifyAggregate(token);
  // The range test relies on the EXTRACT operators standing together in the enumeration, with year
  // first and milliseconds last.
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
      // The type pair is checked only for a source that is present and not a NULL constant,
      // because a plain NULL has no value whose type could rule out the cast.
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
      // Argument 0 is the condition and never the result, so the common type is worked out from
      // argument 1 onward.
      return UnifyArgumentTypes(token, "IF", 1, token.ArgumentCount() - 1);
    case eoIFNULL:
      for (int32_t i = 0; i < 3; ++i) VerifyArgument(token, i);
      // Argument 0 is left out of the common type and is not held to Boolean as in IF, so its type
      // may differ from that of the two results.
      return UnifyArgumentTypes(token, "IFNULL", 1, token.ArgumentCount() - 1);
    case eoCOALESCE:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i);
      // Any argument may become the result, so unification starts at 0, unlike IF and IFNULL.
      return UnifyArgumentTypes(token, "COALESCE", 0, token.ArgumentCount() - 1);
    case eoNULLIF: {
      VerifyArgument(token, 0);
      VerifyArgument(token, 1);
      UnifyArgumentTypes(token, "NULLIF", 0, 1);
      // Working space where the evaluator compares the two values.
      auto work = std::make_unique<TExpToken>();
      work->DataType = kTypeBoolean;
      work->SetDataSize(2);
      // The token takes ownership of the work value in slot 2, behind the two compared arguments,
      // which are the only ones unified.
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
      // The result type is read from argument 1, so that argument must be verified first: an
      // eoCASERESULT list gets its common type only during its own verification.
      SetResultAs(token, token.GetArgumentExpToken(1), false);
      return;
    case eoCASEOPTION:
      // Every condition must be Boolean. The list node itself is given no result type here.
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

// Sets the result type of an aggregate from its argument's type, which is why the argument is
// verified first. COUNT makes no check on the type, since its result is an INTEGER whatever is
// counted.
void TExpressionVerifier::VerifyAggregate(TExpToken& token) {
  VerifyArgument(token, 0);
  const TExpToken* argument = token.GetArgumentExpToken(0);
  // Type 0 covers both a missing argument and one whose type is unknown; MIN, MAX and the totals
  // then fall back to FLOAT.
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
      // LIST takes a second text argument, which the shared call at the top has not verified. Its
      // result is a memo whatever the size of the texts.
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
        // The smallest or largest value of an autoincrement column is an ordinary integer, so the
        // subtype copied from the argument is dropped.
        if (token.DataType == kTypeInteger && token.SubType == kSubTypeAutoInc) token.SubType = 0;
      }
      return;
    default:
      // SUM, RUNSUM and AVG widen small integers so that totals do not overflow.
      if (token.TokenOperator == eoAVG)
        CheckArgument(token, 0, &TExpressionVerifier::CheckNumericDateTimeTypes);
      else
        CheckArgument(token, 0, &TExpressionVerifier::CheckNumericTypes);
      // SMALLINT and WORD total as INTEGER, and INTEGER as LARGEINT; other known types keep the
      // argument's type.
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

// Types the string functions. All arguments are verified up front because the checks and the size
// calculations below read their types and declared sizes.
void TExpressionVerifier::VerifyStringFunction(TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  for (int32_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i);
  auto checkString = [&](int32_t i) {
    CheckArgument(token, i, &TExpressionVerifier::CheckStringTypes);
  };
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
      // A part of a text is never longer than the text, so the first argument's declared size is
      // enough; the trims, LEFT and RIGHT rest on the same reasoning.
      SetResultAs(token, first);
      return;
    case eoREPLACE: {
      for (int32_t i = 0; i < 3; ++i) checkString(i);
      // The arguments come as text found, replacement, source, so the result takes its type from
      // the third. Only a string result gets a computed size.
      const TExpToken* source = token.GetArgumentExpToken(2);
      SetResultAs(token, source);
      if (source != nullptr && token.DataType == kTypeString)
        token.SetDataSize(ReplacedSize(first, second, *source));
      return;
    }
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
      // The text being trimmed is the second argument, so the result is typed from it and not from
      // the first.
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
      // A parameter's count is not known yet; a count below 1 repeats nothing.
      if (first != nullptr && second != nullptr && second->TokenType == etCONST &&
          !second->IsNull) {
        // The size is multiplied out in 64 bits before it is limited. A declared size of 4
        // repeated 3 times gives 3 * 3 + 1 = 10 bytes; a count of -2 becomes 0 and leaves 1 byte
        // for the terminator.
        const int64_t count = std::max<int64_t>(IntegerValue(*second), 0);
        const int64_t size = (static_cast<int64_t>(first->DataSize()) - 1) * count + 1;
        token.SetDataSize(DeclaredValueSize(size));
      }
      return;
    }
    case eoCONCAT:
      checkString(0);
      checkString(1);
      if (first == nullptr || second == nullptr) return;
      // The type and subtype come from the rules for +, so CONCAT and + agree on the result for
      // the same operands.
      token.DataType = GetBinaryResultType(eoADD, first->DataType, second->DataType);
      token.SubType = GetBinaryResultSubType(eoADD, *first, *second);
      token.SetDataSize(DeclaredValueSize(ConcatenatedSize(first->DataSize(), second->DataSize())));
      token.DataDecimals = 0;
      return;
    default:
      return;
  }
}

// Types the numeric functions, and is also where operators unknown to VerifyFunction end up: their
// arguments are verified, but the result type stays as it was.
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
      // The result follows the argument's type, while SIGN above is an INTEGER even for a FLOAT or
      // BCD argument.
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
      // A result type of 0 means the pair has none, and the token's type is then left alone.
      if (const uint8_t type = GetBinaryResultType(eoMOD, first->DataType, second->DataType))
        SetResult(token, type, SizeOfType(type));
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
      // The loop covers both arguments of ATAN2 and POWER as well as the single one of the others.
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) checkNumeric(i);
      SetResult(token, kTypeFloat, 8);
      return;
    case eoCEILING:
    case eoFLOOR:
      checkNumeric(0);
      // The result is a whole number, but a FLOAT argument can lie beyond 32 bits, hence LARGEINT.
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

// Types an EXTRACT, whose result is an INTEGER for every part. A text constant is first turned
// into a date, time or timestamp; a text that is not a constant gets no such reading.
void TExpressionVerifier::VerifyExtract(TExpToken& token) {
  VerifyArgument(token, 0);
  TExpToken* source = token.GetArgumentExpToken(0);
  if (source != nullptr && source->TokenType == etCONST && source->DataType == kTypeString) {
    // A date, time or timestamp written as text: the first reading that succeeds types it.
    if (!ConvertTextConstant(*source, kTypeDate) && !ConvertTextConstant(*source, kTypeTime) &&
        !ConvertTextConstant(*source, kTypeTimeStamp))
      ExpectedTypesError(*source, kDateTimes, kPlain);
  }
  // This check must follow the conversion, which retypes the constant in place; run earlier, it
  // would meet a string where a date or time is required.
  CheckArgument(token, 0, &TExpressionVerifier::CheckDateTimeTypes);
  SetResult(token, kTypeInteger, 4);
}

void TExpressionVerifier::VerifyTableFunction(TExpToken& token) {
  VerifyArgument(token, 0);
  TExpToken* table = token.GetArgumentExpToken(0);
  if (table != nullptr) {
    CheckStringTypes(*table, allowUnknownTypes_);
    CheckConstantTokenType(*table);
    // The table is added only while the token has no data source, so verifying the same token
    // again does not add it twice. The name is read here, during verification, which is why it
    // must be a constant.
    if (token.DataSource == nullptr && owner_ != nullptr && fieldClientData_ != nullptr)
      token.DataSource = owner_->AddExtraSourceTable(fieldClientData_, table->ValueAsString());
  }
  SetResult(token, kTypeInteger, 4);
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken& token) {
  TCustomFunctionSignature signature;
  // A name that is not found leaves the token untouched, with its arguments unverified.
  if (!FindCustomFunction(token.TokenLiteral, signature)) return;
  for (size_t i = 0; i < signature.Params.size(); ++i) {
    TExpToken* argument = token.GetArgumentExpToken(static_cast<int32_t>(i));
    if (argument == nullptr) continue;
    VerifyToken(*argument, &token);
    // A temporary token carries the declared type and subtype, so that the argument can be checked
    // against it by the usual comparison of two tokens.
    TExpToken parameter;
    parameter.DataType = signature.Params[i].first;
    parameter.SubType = signature.Params[i].second;
    CheckArgumentTypes(parameter, *argument, allowUnknownTypes_);
  }
  TransformBoolean(token);
}

}  // namespace qdb
