/*
 * Feeds short texts to the expression parser and compares what comes back with fixed expectations:
 * the shape of the tree, the text rebuilt from it, preset types and sizes, source positions and
 * exact error messages. Nothing is verified or evaluated, so names such as a or t.name need not
 * exist as columns. A parser is driven in a fixed order: set its error code and context if they
 * matter, give it the text with SetExpression, load the first token with NextToken, then call a
 * parse method. The sub-select tests add a host that records the parser's callbacks, and the
 * custom function tests install a shared function source and put the previous one back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/custom_functions.h"
#include "engine/expr/expression_host.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_tree.h"
#include "expr_test_util.h"

namespace qdb {
namespace {

using test::AllOptions;
using test::CatchEngineError;
using test::DumpTree;
using test::FilterOptions;

// The parser is local and gone by the time the tree is examined, so callers depend on the tree
// standing by itself. The default options open the whole grammar; a test of a restricted context
// passes its own. An engine error is not caught here and ends the calling test.
TExpTokenPtr Parse(const std::string& text, TParseOptions options = AllOptions()) {
  TExpressionParser parser;
  test::SetUpAsFilter(parser);
  return test::ParseText(parser, text, options);
}

// The rebuilt text alone cannot prove the shape: "(a + b) * c" and "a + b * c" are both written as
// "a + b * c", and only the dumps, (MUL (ADD a b) c) and (ADD a (MUL b c)), tell them apart. That
// is why a row carries both forms.
TEST(ExpressionGrammar, BuildsTreesOfTheRightShapeAndText) {
  const struct {
    std::string text;
    // Operator first, then its operands in order. Rewrites made while parsing show up here: a
    // simple CASE repeats its subject in a comparison for each WHEN, so "case x + 1 when 1 ...
    // when 2" yields (EQ (ADD x 1) 1) and (EQ (ADD x 1) 2). A CASE without ELSE gets NULL as its
    // last result, which keeps the results one longer than the conditions.
    std::string tree;
    // Compared character by character, so odd spacing is part of the expectation: IS NULL leaves a
    // trailing space and "NOT  LIKE" keeps both of its blanks. Operators and function names keep
    // the writer's case, while some separators do not: "between 1 and 5" comes back as "between 1
    // AND 5".
    std::string asText;
  } cases[] = {
      // Precedence and associativity.
      {"a OR b AND c", "(OR a (AND b c))", "a OR b AND c"},
      {"a AND b OR c AND d", "(OR (AND a b) (AND c d))", "a AND b OR c AND d"},
      {"NOT a = b", "(NOT (EQ a b))", "NOT a = b"},
      {"-a * b", "(MUL (MINUS a) b)", "-a * b"},
      {"a - b - c", "(SUB (SUB a b) c)", "a - b - c"},
      {"a + b * c", "(ADD a (MUL b c))", "a + b * c"},
      {"(a + b) * c", "(MUL (ADD a b) c)", "a + b * c"},
      {"a / b MOD c", "(MOD (DIV a b) c)", "a / b MOD c"},
      {"a || b | | c", "(ADD (ADD a b) c)", "a || b | | c"},
      {"TRUE AND NOT FALSE", "(AND TRUE (NOT FALSE))", "TRUE AND NOT FALSE"},
      {"a /* note */ = 1 -- rest", "(EQ a 1)", "a = 1"},
      // Comparisons assembled from single characters.
      {"x >< 3", "(NE x 3)", "x >< 3"},
      {"x < > 3", "(NE x 3)", "x < > 3"},
      {"a<=b", "(LE a b)", "a <= b"},
      {"a >= b", "(GE a b)", "a >= b"},
      {"a<b", "(LT a b)", "a < b"},
      {"a>b", "(GT a b)", "a > b"},
      // Predicates.
      {"x NOT BETWEEN 1 AND 5", "(NOTBETWEEN x 1 5)", "x NOT BETWEEN 1 AND 5"},
      {"x between 1 and 5", "(BETWEEN x 1 5)", "x between 1 AND 5"},
      {"x IN (1, 2, 3)", "(IN x 1 2 3)", "x IN (1 , 2 , 3)"},
      {"x not in ('a','b')", "(NOTIN x 'a' 'b')", "x not in ('a' , 'b')"},
      {"name LIKE 'A%' ESCAPE '\\'", "(LIKE name 'A%' '\\')", "name LIKE 'A%' '\\'"},
      {"name NOT  LIKE 'A%'", "(NOTLIKE name 'A%')", "name NOT  LIKE 'A%'"},
      {"d IS NULL", "(EQ d NULL)", "d IS NULL "},
      {"d is not null", "(NE d NULL)", "d is not null "},
      // CASE, simple and searched.
      {"CASE x WHEN 1 THEN 'a' END", "(CASE (CASEOPTION (EQ x 1)) (CASERESULT 'a' NULL))",
       "CASE(WHEN(x = 1),THEN('a',NULL))"},
      {"CASE WHEN a > 1 THEN 2 ELSE 3 END", "(CASE (CASEOPTION (GT a 1)) (CASERESULT 2 3))",
       "CASE(WHEN(a > 1),THEN(2,3))"},
      {"case x + 1 when 1 then 'a' when 2 then 'b' else 'c' end",
       "(CASE (CASEOPTION (EQ (ADD x 1) 1) (EQ (ADD x 1) 2)) (CASERESULT 'a' 'b' 'c'))",
       "case(when(x + 1 = 1,x + 1 = 2),then('a','b','c'))"},
      // CAST, EXTRACT and functions with keyword separators.
      {"CAST(x AS INTEGER)", "(CAST x)", "CAST(x,INTEGER)"},
      {"EXTRACT(YEAR FROM d)", "(EXTRACTYEAR d)", "EXTRACT(YEAR,d)"},
      {"extract(dayofweek, d)", "(EXTRACTDAYOFWEEK d)", "extract(DAYOFWEEK,d)"},
      {"SUBSTRING(s FROM 2 FOR 3)", "(SUBSTRING s 2 3)", "SUBSTRING(s,2,3)"},
      {"SUBSTRING(s, 2)", "(SUBSTRING s 2)", "SUBSTRING(s,2)"},
      {"REPLACE('a' WITH 'b' IN s)", "(REPLACE 'a' 'b' s)", "REPLACE('a','b',s)"},
      {"POSITION('x' IN s) + OCCURS('y', s)", "(ADD (POS 'x' s) (OCCURS 'y' s))",
       "POSITION('x',s) + OCCURS('y',s)"},
      {"TRIM(LEADING 'x' FROM s)", "(TRIMLEADING 'x' s)", "TRIM(LEADING 'x',s)"},
      {"TRIM(both ' ', s)", "(TRIMBOTH ' ' s)", "TRIM(BOTH ' ',s)"},
      {"LTRIM(s)", "(TRIMLEADING   s)", "LTRIM(LEADING  ,s)"},
      {"LEFT(s FOR 3) || RIGHT(s, 2)", "(ADD (LEFT s 3) (RIGHT s 2))", "LEFT(s,3) || RIGHT(s,2)"},
      {"REPEAT('-' FOR 10)", "(REPEAT '-' 10)", "REPEAT('-',10)"},
      {"CONCAT(a WITH b)", "(CONCAT a b)", "CONCAT(a,b)"},
      {"UPPER(SUBSTRING(name FROM 1 FOR 3))", "(UPPER (SUBSTRING name 1 3))",
       "UPPER(SUBSTRING(name,1,3))"},
      {"LCASE(x) = ucase(y)", "(EQ (LOWER x) (UPPER y))", "LCASE(x) = ucase(y)"},
      {"LENGTH(s)", "(LENGTH s)", "LENGTH(s)"},
      {"ROUND(x TO 2) + ROUND(x)", "(ADD (ROUND x 2) (ROUND x))", "ROUND(x,2) + ROUND(x)"},
      {"TRUNC(x, 2)", "(TRUNCATE x 2)", "TRUNC(x,2)"},
      {"POWER(2 TO 10)", "(POWER 2 10)", "POWER(2,10)"},
      {"MOD(a, b)", "(MOD a b)", "MOD(a,b)"},
      {"a MOD b", "(MOD a b)", "a MOD b"},
      {"ATAN2(y, x) + CEIL(x) + FLOOR(x)", "(ADD (ADD (ATAN2 y x) (CEILING x)) (FLOOR x))",
       "ATAN2(y,x) + CEIL(x) + FLOOR(x)"},
      {"PI", "(PI)", "PI()"},
      {"PI()", "(PI)", "PI()"},
      {"RAND", "(RAND)", "RAND()"},
      {"RAND()", "(RAND)", "RAND()"},
      {"RAND(RANGE 10)", "(RAND 10)", "RAND(10)"},
      {"SIGN(x) * ABS(x)", "(MUL (SIGN x) (ABS x))", "SIGN(x) * ABS(x)"},
      {"YEARSFROMMSECS(ms)", "(MSECSYEARS ms)", "YEARSFROMMSECS(ms)"},
      {"IFNULL(x THEN 0 ELSE 1)", "(IFNULL x 0 1)", "IFNULL(x,0,1)"},
      {"NULLIF(a, b)", "(NULLIF a b)", "NULLIF(a,b)"},
      {"COALESCE(a, b, 0)", "(COALESCE a b 0)", "COALESCE(a,b,0)"},
      {"TEXTSEARCH('foo bar' IN notes)", "(TEXTSEARCH 'foo bar' notes)",
       "TEXTSEARCH('foo bar',notes)"},
      {"TEXTOCCURS('foo', notes)", "(TEXTOCCURS 'foo' notes)", "TEXTOCCURS('foo',notes)"},
      {"LASTAUTOINC('T13_MOVM')", "(LASTAUTOINC 'T13_MOVM')", "LASTAUTOINC('T13_MOVM')"},
      {"IDENT_CURRENT('T13_MOVM')", "(IDENTCURRENT 'T13_MOVM')", "IDENT_CURRENT('T13_MOVM')"},
      {"CURRENT_DATE", "(CURDATE)", "CURRENT_DATE()"},
      {"current_timestamp() > CURRENT_TIME", "(GT (CURTIMESTAMP) (CURTIME))",
       "current_timestamp() > CURRENT_TIME()"},
      {"CURRENT_GUID", "(CURGUID)", "CURRENT_GUID()"},
      // Aggregates.
      {"COUNT(*)", "(COUNT *)", "COUNT(*)"},
      {"SUM(qty) + 1", "(ADD (SUM qty) 1)", "SUM(qty) + 1"},
      {"LIST(name, ';')", "(LIST name ';')", "LIST(name,';')"},
      {"MIN(a) < MAX(b)", "(LT (MIN a) (MAX b))", "MIN(a) < MAX(b)"},
      {"AVG(a) + STDDEV(a) + RUNSUM(a)", "(ADD (ADD (AVG a) (STDDEV a)) (RUNSUM a))",
       "AVG(a) + STDDEV(a) + RUNSUM(a)"},
      // Columns, qualifiers and constants.
      {"t.name = 'x'", "(EQ t.name 'x')", "t.name = 'x'"},
      {"[c:\\dados\\T09_ACER.dat].[ T09 Titulo ]", "T09_ACER.T09 Titulo",
       "[c:\\dados\\T09_ACER.dat].[ T09 Titulo ]"},
      {"\"My Table\" . \"Col\"", "My Table.Col", "\"My Table\" . \"Col\""},
      {"[Left] + \"Right\"", "(ADD Left Right)", "[Left] + \"Right\""},
      {"t.*", "t.*", "t.*"},
      {"*", "*", "*"},
      {"-5", "(MINUS 5)", "-5"},
      {"- 5", "(MINUS 5)", "-5"},
      {"+x", "(PLUS x)", "+x"},
      {"#65 + 'b'", "(ADD #65 'b')", "#65 + 'b'"},
      {"1e3 + .5", "(ADD 1e3 .5)", "1e3 + .5"},
      {"x = ?", "(EQ x ?)", "x = ?"},
  };
  // EXPECT rather than ASSERT lets one run report all mismatching rows, each labelled with its
  // text. A row that fails to parse is different: the exception leaves the loop and the rows after
  // it are not tried.
  for (const auto& c : cases) {
    TExpTokenPtr tree = Parse(c.text);
    EXPECT_EQ(DumpTree(tree.get()), c.tree) << c.text;
    EXPECT_EQ(ExpressionToText(tree.get()), c.asText) << c.text;
  }
}

