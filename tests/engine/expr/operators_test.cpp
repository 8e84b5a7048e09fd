/*
 * Builds small operator tokens by hand, evaluates them and compares the answer, mostly as text,
 * with a fixed expectation. Tables cover NULL operands and the pairings of operand types; single
 * tests cover texts, Boolean logic, overflow and the unary signs. The caller of Binary or Unary
 * names the result type, and evaluation leaves the answer in the token's own value bytes, which
 * some tests fill beforehand to see what was written.
 */
#include "engine/expr/operators.h"

#include <gtest/gtest.h>

#include "tests/engine/expr/value_tokens.h"

namespace qdb {
namespace {

using test::Binary;
using test::Const;
using test::Evaluate;
using test::EvaluateText;
using test::Int;
using test::Null;
using test::Str;

// The value counts only for a non-NULL operand; a NULL one is still typed as integer, so both take
// the integer path.
TExpTokenPtr Operand(bool null, int32_t value) {
  return null ? Null(kTypeInteger) : Int(value);
}

// Expected is the rendered answer, with "NULL" for a result that is itself NULL.
struct NullRule {
  TExpOperator Op;
  bool LeftNull, RightNull;
  const char* Expected;
};

TEST(Operators, NullRulesOfComparisonsAndArithmetic) {
  // Two NULLs count as equal, so =, >= and <= give 1. One NULL differs from any value, so <> gives
  // 1 and the other comparisons 0. A comparison is thus never NULL itself, while arithmetic is
  // NULL as soon as one operand is.
  const NullRule rules[] = {
      {eoEQ, true, true, "1"},      {eoEQ, true, false, "0"},     {eoEQ, false, true, "0"},
      {eoNE, true, true, "0"},      {eoNE, true, false, "1"},     {eoNE, false, true, "1"},
      {eoGT, true, true, "0"},      {eoGT, true, false, "0"},     {eoGT, false, true, "0"},
      {eoLT, true, true, "0"},      {eoLT, true, false, "0"},     {eoLT, false, true, "0"},
      {eoGE, true, true, "1"},      {eoGE, true, false, "0"},     {eoGE, false, true, "0"},
      {eoLE, true, true, "1"},      {eoLE, true, false, "0"},     {eoLE, false, true, "0"},
      {eoADD, true, false, "NULL"}, {eoSUB, false, true, "NULL"}, {eoMUL, true, true, "NULL"},
      {eoDIV, true, false, "NULL"}, {eoMOD, false, true, "NULL"},
  };
  for (const NullRule& rule : rules) {
    // Relies on the enumeration keeping the six comparisons between eoEQ and eoLE and the
    // arithmetic operators outside that range.
    const bool comparison = rule.Op >= eoEQ && rule.Op <= eoLE;
    // 0 on both sides: a value comparison would give the opposite of the rule for <> and >.
    TExpTokenPtr token = Binary(rule.Op, Operand(rule.LeftNull, 0), Operand(rule.RightNull, 0),
                                comparison ? kTypeBoolean : kTypeInteger);
    // Fills the result with set bits, so that bytes left over from building the token cannot pass
    // for a written answer.
    std::memset(token->Value(), 0xFF, 4);
    SCOPED_TRACE(testing::Message() << "operator " << int(rule.Op) << " left NULL " << rule.LeftNull
                                    << " right NULL " << rule.RightNull);
    EXPECT_EQ(EvaluateText(*token), rule.Expected);
    if (!comparison) {
      // A NULL result must also have its value cleared: the bytes filled above would read as -1 if
      // evaluation set only the NULL flag.
      EXPECT_EQ(test::RenderValue(kTypeInteger, token->Value(), 4), "0");
    }
  }
}

TEST(Operators, TextsIgnoreNullFlagsForOrderingAndConcatenation) {
  const auto nullText = [] { return Null(kTypeString, 11); };
  // Builds and evaluates one operator over two texts; the operands are moved into the token, so
  // each call needs fresh ones.
  const auto result = [](TExpOperator op, TExpTokenPtr left, TExpTokenPtr right) {
    const uint8_t type = op == eoADD ? kTypeString : kTypeBoolean;
    TExpTokenPtr token = Binary(op, std::move(left), std::move(right), type);
    // Each operand's size counts its closing zero and the joined text needs only one, hence the
    // minus 1: sizes 4 and 11 give 14.
    if (op == eoADD) token->SetDataSize(token->Left()->DataSize() + token->Right()->DataSize() - 1);
    return EvaluateText(*token);
  };
  // A NULL text orders as an empty one, so "abc" > NULL is 1 here, where the integer rule above
  // gives 0.
  EXPECT_EQ(result(eoGT, Str("abc"), nullText()), "1");
  EXPECT_EQ(result(eoLT, nullText(), Str("abc")), "1");
  EXPECT_EQ(result(eoGE, nullText(), nullText()), "1");
  EXPECT_EQ(result(eoADD, Str("abc"), nullText()), "abc");
  EXPECT_EQ(result(eoADD, nullText(), nullText()), "");
  // = and <> keep the NULL rules for texts too.
  EXPECT_EQ(result(eoEQ, Str("abc"), nullText()), "0");
  // By value and by the NULL rule alike, two NULL texts do not differ.
  EXPECT_EQ(result(eoNE, nullText(), nullText()), "0");
  // Case-sensitive whatever the locale.
  EXPECT_EQ(result(eoEQ, Str("abc"), Str("ABC")), "0");
}

TEST(Operators, LogicReadsValuesNotNullFlags) {
  // A NULL Boolean column holds zero bytes.
  test::FieldValues fields;
  // The zero bytes read as false, so NOT gives 1 rather than NULL, and below AND with true gives 0
  // and OR with true gives 1.
  TExpTokenPtr notNull = test::Unary(eoNOT, test::Field("Active", kTypeBoolean), kTypeBoolean);
  EXPECT_EQ(EvaluateText(*notNull, &fields), "1");
  TExpTokenPtr andNull =
      Binary(eoAND, test::Field("Active", kTypeBoolean), Const(kTypeBoolean, "1"), kTypeBoolean);
  EXPECT_EQ(EvaluateText(*andNull, &fields), "0");
  TExpTokenPtr orNull =
      Binary(eoOR, test::Field("Active", kTypeBoolean), Const(kTypeBoolean, "1"), kTypeBoolean);
  EXPECT_EQ(EvaluateText(*orNull, &fields), "1");
}

// One row of the comparison table. The operands are functions without captures, so the table holds
// plain pointers and each row makes its own tokens, which Binary then takes over.
struct ComparisonCase {
  TExpTokenPtr (*Left)();
  TExpOperator Op;
  TExpTokenPtr (*Right)();
  const char* Expected;  // "-" when the pair gives no result
};

// Booleans meet integers by truth, so TRUE = 5 is 1. Other numbers meet by value: SMALLINT -1 and
// WORD 65535 have the same bits but are not equal. LARGEINTs must be compared as integers, because
// 9007199254740993 is 2^53 + 1 and would round to its neighbour as a double. A date counts as
// midnight when it meets a timestamp.
TEST(Operators, ComparisonsByOperandTypes) {
  // Some pairs have equality but no order: Booleans and byte values leave the result untouched for
  // > or <, which the table shows as "-".
  const ComparisonCase cases[] = {
      {[] { return Const(kTypeBoolean, "1"); }, eoEQ, [] { return Int(5); }, "1"},
      {[] { return Const(kTypeBoolean, "0"); }, eoEQ, [] { return Int(0); }, "1"},
      {[] { return Int(5); }, eoNE, [] { return Const(kTypeBoolean, "1"); }, "0"},
      {[] { return Const(kTypeBoolean, "1"); }, eoGT, [] { return Int(0); }, "-"},
      {[] { return Const(kTypeSmallInt, "-1"); }, eoEQ, [] { return Const(kTypeWord, "65535"); },
       "0"},
      {[] { return Const(kTypeLargeInt, "9007199254740993"); }, eoGT,
       [] { return Const(kTypeLargeInt, "9007199254740992"); }, "1"},
      {[] { return Int(3); }, eoLT, [] { return Const(kTypeFloat, "3.5"); }, "1"},
      {[] { return Const(kTypeBcd, "2.5", 2); }, eoGT, [] { return Int(2); }, "1"},
      {[] { return Const(kTypeFloat, "2.5"); }, eoEQ, [] { return Const(kTypeBcd, "2.5", 1); },
       "1"},
      {[] { return Const(kTypeBcd, "0.0001", 4); }, eoLT,
       [] { return Const(kTypeBcd, "0.0002", 4); }, "1"},
      {[] { return Const(kTypeDate, "2019-11-19"); }, eoEQ,
       [] { return Const(kTypeTimeStamp, "2019-11-19 00:00:00"); }, "1"},
      {[] { return Const(kTypeTimeStamp, "2019-11-19 00:00:01"); }, eoGT,
       [] { return Const(kTypeDate, "2019-11-19"); }, "1"},
      {[] { return Const(kTypeTime, "10:00"); }, eoLE, [] { return Const(kTypeTime, "09:59"); },
       "0"},
      {[] { return Const(kTypeBytes, "ab"); }, eoEQ, [] { return Const(kTypeVarBytes, "ab"); },
       "1"},
      {[] { return Const(kTypeBytes, "ab"); }, eoLT, [] { return Const(kTypeBytes, "b"); }, "-"},
      {[] { return Str("b"); }, eoGT, [] { return Str("a"); }, "1"},
      // Two values of one type.
      {[] { return Const(kTypeBoolean, "1"); }, eoNE, [] { return Const(kTypeBoolean, "0"); },
       "1"},
      {[] { return Const(kTypeBoolean, "1"); }, eoGT, [] { return Const(kTypeBoolean, "0"); },
       "-"},
      {[] { return Const(kTypeWord, "65535"); }, eoGT, [] { return Const(kTypeWord, "1"); }, "1"},
      {[] { return Const(kTypeSmallInt, "-1"); }, eoLT, [] { return Const(kTypeSmallInt, "1"); },
       "1"},
      {[] { return Int(7); }, eoGE, [] { return Int(7); }, "1"},
      {[] { return Const(kTypeFloat, "-2.5"); }, eoLE, [] { return Const(kTypeFloat, "-3"); },
       "0"},
      // An untyped non-NULL operand equals nothing; after a text it orders as text for >= and <=.
      {[] { return Int(1); }, eoEQ, [] { return test::Untyped(""); }, "0"},
      {[] { return Int(1); }, eoNE, [] { return test::Untyped(""); }, "1"},
      {[] { return Str("b"); }, eoGE, [] { return test::Untyped("a"); }, "1"},
      {[] { return Str("b"); }, eoGT, [] { return test::Untyped("a"); }, "-"},
      {[] { return Str("abc"); }, eoGT, [] { return Int(1); }, "-"},
  };
  for (const ComparisonCase& c : cases) {
    TExpTokenPtr token = Binary(c.Op, c.Left(), c.Right(), kTypeBoolean);
    // Marks the result with two bytes that no Boolean answer leaves in place, so that an operator
    // which writes nothing can be told from one that answers 0.
    std::memcpy(token->Value(), "??", 2);
    Evaluate(*token);
    // The raw bytes are looked at first, since rendering the untouched marker as a Boolean would
    // hide that no answer was written.
    const std::string seen =
        std::memcmp(token->Value(), "??", 2) == 0 ? "-" : test::RenderToken(*token);
    EXPECT_EQ(seen, c.Expected) << test::RenderToken(*token->Left()) << " op " << int(c.Op) << " "
                                << test::RenderToken(*token->Right());
  }
}

// One row of the arithmetic table, with operands made by functions as in the comparison table.
struct ArithmeticCase {
  TExpTokenPtr (*Left)();
  TExpOperator Op;
  TExpTokenPtr (*Right)();
  // The type the token is built with, which steers the outcome: 7 / 2 is asked for as a float and
  // gives 3.5.
  uint8_t ResultType;
  // Digits kept after the point in a BCD result, as in 1.00 / 3 with 2 decimals giving 0.33; rows
  // of other types pass 0.
  uint8_t ResultDecimals;
  const char* Expected;
};

// Integer overflow wraps instead of raising: 65535 * 65535 is 4294836225, and less 2^32 that is
// -131071. The remainder takes the sign of the left operand, so -7 MOD 2 is -1. Dividing by zero
// gives NULL for integers, floats and BCD. The lowest integer MOD -1 needs care, because the plain
// C++ expression is undefined; the answer is 0.
TEST(Operators, ArithmeticByOperandTypes) {
  // BCD ties depend on the operator. Division gives 0.13 for 1 / 8 = 0.125, while multiplication
  // goes to the even digit: 0.00025 becomes 0.0002 and 0.00075 becomes 0.0008. Dates count in
  // days, times and timestamps in milliseconds. A LARGEINT day count is cut to 32 bits, so
  // 4294967297 takes off one day. A timestamp less a time keeps its whole date: 737382 days and
  // one hour make 63709808400000.
  const ArithmeticCase cases[] = {
      {[] { return Int(7); }, eoDIV, [] { return Int(2); }, kTypeFloat, 0, "3.5"},
      {[] { return Int(7); }, eoMOD, [] { return Int(2); }, kTypeInteger, 0, "1"},
      {[] { return Int(-7); }, eoMOD, [] { return Int(2); }, kTypeInteger, 0, "-1"},
      {[] { return Int(-2147483647 - 1); }, eoMOD, [] { return Int(-1); }, kTypeInteger, 0, "0"},
      {[] { return Const(kTypeLargeInt, "-9"); }, eoMOD, [] { return Int(4); }, kTypeLargeInt, 0,
       "-1"},
      {[] { return Int(7); }, eoDIV, [] { return Int(0); }, kTypeFloat, 0, "NULL"},
      {[] { return Int(7); }, eoMOD, [] { return Int(0); }, kTypeInteger, 0, "NULL"},
      {[] { return Const(kTypeFloat, "7"); }, eoDIV, [] { return Const(kTypeFloat, "0"); },
       kTypeFloat, 0, "NULL"},
      {[] { return Const(kTypeSmallInt, "30000"); }, eoADD,
       [] { return Const(kTypeSmallInt, "30000"); }, kTypeInteger, 0, "60000"},
      {[] { return Int(2147483647); }, eoADD, [] { return Int(1); }, kTypeInteger, 0,
       "-2147483648"},
      {[] { return Const(kTypeWord, "65535"); }, eoMUL, [] { return Const(kTypeWord, "65535"); },
       kTypeInteger, 0, "-131071"},
      {[] { return Const(kTypeLargeInt, "9223372036854775807"); }, eoADD, [] { return Int(1); },
       kTypeLargeInt, 0, "-9223372036854775808"},
      {[] { return Int(3); }, eoSUB, [] { return Const(kTypeFloat, "0.5"); }, kTypeFloat, 0, "2.5"},
      {[] { return Const(kTypeBcd, "1.00", 2); }, eoDIV, [] { return Int(3); }, kTypeBcd, 2,
       "0.33"},
      {[] { return Const(kTypeBcd, "2", 4); }, eoDIV, [] { return Const(kTypeBcd, "3", 4); },
       kTypeBcd, 4, "0.6667"},
      {[] { return Int(1); }, eoDIV, [] { return Const(kTypeBcd, "8", 2); }, kTypeBcd, 2, "0.13"},
      {[] { return Const(kTypeBcd, "1.5", 1); }, eoADD, [] { return Int(2); }, kTypeBcd, 1, "3.5"},
      {[] { return Int(2); }, eoSUB, [] { return Const(kTypeBcd, "0.25", 2); }, kTypeBcd, 2,
       "1.75"},
      {[] { return Const(kTypeBcd, "0.0005", 4); }, eoMUL, [] { return Const(kTypeBcd, "0.5", 4); },
       kTypeBcd, 4, "0.0002"},
      {[] { return Const(kTypeBcd, "0.0015", 4); }, eoMUL, [] { return Const(kTypeBcd, "0.5", 4); },
       kTypeBcd, 4, "0.0008"},
      {[] { return Const(kTypeBcd, "1.5", 1); }, eoMUL, [] { return Const(kTypeFloat, "2"); },
       kTypeFloat, 0, "3"},
      {[] { return Const(kTypeBcd, "1", 2); }, eoDIV, [] { return Const(kTypeBcd, "0", 2); },
       kTypeBcd, 2, "NULL"},
      {[] { return Const(kTypeDate, "2019-11-19"); }, eoSUB,
       [] { return Const(kTypeDate, "2019-11-01"); }, kTypeInteger, 0, "18"},
      {[] { return Const(kTypeDate, "2019-12-31"); }, eoADD, [] { return Int(1); }, kTypeDate, 0,
       "2020-01-01"},
      {[] { return Int(1); }, eoADD, [] { return Const(kTypeDate, "2019-12-31"); }, kTypeDate, 0,
       "2020-01-01"},
      {[] { return Const(kTypeDate, "2020-03-01"); }, eoSUB,
       [] { return Const(kTypeLargeInt, "4294967297"); }, kTypeDate, 0, "2020-02-29"},
      {[] { return Const(kTypeTime, "10:00"); }, eoSUB, [] { return Const(kTypeTime, "09:59:59"); },
       kTypeInteger, 0, "1000"},
      {[] { return Const(kTypeTime, "10:00"); }, eoADD, [] { return Int(1500); }, kTypeTime, 0,
       "10:00:01.500"},
      {[] { return Const(kTypeTimeStamp, "2019-11-19 10:00:00"); }, eoADD, [] { return Int(1); },
       kTypeTimeStamp, 0, "2019-11-19 10:00:00.001"},
      {[] { return Const(kTypeTimeStamp, "2019-11-19 10:00:00"); }, eoSUB,
       [] { return Const(kTypeTimeStamp, "2019-11-19 09:00:00"); }, kTypeFloat, 0, "3600000"},
      {[] { return Const(kTypeTimeStamp, "2019-11-19 10:00:00"); }, eoSUB,
       [] { return Const(kTypeDate, "2019-11-19"); }, kTypeFloat, 0, "36000000"},
      {[] { return Const(kTypeTimeStamp, "2019-11-19 10:00:00"); }, eoSUB,
       [] { return Const(kTypeTime, "09:00"); }, kTypeFloat, 0, "63709808400000"},
  };
  for (const ArithmeticCase& c : cases) {
    TExpTokenPtr token = Binary(c.Op, c.Left(), c.Right(), c.ResultType, c.ResultDecimals);
    // The operands are rendered again for the failure message, which works because the token still
    // holds them after evaluation.
    EXPECT_EQ(EvaluateText(*token), c.Expected)
        << test::RenderToken(*token->Left()) << " op " << int(c.Op) << " "
        << test::RenderToken(*token->Right());
  }
}

TEST(Operators, FloatOverflowAndMoneyOverflowRaise) {
  // The product 1e309 is beyond the largest double, about 1.8e308. Unlike integers, which wrap,
  // floats raise.
  TExpTokenPtr product = Binary(eoMUL, Const(kTypeFloat, "1e308"), Int(10), kTypeFloat);
  EXPECT_THROW(Evaluate(*product), EMathError);
  // The token is built outside the EXPECT_THROW, so the error has to come from evaluating the
  // product, 9 * 10^16, and not from making the factors.
  TExpTokenPtr money =
      Binary(eoMUL, Const(kTypeBcd, "900000000000000", 0), Const(kTypeBcd, "100", 0), kTypeBcd);
  EXPECT_THROW(Evaluate(*money), EMathError);
}

TEST(Operators, UnaryMinusAndPlusKeepTheOperandsRepresentation) {
  const auto negate = [](TExpTokenPtr operand) {
    // Read before the operand is moved from, since the pointer is empty afterwards.
    const uint8_t type = operand->DataType;
    TExpTokenPtr token = test::Unary(eoMINUS, std::move(operand), type);
    return EvaluateText(*token);
  };
  // 32768 does not fit a SMALLINT, so the negated value wraps back to -32768.
  EXPECT_EQ(negate(Const(kTypeSmallInt, "-32768")), "-32768");
  // A WORD has no sign: minus 1 wraps to 65536 - 1.
  EXPECT_EQ(negate(Const(kTypeWord, "1")), "65535");
  EXPECT_EQ(negate(Const(kTypeLargeInt, "5")), "-5");
  EXPECT_EQ(negate(Const(kTypeFloat, "2.5")), "-2.5");
  // The result keeps the operand's 2 decimals, so 2.5 comes back as -2.50.
  EXPECT_EQ(negate(Const(kTypeBcd, "2.5", 2)), "-2.50");
  EXPECT_EQ(negate(Null(kTypeInteger)), "NULL");
  // No decimals are passed for the result, yet it shows the operand's three.
  TExpTokenPtr plus = test::Unary(eoPLUS, Const(kTypeBcd, "1.25", 3), kTypeBcd);
  EXPECT_EQ(EvaluateText(*plus), "1.250");
}

}  // namespace
}  // namespace qdb
