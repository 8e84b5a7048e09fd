/*
 * Checks reading 32-bit and 64-bit integers from text. One table drives both readers, so a row
 * such as 2147483648 shows the narrower range ending while the wider one still holds it.
 */
#include "platform/rtl/integer_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

TEST(IntegerText, ReadsIntegersWithinTheirRange) {
  struct Case {
    const char* text;
    bool ok32, ok64;
    int64_t value;
  };
  const Case cases[] = {
      {"42", true, true, 42},
      {"  -7 ", true, true, -7},
      {"+15", true, true, 15},
      {"2147483647", true, true, 2147483647},
      {"-2147483648", true, true, -2147483648LL},
      {"2147483648", false, true, 2147483648LL},
      {"-9223372036854775808", false, true, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", false, false, 0},
      {"", false, false, 0},
      {"-", false, false, 0},
      {"1.0", false, false, 0},
      {"12a", false, false, 0},
      {"1 2", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v32 = 0;
    int64_t v64 = 0;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32);
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64);
    // The output is compared only after a successful read, so the 0 in refused rows is a filler
    // and promises nothing about what a failed read leaves behind.
    if (c.ok64) {
      EXPECT_EQ(v64, c.value);
    }
    if (c.ok32) {
      EXPECT_EQ(v32, c.value);
    }
  }
  try {
    StrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
  }
}

}  // namespace