// A sign before a function or a parenthesised operation cannot be written from the sign node's
// literal alone, since that would lose the arguments or the operands.
TEST(ExpressionGrammar, SignOfAFunctionOrOperationIsWrittenInFull) {
  // The sign node's own literal holds only the sign and its operand's literal.
  TExpTokenPtr tree = Parse("-ABS(x) * -(a + b)");
  // The parentheses after the second minus must survive, unlike those in "(a + b) * c": without
  // them the text would read -a + b, which negates a alone.
  EXPECT_EQ(ExpressionToText(tree.get()), "-ABS(x) * -(a + b)");
  // The stored literal stops at the function's name, so the "(x)" in the line above can come only
  // from visiting the operand.
  EXPECT_EQ(tree->Left()->TokenLiteral, "-ABS");
}

// With empty options a bare "x LIKE 'a'" is refused, as the table of bad expressions shows. The
// first argument of IF is a condition by nature, so the grammar has to admit predicates there even
// when its caller did not.
TEST(ExpressionGrammar, IfConditionAllowsPredicatesWhateverTheContext) {
  TExpTokenPtr tree = Parse("IF(a LIKE 'x%' THEN 1 ELSE 0)", TParseOptions{});
  EXPECT_EQ(DumpTree(tree.get()), "(IF (LIKE a 'x%') 1 0)");
  EXPECT_EQ(ExpressionToText(tree.get()), "IF(a LIKE 'x%',1,0)");
}

