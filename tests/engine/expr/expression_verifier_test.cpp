/*
 * Checks how a parsed expression gets its types, which texts are refused with which message and
 * position, and how the tree is changed on the way. Verify carries a text through a new parser and
 * a new verifier, which asks ResolveColumn about columns and writes types into the tokens; the
 * tests then read types, values and links from the returned tree. VerifyError takes the same path
 * but returns the error. The fixture shares a lookup counter and a host pointer, and a test that
 * needs a host must set it before calling Verify.
 */
#include "engine/expr/expression_verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/expr/custom_functions.h"
#include "engine/expr/expression_host.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_tree.h"
#include "expr_test_util.h"

namespace qdb {
namespace {

using test::CatchEngineError;
using test::DumpTree;

// Holds what ResolveColumn copies into a field token. The size of a text column is one more than
// its length, as joining shows: Name with 41 and Code with 11 give 40 + 10 + 1 = 51.
struct TColumn {
  uint8_t type, subType;
  int32_t size;
  uint8_t decimals;
};

// The columns of the table the tests filter.
const std::map<std::string, TColumn>& Columns() {
  // The keys are in capitals because ResolveColumn looks names up that way. Field numbers come
  // from the sorted position, so a new column shifts the numbers of those sorted after it.
  static const std::map<std::string, TColumn> columns = {
      {"NAME", {1, 0, 41, 0}},  {"CODE", {1, 31, 11, 0}}, {"GUID", {1, 50, 39, 0}},
      {"WIDE", {1, 32, 21, 0}}, {"QTY", {6, 0, 4, 0}},    {"SMALL", {5, 0, 2, 0}},
      {"WRD", {12, 0, 2, 0}},   {"BIG", {18, 0, 8, 0}},   {"ID", {6, 29, 4, 0}},
      {"PRICE", {7, 0, 8, 0}},  {"CASH", {7, 21, 8, 0}},  {"AMOUNT", {8, 0, 34, 2}},
      {"RATE", {8, 0, 34, 4}},  {"ACTIVE", {4, 0, 2, 0}}, {"ORDERDATE", {2, 0, 4, 0}},
      {"AT", {10, 0, 4, 0}},    {"STAMP", {11, 0, 8, 0}}, {"NOTES", {3, 22, 8, 0}},
      {"PHOTO", {3, 26, 8, 0}}, {"DATA", {3, 0, 8, 0}},   {"RAW", {9, 0, 16, 0}},
      {"VRAW", {15, 0, 16, 0}},
  };
  return columns;
}

// Answers the verifier's question about one column. The counter behind clientData goes up before
// the search, so failed lookups count too. The field number is the sorted position plus one:
// ACTIVE gets 1, AMOUNT gets 2, and no resolved column gets 0. Returning false leads to the column
// name error that the Missing case expects.
bool ResolveColumn(void* clientData, TExpToken& field) {
  ++*static_cast<int*>(clientData);
  std::string name = field.FieldName;
  for (char& c : name) c = static_cast<char>(toupper(c));
  auto it = Columns().find(name);
  if (it == Columns().end()) return false;
  field.FieldNumber = static_cast<uint16_t>(std::distance(Columns().begin(), it) + 1);
  field.DataType = it->second.type;
  field.SubType = it->second.subType;
  field.SetDataSize(it->second.size);
  field.DataDecimals = it->second.decimals;
  return true;
}

// Parses and verifies as a filter does, with the Boolean rewrite off unless asked.
class ExpressionVerifierTest : public ::testing::Test {
 protected:
  // Returns a tree that outlives the parser and verifier that made it. An expression that breaks a
  // type rule leaves by exception, so a returned tree has passed the check.
  TExpTokenPtr Verify(const std::string& text, bool transformBooleans = false,
                      bool allowUnknownTypes = true) {
    TExpressionParser parser(host_);
    test::SetUpAsFilter(parser);
    TExpTokenPtr tree = test::ParseText(parser, text, test::AllOptions());
    TExpressionVerifier verifier(host_);
    verifier.ErrorCode = test::kFilterError;
    verifier.ErrorDBName = "Biblioteca";
    verifier.ErrorTableName = "T09_ACER";
    verifier.ErrorContext = "filter expression";
    verifier.SetFieldCallback(&lookups_, ResolveColumn);
    verifier.VerifyExpression(*tree, transformBooleans, allowUnknownTypes);
    return tree;
  }

