// The days late and the fine of a line, and the amount as the questions write it.
#include <gtest/gtest.h>

#include "app/circulation/late_fine.h"
#include "platform/rtl/format_settings.h"

namespace {

TEST(LateFine, DaysAndFineFromTheDueDate) {
  const TDateTime hoje = EncodeDate(2024, 3, 15);
  const struct {
    int dueIn;
    double perDay;
    int64_t days;
    double fine;
    bool present;
  } cases[] = {
      {0, 0.5, 0, 0, false},      // due today
      {1, 0.5, 0, 0, false},      // due tomorrow
      {-1, 0.5, 1, 0.5, true},    // one day late
      {-3, 0.333, 3, 0.999, true},  // not rounded to cents
      {-4, 0, 4, 0, false},       // no fine per day: late, but nothing to pay
      {-31, 2, 31, 62, true},     // across a month's end
  };
  for (const auto& c : cases) {
    const TAtraso atraso = CalculaAtraso(hoje + c.dueIn, hoje, c.perDay);
    EXPECT_EQ(atraso.dias, c.days) << c.dueIn;
    EXPECT_DOUBLE_EQ(atraso.multa, c.fine) << c.dueIn;
    EXPECT_EQ(atraso.presente, c.present) << c.dueIn;
  }
}

TEST(LateFine, TheAmountHasThousandsTwoDecimalsAndNineDigits) {
  const TFormatSettings previous = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0,50"},          {1234.5, "1.234,50"},          {0.999, "1,00"},
               {0, "0,00"},            {1234567.891, "1.234.567,89"}, {123456789.125, "123.456.789,00"}};
  for (const auto& c : cases) EXPECT_EQ(FormataMulta(c.value), c.text) << c.value;
  FormatSettings() = previous;
}

}  // namespace