// One call takes a single comparison and stops without an error. Whoever calls the parser must
// therefore look at the token left over, or "= c" would be dropped silently.
TEST(ExpressionGrammar, SecondComparisonIsLeftToTheCaller) {
  TExpressionParser parser;
  parser.SetExpression("a = b = c");
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression1(AllOptions());
  EXPECT_EQ(DumpTree(tree.get()), "(EQ a b)");
  EXPECT_TRUE(parser.CheckToken('='));
  // Columns count from 1: a is at 1, the first equals sign at 3, b at 5 and the second equals sign
  // at 7.
  EXPECT_EQ(parser.CurColumn(), 7);
}

TEST(ExpressionGrammar, ConstantsTakeTheirTypesAndValues) {
  // Value() gives raw bytes, so the number is copied out with memcpy instead of being read through
  // a cast pointer, which could break alignment and aliasing rules.
  auto int32At = [](const TExpToken& t) {
    int32_t v;
    std::memcpy(&v, t.Value(), 4);
    return v;
  };
  // The largest 32-bit signed value still fits the four-byte integer, type 6. The next constant is
  // one higher and marks the switch to the eight-byte type 18.
  TExpTokenPtr small = Parse("2147483647");
  EXPECT_EQ(small->DataType, 6);
  EXPECT_EQ(small->DataSize(), 4);
  EXPECT_EQ(int32At(*small), 2147483647);

  TExpTokenPtr large = Parse("2147483648");
  EXPECT_EQ(large->DataType, 18);
  EXPECT_EQ(large->DataSize(), 8);
  int64_t l;
  std::memcpy(&l, large->Value(), 8);
  EXPECT_EQ(l, 2147483648LL);

  // Twenty digits exceed the 64-bit range, which ends near 9.2 * 10^18, so the constant falls back
  // to floating point, type 7, instead of overflowing or being refused. An exponent leads to the
  // same type even when the value is whole, as in 1e3.
  TExpTokenPtr huge = Parse("99999999999999999999");
  EXPECT_EQ(huge->DataType, 7);
  TExpTokenPtr real = Parse("1e3");
  EXPECT_EQ(real->DataType, 7);
  double d;
  std::memcpy(&d, real->Value(), 8);
  EXPECT_EQ(d, 1000.0);

  // The doubled quote stands for one, leaving the four characters of it's. The size is 5 because a
  // string constant counts one byte more than its characters.
  TExpTokenPtr text = Parse("'it''s'");
  EXPECT_EQ(text->DataType, 1);
  EXPECT_EQ(text->DataSize(), 5);
  EXPECT_EQ(text->ValueAsString(), "it's");
  EXPECT_FALSE(text->IsNull);

  // An empty literal is null but still typed as a string, whereas the keyword NULL further down
  // has type 0. Code that wants to recognise a null constant must look at IsNull and not at the
  // type.
  TExpTokenPtr empty = Parse("''");
  EXPECT_EQ(empty->DataType, 1);
  EXPECT_TRUE(empty->IsNull);

  TExpTokenPtr letter = Parse("#65");
  EXPECT_EQ(letter->ValueAsString(), "A");
  EXPECT_EQ(letter->DataSize(), 2);
  // Character code 0 reads back as empty text, yet the constant is not null and has the same size
  // as #65. Being null is thus not something to infer from the length of the string.
  TExpTokenPtr zero = Parse("#0");
  EXPECT_EQ(zero->DataSize(), 2);
  EXPECT_EQ(zero->ValueAsString(), "");
  EXPECT_FALSE(zero->IsNull);

  // Booleans take two bytes, and the checks read the first: 1 for true, 0 for false. The keywords
  // are recognised in either case.
  TExpTokenPtr yes = Parse("true");
  EXPECT_EQ(yes->DataType, 4);
  EXPECT_EQ(yes->DataSize(), 2);
  EXPECT_EQ(yes->Value()[0], 1);
  TExpTokenPtr no = Parse("FALSE");
  EXPECT_EQ(no->Value()[0], 0);

  TExpTokenPtr null = Parse("NULL");
  EXPECT_TRUE(null->IsNull);
  EXPECT_EQ(null->DataType, 0);
  EXPECT_EQ(null->TokenType, etCONST);
}

