#include "engine/expr/expression_functions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/expr/custom_functions.h"
#include "engine/expr/expression_sources.h"
#include "engine/storage/custom_function_definition.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/clock.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb {
namespace {

using test::ColumnValue;
using test::ExpectValues;
using test::ValueOf;

// An empty result counts as NULL, as in LEFT('abc' FOR 0) or trimming 'xxx' of 'x'. Positions
// start at 1, and SUBSTRING reads a start of 0 as 1. LEFT returns the whole text when asked for
// too much, whereas RIGHT gives NULL. OCCURS does not count overlaps: 'ana' is found once in
// 'banana'. REPLACE does not search the text it has just inserted, so replacing 'x' with 'x' comes
// to an end.
TEST(TextFunctions, EdgeCases) {
  ExpectValues({
      {"SUBSTRING('abcdef' FROM 3 FOR 2)", "cd"},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
      {"SUBSTRING('abcdef' FROM 4)", "def"},
      {"SUBSTRING('abcdef' FROM 9)", "NULL"},
      {"SUBSTRING('abcdef' FROM 2 FOR -1)", "NULL"},
      {"LEFT('abc' FOR 5)", "abc"},
      {"LEFT('abc' FOR 0)", "NULL"},
      {"RIGHT('abc' FOR 5)", "NULL"},
      {"RIGHT('abc' FOR 2)", "bc"},
      {"REPEAT('ab' FOR 3)", "ababab"},
      {"REPEAT('ab' FOR 0)", "NULL"},
      {"REPLACE('a' WITH 'bb' IN 'banana')", "bbbnbbnbb"},
      {"REPLACE('x' WITH 'x' IN 'abc')", "abc"},
      {"REPLACE('abc' WITH '' IN 'abc')", "NULL"},
      {"POS('na' IN 'banana')", "3"},
      {"POSITION('x' IN 'banana')", "0"},
      {"OCCURS('ana' IN 'banana')", "1"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "xxa"},
      {"TRIM(BOTH 'x' FROM 'xxx')", "NULL"},
      {"UPPER('abc') + LOWER('DEF')", "ABCdef"},
      {"CONCAT('ab' WITH 'cd')", "abcd"},
      {"LENGTH('abcd')", "4"},
      {"LENGTH(NULL)", "0"},
  });
}

// No fields are passed, so Name is NULL in all of these. Functions that count or locate answer 0,
// while those that return a text answer NULL.
TEST(TextFunctions, NullTextArguments) {
  // A NULL column reads as an empty text: POS and OCCURS in it are 0, not NULL.
  ExpectValues({
      {"POS('a' IN Name)", "0"},
      {"OCCURS('a' IN Name)", "0"},
      {"LENGTH(Name)", "0"},
      {"UPPER(Name)", "NULL"},
      {"SUBSTRING(Name FROM 1 FOR 2)", "NULL"},
  });
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and TRUNCATE cuts towards zero.
// LOG, ACOS, COT and EXP give NULL outside their range instead of raising. The CEILING and FLOOR
// cases around 5000000000 do not fit 32 bits, so a result held in a plain integer would be wrong.
TEST(NumericFunctions, EdgeCases) {
  ExpectValues({
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(2.345 TO 2)", "2.35"},
      {"TRUNCATE(2.567 TO 2)", "2.56"},
      {"TRUNCATE(-2.567 TO 2)", "-2.56"},
      {"ROUND(7)", "7"},
      {"ABS(-3)", "3"},
      {"ABS(-2.5)", "2.5"},
      {"MOD(7, 3)", "1"},
      {"SIGN(-0.5)", "-1"},
      {"SIGN(0)", "0"},
      {"PI()", "3.14159265358979"},
      {"LOG(0)", "NULL"},
      {"LOG(-1)", "NULL"},
      {"LOG10(1000)", "3"},
      {"ACOS(2)", "NULL"},
      {"ASIN(1)", "1.5707963267949"},
      {"COT(0)", "NULL"},
      {"EXP(1000)", "NULL"},
      {"SQRT(16)", "4"},
      {"POWER(2 TO 10)", "1024"},
      {"ATAN2(1, 1)", "0.785398163397448"},
      {"DEGREES(PI())", "180"},
      {"CEILING(2.1)", "3"},
      {"FLOOR(-2.1)", "-3"},
      {"CEILING(5000000000.5)", "5000000001"},
      {"FLOOR(-5000000000.5)", "-5000000001"},
  });
}

// Rounding changes the value but not the two decimals of the type: -12.35 rounded to one decimal
// is -12.40, cut to one it is -12.30, and rounded to none it is -12.00.
TEST(NumericFunctions, MoneyKeepsItsDecimals) {
  test::FieldValues fields;
  fields.Set("Amount", ColumnValue("Amount", "-12.35"));
  ExpectValues(
      {
          {"ABS(Amount)", "12.35"},
          {"ROUND(Amount TO 1)", "-12.40"},
          {"TRUNCATE(Amount TO 1)", "-12.30"},
          {"ROUND(Amount)", "-12.00"},
      },
      &fields);
}

// Qty and Price are unset. A NULL argument must be noticed before the calculation, or it would be
// computed as if it were a number.
TEST(NumericFunctions, NullArgumentsGiveNull) {
  ExpectValues({{"ABS(Qty)", "NULL"},
                {"SQRT(Price)", "NULL"},
                {"POWER(Qty TO 2)", "NULL"},
                {"ATAN2(Price, 1)", "NULL"},
                {"CEILING(Price)", "NULL"}});
}

// These raise where LOG or ACOS would give NULL. The cases cover a negative root, a division by
// zero (0 to the power -1), and results too large for a double: 10 to the power 400, and 1e308
// radians times about 57.3. CEILING(1e300) raises although its argument fits a double.
TEST(NumericFunctions, DomainErrorsOfTheOtherFunctionsRaise) {
  for (const char* expression : {"SQRT(-1)", "POWER(0 TO -1)", "POWER(-8 TO 0.5)",
                                 "POWER(10 TO 400)", "DEGREES(1e308)", "CEILING(1e300)"}) {
    EXPECT_THROW(ValueOf(expression), EMathError) << expression;
  }
}

// RAND() lies from 0 up to but not including 1, and RAND(RANGE 10) is a whole number from 0 to 9.
// Fifty draws make a wrong bound likely to show, though they cannot prove the range.
TEST(NumericFunctions, RandStaysInItsRange) {
  for (int i = 0; i < 50; ++i) {
    const double unit = std::stod(ValueOf("RAND()"));
    EXPECT_TRUE(unit >= 0 && unit < 1);
    const double ranged = std::stod(ValueOf("RAND(RANGE 10)"));
    // The cast drops any fraction, so the equality holds only for whole numbers.
    EXPECT_TRUE(ranged >= 0 && ranged < 10 && ranged == static_cast<int>(ranged));
  }
}

// Weeks follow ISO 8601: 2021-01-01 is a Friday and still belongs to week 53 of the year before,
// although YEAR gives 2021. Days of the week run from Monday as 1 to Sunday as 7. November 17 is
// day 304 + 17 = 321 of 2019. A part the type does not have, such as the hour of a date, is 0.
TEST(DateTimeFunctions, ExtractParts) {
  test::FieldValues fields;
  fields.Set("Day", ColumnValue("Day", "2019-11-17"));  // a Sunday
  fields.Set("At", ColumnValue("At", "10:20:30.400"));
  fields.Set("Stamp", ColumnValue("Stamp", "2021-01-01 23:59:59.999"));
  ExpectValues(
      {
          {"EXTRACT(WEEK FROM '2021-01-01')", "53"},
          {"EXTRACT(WEEK FROM Stamp)", "53"},
          {"EXTRACT(YEAR FROM Stamp)", "2021"},
          {"EXTRACT(DAYOFWEEK FROM Day)", "7"},
          {"EXTRACT(DAYOFYEAR FROM Day)", "321"},
          {"EXTRACT(YEAR FROM Day)", "2019"},
          {"EXTRACT(MONTH FROM Day)", "11"},
          {"EXTRACT(DAY FROM Day)", "17"},
          {"EXTRACT(HOUR FROM Day)", "0"},
          {"EXTRACT(YEAR FROM At)", "0"},
          {"EXTRACT(HOUR FROM At)", "10"},
          {"EXTRACT(MINUTE FROM At)", "20"},
          {"EXTRACT(SECOND FROM At)", "30"},
          {"EXTRACT(MSECOND FROM At)", "400"},
          {"EXTRACT(MSECOND FROM Stamp)", "999"},
      },
      &fields);
  // Without the fields Day is NULL and so is its year. That differs from the 0 given for a part
  // the type lacks.
  EXPECT_EQ(ValueOf("EXTRACT(YEAR FROM Day)"), "NULL");
}

TEST(DateTimeFunctions, MillisecondSplits) {
  // 1 year, 2 days, 3 hours, 4 minutes, 5 seconds and 6 milliseconds.
  const std::string msecs = "(31536000000 + 2 * 86400000 + 3 * 3600000 + 4 * 60000 + 5 * 1000 + 6)";
  // Each function returns only its own part of the split, not the total in that unit:
  // DAYSFROMMSECS gives 2 and not 367, because the full year of 365 days (31536000000 ms) is taken
  // out first.
  EXPECT_EQ(ValueOf("YEARSFROMMSECS(" + msecs + ")"), "1");
  EXPECT_EQ(ValueOf("DAYSFROMMSECS(" + msecs + ")"), "2");
  EXPECT_EQ(ValueOf("HOURSFROMMSECS(" + msecs + ")"), "3");
  EXPECT_EQ(ValueOf("MINSFROMMSECS(" + msecs + ")"), "4");
  EXPECT_EQ(ValueOf("SECSFROMMSECS(" + msecs + ")"), "5");
  EXPECT_EQ(ValueOf("MSECSFROMMSECS(" + msecs + ")"), "6");
  EXPECT_EQ(ValueOf("YEARSFROMMSECS(Big)"), "NULL");
}

TEST(DateTimeFunctions, ClockFunctionsReadTheClock) {
  // Declared outside the inner block so that it outlives the override that refers to it.
  TFixedClock clock(EncodeDateTime(2031, 12, 31, 23, 59, 58, 250));
  {
    const TClockOverride now(clock);
    EXPECT_EQ(ValueOf("CURRENT_DATE"), "2031-12-31");
    EXPECT_EQ(ValueOf("CURRENT_TIME"), "23:59:58.250");
    EXPECT_EQ(ValueOf("CURRENT_TIMESTAMP"), "2031-12-31 23:59:58.250");
  }
  const std::string guid = ValueOf("CURRENT_GUID");
  // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_NE(guid, ValueOf("CURRENT_GUID"));
}

// Price and Small are unset and so NULL. A text that is no number casts to NULL instead of
// raising, and 2.9 casts to 2 by dropping the fraction. IF with an integer and a decimal branch
// must keep 2.5 whole. A CASE with no matching branch and no ELSE gives NULL.
TEST(ConditionalFunctions, ChooseAndConvert) {
  test::FieldValues fields;
  fields.Set("Qty", ColumnValue("Qty", "1"));
  ExpectValues(
      {
          {"CAST('12' AS SMALLINT)", "12"},
          {"CAST('abc' AS INTEGER)", "NULL"},
          {"CAST(2.9 AS INTEGER)", "2"},
          {"IF(Qty > 0 THEN 'ab' ELSE 'abcd')", "ab"},
          {"IF(Qty > 5 THEN 1 ELSE 2.5)", "2.5"},
          {"IFNULL(Price THEN 'none' ELSE 'some')", "none"},
          {"COALESCE(Price, Small, 7)", "7"},
          {"COALESCE(Price, Small)", "NULL"},
          {"NULLIF(1, 1)", "NULL"},
          {"NULLIF(1, 2)", "1"},
          {"NULLIF(Price, Price)", "NULL"},
          {"CASE WHEN Qty > 5 THEN 'x' END", "NULL"},
          {"CASE WHEN Qty > 5 THEN 'x' WHEN Qty > 0 THEN 'y' ELSE 'z' END", "y"},
          {"CASE Qty WHEN 2 THEN 'two' ELSE 'other' END", "other"},
      },
      &fields);
}

// The evaluator handles one row and does no adding up: an aggregate node just yields its argument.
// That is why COUNT of a NULL column is NULL here and not 0.
TEST(AggregateFunctions, PassTheirArgumentThrough) {
  test::FieldValues fields;
  fields.Set("Amount", ColumnValue("Amount", "2.5"));
  ExpectValues({{"SUM(Amount)", "2.50"}, {"COUNT(Price)", "NULL"}, {"MAX(Amount * 2)", "5.00"}},
               &fields);
}

// A table as the full-text and auto-increment functions see it.
class StandInTable : public TExpressionDataSource {
 public:
  // Records the field, the search text and the column text it was given, so the test can check
  // exactly what arrives.
  bool TextSearch(uint16_t fieldNumber, const std::string& fieldName, std::string_view search,
                  std::string_view text) override {
    Seen = fieldName + "#" + std::to_string(fieldNumber) + ":" + std::string(search) + "/" +
           std::string(text);
    return text.find(search) != std::string_view::npos;
  }
  int32_t TextOccurs(uint16_t, const std::string&, std::string_view search,
                     std::string_view text) override {
    // The search goes on one character after each hit, so overlapping matches count too, unlike in
    // OCCURS.
    int32_t count = 0;
    for (size_t at = text.find(search); at != std::string_view::npos;
         at = text.find(search, at + 1))
      ++count;
    return count + 65536;  // more than a WORD holds
  }
  int32_t GetLastAutoIncID() override { return 41; }
  std::string SourceTableName() const override { return "T13_MOVM"; }

  std::string Seen;
};

TEST(SourceFunctions, AskTheColumnsTable) {
  StandInTable table;
  test::FieldValues fields;
  fields.Set("Name", ColumnValue("Name", "the old man"));
  TExpTokenPtr search = test::VerifiedExpression("TEXTSEARCH('old' IN Name)");
  // The table is attached to the column argument and not to the function, after verification and
  // before evaluation. It is declared before the tree because the tree only points to it.
  search->GetArgumentExpToken(1)->DataSource = static_cast<TExpressionDataSource*>(&table);
  test::Evaluate(*search, &fields);
  EXPECT_EQ(test::RenderToken(*search), "1");
  // The text arrives with the full 20 bytes of the column, not cut at its end: "the old man" has
  // 11 characters, so 9 zero bytes follow it.
  EXPECT_EQ(table.Seen, "Name#" + std::to_string(search->GetArgumentExpToken(1)->FieldNumber) +
                            ":old/the old man" + std::string(20 - 11, '\0'));

  TExpTokenPtr occurs = test::VerifiedExpression("TEXTOCCURS('o' IN Name)");
  occurs->GetArgumentExpToken(1)->DataSource = static_cast<TExpressionDataSource*>(&table);
  test::Evaluate(*occurs, &fields);
  EXPECT_EQ(occurs->DataType, kTypeInteger);
  // The text holds one "o", so the table answers 65536 + 1. A result kept in 16 bits would come
  // out as 1.
  EXPECT_EQ(test::RenderValue(kTypeInteger, occurs->Value(), 4), "65537");

  // Without a table: False and 0.
  EXPECT_EQ(ValueOf("TEXTSEARCH('old' IN Name)", &fields), "0");
  EXPECT_EQ(ValueOf("TEXTOCCURS('old' IN Name)", &fields), "0");
}

TEST(SourceFunctions, LastAutoIncOfTheTableSource) {
  StandInTable table;
  TExpTokenPtr last = test::VerifiedExpression("LASTAUTOINC('T13_MOVM')");
  EXPECT_EQ(test::EvaluateText(*last), "0");
  // Here the table belongs to the function node itself, as the argument is only a table name. The
  // run before it shows that the answer is 0 without a table.
  last->DataSource = static_cast<TExpressionDataSource*>(&table);
  EXPECT_EQ(test::EvaluateText(*last), "41");
}

// The host side of a custom function: records what it received, answers the sum of its integer
// arguments.
struct HostCall {
  std::string Name;
  std::vector<std::string> ParamNames;
  // One presence byte per parameter, 1 for a value and 0 for none.
  std::vector<int> Presence;
  std::vector<std::string> Texts;
  // Set by a test to make the host throw, or, with Answer at false, to make it decline to give a
  // result.
  bool Raise = false;
  bool Answer = true;
};

// Each parameter occupies the record from its Offset: first a presence byte, then the value.
// Everything received is noted before the function throws or declines, so a test can inspect the
// call even when it fails.
bool HostFunction(void* clientData, const std::string& name, uint16_t count,
                  TFieldDefinition* const* definitions, const void* record, uint8_t, uint8_t,
                  int32_t& resultSize, void*& resultBuffer) {
  HostCall& call = *static_cast<HostCall*>(clientData);
  call.Name = name;
  const auto* bytes = static_cast<const uint8_t*>(record);
  int32_t sum = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const TFieldDefinition& param = *definitions[i];
    call.ParamNames.push_back(param.FieldName);
    call.Presence.push_back(bytes[param.Offset]);
    if (param.DataType == kTypeInteger) {
      int32_t value;
      // Copied rather than read through a pointer, since the presence byte in front can leave the
      // integer unaligned.
      std::memcpy(&value, bytes + param.Offset + 1, 4);
      sum += value;
    }
    if (param.DataType == kTypeString)
      call.Texts.emplace_back(reinterpret_cast<const char*>(bytes + param.Offset + 1));
  }
  // The list of definitions ends with a null pointer after the last parameter, for hosts that walk
  // it without using the count.
  EXPECT_EQ(definitions[count], nullptr);
  if (call.Raise) throw std::runtime_error("host failure");
  if (!call.Answer) return false;
  resultSize = 4;
  // The result leaves through resultBuffer and is not kept here. As it comes from malloc, it must
  // be released with free and not with delete.
  resultBuffer = std::malloc(4);
  std::memcpy(resultBuffer, &sum, 4);
  return true;
}

// Matches the name whatever its case and hands back its declared spelling. The third parameter is
// a fixed CHAR, so the tests can compare it with the ordinary text before it.
bool AddUpSignature(const std::string& name, TCustomFunctionSignature& signature) {
  if (!SameAnsiText(name, "AddUp")) return false;
  signature.FunctionName = "AddUp";
  signature.ResultType = kTypeInteger;
  signature.Params = {{kTypeInteger, 0}, {kTypeString, 0}, {kTypeString, kSubTypeFixedChar}};
  return true;
}

class CustomFunctions : public testing::Test {
 protected:
  void SetUp() override {
    // The source is global to the process. The previous one is kept so that TearDown can restore
    // it for other tests.
    previous_ = SetCustomFunctionSource(AddUpSignature);
    GetDataEngine().SetCustomFunctionCallback(&call_, HostFunction);
  }
  void TearDown() override {
    // Must be cleared because the engine still holds the address of call_, which dies with the
    // fixture.
    GetDataEngine().SetCustomFunctionCallback(nullptr, nullptr);
    SetCustomFunctionSource(previous_);
  }