  test::TSeenError VerifyError(const std::string& text, bool allowUnknownTypes = true) {
    return CatchEngineError([&] { Verify(text, false, allowUnknownTypes); });
  }

  int lookups_ = 0;
  // Not owned: the host must outlive the trees whose nodes point to its sources.
  TExpressionHost* host_ = nullptr;
};

TEST_F(ExpressionVerifierTest, ResultTypesFollowTheOperandTables) {
  // Text sizes include one extra place: REPEAT('ab' FOR 3) has 2 * 3 + 1 = 7, FOR 0 leaves 1, and
  // a count that is a column or ? gives the size of a single 'ab', 3. SUM widens whole numbers,
  // Small from 2 to 4 and Qty from 4 to 8. A ? beside 1 leaves the result untyped, whereas SUM and
  // MAX give it an 8-byte number type.
  const struct {
    std::string text;
    // The larger number of decimals wins: Amount with 2 plus Rate with 4 gives 4, while the whole
    // number Qty leaves the 2 of Amount alone. A cast to DECIMAL(10,2) passes its scale on to the
    // node, but the size is 34, as it is for a plain NUMERIC.
    int type, subType, size, decimals;
  } cases[] = {
      // Arithmetic, by the pair of operand types in either order.
      {"OrderDate - OrderDate", 6, 0, 4, 0},
      {"Stamp - OrderDate", 7, 0, 8, 0},
      {"7 / 2", 7, 0, 8, 0},
      {"Qty MOD Big", 18, 0, 8, 0},
      {"Small + Wrd", 6, 0, 4, 0},
      {"Qty + Big", 18, 0, 8, 0},
      {"Qty + Price", 7, 0, 8, 0},
      {"Amount + Qty", 8, 0, 34, 2},
      {"Amount + Rate", 8, 0, 34, 4},
      {"Amount * Price", 7, 0, 8, 0},
      {"Amount / Qty", 8, 0, 34, 2},
      {"OrderDate + 1", 2, 0, 4, 0},
      {"1 + OrderDate", 2, 0, 4, 0},
      {"At - At", 6, 0, 4, 0},
      {"At - 5", 10, 0, 4, 0},
      {"Stamp - 1", 11, 0, 8, 0},
      {"Stamp - Stamp", 7, 0, 8, 0},
      {"Name + Name", 1, 0, 81, 0},
      {"Name || Code", 1, 0, 51, 0},
      {"Name + Notes", 3, 22, 48, 0},
      {"Notes + Name", 3, 22, 48, 0},
      {"Cash * 2", 7, 21, 8, 0},
      {"2 * Cash", 7, 21, 8, 0},
      {"? + 1", 0, 0, 0, 0},
      {"-Qty", 6, 0, 4, 0},
      {"-Cash", 7, 21, 8, 0},
      // Comparisons and predicates.
      {"Name = 'x'", 4, 0, 2, 0},
      {"Qty > 1 AND Active", 4, 0, 2, 0},
      {"NOT Active", 4, 0, 2, 0},
      {"Raw > 'x'", 4, 0, 2, 0},
      {"Notes = Data", 4, 0, 2, 0},
      {"Active = 1", 4, 0, 2, 0},
      {"Qty = TRUE", 4, 0, 2, 0},
      {"Name LIKE 'a%' ESCAPE '\\'", 4, 0, 2, 0},
      {"Qty BETWEEN 1 AND 5", 4, 0, 2, 0},
      {"Code IN ('a', Name, Guid)", 4, 0, 2, 0},
      {"Photo IS NULL", 4, 0, 2, 0},
      // String functions.
      {"UPPER(Name)", 1, 0, 41, 0},
      {"LOWER(Notes)", 3, 22, 8, 0},
      {"SUBSTRING(Name FROM 1 FOR 3)", 1, 0, 41, 0},
      {"REPLACE('a' WITH 'b' IN Code)", 1, 31, 11, 0},
      {"POS('a' IN Name)", 6, 0, 4, 0},
      {"TRIM(BOTH ' ' FROM Code)", 1, 31, 11, 0},
      {"LENGTH(Notes)", 6, 0, 4, 0},
      {"LEFT(Name, 2)", 1, 0, 41, 0},
      {"REPEAT('ab' FOR 3)", 1, 0, 7, 0},
      {"REPEAT('ab' FOR Qty)", 1, 0, 3, 0},
      {"REPEAT('ab' FOR 0)", 1, 0, 1, 0},
      {"REPEAT('ab' FOR ?)", 1, 0, 3, 0},
      {"CONCAT(Name WITH Code)", 1, 0, 51, 0},
      {"CONCAT(Name, Notes)", 3, 22, 48, 0},
      // Aggregates.
      {"SUM(Small)", 6, 0, 4, 0},
      {"SUM(Qty)", 18, 0, 8, 0},
      {"SUM(Price)", 7, 0, 8, 0},
      {"SUM(Amount)", 8, 0, 34, 2},
      {"SUM(?)", 7, 0, 8, 0},
      {"AVG(Wrd)", 6, 0, 4, 0},
      {"AVG(OrderDate)", 2, 0, 4, 0},
      {"COUNT(*)", 6, 0, 4, 0},
      {"MIN(Id)", 6, 0, 4, 0},
      {"MAX(Name)", 1, 0, 41, 0},
      {"MAX(?)", 7, 0, 8, 0},
      {"STDDEV(Qty)", 7, 0, 8, 0},
      {"LIST(Name, ',')", 3, 22, 0, 0},
      // CAST sizing.
      {"CAST(Qty AS VARCHAR(10))", 1, 0, 11, 0},
      {"CAST(Qty AS WIDECHAR(256))", 1, 32, 257, 0},
      {"CAST(Qty AS CHAR(512))", 1, 31, 513, 0},
      {"CAST(Name AS GUID)", 1, 50, 39, 0},
      {"CAST(Qty AS DECIMAL(10,2))", 8, 0, 34, 2},
      {"CAST(Qty AS NUMERIC)", 8, 0, 34, 0},
      {"CAST(Name AS DATE)", 2, 0, 4, 0},
      {"CAST(Name AS BYTES(8))", 9, 0, 8, 0},
      {"CAST(Name AS MEMO)", 3, 22, 41, 0},
      {"CAST(NULL AS DATE)", 2, 0, 4, 0},
      {"CAST(Stamp AS TIME)", 10, 0, 4, 0},
      {"CAST(Active AS SMALLINT)", 5, 0, 2, 0},
      {"CAST(Wide AS BLOB)", 3, 0, 21, 0},
      // Dates, numbers, conditionals.
      {"EXTRACT(YEAR FROM '2019-11-19')", 6, 0, 4, 0},
      {"EXTRACT(HOUR FROM At)", 6, 0, 4, 0},
      {"YEARSFROMMSECS(Big)", 6, 0, 4, 0},
      {"IF(Active THEN 'ab' ELSE 'abcd')", 1, 0, 5, 0},
      {"IF(Active THEN 1 ELSE 2.5)", 7, 0, 8, 0},
      {"COALESCE(NULL, Qty, 0)", 6, 0, 4, 0},
      {"IFNULL(Name THEN 'x' ELSE Code)", 1, 31, 11, 0},
      {"NULLIF(Qty, 0)", 6, 0, 4, 0},
      {"ABS(Cash)", 7, 21, 8, 0},
      {"ROUND(Amount, 2)", 8, 0, 34, 2},
      {"MOD(Small, Wrd)", 6, 0, 4, 0},
      {"MOD(Big, Qty)", 18, 0, 8, 0},
      {"SQRT(Qty) + POWER(2, 3)", 7, 0, 8, 0},
      {"CEILING(Price)", 18, 0, 8, 0},
      {"PI", 7, 0, 8, 0},
      {"RAND(10)", 7, 0, 8, 0},
      {"SIGN(Price)", 6, 0, 4, 0},
      {"TEXTSEARCH('a' IN Notes)", 4, 0, 2, 0},
      {"TEXTOCCURS('a' IN Name)", 6, 0, 4, 0},
      {"LASTAUTOINC('T13_MOVM')", 6, 0, 4, 0},
      {"CASE Qty WHEN 1 THEN 'a' ELSE 'bcd' END", 1, 0, 4, 0},
      {"CASE WHEN Qty > 1 THEN Amount END", 8, 0, 34, 2},
      {"CURRENT_DATE", 2, 0, 4, 0},
      {"CURRENT_GUID", 1, 0, 39, 0},
  };
  for (const auto& c : cases) {
    TExpTokenPtr tree = Verify(c.text);
    EXPECT_EQ(tree->DataType, c.type) << c.text;
    EXPECT_EQ(tree->SubType, c.subType) << c.text;
    // Branches of a conditional share the largest size: 'ab' needs 3 and 'abcd' needs 5, so the IF
    // has 5.
    EXPECT_EQ(tree->DataSize(), c.size) << c.text;
    EXPECT_EQ(tree->DataDecimals, c.decimals) << c.text;
  }
}

TEST_F(ExpressionVerifierTest, TypeErrorsAreExact) {
  // This list leaves out NULL and the closing word so that it can be joined into longer lists; the
  // next two are complete texts. The order of the names is part of what is compared.
  const std::string numeric = "SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD";
  const std::string integers = "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression";
  const std::string dates = "NULL, Date, Time, or Timestamp expression";
  // The position is that of the refused operand, not of the operator. In Name + 1 the text on the
  // left is accepted and the 1 at column 8 is refused; in Wide = 'a' the left side itself is
  // refused. A bad length is reported at the CAST, but a bad scale at the argument: column 24 is
  // the 5 of DECIMAL(10,5).
  const struct {
    std::string text;
    std::string expected;  // the type list, or the whole message when nothing is "found"
    std::string found;
    int line, column;
  } cases[] = {
      {"Name + 1", "NULL, FixedChar, GUID, String, Memo, or BLOB expression", "1", 1, 8},
      {"Qty + '1'",
       "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or "
       "Timestamp expression",
       "'1'", 1, 7},
      {"OrderDate = '2019-13-45'", dates, "'2019-13-45'", 1, 13},
      {"OrderDate BETWEEN '2019-01-01' AND 'bad'", dates, "'bad'", 1, 36},
      {"EXTRACT(YEAR FROM 'xyz')", dates, "'xyz'", 1, 19},
      {"EXTRACT(YEAR FROM Qty)", dates, "Qty", 1, 19},
      {"Photo = Photo", "NULL expression", "Photo", 1, 9},
      {"Data + 'x'", "NULL expression", "'x'", 1, 8},
      {"Wide = 'a'",
       "NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB "
       "expression",
       "Wide", 1, 1},
      {"Active > TRUE",
       "NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
       "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression",
       "Active", 1, 1},
      {"UPPER(Qty)", "NULL, Memo expression", "Qty", 1, 7},
      {"UPPER(Wide)", "NULL, FixedChar, GUID, or String expression", "Wide", 1, 7},
      {"NOT Qty", "NULL, Boolean expression", "Qty", 1, 5},
      {"-Name", "NULL, " + numeric + " expression", "Name", 1, 2},
      {"Qty AND Active", "NULL, Boolean expression", "Qty", 1, 1},
      {"Active OR Qty", "NULL, Boolean expression", "Qty", 1, 11},
      {"Name LIKE 5", "NULL, Memo expression", "5", 1, 11},
      {"Qty IN (1, 'a')", "NULL, Boolean, " + numeric + " expression", "'a'", 1, 12},
      {"Raw = 'x'", "NULL, Bytes, or VarBytes expression", "'x'", 1, 7},
      {"Active = Price", "NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression",
       "Price", 1, 10},
      {"OrderDate = At", "NULL, Date, or Timestamp expression", "At", 1, 13},
      {"OrderDate - Stamp", "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, or Date expression",
       "Stamp", 1, 13},
      {"Price * 'x'", "NULL, " + numeric + " expression", "'x'", 1, 9},
      {"Price MOD 2", integers, "Price", 1, 1},
      {"SUBSTRING(Name FROM 'a')", integers, "'a'", 1, 21},
      {"IF(Name THEN 1 ELSE 2)",
       "NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression", "Name", 1, 4},
      {"IF(Active THEN Qty ELSE Name)", "NULL, Boolean, " + numeric + " expression", "Name", 1, 25},
      {"CASE WHEN Name THEN 1 END",
       "NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression", "Name", 1, 11},
      {"CAST(Guid AS INTEGER)",
       "NULL, FixedChar, String, Bytes, VarBytes, Boolean, " + numeric + " expression", "Guid", 1,
       6},
      {"CAST(Qty AS DATE)",
       "NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression", "Qty", 1, 6},
      {"CAST(Name AS VARCHAR(?))", integers, "?", 1, 22},
      {"TEXTSEARCH('a' IN 'b')", "column name", "'b'", 1, 19},
      {"LASTAUTOINC(Name)", "constant value", "Name", 1, 13},
      {"Missing = 1", "column name", "Missing", 1, 1},
      {"Qty = 1 AND\n  Name + 1 > 'a'", "NULL, FixedChar, GUID, String, Memo, or BLOB expression",
       "1", 2, 10},
      {"CAST(Name AS VARCHAR(600))",
       "Length argument must be greater than 0 and less than or equal to 512", "", 1, 1},
      {"Qty = 1 OR CAST(Name AS WIDECHAR(300)) = 'a'",
       "Length argument must be greater than 0 and less than or equal to 512", "", 1, 12},
      {"CAST(Name AS VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512", "", 1, 1},
      {"CAST(Name AS BYTES(513))",
       "Length argument must be greater than 0 and less than or equal to 512", "", 1, 1},
      {"CAST(Qty AS DECIMAL(10,5))",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0",
       "", 1, 24},
      {"COALESCE(NULL, NULL)",
       "At least one of the COALESCE expression arguments must be a non-NULL value", "", 1, 10},
      {"CASE WHEN Active THEN NULL END",
       "At least one of the CASE..THEN expression arguments must be a non-NULL value", "", 1, 23},
      {"NULLIF(?, NULL)",
       "At least one of the NULLIF expression arguments must be a non-NULL value", "", 1, 8},
  };
  for (const auto& c : cases) {
    const auto seen = VerifyError(c.text);
    // An empty found marks a message without the Expected frame. For NOT Qty the other branch
    // builds: Expected NULL, Boolean expression but instead found Qty in filter expression.
    const std::string message = c.found.empty() ? c.expected + " in filter expression"
                                                : "Expected " + c.expected + " but instead found " +
                                                      c.found + " in filter expression";
    test::ExpectFilterError(seen, message, c.line, c.column, c.text);
  }
}

TEST_F(ExpressionVerifierTest, CastTextNamesTheSizedType) {
  // The node has size 11 for ten characters, and the text gives the declared 10 back.
  EXPECT_EQ(ExpressionToText(Verify("CAST(Qty AS VARCHAR(10))").get()), "CAST(Qty,VARCHAR(10))");
  EXPECT_EQ(ExpressionToText(Verify("CAST(Qty AS DECIMAL(10,2))").get()), "CAST(Qty,DECIMAL(0,2))");
}

TEST_F(ExpressionVerifierTest, UnknownTypesPassOnlyWhenAllowed) {
  // The same two texts are verified with both settings, so the flag alone makes the difference
  // between a Boolean result and an error.
  EXPECT_EQ(Verify("Qty = ?", false, true)->DataType, 4);
  EXPECT_EQ(Verify("Photo IS NULL", false, true)->DataType, 4);
  auto seen = VerifyError("Qty = ?", false);
  EXPECT_EQ(seen.message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, "
            "or BCD expression but instead found ? in filter expression");
  seen = VerifyError("Photo IS NULL", false);
  // The two spaces after found belong to the expected text: the refused operand prints as nothing.
  EXPECT_EQ(seen.message, "Expected NULL expression but instead found  in filter expression");
  // The empty string is a String and is tested as one.
  seen = VerifyError("Qty = ''");
  EXPECT_EQ(seen.message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, "
            "or BCD expression but instead found '' in filter expression");
}

TEST_F(ExpressionVerifierTest, BooleanRewrite) {
  // A condition that is not yet a comparison is wrapped as an equality with TRUE, operand by
  // operand below AND, OR and NOT. Numbers are wrapped like Booleans, while Qty > 0 and the text
  // column Name are left alone. Arguments are not wrapped: IF(Active THEN ...) becomes an operand
  // of the equality, but the Active inside stays bare.
  const struct {
    std::string text;
    // The dump shows nesting that the text cannot: NOT Active = TRUE reads the same whether NOT
    // covers the comparison or just Active.
    std::string tree;
    std::string asText;
  } cases[] = {
      {"Active", "(EQ Active TRUE)", "Active = TRUE"},
      {"NOT Active", "(NOT (EQ Active TRUE))", "NOT Active = TRUE"},
      {"Active AND Qty > 0", "(AND (EQ Active TRUE) (GT Qty 0))", "Active = TRUE AND Qty > 0"},
      {"Qty", "(EQ Qty TRUE)", "Qty = TRUE"},
      {"Active OR 1", "(OR (EQ Active TRUE) (EQ 1 TRUE))", "Active = TRUE OR 1 = TRUE"},
      {"IF(Active THEN TRUE ELSE FALSE)", "(EQ (IF Active TRUE FALSE) TRUE)",
       "IF(Active,TRUE,FALSE) = TRUE"},
      {"TEXTSEARCH('a' IN Notes)", "(EQ (TEXTSEARCH 'a' Notes) TRUE)",
       "TEXTSEARCH('a',Notes) = TRUE"},
      {"CAST(Name AS BOOLEAN)", "(EQ (CAST Name) TRUE)", "CAST(Name,BOOLEAN) = TRUE"},
      {"Active = TRUE", "(EQ Active TRUE)", "Active = TRUE"},
      {"Name", "Name", "Name"},
  };
  for (const auto& c : cases) {
    TExpTokenPtr tree = Verify(c.text, true);
    EXPECT_EQ(DumpTree(tree.get()), c.tree) << c.text;
    EXPECT_EQ(ExpressionToText(tree.get()), c.asText) << c.text;
  }
  EXPECT_EQ(DumpTree(Verify("Active", false).get()), "Active");
}

// Wrapping puts a new equality between the AND and the IF, so three links have to be set: the
// equality to the AND, and both the IF and the new TRUE to the equality. With a stale link, a walk
// upward from the IF would miss the new node.
TEST_F(ExpressionVerifierTest, ParentLinksAfterRewrite) {
  TExpTokenPtr tree = Verify("Qty > 1 AND IF(Active THEN TRUE ELSE FALSE)", true);
  TExpToken* equal = tree->Right();
  // The test stops here if the shape is wrong, since the lines below follow children without
  // checking for null.
  ASSERT_EQ(DumpTree(equal), "(EQ (IF Active TRUE FALSE) TRUE)");
  EXPECT_EQ(equal->UpperExpToken, tree.get());
  TExpToken* ifNode = equal->Left();
  EXPECT_EQ(ifNode->UpperExpToken, equal);
  EXPECT_EQ(equal->Right()->UpperExpToken, equal);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ifNode->GetArgumentExpToken(i)->UpperExpToken, ifNode);
  // The comparison stands where the IF was written.
  EXPECT_EQ(equal->Column, 13);
  EXPECT_EQ(ifNode->Column, 13);
  EXPECT_EQ(tree->Left()->Left()->UpperExpToken, tree->Left());
}

// A text literal compared with a date, time or timestamp is converted during verification to the
// binary form of the other operand's type. Its TokenLiteral stays as written, quotes included.
TEST_F(ExpressionVerifierTest, DateLiteralsBecomeTypedValues) {
  TExpTokenPtr tree = Verify("OrderDate = '2019-11-19'");
  TExpToken* literal = tree->Right();
  EXPECT_EQ(literal->DataType, 2);
  EXPECT_EQ(literal->DataSize(), 4);
  EXPECT_EQ(literal->TokenLiteral, "'2019-11-19'");
  int32_t day;
  std::memcpy(&day, literal->Value(), 4);
  EXPECT_EQ(day, 737382);  // days from 0001-01-01, which is day 1
  // Both ways round, and inside IN lists.
  TExpTokenPtr time = Verify("'14:30' < At");
  EXPECT_EQ(time->Left()->DataType, 10);
  int32_t msecs;
  std::memcpy(&msecs, time->Left()->Value(), 4);
  // 14:30 is 14 * 3600000 + 30 * 60000 milliseconds since midnight.
  EXPECT_EQ(msecs, 52200000);
  // Argument 0 is the tested Stamp and the values follow from 1. The second value has no time part
  // but still becomes a timestamp, because Stamp decides the type and not the way the literal is
  // written.
  TExpTokenPtr in = Verify("Stamp IN ('2019-11-19 14:30:00', '2019-11-20')");
  EXPECT_EQ(in->GetArgumentExpToken(1)->DataType, 11);
  EXPECT_EQ(in->GetArgumentExpToken(2)->DataType, 11);
  EXPECT_EQ(in->GetArgumentExpToken(2)->DataSize(), 8);
  double stamp;
  std::memcpy(&stamp, in->GetArgumentExpToken(1)->Value(), 8);
  // This is 737382 * 86400000 + 52200000: the day number from above in milliseconds plus the time
  // of day. A double holds whole numbers of this size exactly, so testing for equality works.
  EXPECT_EQ(stamp, 63709857000000.0);
  TExpTokenPtr extract = Verify("EXTRACT(MINUTE FROM '14:30')");
  // EXTRACT has no second operand to give the type, so the form of the literal decides, and 14:30
  // is a time.
  EXPECT_EQ(extract->GetArgumentExpToken(0)->DataType, 10);
}

TEST_F(ExpressionVerifierTest, ColumnsResolveThroughTheCallback) {
  // The qualifier t must stay out of FieldName: with it the name would not be in the map and
  // Verify would throw.
  TExpTokenPtr tree = Verify("t.Qty + Small > 1");
  EXPECT_EQ(lookups_, 2);
  TExpToken* qty = tree->Left()->Left();
  EXPECT_EQ(qty->DataType, 6);
  EXPECT_NE(qty->FieldNumber, 0);
  EXPECT_EQ(qty->UpperExpToken, tree->Left());
  // "*" is never looked up; without a callback columns stay untyped.
  lookups_ = 0;
  Verify("COUNT(*)");
  EXPECT_EQ(lookups_, 0);
  TExpressionParser parser;
  TExpTokenPtr bare = test::ParseText(parser, "Anything", test::AllOptions());
  TExpressionVerifier verifier;
  // Both flags are on, and still the untyped column is neither refused nor wrapped in a comparison
  // with TRUE.
  verifier.VerifyExpression(*bare, true, true);
  EXPECT_EQ(bare->DataType, 0);
  EXPECT_EQ(DumpTree(bare.get()), "Anything");
}

TEST_F(ExpressionVerifierTest, NullIfGetsAWorkingArgument) {
  TExpTokenPtr tree = Verify("NULLIF(Qty, 0)");
  // The verifier adds a third argument of its own, a 2-byte Boolean, behind the two that were
  // written. A second pass that added instead of replaced would leave four.
  ASSERT_EQ(tree->ArgumentCount(), 3);
  EXPECT_EQ(tree->GetArgumentExpToken(2)->DataType, 4);
  EXPECT_EQ(tree->GetArgumentExpToken(2)->DataSize(), 2);
  // Verifying again replaces it rather than unifying it with the values.
  TExpressionVerifier verifier;
  verifier.SetFieldCallback(&lookups_, ResolveColumn);
  verifier.VerifyExpression(*tree, false, true);
  EXPECT_EQ(tree->ArgumentCount(), 3);
}

// Gives a node a table to point to. Its searches find nothing; the one answer that differs between
// objects is the name, which TSourceHost sets.
class TNamedTable : public TExpressionDataSource {
 public:
  bool TextSearch(uint16_t, const std::string&, std::string_view, std::string_view) override {
    return false;
  }
  int32_t TextOccurs(uint16_t, const std::string&, std::string_view, std::string_view) override {
    return 0;
  }
  int32_t GetLastAutoIncID() override { return 0; }
  std::string SourceTableName() const override { return name; }
  std::string name;
};

// Records which table sources the verifier asks for; entry i of queries, tables and sources
// belongs to the same call. The sources are held by unique_ptr because nodes keep plain pointers
// to them: the vector may move its elements when it grows, but the tables stay where they are. The
// subquery and parameter members do nothing.
class TSourceHost : public TExpressionHost {
 public:
  TSubSelectSource* NewSubQuery(TExpressionContext*) override { return nullptr; }
  std::string ParseSubQuery(TSubSelectSource&, TExpressionParser&) override { return ""; }
  void AddConstantParameter(TExpToken&) override {}
  TExpressionDataSource* AddExtraSourceTable(void* query, const std::string& tableName) override {
    queries.push_back(query);
    tables.push_back(tableName);
    sources.push_back(std::make_unique<TNamedTable>());
    sources.back()->name = tableName;
    return sources.back().get();
  }
  std::vector<void*> queries;
  std::vector<std::string> tables;
  std::vector<std::unique_ptr<TNamedTable>> sources;
};

TEST_F(ExpressionVerifierTest, LastAutoIncGetsATableSourceOfTheQuery) {
  TSourceHost host;
  // Must be set before Verify, which hands it to the parser and the verifier. The host is declared
  // before the tree and so outlives it, which the DataSource pointers need.
  host_ = &host;
  TExpTokenPtr tree = Verify("LASTAUTOINC('T13_MOVM') + IDENT_CURRENT('T11_MOVI')");
  EXPECT_EQ(host.tables, (std::vector<std::string>{"T13_MOVM", "T11_MOVI"}));
  // The query that the host receives is the client data given to SetFieldCallback, here the
  // address of the lookup counter.
  EXPECT_EQ(host.queries[0], &lookups_);
  EXPECT_EQ(tree->Left()->DataSource, host.sources[0].get());
  // A node that has its source keeps it.
  TExpressionVerifier verifier(&host);
  verifier.SetFieldCallback(&lookups_, ResolveColumn);
  verifier.VerifyExpression(*tree, false, true);
  EXPECT_EQ(host.tables.size(), 2u);
}

// Knows one function, by its name in upper or lower case; false means that the name is unknown.
// The parameters are pairs of type and subtype, here a text and an integer.
bool BooleanFunction(const std::string& name, TCustomFunctionSignature& signature) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  if (upper != "ISVALID") return false;
  signature.FunctionName = "IsValid";
  signature.ResultType = 4;
  signature.Params = {{1, 0}, {6, 0}};
  return true;
}