TEST(ExpressionGrammar, PresetsTypesAndPositions) {
  TExpTokenPtr tree = Parse("a = 1 AND\n  LENGTH(b) + 2 > 2");
  EXPECT_EQ(tree->DataType, 4);
  EXPECT_EQ(tree->Line, 1);
  EXPECT_EQ(tree->Column, 7);
  TExpToken* greater = tree->Right();
  EXPECT_EQ(greater->DataType, 4);
  EXPECT_EQ(greater->Line, 2);
  EXPECT_EQ(greater->Column, 17);
  TExpToken* plus = greater->Left();
  EXPECT_EQ(plus->DataType, 6);  // the left operand's preset
  EXPECT_EQ(plus->Left()->DataSize(), 4);
  EXPECT_EQ(plus->Left()->Line, 2);
  EXPECT_EQ(plus->Left()->Column, 3);

  // These types and sizes are known from the function or predicate alone, since x and b are never
  // resolved. Each tree is a temporary that lives to the end of its statement, long enough for the
  // member to be read.
  EXPECT_EQ(Parse("CURRENT_GUID")->DataSize(), 39);
  EXPECT_EQ(Parse("CURRENT_TIMESTAMP")->DataType, 11);
  EXPECT_EQ(Parse("SQRT(x)")->DataType, 7);
  EXPECT_EQ(Parse("TEXTOCCURS('a' IN b)")->DataType, 12);
  EXPECT_EQ(Parse("x LIKE 'a'")->DataType, 4);
}

