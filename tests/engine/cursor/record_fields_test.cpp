/*
 * Exercises how single field values enter and leave a record buffer, and how field definitions are
 * looked up. The fixture opens a cursor on an eight-field table and keeps a zeroed buffer of the
 * cursor's record size, in which each field starts out null. Tests write with PutField or
 * PutFieldValue and read back with the matching getter, whose result is true when the field is
 * null. Where the layout matters they look at the bytes directly: a null byte at the field's
 * offset, then the value. The lookup tests need no record, just the cursor's own field list and
 * the stored one beneath it.
 */
#include "engine/cursor/record_fields.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/base/md5.h"
#include "engine/storage/data_record.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/cursor/cursor_test_support.h"

namespace qdb {
namespace {

using cursor_testing::CursorTest;
using cursor_testing::Field;

// Field numbers in the tests are positions in the SetUp list, from 1: Nome 1, Sigla 2, Curto 3,
// Ativo 4, Obs 5, Largo 6, Maiusc 7, Codigo 8.
class RecordFieldsTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    std::vector<TFieldDefinition> fields = cursor_testing::Numbered(
        {Field("Nome", kTypeString, 0, 20), Field("Sigla", kTypeString, kSubTypeFixedChar, 5),
         Field("Curto", kTypeString, 0, 2), Field("Ativo", kTypeBoolean),
         Field("Obs", kTypeBlob, kSubTypeMemo), Field("Largo", kTypeString, kSubTypeWideChar, 3),
         Field("Maiusc", kTypeString, 0, 10), Field("Codigo", kTypeInteger)});
    // Index 6 is field 7, Maiusc: the vector counts from 0, field numbers from 1.
    fields[6].CharCase = fcUpperCase;
    CreateTable("Livros", {}, fields);
    cursor_ = &NewCursor("Livros");
    cursor_->OpenCursor();
    // Sized after OpenCursor, from the open cursor's record size. Zero bytes mean a null field, so
    // no test starts with leftover values.
    record_.assign(cursor_->RecordSize(), 0);
  }
  // The stored text of a string field, or "<null>".
  std::string Text(uint16_t field) {
    // The buffer is zero-filled and longer than the longest string field, 20 characters, so the
    // text read from it is terminated.
    char value[64] = {};
    return cursor_->GetField(field, record_.data(), value) ? "<null>" : std::string(value);
  }

  TDataCursor* cursor_ = nullptr;
  std::vector<uint8_t> record_;
};

// Plain strings lose trailing blanks and become null when nothing is left; leading blanks stay.
// The fixed-character field 2 keeps its blanks, so five spaces are a value there and not null.
// Text beyond the length is dropped: "abc" in two characters reads "ab".
TEST_F(RecordFieldsTest, StringsAreCutTrimmedCasedAndBlankMeansNull) {
  const struct {
    uint16_t Field;
    const char* Written;
    const char* Read;
  } cases[] = {
      {1, "", "<null>"},        {1, "   ", "<null>"},     {1, "Dom Casmurro  ", "Dom Casmurro"},
      {2, "AB   ", "AB   "},    {2, "     ", "     "},    {3, "abc", "ab"},
      {7, "machado", "MACHADO"}, {1, " lead", " lead"},
  };
  for (const auto& c : cases) {
    cursor_->PutField(c.Field, record_.data(), c.Written, false, false);
    EXPECT_EQ(Text(c.Field), c.Read) << c.Field << " '" << c.Written << "'";
  }
  // Field 1 still holds " lead" from the last case, so the null read next comes from this write.
  cursor_->PutField(1, record_.data(), nullptr, false, false);
  EXPECT_EQ(Text(1), "<null>");
}

TEST_F(RecordFieldsTest, NumbersBooleansAndWideStrings) {
  // A Boolean is stored as 0 or 1, whatever nonzero number is passed: 2 reads back as 1.
  int16_t flag = 2;
  cursor_->PutField(4, record_.data(), &flag, false, false);
  int16_t read = 0;
  EXPECT_FALSE(cursor_->GetField(4, record_.data(), &read));
  EXPECT_EQ(read, 1);

  int32_t code = -12;
  cursor_->PutField(8, record_.data(), &code, false, false);
  int32_t back = 0;
  EXPECT_FALSE(cursor_->GetField(8, record_.data(), &back));
  EXPECT_EQ(back, -12);
  cursor_->PutField(8, record_.data(), nullptr, false, false);
  // Reading a null field still fills the caller's variable: back held -12 and must now be 0.
  EXPECT_TRUE(cursor_->GetField(8, record_.data(), &back));
  EXPECT_EQ(back, 0);

  // Three 16-bit characters fit; the copy stops at the first zero character, not a zero byte.
  const uint16_t wide[] = {0x0100, 0x0041, 0x00E7, 0x0042, 0};
  // 0x0100 has a zero low byte, so a copy that looked for a zero byte would stop at the first
  // character. The fourth character, 0x0042, does not fit and is cut.
  cursor_->PutField(6, record_.data(), wide, false, false);
  uint16_t stored[4] = {};
  EXPECT_FALSE(cursor_->GetField(6, record_.data(), stored));
  EXPECT_EQ(stored[0], 0x0100);
  EXPECT_EQ(stored[2], 0x00E7);
  EXPECT_EQ(stored[3], 0);
  const uint16_t empty[] = {0};
  cursor_->PutField(6, record_.data(), empty, false, false);
  // With no destination the getter just answers whether the field is null. A wide string with no
  // characters is null, as a plain one is.
  EXPECT_TRUE(cursor_->GetField(6, record_.data(), nullptr));
}

