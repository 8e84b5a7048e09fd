// The terms of AND and OR chains, the comparisons of a column with a constant above all, which the
// evaluator decides in one piece: each term's answer over records with NULLs and edge values of
// every type, asked alone and inside chains and nested groups, verified and prepared.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/filter_preparation.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb {
namespace {

using test::NamedRecord;

// Every column NULL; then values at the edges: a WORD above the SMALLINT range, a LARGEINT a float
// cannot tell from its neighbour, texts exactly as long as a LIKE prefix, and one longer than the
// column (read cut to its 21 characters).
std::vector<NamedRecord> Records() {
  return {
      {},
      {{"Name", "Ana"},
       {"Qty", "250"},
       {"Small", "-1"},
       {"Wrd", "65535"},
       {"Big", "9007199254740993"},
       {"Price", "800"},
       {"Active", "1"}},
      {{"Name", "Carla"},
       {"Qty", "251"},
       {"Small", "1"},
       {"Wrd", "0"},
       {"Big", "-1"},
       {"Price", "-0.5"},
       {"Active", "0"}},
      {{"Name", "AnaAnaAnaAnaAnaAnaAnaAna"},
       {"Qty", "-7"},
       {"Small", "32767"},
       {"Wrd", "32768"},
       {"Big", "9007199254740992"},
       {"Price", "799.99"},
       {"Active", "1"}},
  };
}

struct TermCase {
  const char* Term;
  const char* Expected;  // the answer for each record, in order
};

TEST(FilterTerms, ComparisonsAnswerAloneAndInChainsPreparedOrNot) {
  const TermCase cases[] = {
      // Every comparison operator, a NULL column included.
      {"Qty = 250", "0100"},
      {"Qty <> 250", "1011"},
      {"Qty > 250", "0010"},
      {"Qty < 250", "0001"},
      {"Qty >= 250", "0110"},
      {"Qty <= 250", "0101"},
      // The integer types read at their own width and sign.
      {"Small < 0", "0100"},
      {"Wrd > 32767", "0101"},
      {"Big > 9007199254740992", "0100"},
      {"Price < 800.0", "0011"},
      {"Price >= 800", "0100"},
      // Booleans against Booleans and integers, by truth.
      {"Active = 1", "0101"},
      {"Active <> 0", "1101"},
      {"Active = TRUE", "0101"},
      {"Active = 5", "0101"},
      {"Qty = TRUE", "0111"},
      // NULL constants.
      {"Qty <> NULL", "0111"},
      {"Qty >= NULL", "1000"},
      // Texts: LIKE prefixes (partial comparisons once prepared) and whole texts.
      {"Name LIKE 'Ana%'", "0101"},
      {"Name NOT LIKE 'Ana%'", "1010"},
      {"Name LIKE 'Carla%'", "0010"},
      {"Name LIKE 'Ana %'", "0000"},
      {"Name LIKE 'AnaAnaAnaAnaAnaAnaAna%'", "0001"},
      {"Name LIKE 'AnaAnaAnaAnaAnaAnaAnaA%'", "0000"},
      {"Name = 'Carla'", "0010"},
      {"Name <> 'Carla'", "1101"},
  };
  // "@" stands for the term.
  const char* const forms[] = {"@", "TRUE AND @", "FALSE OR @", "FALSE OR (TRUE AND @) OR FALSE",
                               "@ AND @ OR FALSE"};
  for (const TermCase& c : cases) {
    for (const char* form : forms) {
      std::string text;
      for (const char* f = form; *f != 0; ++f)
        text += *f == '@' ? std::string(c.Term) : std::string(1, *f);
      SCOPED_TRACE(text);
      TExpTokenPtr plain = test::VerifiedExpression(text);
      TExpTokenPtr source = test::VerifiedExpression(text);
      TExpTokenPtr prepared = PrepareFilterExpression(*source, nullptr, nullptr, 0, false, true);
      ASSERT_NE(prepared, nullptr) << text;
      std::string seenPlain, seenPrepared;
      for (const NamedRecord& record : Records()) {
        test::FieldValues fields = test::RecordValues(record);
        seenPlain += test::EvaluationOutcome(*plain, fields);
        seenPrepared += test::EvaluationOutcome(*prepared, fields);
      }
      EXPECT_EQ(seenPlain, c.Expected) << text;
      EXPECT_EQ(seenPrepared, c.Expected) << text << " prepared";
    }
  }
}

}  // namespace
}  // namespace qdb
