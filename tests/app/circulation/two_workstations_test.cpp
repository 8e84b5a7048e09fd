// Two workstations, each a process of its own with its own data module, lend the same item at the
// same moment, a fresh item in each of 30 rounds: never do both succeed, and each item ends with
// at most one loan line, lent exactly when one of them succeeded.
#include <chrono>

#include "tests/app/circulation/circulation_test_support.h"
#include "tests/app/circulation/workstation.h"

namespace circulation_testing {
namespace {

class TwoWorkstationsTest : public CirculationTest {};

TEST_F(TwoWorkstationsTest, OneItemIsNeverLentTwice) {
  constexpr int kRounds = 30;
  Exec("Update T03_CONF Set T03_LimiteItensEmpr = 1000");
  Items(kRounds);
  const int first = Reader("PRIMEIRA ESTACAO");
  const int second = Reader("SEGUNDA ESTACAO");
  TWorkstation a(Folder()), b(Folder());
  ASSERT_EQ(a.Answer(), "ready");
  ASSERT_EQ(b.Answer(), "ready");

  int lent = 0;
  for (int item = 1; item <= kRounds; ++item) {
    SCOPED_TRACE(item);
    // The signal: both commands are written before either answer is read.
    a.Send("lend " + std::to_string(first) + " " + std::to_string(item));
    b.Send("lend " + std::to_string(second) + " " + std::to_string(item));
    const std::string answers[] = {a.Answer(), b.Answer()};
    int succeeded = 0;
    for (const std::string& answer : answers) {
      if (answer.rfind("ok ", 0) == 0) ++succeeded;
      else EXPECT_EQ(answer.rfind("no ", 0), 0u) << answer;
    }
    EXPECT_LE(succeeded, 1) << answers[0] << " | " << answers[1];
    lent += succeeded;
    const std::string n = std::to_string(item);
    EXPECT_EQ(Column("Select Count(*) From T11_MOVI Where T11_NumAcervo = " + n),
              Rows{std::to_string(succeeded)});
    EXPECT_EQ(Column("Select T09_Emprestado From T09_ACER Where T09_NumAcervo = " + n),
              Rows{succeeded == 1 ? "True" : "False"});
  }
  EXPECT_GT(lent, kRounds / 2) << "the workstations mostly got through to a loan";
  EXPECT_EQ(Column("Select Count(*) From T13_MOVM").at(0), std::to_string(lent))
      << "no header is left without its line";
}

}  // namespace
}  // namespace circulation_testing
