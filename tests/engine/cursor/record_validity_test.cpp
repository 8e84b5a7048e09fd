/*
 * Tests the rules a record must meet before it is written: minimum, maximum and required fields.
 * Two tests call CheckValueConstraint directly with a limit text, a field definition and raw value
 * bytes, so each type's comparison is seen without a record. The last one fills a record and calls
 * CheckRecordValidity, which goes through the fields in position order and raises an engine error
 * for the first broken rule. Limits are texts and are read according to the field's type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/base/bcd_money.h"
#include "engine/base/error_codes.h"
#include "engine/base/unaligned.h"
#include "tests/engine/cursor/record_test_support.h"

namespace qdb {
namespace {

using cursor_testing::EngineErrorOf;
using cursor_testing::Field;
using Kind = TDataCursor::TConstraintKind;

class RecordValidityTest : public cursor_testing::RecordTest {};

// The stored bytes of a value, for CheckValueConstraint.
template <typename T>
std::vector<uint8_t> Bytes(T value) {
  // At least 40 zeroed bytes even for a two-byte value, the same size TextBytes uses, so the
  // comparison gets a buffer of that length for numbers and texts alike.
  std::vector<uint8_t> bytes(std::max<size_t>(sizeof(T), 40), 0);
  StoreValue(bytes.data(), value);
  return bytes;
}

// The zeros after the text end it, so the text must be shorter than 40 bytes; there is no check
// for a longer one.
std::vector<uint8_t> TextBytes(const char* text) {
  std::vector<uint8_t> bytes(40, 0);
  std::memcpy(bytes.data(), text, std::strlen(text));
  return bytes;
}

// The image counts ten-thousandths and is converted to a BCD with two decimals: 105100 is 10.51,
// just above the limit 10.5, and 105000 is equal to it.
std::vector<uint8_t> MoneyBytes(int64_t image) {
  TBcd bcd;
  CurrencyToBCD(2, bcd, Currency::FromImage(image));
  std::vector<uint8_t> bytes(sizeof bcd);
  std::memcpy(bytes.data(), &bcd, sizeof bcd);
  return bytes;
}

// A value equal to its limit is kept, for minimum and maximum alike, so most types are tried at
// the limit and one step past it.
TEST_F(RecordValidityTest, ValueAgainstLimitByType) {
  TFieldDefinition money = Field("Valor", kTypeBcd);
  money.Decimals = 2;
  Open({Field("Nome", kTypeString, 0, 20), Field("Ativo", kTypeBoolean),
        Field("Preco", kTypeFloat), Field("Curto", kTypeSmallInt), Field("Qtde", kTypeWord),
        Field("Codigo", kTypeInteger), Field("Grande", kTypeLargeInt), Field("Dia", kTypeDate),
        Field("Hora", kTypeTime), Field("Marca", kTypeTimeStamp), money,
        Field("Bruto", kTypeBytes, 0, 4)});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Timestamps count milliseconds, so adding 1 gives the smallest step past midnight used here.
  const double midnight2024 = 738886 * 86400000.0;  // 2024-01-01 00:00
  // Some rows are chosen for how the value is read. As a signed number the word 65535 would be -1
  // and fail the minimum 40000. Read as doubles, 9007199254740993 and the limit 9007199254740992
  // would be equal, so the large integer must be compared as an integer. "12:00" is 43200000 ms,
  // and a timestamp limit without a time means midnight.
  const struct {
    uint16_t Field;
    const char* Limit;
    Kind Which;
    std::vector<uint8_t> Value;
    bool Kept;
  } cases[] = {
      // A blank string is an empty text, below any minimum but the empty one.
      {1, "B", Kind::ckMinimum, TextBytes(""), false},
      {1, "B", Kind::ckMinimum, TextBytes("B"), true},
      {1, "B", Kind::ckMinimum, TextBytes("A"), false},
      {1, "B", Kind::ckMaximum, TextBytes("Ba"), false},
      {1, "b", Kind::ckMaximum, TextBytes("B"), true},  // case-sensitive: "B" sorts before "b"
      // Booleans keep to their limits in the inverted sense.
      {2, "TRUE", Kind::ckMaximum, Bytes<int16_t>(0), false},
      {2, "TRUE", Kind::ckMaximum, Bytes<int16_t>(1), true},
      {2, "false", Kind::ckMinimum, Bytes<int16_t>(1), false},
      {2, "FALSE", Kind::ckMinimum, Bytes<int16_t>(0), true},
      {2, "TRUE", Kind::ckMinimum, Bytes<int16_t>(0), true},
      {2, "FALSE", Kind::ckMaximum, Bytes<int16_t>(1), true},
      // An undecided float comparison fails a minimum and passes a maximum.
      {3, "1.5", Kind::ckMinimum, Bytes(nan), false},
      {3, "1.5", Kind::ckMaximum, Bytes(nan), true},
      {3, "1.5", Kind::ckMinimum, Bytes(1.5), true},
      {3, "1.5", Kind::ckMinimum, Bytes(1.4999), false},
      {4, "-5", Kind::ckMinimum, Bytes<int16_t>(-6), false},
      {4, "-5", Kind::ckMinimum, Bytes<int16_t>(-5), true},
      {5, "40000", Kind::ckMaximum, Bytes<uint16_t>(40001), false},  // unsigned
      {5, "40000", Kind::ckMinimum, Bytes<uint16_t>(65535), true},
      {6, "10", Kind::ckMaximum, Bytes<int32_t>(11), false},
      {7, "-9223372036854775808", Kind::ckMinimum, Bytes(INT64_MIN), true},
      {7, "9007199254740992", Kind::ckMaximum, Bytes<int64_t>(9007199254740993), false},
      {8, "2024-01-01", Kind::ckMinimum, Bytes<int32_t>(738885), false},
      {8, "2024-01-01", Kind::ckMinimum, Bytes<int32_t>(738886), true},
      {9, "12:00", Kind::ckMaximum, Bytes<int32_t>(43200001), false},
      {9, "12:00", Kind::ckMaximum, Bytes<int32_t>(43200000), true},
      {10, "2024-01-01 00:00:00", Kind::ckMaximum, Bytes(midnight2024 + 1), false},
      {10, "2024-01-01", Kind::ckMaximum, Bytes(midnight2024), true},
      {11, "10.5", Kind::ckMaximum, MoneyBytes(105100), false},
      {11, "10.5", Kind::ckMaximum, MoneyBytes(105000), true},
      // The bytes types have no value reading: any limit is kept.
      {12, "zz", Kind::ckMinimum, TextBytes("aa"), true},
  };
  // The definition supplies the type that decides how limit and bytes are read. The value bytes
  // come without a null byte, so this call cannot tell a blank from a zero; blanks are left to
  // CheckRecordValidity.
  for (const auto& c : cases)
    EXPECT_EQ(cursor_->CheckValueConstraint(c.Limit, c.Which, Def(c.Field), c.Value.data()), c.Kept)
        << Def(c.Field).FieldName << " " << (c.Which == Kind::ckMinimum ? "min " : "max ")
        << c.Limit;
}

// Text limits follow the table's locale, with letter case significant and marks not.
TEST_F(RecordValidityTest, TextLimitsFollowTheTableLocale) {
  // Setting the locale reverses the case order seen in the previous test: there "B" came before
  // "b", here "jose" comes before "Jose". "José" and "Jose" pass as each other's limit in both
  // directions, so they count as equal.
  Open({Field("Nome", kTypeString, 0, 20)}, {.LocaleID = 1046});
  const struct {
    const char* Limit;
    Kind Which;
    const char* Value;
    bool Kept;
  } cases[] = {
      {"Jose", Kind::ckMinimum, "jose", false},  // lower case sorts before upper case
      {"jose", Kind::ckMaximum, "Jose", false},
      {"Jose", Kind::ckMaximum, "Jos\xE9", true},  // "é" is "e" with a mark
      {"Jos\xE9", Kind::ckMinimum, "Jose", true},
      {"Z", Kind::ckMaximum, "\xC1gua", true},  // "Á" sorts among the "A"s, not after "Z"
      {"B", Kind::ckMinimum, "", false},
  };
  // The temporary vector from TextBytes lives until the end of the full expression, long enough
  // for the call that uses its data pointer.
  for (const auto& c : cases)
    EXPECT_EQ(cursor_->CheckValueConstraint(c.Limit, c.Which, Def(1), TextBytes(c.Value).data()),
              c.Kept)
        << c.Limit << " / " << c.Value;
}

TEST_F(RecordValidityTest, FirstBrokenRuleRaisesWithItsMessage) {
  TFieldDefinition name = Field("Nome", kTypeString, 0, 20);
  // Nome has a minimum but is not required. A blank string is still compared, as an empty text, so
  // leaving it out breaks the minimum with error 9730.
  name.Minimum = "B";
  TFieldDefinition code = Field("Codigo", kTypeInteger);
  // Codigo is both required and limited. When blank it gives the required error, 9732; the value
  // -3 gets past that rule and fails the minimum, 9730.
  code.Required = true;
  code.Minimum = "1";
  TFieldDefinition active = Field("Ativo", kTypeBoolean);
  // By the inverted reading of Boolean limits, False breaks a maximum of TRUE and is reported as
  // above the maximum.
  active.Maximum = "TRUE";
  TFieldDefinition count = Field("Qtde", kTypeSmallInt);
  count.Minimum = "5";  // a blank number is not compared
  Open({name, code, active, count});
  const std::string table = "' in the table 'Livros'";

  // The "position order" case breaks two rules at once: "A" is below "B" and the required Codigo
  // is blank. Nome is field 1, so its error is the one raised. Qtde is not written in any case,
  // and the "all kept" row shows that its minimum of 5 does not apply to a blank.
  const struct {
    const char* Name;
    const char* Nome;  // null: blank
    int32_t Codigo;    // 0: blank
    int16_t Ativo;     // -1: blank
    std::string Expected;
  } cases[] = {
      {"all kept", "Bento", 7, 1, ""},
      {"blank string below minimum \"B\"", nullptr, 7, 1,
       "9730: QDB Engine Error # 9730 The value for the field 'Nome" + table +
           " is below the minimum allowable value"},
      {"required blank", "Bento", 0, 1,
       "9732: QDB Engine Error # 9732 A value must be provided for the field 'Codigo" + table},
      {"position order: the string first", "A", 0, 1,
       "9730: QDB Engine Error # 9730 The value for the field 'Nome" + table +
           " is below the minimum allowable value"},
      {"below a number's minimum", "Bento", -3, 1,
       "9730: QDB Engine Error # 9730 The value for the field 'Codigo" + table +
           " is below the minimum allowable value"},
      {"Boolean False under maximum TRUE", "Bento", 7, 0,
       "9731: QDB Engine Error # 9731 The value for the field 'Ativo" + table +
           " is above the maximum allowable value"},
      {"blank Boolean not compared", "Bento", 7, -1, ""},
  };
  for (const auto& c : cases) {
    // Zeroing the buffer makes each field blank again, so a value from the previous case cannot
    // stand in for one left out here.
    record_.assign(record_.size(), 0);
    // The markers (null pointer, 0 and -1) mean that nothing is written. For Ativo 0 is a real
    // value, False, which is why its marker is negative.
    if (c.Nome) PutText(1, c.Nome);
    if (c.Codigo != 0) Put<int32_t>(2, c.Codigo);
    if (c.Ativo >= 0) Put<int16_t>(3, c.Ativo);
    EXPECT_EQ(EngineErrorOf([&] { cursor_->CheckRecordValidity(record_.data()); }), c.Expected)
        << c.Name;
  }
}

}  // namespace
}  // namespace qdb
