/*
 * Tests the ceiling on computed value sizes from several sides: going beyond it raises an engine
 * error, declaring it takes no memory, and results below it keep their full length. The memory
 * tests compare the process's resident bytes before and after building tokens, so those tokens
 * must stay alive until the second reading. The last test checks the size the verifier declares
 * for REPLACE.
 */
#include "engine/expr/value_size_limit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/expr/filter_preparation.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb {
namespace {

using test::ValueOf;

// Several products also exceed a signed 32-bit size: 1500000000 copies of 'ab' are 3000000000
// characters. In the last row 16000000 characters fit by themselves, and adding 4000000 goes too
// far.
TEST(ValueSizeLimit, SizesBeyondTheCeilingGiveTheEngineErrorNotACrash) {
  const char* const expressions[] = {
      "LENGTH(REPLACE('a' WITH REPEAT('x' FOR 40000) IN REPEAT('a' FOR 60000)))",
      "REPEAT('a' FOR 2000000000) = 'x'",
      "LENGTH(REPEAT('ab' FOR 1500000000) + REPEAT('ab' FOR 1500000000))",
      "LENGTH(CONCAT(REPEAT('ab' FOR 1500000000) WITH REPEAT('ab' FOR 1500000000)))",
      "LENGTH(REPEAT(REPEAT('x' FOR 5000) FOR 5000))",
      "LENGTH(REPEAT('abcd' FOR 4000000) + REPEAT('abcd' FOR 1000000))",
  };
  for (const char* expression : expressions) {
    TExpTokenPtr tree = test::VerifiedExpression(expression);
    // Checked before and after evaluation, since neither the declared sizes nor a failed
    // evaluation may leave a token above the ceiling.
    EXPECT_TRUE(test::WithinCeiling(*tree)) << expression;
    const test::TSeenError seen = test::CatchEngineError([&] { test::Evaluate(*tree); });
    EXPECT_TRUE(seen.raised) << expression;
    EXPECT_EQ(seen.code, QDB_SQLEXEC) << expression;
    EXPECT_TRUE(test::WithinCeiling(*tree)) << expression;
  }
}

// Bytes of the process in memory now.
int64_t ResidentBytes() {
  // On Linux the first two numbers of this file are total and resident size, counted in pages.
  std::ifstream statm("/proc/self/statm");
  int64_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(ValueSizeLimit, DeclaredSizesCostNothingUntilAValueIsWritten) {
  // Each tree declares texts at the ceiling; filled, twenty of them and their prepared copies
  // would take well over a gigabyte.
  const int64_t before = ResidentBytes();
  // Keeps every tree alive until the final measurement.
  std::vector<TExpTokenPtr> trees;
  for (int i = 0; i < 20; ++i) {
    trees.push_back(test::VerifiedExpression("REPEAT('a' FOR 2000000000) = Name"));
    ASSERT_EQ(trees.back()->Left()->DataSize(), kMaxComputedValueSize);
    trees.push_back(PrepareFilterExpression(*trees.back(), nullptr, nullptr, 0, false, true));
  }
  EXPECT_LT(ResidentBytes() - before, 64 * 1024 * 1024);
}

TEST(ValueSizeLimit, TokensNeverWrittenTakeNoValueBuffer) {
  // Typed, sized and copied, but never given a value: each reads as zeros and costs only itself.
  // Given a value, each takes its minimum buffer as well.
  constexpr int kTokens = 20000;
  const TExpToken source;
  const auto makeTokens = [&](bool written) {
    std::vector<TExpTokenPtr> tokens;
    const int64_t before = ResidentBytes();
    for (int i = 0; i < kTokens; ++i) {
      auto token = std::make_unique<TExpToken>();
      // Copying from a source that was never written must not create a buffer either.
      token->CopyValue(source);
      token->DataType = kTypeInteger;
      token->SetDataSize(4);
      if (written) token->Value()[0] = 1;
      tokens.push_back(std::move(token));
    }
    // The growth is read while the tokens still exist.
    return std::pair{ResidentBytes() - before, std::move(tokens)};
  };
  // The idle tokens stay alive during the second run, so it cannot reuse their memory and appear
  // cheaper.
  const auto [idleGrowth, idle] = makeTokens(false);
  const auto [writtenGrowth, written] = makeTokens(true);
  EXPECT_LT(idleGrowth * 2, writtenGrowth);
  // Half the nominal buffer cost is enough, which leaves room for allocator and page effects.
  EXPECT_GE(writtenGrowth - idleGrowth, int64_t{kTokens} * TExpToken::kMinValueBufferSize / 2);
  const TExpToken& last = *idle.back();
  for (int i = 0; i < last.ValueBufferSize(); ++i) ASSERT_EQ(last.Value()[i], 0) << i;
  EXPECT_EQ(written.back()->Value()[0], 1);
  EXPECT_EQ(written.back()->Value()[1], 0);
}

// The REPEAT of a VARCHAR(100) could reach 100000000 characters by its declaration, but the real
// text has two, giving 2000000.
TEST(ValueSizeLimit, ValuesWithinTheCeilingKeepTheirWholeLength) {
  test::ExpectValues({
      {"LENGTH(REPEAT('abcd' FOR 4000000))", "16000000"},
      {"LENGTH(REPEAT('ab' FOR 100000) + REPEAT('c' FOR 70000))", "270000"},
      // A chosen value longer than 16 bits can count is not cut by the conversion to the result.
      {"LENGTH(COALESCE(REPEAT('ab' FOR 40000), 'x'))", "80000"},
      {"LENGTH(IF(TRUE THEN REPEAT('ab' FOR 40000) ELSE 'x'))", "80000"},
      // A REPEAT that declares the ceiling but repeats a short text.
      {"LENGTH(REPEAT(CAST('ab' AS VARCHAR(100)) FOR 1000000))", "2000000"},
  });
}

// COALESCE, CASE and IF pass the result through a declared size, so a size set too small would cut
// the text.
TEST(ValueSizeLimit, ReplaceIsDeclaredTheSizeItsResultCanReach) {
  test::ExpectValues({
      {"COALESCE(REPLACE('a' WITH 'bbb' IN 'a'), 'x')", "bbb"},
      {"CASE WHEN TRUE THEN REPLACE('an' WITH 'ANNA' IN 'banana') END", "bANNAANNAa"},
      {"IF(TRUE THEN REPLACE('a' WITH '' IN 'banana') ELSE 'x')", "bnn"},
  });
  test::FieldValues fields;
  fields.Set("Name", test::ColumnValue("Name", "aaaa"));
  fields.Set("Code", test::ColumnValue("Code", "a"));
  EXPECT_EQ(ValueOf("COALESCE(REPLACE('a' WITH 'xyz' IN Name), 'q')", &fields), "xyzxyzxyzxyz");
  EXPECT_EQ(ValueOf("COALESCE(REPLACE(Code WITH 'xyz' IN Name), 'q')", &fields), "xyzxyzxyzxyz");

  TExpTokenPtr fixedFind = test::VerifiedExpression("REPLACE('aa' WITH 'xyz' IN Name)");
  // 'aa' fits ten times into the 20 characters of Name and each replacement adds one: 20 + 10 + 1
  // for the terminator is 31.
  EXPECT_EQ(fixedFind->DataSize(), 20 + 10 * 1 + 1);
  TExpTokenPtr shrinking = test::VerifiedExpression("REPLACE('abc' WITH 'x' IN Name)");
  // A shorter replacement is longest when nothing matches.
  EXPECT_EQ(shrinking->DataSize(), 21);
  TExpTokenPtr anyFind = test::VerifiedExpression("REPLACE(Code WITH 'xyz' IN Name)");
  // The search text is a column and may be one character long, so each of the 20 characters can
  // become three.
  EXPECT_EQ(anyFind->DataSize(), 20 * 3 + 1);
}

}  // namespace
}  // namespace qdb