// Several names share a data type and differ only in the sub-type: INTEGER and INT IDENTITY are
// both 6, with sub-types 0 and 29. Others are plain synonyms and must give equal pairs, such as
// BYTES and BINARY.
TEST(ExpressionGrammar, SqlTypeNames) {
  const struct {
    std::string type;
    uint8_t dataType, subType;
    // The numbers in parentheses, joined by single blanks; DECIMAL(10, 2) gives "10 2". Left empty
    // when the type is written without them.
    std::string arguments;
  } cases[] = {
      {"SMALLINT", 5, 0, ""},
      {"word", 12, 0, ""},
      {"INTEGER", 6, 0, ""},
      {"INT IDENTITY", 6, 29, ""},
      {"LARGEINT", 18, 0, ""},
      {"AUTOINC", 6, 29, ""},
      {"DECIMAL(10, 2)", 8, 0, "10 2"},
      {"NUMERIC", 8, 0, ""},
      {"FLOAT(8,3)", 7, 0, "8 3"},
      {"MONEY", 7, 21, ""},
      {"CHARACTER(5)", 1, 31, "5"},
      {"CHAR(5)", 1, 31, "5"},
      {"VARCHAR(40)", 1, 0, "40"},
      {"WIDECHAR(10)", 1, 32, "10"},
      {"GUID", 1, 50, ""},
      {"BYTES(16)", 9, 0, "16"},
      {"BINARY(4)", 9, 0, "4"},
      {"VARBYTES(8)", 15, 0, "8"},
      {"VARBINARY(8)", 15, 0, "8"},
      {"DATE", 2, 0, ""},
      {"TIME", 10, 0, ""},
      {"TIMESTAMP", 11, 0, ""},
      {"BOOLEAN", 4, 0, ""},
      {"BOOL", 4, 0, ""},
      {"BIT", 4, 0, ""},
      {"BLOB", 3, 0, ""},
      {"LONGVARBINARY", 3, 0, ""},
      {"LONGVARCHAR", 3, 22, ""},
      {"MEMO", 3, 22, ""},
      {"GRAPHIC", 3, 26, ""},
  };
  for (const auto& c : cases) {
    TExpressionParser parser;
    parser.SetExpression(c.type);
    parser.NextToken();
    TExpToken field;
    // ASSERT is used here because the checks below would read a token that was not filled in. The
    // last argument, false, means that an unknown name is not to be passed over quietly.
    ASSERT_TRUE(parser.ParseDataTypeExpression(field, AllOptions(), false)) << c.type;
    // Reaching the end shows that the whole type was consumed, including a second word such as
    // IDENTITY and a closing parenthesis.
    EXPECT_EQ(parser.Token(), TExpressionParser::tkEnd) << c.type;
    EXPECT_EQ(field.DataType, c.dataType) << c.type;
    EXPECT_EQ(field.SubType, c.subType) << c.type;
    std::string arguments;
    // Type arguments begin at index 1, so argument 0 is left out, and a type without any gives an
    // empty string.
    for (int i = 1; i < field.ArgumentCount(); ++i)
      arguments += (i > 1 ? " " : "") + field.GetArgumentExpToken(i)->TokenLiteral;
    EXPECT_EQ(arguments, c.arguments) << c.type;
  }
  // A name that is no type: nothing consumed when asked to ignore it.
  TExpressionParser parser;
  parser.SetExpression("NOTATYPE");
  parser.NextToken();
  TExpToken field;
  // Returning false with the token untouched lets a caller try the same name as something else.
  EXPECT_FALSE(parser.ParseDataTypeExpression(field, AllOptions(), true));
  EXPECT_TRUE(parser.CheckTokenSymbol("NOTATYPE"));
}

