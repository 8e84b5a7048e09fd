// A result row's plain column moved straight from the source record: the row's bytes must be
// exactly those reading the value and writing it through the result's field leaves, whatever
// the source record holds, since the record hash covers them and DISTINCT matches rows by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/record_fields.h"
#include "engine/sql/row_generation.h"
#include "engine/storage/data_record.h"

namespace qdb {
namespace {

TFieldDefinition Field(uint8_t type, uint16_t size, uint16_t offset, uint8_t subType = 0) {
  TFieldDefinition field;
  field.FieldNum = 2;
  field.DataType = type;
  field.DataSize = size;
  field.Offset = offset;
  field.SubType = subType;
  return field;
}

// A source record ending right after the field, at an odd place, and a row with bytes on both
// sides of the field's place: `flag`, then `bytes`, the rest of the field `filler`.
struct TMoveCase {
  std::string Name;
  TFieldDefinition From;
  TFieldDefinition To;
  uint8_t Flag = 1;
  std::vector<uint8_t> Bytes;
  uint8_t Filler = 0;
};

std::vector<uint8_t> SourceRecord(const TMoveCase& c) {
  std::vector<uint8_t> record(c.From.Offset + 1u + c.From.DataSize, 0x5A);
  uint8_t* slot = record.data() + c.From.Offset;
  slot[0] = c.Flag;
  std::memset(slot + 1, c.Filler, c.From.DataSize);
  if (!c.Bytes.empty())
    std::memcpy(slot + 1, c.Bytes.data(), std::min<size_t>(c.Bytes.size(), c.From.DataSize));
  return record;
}

std::vector<uint8_t> EmptyRow(const TMoveCase& c) {
  return std::vector<uint8_t>(c.To.Offset + 1u + c.To.DataSize + 9u, 0xA5);
}

// The row as the long way leaves it: the value read, then written through the result's field.
std::vector<uint8_t> RowWrittenThroughTheField(const TMoveCase& c) {
  const std::vector<uint8_t> record = SourceRecord(c);
  std::vector<uint8_t> row = EmptyRow(c);
  std::vector<uint8_t> value(c.From.DataSize + 1u, 0);
  const bool blank = GetFieldValue(c.From, record.data(), value.data());
  PutFieldValue(c.To, row.data(), blank ? nullptr : value.data(), {});
  return row;
}

std::vector<uint8_t> RowMoved(const TMoveCase& c) {
  const std::vector<uint8_t> record = SourceRecord(c);
  std::vector<uint8_t> row = EmptyRow(c);
  MoveStoredValue(PlanStoredMove(c.From, c.To), record.data(), row.data());
  return row;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

template <typename T>
std::vector<uint8_t> BytesOf(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Texts of sizes about the eight-byte steps, of every length up to the field full, followed by
// zeros or by other bytes after their zero, with blanks at their end or only blanks, CHAR and
// VARCHAR, null with bytes behind the flag, present but empty.
std::vector<TMoveCase> TextCases() {
  std::vector<TMoveCase> cases;
  for (const uint16_t size : {2, 7, 8, 9, 15, 16, 17, 24, 25, 61, 91}) {
    for (const uint8_t subType : {uint8_t{0}, uint8_t{kSubTypeFixedChar}}) {
      const TFieldDefinition from = Field(kTypeString, size, 3, subType);
      const TFieldDefinition to = Field(kTypeString, size, 6, subType);
      const std::string kind =
          std::to_string(size) + (subType == kSubTypeFixedChar ? " char " : " varchar ");
      for (size_t length = 0; length <= size; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        const std::string named = kind + std::to_string(length);
        cases.push_back({named + " zeros after", from, to, 1, Bytes(text), 0});
        cases.push_back({named + " bytes after", from, to, 1, Bytes(text + '\0'), 'Z'});
        cases.push_back({named + " no zero", from, to, 1, Bytes(text), 'Z'});
        if (length > 0) {
          std::string blanks = text;
          blanks.back() = ' ';
          cases.push_back({named + " blank at end", from, to, 1, Bytes(blanks + '\0'), 'Y'});
          cases.push_back({named + " blanks only", from, to, 1, Bytes(std::string(length, ' ')), 0});
        }
      }
      cases.push_back({kind + "null with bytes", from, to, 0, Bytes("abc"), 'Z'});
      cases.push_back({kind + "null flag 2", from, to, 2, {}, 0});
    }
  }
  return cases;
}

TEST(StoredValueMoveTest, TextsReachTheRowAsTheWriteThroughTheFieldLeavesThem) {
  for (const TMoveCase& c : TextCases()) {
    ASSERT_NE(PlanStoredMove(c.From, c.To).Kind, TValueMove::Long) << c.Name;
    EXPECT_EQ(RowMoved(c), RowWrittenThroughTheField(c)) << c.Name;
  }
}

// Every other stored type, present, null with bytes behind the flag, and a flag of 2.
TEST(StoredValueMoveTest, OtherTypesReachTheRowAsTheWriteThroughTheFieldLeavesThem) {
  const std::vector<TMoveCase> cases = {
      {"integer", Field(kTypeInteger, 4, 5, 0), Field(kTypeInteger, 4, 1), 1, BytesOf(-7)},
      {"integer null", Field(kTypeInteger, 4, 5), Field(kTypeInteger, 4, 1), 0, BytesOf(-7)},
      {"integer flag 2", Field(kTypeInteger, 4, 5), Field(kTypeInteger, 4, 1), 2, BytesOf(9)},
      {"auto-increment", Field(kTypeInteger, 4, 2, kSubTypeAutoInc),
       Field(kTypeInteger, 4, 9, kSubTypeAutoInc), 1, BytesOf(12)},
      {"date", Field(kTypeDate, 4, 3), Field(kTypeDate, 4, 8), 1, BytesOf(730000)},
      {"date null", Field(kTypeDate, 4, 3), Field(kTypeDate, 4, 8), 0, BytesOf(730000)},
      {"time", Field(kTypeTime, 4, 3), Field(kTypeTime, 4, 4), 1, BytesOf(3600000)},
      {"small int", Field(kTypeSmallInt, 2, 7), Field(kTypeSmallInt, 2, 2), 1,
       BytesOf<int16_t>(-3)},
      {"small int null", Field(kTypeSmallInt, 2, 7), Field(kTypeSmallInt, 2, 2), 0,
       BytesOf<int16_t>(-3)},
      {"word", Field(kTypeWord, 2, 1), Field(kTypeWord, 2, 3), 3, BytesOf<uint16_t>(65535)},
      {"large int", Field(kTypeLargeInt, 8, 4), Field(kTypeLargeInt, 8, 1), 1,
       BytesOf<int64_t>(-5000000000)},
      {"large int null", Field(kTypeLargeInt, 8, 4), Field(kTypeLargeInt, 8, 1), 0,
       BytesOf<int64_t>(-5000000000)},
      {"float -0", Field(kTypeFloat, 8, 3), Field(kTypeFloat, 8, 6), 1, BytesOf(-0.0)},
      {"money", Field(kTypeFloat, 8, 3, kSubTypeMoney), Field(kTypeFloat, 8, 6, kSubTypeMoney),
       1, BytesOf(2.5)},
      {"time stamp null", Field(kTypeTimeStamp, 8, 3), Field(kTypeTimeStamp, 8, 6), 0,
       BytesOf(1.0e9)},
      {"bcd", Field(kTypeBcd, 34, 2), Field(kTypeBcd, 34, 5), 1, Bytes("0123456789"), 'Q'},
      {"bcd null", Field(kTypeBcd, 34, 2), Field(kTypeBcd, 34, 5), 0, Bytes("0123"), 'Q'},
      {"bytes", Field(kTypeBytes, 5, 2), Field(kTypeBytes, 5, 3), 1, {0, 1, 0, 2, 0}},
      {"bytes null", Field(kTypeBytes, 5, 2), Field(kTypeBytes, 5, 3), 0, {}, 0xFF},
      {"var bytes", Field(kTypeVarBytes, 9, 2), Field(kTypeVarBytes, 9, 3), 1, {}, 0x80},
      {"boolean false", Field(kTypeBoolean, 2, 3), Field(kTypeBoolean, 2, 2), 1, {0, 0}},
      {"boolean true", Field(kTypeBoolean, 2, 3), Field(kTypeBoolean, 2, 2), 1, {1, 0}},
      {"boolean 2", Field(kTypeBoolean, 2, 3), Field(kTypeBoolean, 2, 2), 1, {2, 0}},
      {"boolean 256", Field(kTypeBoolean, 2, 3), Field(kTypeBoolean, 2, 2), 1, {0, 1}},
      {"boolean null", Field(kTypeBoolean, 2, 3), Field(kTypeBoolean, 2, 2), 0, {1, 0}},
      {"boolean flag 2", Field(kTypeBoolean, 2, 3), Field(kTypeBoolean, 2, 2), 2, {7, 7}},
  };
  for (const TMoveCase& c : cases) {
    ASSERT_NE(PlanStoredMove(c.From, c.To).Kind, TValueMove::Long) << c.Name;
    EXPECT_EQ(RowMoved(c), RowWrittenThroughTheField(c)) << c.Name;
  }
}

// Pairs a straight move would get wrong go the long way: another size or type (a conversion),
// a cased or wide text, a BLOB, the record ID, a computed result field.
TEST(StoredValueMoveTest, ConvertedAndSpecialFieldsGoTheLongWay) {
  TFieldDefinition upper = Field(kTypeString, 11, 4);
  upper.CharCase = fcUpperCase;
  TFieldDefinition lower = upper;
  lower.CharCase = fcLowerCase;
  TFieldDefinition recordID = Field(kTypeInteger, 4, 1);
  recordID.FieldNum = kRecordIDFieldNum;
  TFieldDefinition computed = Field(kTypeInteger, 4, 1);
  computed.ExpressionField = true;
  const std::vector<std::pair<TFieldDefinition, TFieldDefinition>> pairs = {
      {Field(kTypeString, 11, 2), Field(kTypeString, 21, 2)},
      {Field(kTypeInteger, 4, 2), Field(kTypeFloat, 8, 2)},
      {Field(kTypeInteger, 4, 2), Field(kTypeDate, 4, 2)},
      {Field(kTypeString, 11, 2), upper},
      {Field(kTypeString, 11, 2), lower},
      {Field(kTypeString, 11, 2, kSubTypeWideChar), Field(kTypeString, 11, 2, kSubTypeWideChar)},
      {Field(kTypeString, 11, 2), Field(kTypeString, 11, 2, kSubTypeFixedChar)},
      {Field(kTypeBlob, 8, 2, kSubTypeMemo), Field(kTypeBlob, 8, 2, kSubTypeMemo)},
      {recordID, Field(kTypeInteger, 4, 1)},
      {Field(kTypeInteger, 4, 1), recordID},
      {Field(kTypeInteger, 4, 1), computed},
      {Field(kTypeBoolean, 1, 1), Field(kTypeBoolean, 1, 1)},
  };
  for (size_t i = 0; i < pairs.size(); ++i)
    EXPECT_EQ(PlanStoredMove(pairs[i].first, pairs[i].second).Kind, TValueMove::Long)
        << "pair " << i;
}

}  // namespace
}  // namespace qdb