  HostCall call_;
  TCustomFunctionSource previous_ = nullptr;
};

TEST_F(CustomFunctions, ParametersTravelAsARecordWithPresenceBytes) {
  test::FieldValues fields;
  fields.Set("Qty", ColumnValue("Qty", "40"));
  fields.Set("Code", ColumnValue("Code", "   "));
  // Qty + 2 is 42 and the two texts add nothing to the sum, so the result shows that the integer
  // reached the host already computed.
  EXPECT_EQ(ValueOf("addup(Qty + 2, '  ', Code)", &fields), "42");
  EXPECT_EQ(call_.Name, "ADDUP");
  // A parameter that is a bare column carries the column's name, "_Code_3"; one that is an
  // expression or a constant is just numbered.
  EXPECT_EQ(call_.ParamNames, (std::vector<std::string>{"Param_1", "Param_2", "_Code_3"}));
  // A text of blanks is absent, unless it is a fixed CHAR, which keeps its blanks.
  EXPECT_EQ(call_.Presence, (std::vector<int>{1, 0, 1}));
  // The absent second text reads as empty even though blanks were passed: its place in the record
  // holds no leftover characters.
  EXPECT_EQ(call_.Texts, (std::vector<std::string>{"", "   "}));
}

TEST_F(CustomFunctions, NullArgumentsAreAbsent) {
  // Only the record matters here, so the result is not looked at. Code is a fixed CHAR but is NULL
  // this time, so it is absent as well; blanks count as present, a NULL does not.
  ValueOf("AddUp(Qty, 'x', Code)");
  EXPECT_EQ(call_.Presence, (std::vector<int>{0, 1, 0}));
}

// A host that throws must not bring down the evaluation: the exception is swallowed and the result
// is NULL, the same as when the host returns false.
TEST_F(CustomFunctions, FailureOrNoAnswerGivesNull) {
  call_.Raise = true;
  EXPECT_EQ(ValueOf("AddUp(1, 'a', 'b')"), "NULL");
  call_.Raise = false;
  call_.Answer = false;
  EXPECT_EQ(ValueOf("AddUp(1, 'a', 'b')"), "NULL");
  // The source still knows AddUp, so the expression passes verification and only the call itself
  // finds no host.
  GetDataEngine().SetCustomFunctionCallback(nullptr, nullptr);
  EXPECT_EQ(ValueOf("AddUp(1, 'a', 'b')"), "NULL");
}

// With no source installed, the grammar and verifier find the definitions the engine loaded from
// its host when it started.
bool DeclareAddUp(void*, uint16_t& count, TFunctionDefinition* definitions) {
  // Writes into the array the engine provides and reports through count how many entries were
  // filled.
  definitions[0].SetName("AddUp");
  definitions[0].ResultType = kTypeInteger;
  definitions[0].ParamCount = 3;
  // Pairs of type and subtype, laid out as ParamDefinitions expects them, so they can be copied in
  // one block.
  const uint8_t params[3][2] = {{kTypeInteger, 0}, {kTypeString, 0}, {kTypeString, 0}};
  std::memcpy(definitions[0].ParamDefinitions, params, sizeof params);
  count = 1;
  return true;
}

// The order matters: definitions are fetched from the host during Initialize, so both callbacks
// have to be set before it.
TEST(EngineCustomFunctions, TheEngineDefinitionsAreTheDefaultSource) {
  HostCall call;
  TDataEngine& engine = GetDataEngine();
  engine.SetGetCustomFunctionsCallback(nullptr, DeclareAddUp);
  engine.SetCustomFunctionCallback(&call, HostFunction);
  engine.Initialize("qdb.lck");
  // The result of a custom function is an ordinary operand: the host returns 40 and the expression
  // adds 2.
  EXPECT_EQ(ValueOf("AddUp(40, 'a', 'b') + 2"), "42");
  engine.Reset();
  engine.SetGetCustomFunctionsCallback(nullptr, nullptr);
  engine.SetCustomFunctionCallback(nullptr, nullptr);
  // Starting again without the callbacks shows that the earlier definitions are gone and that
  // AddUp does not survive a Reset.
  engine.Initialize("qdb.lck");
  TCustomFunctionSignature signature;
  EXPECT_FALSE(FindCustomFunction("AddUp", signature));
  engine.Reset();
}

}  // namespace
}  // namespace qdb