// Pins wording and position together. Something missing at the end is reported just past the text:
// "a +" has three characters, so column 4. An unexpected token is reported where it starts: in "x
// BETWEEN 1 5" the 5 is at column 13.
TEST(ExpressionGrammar, BadExpressionsGiveExactErrors) {
  const TParseOptions filter = FilterOptions();
  const TParseOptions sql = AllOptions();
  const struct {
    std::string text;
    // The same words can be valid or not depending on these: LIKE, IN and IS are refused under
    // empty options, and aggregates, qualifiers, parameters and sub-selects under the filter's.
    // Even the place changes: "t.*" with only the qualifier allowed fails at the asterisk, column
    // 3.
    TParseOptions options;
    // Matched in full, including the two blanks after "found" in the messages about an invalid
    // expression.
    std::string message;
    int line, column;
  } cases[] = {
      {"a +", filter, "Missing expression in filter expression", 1, 4},
      {"(a", filter, "Missing ) in filter expression", 1, 3},
      {"a = )", filter, "Expected expression but instead found ) in filter expression", 1, 5},
      {"COUNT(x) > 1", filter, "Invalid expression COUNT found  in filter expression", 1, 1},
      {"t.col = 1", filter, "Invalid expression . found  in filter expression", 1, 2},
      {"x = ?", filter, "Invalid expression ? found  in filter expression", 1, 5},
      {"*", filter, "Invalid expression * found  in filter expression", 1, 1},
      {"x IN (SELECT a FROM t)", filter, "Invalid expression SELECT found  in filter expression", 1,
       7},
      {"x LIKE 'a'", TParseOptions{}, "Invalid expression LIKE found  in filter expression", 1, 3},
      {"x NOT IN (1)", TParseOptions{}, "Invalid expression NOT found  in filter expression", 1, 3},
      {"x IS NULL", TParseOptions{}, "Invalid expression IS found  in filter expression", 1, 3},
      {"#256", filter, "Expected character constant but instead found #256 in filter expression", 1,
       1},
      {"# = 1", filter, "Expected character constant but instead found # in filter expression", 1,
       1},
      {"1.2.3", filter, "Expected numeric expression but instead found 1.2.3 in filter expression",
       1, 1},
      {"x > 1e", filter, "Expected numeric expression but instead found 1e in filter expression", 1,
       5},
      {"x IS 5", filter, "Expected NULL or NOT but instead found 5 in filter expression", 1, 6},
      {"x IS NOT 5", filter, "Expected NULL but instead found 5 in filter expression", 1, 10},
      {"x NOT 5", filter, "Expected expression but instead found 5 in filter expression", 1, 7},
      {"x BETWEEN 1 5", filter, "Expected AND but instead found 5 in filter expression", 1, 13},
      {"x IN 1", filter, "Expected ( but instead found 1 in filter expression", 1, 6},
      {"x IN (1, 2", filter, "Missing ) in filter expression", 1, 11},
      {"LEFT(a 3)", filter, "Expected FOR or , but instead found 3 in filter expression", 1, 8},
      {"LEFT a", filter, "Expected ( but instead found a in filter expression", 1, 6},
      {"REPLACE(a, b c)", filter, "Expected IN or , but instead found c in filter expression", 1,
       14},
      {"MOD(a b)", filter, "Expected , but instead found b in filter expression", 1, 7},
      {"CAST(x AS VARCHAR)", filter, "Expected ( but instead found ) in filter expression", 1, 18},
      {"CAST(x AS DECIMAL(10))", filter, "Expected , but instead found ) in filter expression", 1,
       21},
      {"CAST(x AS FOO)", filter,
       "Expected SQL data type but instead found FOO in filter expression", 1, 11},
      {"CAST(x TO INTEGER)", filter, "Expected AS or , but instead found TO in filter expression",
       1, 8},
      {"TRIM(x FROM y)", filter,
       "Expected LEADING, TRAILING, or BOTH but instead found x in filter expression", 1, 6},
      {"EXTRACT(CENTURY FROM d)", filter,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but instead found CENTURY in filter expression",
       1, 9},
      {"IF(a THEN 1 b)", filter, "Expected ELSE or , but instead found b in filter expression", 1,
       13},
      {"CASE x THEN 1 END", filter, "Expected WHEN but instead found THEN in filter expression", 1,
       8},
      {"CASE WHEN a 1 END", filter, "Expected THEN but instead found 1 in filter expression", 1,
       13},
      {"CASE WHEN a THEN 1", filter, "Missing END in filter expression", 1, 19},
      {"a | b", filter, "Expected | but instead found b in filter expression", 1, 5},
      {"* = 1", sql, "Invalid expression * found  in filter expression", 1, 1},
      {"t.* AND x", sql, "Invalid expression t.* found  in filter expression", 1, 1},
      {"a + *", sql, "Invalid expression * found  in filter expression", 1, 5},
      {"t.*", filter.With(pmAllowTableQualifier),
       "Invalid expression * found  in filter expression", 1, 3},
      {"t.'x'", sql, "Expected identifier but instead found 'x' in filter expression", 1, 3},
      {"a = 1 AND\n  b LIKE", filter, "Missing expression in filter expression", 2, 9},
      {"'abc", filter, "Expected ' but instead found 'abc in filter expression", 1, 1},
  };
  for (const auto& c : cases) {
    TExpressionParser parser;
    test::SetUpAsFilter(parser);
    // All three calls are inside the lambda so that an error is caught whichever of them raises
    // it, the reading of the first token included; an unclosed quote may already show itself
    // there.
    const auto seen = CatchEngineError([&] {
      parser.SetExpression(c.text);
      parser.NextToken();
      parser.ParseExpression1(c.options);
    });
    test::ExpectFilterError(seen, c.message, c.line, c.column, c.text);
  }
}

// The other tests compare the message and the position separately. Here the complete what() text
// is checked, with the error number, the opening words chosen by the code, the message and the
// position appended to it.
TEST(ExpressionGrammar, ErrorTextsFollowTheOwnersCode) {
  TExpressionParser parser;
  test::SetUpAsFilter(parser);
  parser.SetExpression("Qty >");
  parser.NextToken();
  try {
    parser.ParseExpression1(FilterOptions());
    FAIL() << "no error";
  } catch (const EQDBEngineError& e) {
    EXPECT_STREQ(e.what(),
                 "QDB Engine Error # 10051 Filter error for the table 'T09_ACER' - Missing "
                 "expression in filter expression at line 1, column 6");
  }
  // The same parser goes on after a failure, since SetExpression starts a new text. Changing the
  // code swaps the number and the opening words, and the table's name disappears with them;
  // changing the context replaces "filter expression" inside the message.
  parser.ErrorCode = test::kSqlError;
  parser.ErrorContext = "SELECT SQL statement";
  parser.SetExpression("a IS b");
  parser.NextToken();
  try {
    parser.ParseExpression1(FilterOptions());
    FAIL() << "no error";
  } catch (const EQDBEngineError& e) {
    EXPECT_STREQ(e.what(),
                 "QDB Engine Error # 11949 SQL parsing error - Expected NULL or NOT but instead "
                 "found b in SELECT SQL statement at line 1, column 6");
  }
}