TEST_F(ExpressionVerifierTest, CustomFunctionArgumentsMatchTheirParameters) {
  // The source is shared by the whole program and not tied to one parser, so it is set before the
  // text is parsed and the previous one is put back at the end for the tests that follow.
  TCustomFunctionSource previous = SetCustomFunctionSource(BooleanFunction);
  // An argument needs a fitting type, not an equal one: Code has subtype 31 and Small is a 2-byte
  // number, yet both pass. The Boolean result makes the call a condition, so it is wrapped too.
  TExpTokenPtr tree = Verify("isvalid(Code, Small)", true);
  EXPECT_EQ(DumpTree(tree.get()), "(EQ (CUSTOMFUNC Code Small) TRUE)");
  const auto seen = VerifyError("IsValid(Qty, Qty)");
  EXPECT_EQ(seen.message,
            "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found "
            "Qty in filter expression");
  SetCustomFunctionSource(previous);
}

TEST(ExpressionVerifierTexts, TypeAndKindLists) {
  // NULL comes first and takes no part in the or: a single name follows it after a comma, and or
  // stands before the last of several names.
  EXPECT_EQ(TExpressionVerifier::DataTypesText(CodeSet({4}), CodeSet({0})),
            "NULL, Boolean expression");
  EXPECT_EQ(TExpressionVerifier::DataTypesText(CodeSet({}), CodeSet({})), "NULL expression");
  EXPECT_EQ(TExpressionVerifier::DataTypesText(CodeSet({2, 10, 11}), CodeSet({0})),
            "NULL, Date, Time, or Timestamp expression");
  // Names that carry a subtype need it in the subtype set.
  EXPECT_EQ(TExpressionVerifier::DataTypesText(CodeSet({6, 7}), CodeSet({21})),
            "NULL, Currency expression");
  EXPECT_EQ(TExpressionVerifier::TokenTypesText(TExpTokenTypeSet().set(etFIELD)), "column name");
  EXPECT_EQ(TExpressionVerifier::TokenTypesText(TExpTokenTypeSet().set(etFIELD).set(etCONST)),
            "column name, or constant value");
  // Four kinds are set but three are named: a tuple adds no text to the list.
  EXPECT_EQ(TExpressionVerifier::TokenTypesText(
                TExpTokenTypeSet().set(etUNARY).set(etBINARY).set(etTUPLE).set(etFUNC)),
            "unary operator, binary operator, or function name");
}

}  // namespace
}  // namespace qdb
