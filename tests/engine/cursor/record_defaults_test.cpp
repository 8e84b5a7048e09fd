/*
 * Checks what InitRecord writes into a record buffer when field definitions carry default texts.
 * Each test opens a table whose fields were given defaults through With, calls InitRecord on the
 * raw buffer, and then reads the stored bytes back through ValueOf and IsNull rather than through
 * the cursor's own getters. A fixed clock stands in for the current time, so the CURRENT_ keywords
 * give exact numbers. Expected values are therefore storage images: day numbers, milliseconds and
 * little-endian characters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/bcd_money.h"
#include "engine/base/unaligned.h"
#include "platform/rtl/clock.h"
#include "tests/engine/cursor/record_test_support.h"

namespace qdb {
namespace {

using cursor_testing::Field;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits.
bool IsBracedGuid(const std::string& text) {
  // 38 is 32 digits, 4 dashes and 2 braces. With the opening brace at index 0, the groups of 8, 4,
  // 4, 4 and 12 digits put the dashes at 9, 14, 19 and 24.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// 2026-03-14 15:09:26.535: day number 739,689, 54,566,535 ms into the day.
constexpr double kDay = 739689;
constexpr double kTime = 54566535;
constexpr double kMSecsDay = 86400000.0;

class RecordDefaultsTest : public cursor_testing::RecordTest {
 protected:
  static TFieldDefinition With(TFieldDefinition field, const char* defaultText) {
    field.Default = defaultText;
    return field;
  }
  // Declared before the override because members are built in declaration order and destroyed in
  // reverse: the override takes this clock and must be gone before it.
  TFixedClock clock_{EncodeDateTime(2026, 3, 14, 15, 9, 26, 535)};
  TClockOverride clockOverride_{clock_};
};

TEST_F(RecordDefaultsTest, EveryTypeTakesItsDefaultAndTheRestStaysNull) {
  TFieldDefinition upper = With(Field("Titulo", kTypeString, 0, 10), "machado de assis");
  upper.CharCase = fcUpperCase;
  TFieldDefinition money = With(Field("Valor", kTypeBcd), "12.5");
  money.Decimals = 2;
  Open({upper,
        With(Field("Largo", kTypeString, kSubTypeWideChar, 4), "A\xE7\xE3o"),
        With(Field("Emprestimo", kTypeDate), "2024-02-29"),
        With(Field("Hoje", kTypeDate), "CURRENT_DATE"),
        With(Field("Hora", kTypeTime), "12:34:56.789"),
        With(Field("Agora", kTypeTime), "current_time"),
        With(Field("Marca", kTypeTimeStamp), "2024-02-29 12:34:56.789"),
        With(Field("MarcaAgora", kTypeTimeStamp), "Current_Timestamp"),
        With(Field("MarcaDia", kTypeTimeStamp), "CURRENT_DATE"),
        With(Field("MarcaHora", kTypeTimeStamp), "CURRENT_TIME"),
        With(Field("Ativo", kTypeBoolean), "true"),
        With(Field("Curto", kTypeSmallInt), "-32768"),
        With(Field("Codigo", kTypeInteger), "2147483647"),
        With(Field("Qtde", kTypeWord), "65535"),
        With(Field("Grande", kTypeLargeInt), "-9007199254740993"),
        With(Field("Preco", kTypeFloat), "3.25"),
        money,
        With(Field("Bruto", kTypeBytes, 0, 4), "ab"),
        With(Field("Variavel", kTypeVarBytes, 0, 4), "ab"),
        Field("SemPadrao", kTypeInteger)});
  // Filling with 0xFF makes each zero found later the work of InitRecord; on the zeroed buffer
  // left by Open, an untouched byte would pass too.
  std::fill(record_.begin(), record_.end(), 0xFF);
  cursor_->InitRecord(record_.data());

  EXPECT_EQ(std::vector<uint8_t>(record_.begin(), record_.begin() + 25),
            std::vector<uint8_t>(25, 0));
  // The default is cut to the field's 10 characters as well as upper-cased: "machado de assis"
  // becomes "MACHADO DE".
  EXPECT_STREQ(reinterpret_cast<const char*>(ValueOf(1)), "MACHADO DE");
  // Four 16-bit characters, low byte first, then a single zero byte: a DataSize of 9 for a length
  // of 4.
  const uint8_t wide[] = {0x41, 0, 0xE7, 0, 0xE3, 0, 0x6F, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(ValueOf(2), ValueOf(2) + Def(2).DataSize),
            std::vector<uint8_t>(wide, wide + 9));
  const struct {
    uint16_t Field;
    int64_t Expected;
  } integers[] = {{3, 738945}, {4, 739689}, {5, 45296789}, {6, 54566535}, {13, 2147483647}};
  for (const auto& c : integers)
    EXPECT_EQ(LoadValue<int32_t>(ValueOf(c.Field)), c.Expected) << Def(c.Field).FieldName;
  // Timestamps are doubles counting milliseconds: day number times 86,400,000 plus the time of
  // day. CURRENT_DATE alone gives midnight.
  const struct {
    uint16_t Field;
    double Expected;
  } doubles[] = {{7, 738945 * kMSecsDay + 45296789},
                 {8, kDay * kMSecsDay + kTime},
                 {9, kDay * kMSecsDay},
                 {10, 693594 * kMSecsDay + kTime},  // 1899-12-30, the day of date-time 0
                 {16, 3.25}};
  for (const auto& c : doubles)
    EXPECT_EQ(LoadValue<double>(ValueOf(c.Field)), c.Expected) << Def(c.Field).FieldName;
  EXPECT_EQ(LoadValue<int16_t>(ValueOf(11)), 1);
  EXPECT_EQ(LoadValue<int16_t>(ValueOf(12)), -32768);
  EXPECT_EQ(LoadValue<uint16_t>(ValueOf(14)), 65535);
  // This is -(2^53 + 1), which a double cannot hold, so the text has to be read as an integer.
  EXPECT_EQ(LoadValue<int64_t>(ValueOf(15)), -9007199254740993);
  const TBcd bcd = LoadValue<TBcd>(ValueOf(17));
  EXPECT_EQ(BcdPlaces(bcd), 2);
  // A Currency image counts ten-thousandths: 12.5 is 125000.
  EXPECT_EQ(BCDToCurrency(bcd), Currency::FromImage(125000));
  // The two bytes types stay null although they have the default "ab"; field 20 has no default.
  // Their value bytes must be zeroed too, not just the null byte.
  for (uint16_t field : {18, 19, 20}) {
    EXPECT_TRUE(IsNull(field)) << Def(field).FieldName;
    EXPECT_EQ(LoadValue<int32_t>(ValueOf(field)), 0) << Def(field).FieldName;
  }
  for (uint16_t field = 1; field <= 17; ++field) EXPECT_FALSE(IsNull(field)) << field;
}

TEST_F(RecordDefaultsTest, CurrentGuidIsANewBracedGuidEachTime) {
  Open({With(Field("Chave", kTypeString, 0, 38), "current_guid")});
  cursor_->InitRecord(record_.data());
  // Copied out of the buffer, since the next InitRecord writes over the same bytes.
  const std::string first(reinterpret_cast<const char*>(ValueOf(1)));
  cursor_->InitRecord(record_.data());
  const std::string second(reinterpret_cast<const char*>(ValueOf(1)));
  EXPECT_TRUE(IsBracedGuid(first)) << first;
  EXPECT_TRUE(IsBracedGuid(second)) << second;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace qdb