TEST(ExpressionGrammar, SqlOwnerErrorsUseItsCodeContextAndOffsets) {
  TExpressionParser parser;
  parser.ErrorCode = test::kSqlError;
  parser.ErrorContext = "SELECT SQL statement";
  const auto seen = CatchEngineError([&] {
    parser.SetExpression("a + ", 4, 12);
    parser.NextToken();
    parser.ParseExpression1(AllOptions());
  });
  EXPECT_EQ(seen.code, test::kSqlError);
  EXPECT_EQ(seen.message, "Missing expression in SELECT SQL statement");
  EXPECT_EQ(seen.line, 4);
  EXPECT_EQ(seen.column, 16);
}

// A statement that records what the grammar asks of it. A sub-select's "statement" is every
// token up to the closing parenthesis.
class TStandInSubQuery : public TSubSelectSource {
 public:
  // Needed to make the class usable, but these tests only parse, so the answer plays no part in
  // them.
  bool SubSelectHasRecords(TExpToken&) override { return false; }
};

// Must outlive the trees parsed with it, because their sub-select nodes point at its subQueries.
class TRecordingHost : public TExpressionHost {
 public:
  // The parent is pushed first, so the new size less one is the index of this sub-query: the first
  // call gives subQueries[0]. The host keeps ownership. There is room for four sub-selects over
  // the life of one host.
  TSubSelectSource* NewSubQuery(TExpressionContext* parentQuery) override {
    parents.push_back(parentQuery);
    return &subQueries[parents.size() - 1];
  }
  // The parser must already have switched its context to this sub-query, which the EXPECT checks.
  // The loop stops on the closing parenthesis without consuming it, leaving it to the grammar, so
  // the returned text excludes it. The first one found ends the statement: test texts must close
  // their sub-select and have no parentheses inside.
  std::string ParseSubQuery(TSubSelectSource& subQuery, TExpressionParser& parser) override {
    contextsWhileParsing.push_back(parser.ObjectContext);
    EXPECT_EQ(parser.ObjectContext, &subQuery);
    parser.MarkStatement();
    while (!parser.CheckToken(')')) {
      // Gives a test the means to make a sub-select fail halfway, after the context has been
      // switched.
      if (parser.CheckTokenSymbol("FAIL")) parser.InvalidExpressionError(false);
      if (parser.CheckToken('?')) {
        // The placeholder goes through the grammar so that it is registered in the usual way and
        // in text order. The call also moves past the question mark, hence the continue: another
        // NextToken would skip a token.
        TExpTokenPtr p = parser.ParseExpression8(AllOptions());
        owned.push_back(std::move(p));
        continue;
      }
      parser.NextToken();
    }
    return parser.StatementAsString();
  }
  // Stores a plain pointer. The placeholder belongs to a tree, or to owned when it was met inside
  // a sub-select.
  void AddConstantParameter(TExpToken& placeholder) override { parameters.push_back(&placeholder); }
  TExpressionDataSource* AddExtraSourceTable(void*, const std::string&) override {
    return nullptr;
  }

  // A fixed array, so the addresses handed to the parser stay valid; a growing vector could move
  // its elements.
  TStandInSubQuery subQueries[4];
  std::vector<TExpressionContext*> parents;
  std::vector<TExpressionContext*> contextsWhileParsing;
  std::vector<TExpToken*> parameters;
  // Keeps placeholders from sub-selects alive, as parameters still points at them after parsing.
  std::vector<TExpTokenPtr> owned;
};

// Covers the full round: the parser asks for a sub-query under the outer one, parses inside it,
// then returns to the outer context and carries on with "AND y = ?".
TEST(ExpressionGrammar, SubSelectsAreParsedByTheOwnerInTheirOwnContext) {
  TRecordingHost host;
  TExpressionParser parser(&host);
  test::SetUpAsFilter(parser);
  TExpressionContext outerQuery;
  parser.ObjectContext = &outerQuery;
  TExpTokenPtr tree =
      test::ParseText(parser, "x NOT IN (SELECT a FROM t WHERE b = ?) AND y = ?", AllOptions());
  ASSERT_EQ(DumpTree(tree.get()), "(AND (NOTSUBIN x ) (EQ y ?))");
  // Argument 0 is x and argument 1 stands for the sub-select. It is a field token that carries the
  // statement's text as its literal and the sub-query as its source; the dump shows nothing for
  // it, hence the blank before the parenthesis.
  TExpToken* subSelect = tree->Left()->GetArgumentExpToken(1);
  EXPECT_EQ(subSelect->TokenType, etFIELD);
  EXPECT_EQ(subSelect->TokenLiteral, "SELECT a FROM t WHERE b = ?");
  EXPECT_EQ(subSelect->SourceObject, &host.subQueries[0]);
  EXPECT_EQ(host.parents, std::vector<TExpressionContext*>{&outerQuery});
  // The outer context is back in the parser, and the NOT IN node itself belongs to the outer
  // query, although its second argument belongs to the inner one.
  EXPECT_EQ(parser.ObjectContext, &outerQuery);
  EXPECT_EQ(tree->Left()->SourceObject, &outerQuery);
  EXPECT_EQ(ExpressionToText(tree.get()), "x NOT IN SELECT a FROM t WHERE b = ? AND y = ?");
  // Parameters are numbered by their order in the whole text, the sub-select's included.
  ASSERT_EQ(host.parameters.size(), 2u);
  // Column 37 is the question mark inside the sub-select, counted in the whole text, which proves
  // that it was registered before the outer one. Its source is the sub-query because that was the
  // context at the time.
  EXPECT_EQ(host.parameters[0]->Column, 37);
  EXPECT_EQ(host.parameters[0]->SourceObject, &host.subQueries[0]);
  EXPECT_EQ(host.parameters[1], tree->Right()->Right());
}

