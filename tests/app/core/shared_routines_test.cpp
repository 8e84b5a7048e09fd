// The shared text, number and date routines, with the program's decimal comma (set by the tests'
// application object), and DelayMs against the terminate request.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "app/core/shared_routines.h"
#include "app/core/terminate_request.h"
#include "tests/support/server_waits.h"

namespace {

// Blank here means more than the space: tab, CR, LF and codes such as 0x01 and 0x1F go too. LTrim
// and RTrim each leave the other end and the inner blanks alone.
TEST(SharedRoutinesTest, TrimsTreatEveryControlCharacterAsBlank) {
  EXPECT_EQ(AllTrim(" \t\r\n "), "");
  EXPECT_EQ(AllTrim("\t ação \r\n"), "ação");
  EXPECT_EQ(LTrim("\x01 a b "), "a b ");
  EXPECT_EQ(RTrim(" a b \x1f"), " a b");
  // The count is in characters, not bytes: in UTF-8 the three characters of "ção" take five bytes,
  // so a byte count would cut a letter in half.
  EXPECT_EQ(StrRight("coração", 3), "ção");
  EXPECT_EQ(StrRight("ab", 5), "ab");
  EXPECT_EQ(StrRight("ab", 0), "");
  EXPECT_EQ(Replicate("ab", 3), "ababab");
  EXPECT_EQ(Replicate("ab", -1), "");
}

TEST(SharedRoutinesTest, StrZeroPadsCutsAndNeverShortens) {
  struct TCase {
    int width, decimals;
    double value;
    const char* text;
  };
  const TCase cases[] = {
      {6, 0, 123, "000123"}, {2, 0, 123, "123"},     {8, 2, 3.5, "00003,50"},
      {6, 1, 2.75, "0002,7"}, {6, 0, 42, "000042"},  {6, 0, 2.9, "000002"},
      {5, 0, -7, "000-7"},    {4, 2, 1, "1,00"},     {6, 0, 1234567, "1234567"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(StrZero(c.width, c.decimals, c.value), c.text) << c.value << " " << c.decimals;
}

TEST(SharedRoutinesTest, DatePartsAndDayDifferences) {
  const TDateTime due = EncodeDate(2019, 11, 19);
  EXPECT_EQ(YearOfDate(due), 2019);
  EXPECT_EQ(MonthOfDate(due), 11);
  EXPECT_EQ(DayOfDate(due), 19);
  EXPECT_EQ(FormataDataAMD("-", due), "2019-11-19");
  // The year is padded to four digits, so these texts sort in date order.
  EXPECT_EQ(FormataDataAMD("/", EncodeDate(987, 1, 2)), "0987/01/02");
  EXPECT_EQ(DaysDiff(due, due), 0);
  EXPECT_EQ(DaysDiff(due, due + 1), 1);
  // The result is signed: second date minus first.
  EXPECT_EQ(DaysDiff(due + 1, due), -1);
  // Halves go to the even neighbour.
  EXPECT_EQ(DaysDiff(due, due + 2.5), 2);
  EXPECT_EQ(DaysDiff(due, due + 3.5), 4);
  EXPECT_EQ(DaysDiff(due, due + 3.4), 3);
}

TEST(SharedRoutinesTest, ValidaEmailWantsTwoCharactersBetweenTheAtAndTheFirstDot) {
  struct TCase {
    const char* text;
    bool valid;
  };
  const TCase cases[] = {
      {"a@bc.d", true},           {"a@b.cd", false},         {"@bc.de", false},
      {"ana@", false},            {"ana@escola", false},     {"  ana@escola.br \t", true},
      {"ANA@Escola.Br", true},    {"ana@es.co.br", true},    {"a.b@c.de", false},
      {"", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(ValidaEmail(c.text), c.valid) << c.text;
}

TEST(SharedRoutinesTest, DelayMsWaitsUnlessTheProgramIsEnding) {
  QElapsedTimer timer;
  timer.start();
  DelayMs(150);
  EXPECT_GE(timer.elapsed(), 150);

  // The request outlives this test unless it is cleared, and would cut short later delays. The
  // checks up to the clearing are EXPECTs, which do not return early, so it is reached even when
  // one fails.
  RequestTerminate();
  EXPECT_TRUE(TerminateRequested());
  timer.restart();
  DelayMs(qdb::test_support::kLongWaitMs);  // only a delay that ignored the request waits it out
  EXPECT_LT(timer.elapsed(), qdb::test_support::kLongWaitMs);
  ClearTerminateRequest();
  EXPECT_FALSE(TerminateRequested());
}

}  // namespace