TEST_F(RecordFieldsTest, ABlobSlotKeepsItsBlockAndSignatureWhenNulled) {
  const TFieldDefinition& memo = cursor_->GetFieldDefinition(5);
  // The slot is a null byte, the block number at +1 and the signature at +5, each number four
  // bytes little-endian.
  uint8_t* slot = record_.data() + memo.Offset;
  slot[0] = 1;
  PutInt32LE(slot + 1, 17);
  PutInt32LE(slot + 5, 4242);
  // Nulling clears the null byte alone; 17 and 4242 must survive it, unlike the integer field
  // above, whose value reads as zero once nulled.
  cursor_->PutField(5, record_.data(), nullptr, false, false);
  EXPECT_EQ(slot[0], 0);
  EXPECT_EQ(GetInt32LE(slot + 1), 17);
  EXPECT_EQ(GetInt32LE(slot + 5), 4242);
  // A BLOB buffer's handle is stored negated; with BlobEmpty the field stays null.
  const int32_t handle = -3;
  cursor_->PutField(5, record_.data(), &handle, false, true);
  EXPECT_EQ(slot[0], 0);
  cursor_->PutField(5, record_.data(), &handle, false, false);
  EXPECT_EQ(slot[0], 1);
  int32_t reference = 0;
  EXPECT_FALSE(cursor_->GetField(5, record_.data(), &reference));
  EXPECT_EQ(reference, -3);
}

// Uses the free functions GetFieldValue and PutFieldValue with hand-made definitions, for two
// kinds of field that PutField's ordinary path does not show: the record ID in the header and
// computed fields. PutFieldValue returns true when it wrote the value.
TEST_F(RecordFieldsTest, PseudoAndExpressionFields) {
  TFieldDefinition recordID = Field("RecordID", kTypeInteger);
  recordID.FieldNum = 65535;
  recordID.DataSize = 4;
  // The ID sits in the record header with no null byte before it, so the value itself begins at
  // byte 5, not 6.
  recordID.Offset = 5;
  PutInt32LE(record_.data() + 5, 77);
  int32_t id = 0;
  EXPECT_FALSE(GetFieldValue(recordID, record_.data(), &id));
  EXPECT_EQ(id, 77);
  const int32_t other = 1;
  // The pseudo-field refuses the write even with WriteToExpressions, and the 77 must still be
  // there.
  EXPECT_FALSE(PutFieldValue(recordID, record_.data(), &other, {.WriteToExpressions = true}));
  EXPECT_EQ(GetInt32LE(record_.data() + 5), 77);

  // A copy, so marking it as an expression leaves the cursor's own definition of field 8 alone.
  // Without WriteToExpressions the write is refused and the field stays null; with it the same
  // value is stored.
  TFieldDefinition computed = cursor_->GetFieldDefinition(8);
  computed.ExpressionField = true;
  EXPECT_FALSE(PutFieldValue(computed, record_.data(), &other, {}));
  EXPECT_TRUE(GetFieldValue(computed, record_.data(), nullptr));
  EXPECT_TRUE(PutFieldValue(computed, record_.data(), &other, {.WriteToExpressions = true}));
  EXPECT_FALSE(GetFieldValue(computed, record_.data(), nullptr));
}

TEST_F(RecordFieldsTest, RecordHeaderAndBlobSlotAccessors) {
  // Starting from 0xEE shows that ClearRecord zeroes the whole record, header included.
  record_.assign(cursor_->RecordSize(), 0xEE);
  cursor_->ClearRecord(record_.data());
  EXPECT_EQ(record_, std::vector<uint8_t>(cursor_->RecordSize(), 0));
  PutRecordStatus(1, record_.data());
  PutRecordNo(-9, record_.data());
  PutRecordID(123456, record_.data());
  const TMD5Digest hash = MD5String("Memorias");
  PutRecordHash(hash, record_.data());
  EXPECT_EQ(GetRecordStatus(record_.data()), 1);
  EXPECT_EQ(GetRecordNo(record_.data()), -9);
  EXPECT_EQ(GetRecordID(record_.data()), 123456);
  EXPECT_EQ(GetRecordHash(record_.data()), hash);
  // The header's bytes do not reach the first field.
  EXPECT_TRUE(cursor_->GetField(1, record_.data(), nullptr));

  // The memo is field 5 of the cursor and of the table alike.
  const uint8_t* slot = record_.data() + cursor_->GetFieldDefinition(5).Offset;
  // Storing the signature leaves the null byte at 0; it takes ResetBlobNull to mark the slot as
  // holding a value.
  cursor_->PutBlobSignature(5, record_.data(), 4242, false);
  EXPECT_EQ(GetInt32LE(slot + 5), 4242);
  EXPECT_EQ(cursor_->GetBlobSignature(5, record_.data(), true), 4242);
  EXPECT_EQ(slot[0], 0);
  cursor_->ResetBlobNull(5, record_.data(), true);
  EXPECT_EQ(slot[0], 1);
  // The table has eight fields, so number 40 raises rather than reading outside the record.
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->GetBlobSignature(40, record_.data(), true); }),
            QDB_OUTOFRANGE);
}