// The context has to be put back when an exception leaves the sub-select too, or the parser would
// keep pointing at the inner query.
TEST(ExpressionGrammar, FailedSubSelectRestoresTheContext) {
  TRecordingHost host;
  TExpressionParser parser(&host);
  test::SetUpAsFilter(parser);
  TExpressionContext outerQuery;
  parser.ObjectContext = &outerQuery;
  const auto seen = CatchEngineError([&] {
    parser.SetExpression("x IN (SELECT FAIL)");
    parser.NextToken();
    parser.ParseExpression1(AllOptions());
  });
  EXPECT_EQ(seen.message, "Invalid expression FAIL found  in filter expression");
  EXPECT_EQ(parser.ObjectContext, &outerQuery);
  // One recorded parent shows that the sub-query had been created, so the error came from within
  // it and not from an earlier refusal of SELECT.
  EXPECT_EQ(host.parents.size(), 1u);
}

// Accepts three exact spellings and fills in the signature only on a match. The two entries in
// Params fix the number of arguments the grammar demands.
bool TestFunctions(const std::string& name, TCustomFunctionSignature& signature) {
  if (name != "MYFUNC" && name != "MyFunc" && name != "myfunc") return false;
  signature.FunctionName = "MyFunc";
  signature.ResultType = 6;
  signature.Params = {{1, 0}, {6, 0}};
  return true;
}

// The source is shared beyond a single parser, so the previous one is kept and restored; otherwise
// later tests would find MyFunc defined. Google Test runs TearDown after a failed test body as
// well.
class ExpressionGrammarCustom : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetCustomFunctionSource(TestFunctions); }
  void TearDown() override { SetCustomFunctionSource(previous_); }
  TCustomFunctionSource previous_ = nullptr;
};

// An argument may be a full condition, as "a OR b" shows. The call's type 6 comes from the
// declared result type, and the rebuilt text keeps the spelling of the call, myfunc, not the
// declared MyFunc.
TEST_F(ExpressionGrammarCustom, CustomFunctionsTakeTheirDeclaredArguments) {
  TExpTokenPtr tree = Parse("myfunc(a OR b, 2) = 1");
  EXPECT_EQ(DumpTree(tree.get()), "(EQ (CUSTOMFUNC (OR a b) 2) 1)");
  TExpToken* call = tree->Left();
  EXPECT_EQ(call->DataType, 6);
  EXPECT_EQ(call->DataSize(), 4);
  EXPECT_EQ(ExpressionToText(tree.get()), "myfunc(a OR b,2) = 1");

  TExpressionParser parser;
  test::SetUpAsFilter(parser);
  auto seen = CatchEngineError([&] {
    parser.SetExpression("MyFunc(a)");
    parser.NextToken();
    parser.ParseExpression1(AllOptions());
  });
  // Two parameters are declared, so after the first the grammar insists on a comma and a closing
  // parenthesis is too early.
  EXPECT_EQ(seen.message, "Expected , but instead found ) in filter expression");
  seen = CatchEngineError([&] {
    parser.SetExpression("MyFunc");
    parser.NextToken();
    parser.ParseExpression1(AllOptions());
  });
  // Unlike PI or RAND, a custom function cannot be written without its parentheses.
  EXPECT_EQ(seen.message, "Missing ( in filter expression");
}

// Brackets or double quotes turn a built-in name into a column. Written bare, Left is taken as the
// function at once, so the equals sign is refused where "(" is due, with no second attempt to read
// it as a column.
TEST(ExpressionGrammar, BuiltInNamesAreNotColumnsUnlessQuoted) {
  EXPECT_EQ(DumpTree(Parse("[Left] = \"Count\"").get()), "(EQ Left Count)");
  TExpressionParser parser;
  test::SetUpAsFilter(parser);
  const auto seen = CatchEngineError([&] {
    parser.SetExpression("Left = 1");
    parser.NextToken();
    parser.ParseExpression1(FilterOptions());
  });
  EXPECT_EQ(seen.message, "Expected ( but instead found = in filter expression");
}

}  // namespace
}  // namespace qdb