// The physical lookups search the stored fields and the header's pseudo-fields, ignoring letter
// case in names. A miss gives a null pointer, or 0 from GetPhysicalFieldNumber, instead of an
// error.
TEST_F(RecordFieldsTest, StoredFieldLookups) {
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinitionByPos(2)->FieldName, "Sigla");
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinitionByNumber(8)->FieldName, "Codigo");
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinitionByName("recordid")->Offset, 5);
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinition(kRecordHashFieldNum)->DataSize, 16);
  EXPECT_EQ(cursor_->GetPhysicalFieldNumber("OBS"), 5);
  EXPECT_EQ(cursor_->GetPhysicalFieldNumber("Autor"), 0);
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinitionByPos(9), nullptr);
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinitionByName("Autor"), nullptr);

  // A mapped list: a renamed copy of a stored field and a field of no origin.
  TFieldDefinition renamed = cursor_->GetFieldDefinition(8);
  renamed.FieldName = "Numero";
  renamed.FieldNum = 1;
  TFieldDefinition loose = Field("Solto", kTypeInteger);
  loose.FieldNum = 2;
  loose.ExpressionField = true;
  const std::vector<TFieldDefinition> mapped = {renamed, loose};
  // From here the cursor's own list has two fields while the stored list keeps its eight. "Numero"
  // still leads to "Codigo" although both its name and number were changed.
  cursor_->SetFieldMapping(mapped);
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinitionForFieldName("numero")->FieldName, "Codigo");
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinitionForFieldName("Solto"), nullptr);
  // Two different misses: "Solto" is in the mapped list but has no stored field, giving null;
  // "Codigo" is a stored name that the mapped list no longer has, which raises.
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->GetPhysicalFieldDefinitionForFieldName("Codigo"); }),
            QDB_OUTOFRANGE);
  TFieldDefinition described = cursor_->GetFieldDefinitionByPos(1);
  described.Description = "tombo";
  cursor_->UpdateFieldDefinitionByPos(1, described);
  EXPECT_EQ(cursor_->GetFieldDefinitionByPos(1).Description, "tombo");
  // Position 3 is just past the two mapped fields. The error carries the position as text in place
  // of a field name.
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->UpdateFieldDefinitionByPos(3, described); }),
            QDB_OUTOFRANGE);
  EXPECT_EQ(LastError().Names.FieldName, "3");

  cursor_->CloseCursor(false);
  // Once the cursor is closed there are no stored fields to find, and the lookup answers null for
  // a position that was valid before.
  EXPECT_EQ(cursor_->GetPhysicalFieldDefinitionByPos(1), nullptr);
}

// Unlike the physical lookups, these raise on a miss, so callers can use the returned reference
// without a check. FieldExists is the way to ask without an error.
TEST_F(RecordFieldsTest, LookupsNameTheMissingField) {
  EXPECT_EQ(cursor_->GetFieldDefinitionByName("SIGLA").FieldNum, 2);
  EXPECT_TRUE(cursor_->FieldExists("obs"));
  EXPECT_FALSE(cursor_->FieldExists("Autor"));
  // Positions run from 1 to 8, so 0 and 9 are the nearest misses on either side.
  for (const auto& lookup : std::vector<std::function<void()>>{
           [&] { cursor_->GetFieldDefinitionByPos(0); },
           [&] { cursor_->GetFieldDefinitionByPos(9); },
           [&] { cursor_->GetFieldDefinitionByNumber(40); },
           [&] { cursor_->GetFieldDefinitionByName("Autor"); }}) {
    EXPECT_EQ(ErrorCodeOf(lookup), QDB_OUTOFRANGE);
  }
  // Raised again because the loop ended with the failed lookup of "Autor"; LastError must describe
  // position 0 for the checks that follow.
  ErrorCodeOf([&] { cursor_->GetFieldDefinitionByPos(0); });
  EXPECT_EQ(LastError().Names.FieldName, "0");
  EXPECT_EQ(LastError().Names.TableName, "Livros");
}

}  // namespace
}  // namespace qdb
