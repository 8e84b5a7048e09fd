/*
 * Puts values into fields of twenty column types and reads them back through the typed accessors,
 * as text and as variants. The fixture opens a one-record table and leaves that record in insert
 * state, so fields can be written at once; tests that post go on to read the stored copy. Tables
 * of cases pair a setter with the expected text, number or error message, and SCOPED_TRACE names
 * the case that fails. The last test builds its own tables to try string columns of several sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/data/db_errors.h"
#include "platform/data/fields_blob.h"
#include "platform/data/fields_boolean.h"
#include "platform/data/fields_date.h"
#include "platform/data/fields_numeric.h"
#include "platform/data/fields_string.h"
#include "tests/platform/data/memory_dataset.h"

namespace {

// One column of every presented type, edited in one appended record.
class FieldConversions : public ::testing::Test {
 protected:
  // Builds the table, opens it and appends a record. Without the Append the dataset would be
  // browsing and the field setters would be refused.
  void SetUp() override {
    table = std::make_shared<MemoryTable>(std::vector<MemoryColumn>{
        {"S", ftString, 5},    {"FIX", ftFixedChar, 3}, {"GUID", ftGuid},    {"SMALL", ftSmallint},
        {"I", ftInteger},      {"W", ftWord},           {"AUTO", ftAutoInc}, {"BIG", ftLargeint},
        {"F", ftFloat},        {"CUR", ftCurrency},     {"BCD", ftBCD, 2},   {"B", ftBoolean},
        {"D", ftDate},         {"T", ftTime},           {"DT", ftDateTime},  {"BYTES", ftBytes, 4},
        {"VB", ftVarBytes, 3}, {"BLOB", ftBlob},        {"MEMO", ftMemo},    {"PIC", ftGraphic},
    });
    ds = std::make_unique<TMemoryDataSet>(nullptr, table);
    ds->Open();
    ds->Append();
  }
  // Shorthand for FieldByName, which throws on an unknown name, so callers use the result without
  // a null check.
  TField* F(const char* name) { return ds->FieldByName(name); }

  std::shared_ptr<MemoryTable> table;
  std::unique_ptr<TMemoryDataSet> ds;
};

TEST_F(FieldConversions, EachTypeMakesItsFieldClass) {
  EXPECT_NE(dynamic_cast<TStringField*>(F("S")), nullptr);
  EXPECT_TRUE(dynamic_cast<TStringField*>(F("FIX"))->FixedChar());
  EXPECT_NE(dynamic_cast<TGuidField*>(F("GUID")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(F("SMALL")), nullptr);
  EXPECT_NE(dynamic_cast<TWordField*>(F("W")), nullptr);
  EXPECT_NE(dynamic_cast<TAutoIncField*>(F("AUTO")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(F("BIG")), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(F("CUR")), nullptr);
  EXPECT_NE(dynamic_cast<TBCDField*>(F("BCD")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(F("D")), nullptr);
  EXPECT_NE(dynamic_cast<TTimeField*>(F("T")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(F("MEMO")), nullptr);
  EXPECT_NE(dynamic_cast<TGraphicField*>(F("PIC")), nullptr);
  // The type code is checked here because a cast to TBlobField would also succeed for PIC, as the
  // stream test below relies on.
  EXPECT_EQ(F("BLOB")->DataType(), ftBlob);
  // The column was declared without a size; 38 is the default for ftGuid.
  EXPECT_EQ(F("GUID")->Size(), 38);
}

TEST_F(FieldConversions, ValuesReadBackThroughEveryAccessor) {
  // One conversion: the setter to run on the named field, then the text and the number expected
  // back from it.
  struct Case {
    const char* field;
    std::function<void(TField*)> set;
    std::string as_string;
    double as_float;  // NAN: not asked
  };
  // A leap day, so that date parsing and formatting have to accept 29 February.
  const TDateTime leap = EncodeDate(2024, 2, 29);
  // Some worked values: currency image 12345 is in ten-thousandths, so it reads 1.2345; two to the
  // 40th is 1099511627776, beyond 32 bits; leap + 0.75 is 18:00 on that day, and a date field
  // drops the fraction. Day 0 is 30/12/1899, which puts 01/01/1899 at -363.
  const Case cases[] = {
      {"S", [](TField* f) { f->SetAsString("Élida Maria"); }, "Élida", NAN},  // cut to 5 characters
      {"S", [](TField* f) { f->SetAsInteger(12); }, "12", 12},
      {"SMALL", [](TField* f) { f->SetAsString("-32768"); }, "-32768", -32768},
      {"I", [](TField* f) { f->SetAsFloat(2.5); }, "2", 2},  // rounds half to even
      {"I", [](TField* f) { f->SetValue(Variant("77")); }, "77", 77},
      {"W", [](TField* f) { f->SetAsInteger(65535); }, "65535", 65535},
      {"BIG", [](TField* f) { f->SetAsLargeInt(int64_t{1} << 40); }, "1099511627776",
       1099511627776.0},
      {"F", [](TField* f) { f->SetAsString("1234.5"); }, "1234.5", 1234.5},
      {"CUR", [](TField* f) { f->SetAsCurrency(Currency::FromImage(12345)); }, "1.2345", 1.2345},
      {"BCD", [](TField* f) { f->SetAsFloat(12.345); }, "12.35", 12.35},  // two decimals
      {"BCD", [](TField* f) { f->SetAsString("-0.5"); }, "-0.5", -0.5},
      {"B", [](TField* f) { f->SetAsString("f"); }, "False", NAN},
      {"B", [](TField* f) { f->SetAsBoolean(true); }, "True", NAN},
      {"D", [](TField* f) { f->SetAsString("29/02/2024"); }, "29/02/2024", leap},
      {"D", [&](TField* f) { f->SetAsDateTime(leap + 0.75); }, "29/02/2024", leap},  // no time kept
      {"T", [](TField* f) { f->SetAsString("13:45:10"); }, "13:45:10", NAN},
      {"DT", [&](TField* f) { f->SetAsDateTime(leap + 0.5); }, "29/02/2024 12:00:00", leap + 0.5},
      {"DT", [](TField* f) { f->SetAsString("01/01/1899"); }, "01/01/1899", -363},
      {"BYTES",
       [](TField* f) {
         // Two bytes go into a column of four and the rest is filled with zeros. The expected
         // string is built with an explicit length of 4, as it would otherwise stop at the first
         // zero.
         f->SetAsBytes({'a', 'b'});
       },
       std::string("ab\0\0", 4), NAN},
      {"MEMO", [](TField* f) { f->SetAsString("linha 1\nlinha 2"); }, "linha 1\nlinha 2", NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.as_string);
    TField* field = F(c.field);
    // The cases share one record, so a later case on the same column replaces the earlier value.
    // The checks after the post therefore see the last one listed for that column.
    c.set(field);
    EXPECT_FALSE(field->IsNull());
    EXPECT_EQ(field->AsString(), c.as_string);
    // NAN does not compare equal to anything, itself included, so the marker has to be tested with
    // isnan.
    if (!std::isnan(c.as_float)) {
      EXPECT_DOUBLE_EQ(field->AsFloat(), c.as_float);
    }
    // The variant value converts back to the same text.
    if (c.field != std::string("B")) {
      EXPECT_EQ(field->Value().AsString(), c.as_string);
    }
  }
  // The values survive the post and a fresh read.
  ds->Post();
  ds->Refresh();
  EXPECT_EQ(F("MEMO")->AsString(), "linha 1\nlinha 2");
  // The last BCD case stored -0.5, which is -5000 ten-thousandths.
  EXPECT_EQ(F("BCD")->AsCurrency(), Currency::FromImage(-5000));
  EXPECT_EQ(F("DT")->Value().Type(), VarType::Date);
}

TEST_F(FieldConversions, NullReadsAsTheZeroOfEachAccessor) {
  for (const char* name : {"S", "I", "F", "BCD", "B", "D", "BYTES", "MEMO"}) {
    SCOPED_TRACE(name);
    TField* field = F(name);
    field->Clear();
    EXPECT_TRUE(field->IsNull());
    // Either form of "no value" is accepted, since the field classes may report null or empty.
    EXPECT_TRUE(field->Value().IsNull() || field->Value().IsEmpty());
    EXPECT_EQ(field->AsString(), "");
  }
  EXPECT_EQ(F("I")->AsInteger(), 0);
  EXPECT_EQ(F("F")->AsFloat(), 0);
  EXPECT_FALSE(F("B")->AsBoolean());
  EXPECT_EQ(F("D")->AsDateTime(), 0);
  // A real value is stored first, so that the null variant has something to clear.
  F("I")->SetAsInteger(5);
  F("I")->SetValue(Variant::Null());
  EXPECT_TRUE(F("I")->IsNull());
  // Empty text is taken as "no value" instead of being refused as a bad integer the way "abc" is.
  F("I")->SetAsString("");
  EXPECT_TRUE(F("I")->IsNull()) << "empty text clears a number";
}

TEST_F(FieldConversions, BadValuesAreRefusedWithTheFieldsName) {
  // One refusal: the action to try on the named field and the complete message it must raise, with
  // the field's name and, for range errors, the limits.
  struct Case {
    const char* field;
    std::function<void(TField*)> set;
    const char* message;
  };
  const Case cases[] = {
      {"I", [](TField* f) { f->SetAsString("abc"); },
       "'abc' is not a valid integer value for field 'I'"},
      {"SMALL", [](TField* f) { f->SetAsInteger(40000); },
       "40000 is not a valid value for field 'SMALL'. The allowed range is -32768 to 32767"},
      {"W", [](TField* f) { f->SetAsInteger(-1); },
       "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {"F", [](TField* f) { f->SetAsString("1,5"); },
       "'1,5' is not a valid floating point value for field 'F'"},
      {"B", [](TField* f) { f->SetAsString("talvez"); },
       "'talvez' is not a valid boolean value for field 'B'"},
      {"D", [](TField* f) { f->SetAsString("31/02/2024"); },
       "'31/02/2024' is not a valid date for field 'D'"},
      {"I", [](TField* f) { f->SetAsBoolean(true); }, "Cannot access field 'I' as type Boolean"},
      {"D", [](TField* f) { f->AsInteger(); }, "Cannot access field 'D' as type Integer"},
      {"BIG",
       [](TField* f) {
         // The large field itself accepts this value. It is the read as a 32-bit integer that
         // fails, and the message gives the limits of that integer.
         f->SetAsLargeInt(int64_t{1} << 40);
         f->AsInteger();
       },
       "1099511627776 is not a valid value for field 'BIG'. The allowed range is -2147483648 to "
       "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.set(F(c.field));
      // ADD_FAILURE records the miss and lets the loop go on to the other cases, where FAIL would
      // leave the test.
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Variants that cannot become the field's type raise the variant's conversion error.
  EXPECT_THROW(F("I")->SetValue(VarArrayOf({1, 2})), EConvertError);
  // A field on no dataset has no record to read, current, old, new or stored.
  TStringField loose;
  loose.SetFieldName("LOOSE");
  // The four readers are const members with the same signature, so one loop can call them through
  // a member pointer.
  for (Variant (TField::*read)() const :
       {&TField::Value, &TField::OldValue, &TField::NewValue, &TField::CurValue})
    EXPECT_THROW((loose.*read)(), EDatabaseError);
}

TEST_F(FieldConversions, DisplayFormatsShapeTheDisplayText) {
  F("F")->SetAsFloat(1234.5);
  auto* number = dynamic_cast<TFloatField*>(F("F"));
  EXPECT_EQ(number->DisplayText(), "1234.5");
  // The comma groups thousands and the two zeros after the point force two decimals: 1234.5 shows
  // as 1,234.50.
  number->SetDisplayFormat("###,##0.00");
  EXPECT_EQ(number->DisplayText(), "1,234.50");
  EXPECT_EQ(number->Text(), "1,234.50") << "without an edit format, editing uses the display one";
  // Once set, the edit format applies to Text, so the same value loses its grouping there.
  number->SetEditFormat("0.0");
  EXPECT_EQ(number->Text(), "1234.5");
  F("CUR")->SetAsFloat(1234.5);
  EXPECT_EQ(F("CUR")->DisplayText(), "1,234.50");
  F("B")->SetAsBoolean(false);
  // The word before the semicolon stands for true and the one after it for false. The pair also
  // governs input: "sim" is read as true below, whatever its case.
  dynamic_cast<TBooleanField*>(F("B"))->SetDisplayValues("Sim;Não");
  EXPECT_EQ(F("B")->DisplayText(), "Não");
  F("B")->SetAsString("sim");
  EXPECT_TRUE(F("B")->AsBoolean());
  F("DT")->SetAsDateTime(EncodeDateTime(2024, 2, 29, 13, 5, 0, 0));
  // "nn" stands for minutes because "mm" is the month, so 13:05 on 29 February gives "02" and "05"
  // in their places.
  dynamic_cast<TDateTimeField*>(F("DT"))->SetDisplayFormat("yyyy-mm-dd hh:nn");
  EXPECT_EQ(F("DT")->DisplayText(), "2024-02-29 13:05");
  // The handler supplies both texts, and the flag tells display from editing. It reads AsString,
  // since asking for DisplayText here would call the handler again.
  F("I")->OnGetText = [](TField* f, std::string& text, bool display) {
    text = display ? "#" + f->AsString() : f->AsString();
  };
  F("I")->SetAsInteger(3);
  EXPECT_EQ(F("I")->DisplayText(), "#3");
}

TEST_F(FieldConversions, BlobValuesTravelThroughStreams) {
  auto* blob = dynamic_cast<TBlobField*>(F("BLOB"));
  blob->SetAsBytes({0, 1, 2, 255});
  // A blob counts as modified from the write until the post, which resets it below.
  EXPECT_TRUE(blob->Modified());
  EXPECT_EQ(blob->BlobSize(), 4);
  EXPECT_EQ(blob->Value().AsBytes(), (std::vector<uint8_t>{0, 1, 2, 255}));
  TMemoryStream picture(std::vector<uint8_t>{'J', 'P', 'G'});
  // PIC is filled through the base blob class, so the bytes are carried as they are; these three
  // do not have to form a real picture.
  dynamic_cast<TBlobField*>(F("PIC"))->LoadFromStream(picture);
  ds->Post();
  EXPECT_FALSE(blob->Modified());
  TMemoryStream out;
  dynamic_cast<TBlobField*>(F("PIC"))->SaveToStream(out);
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{'J', 'P', 'G'}));
  // The post ended the insert, so the record must be put in edit state before Clear can change it.
  ds->Edit();
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
  ds->Cancel();
  EXPECT_EQ(blob->BlobSize(), 4) << "a cancelled edit keeps the stored value";
}

// Text of every size a field can hold, short and long, one-byte and two-byte characters, reads
// back whole and stops at its end.
TEST(StringFieldText, TextsOfEverySizeReadBackWhole) {
  // The size counts characters, not bytes: 400 two-byte characters make a text of 800 bytes that
  // must still fit.
  for (const int size : {1, 20, 170, 171, 400}) {
    auto table = std::make_shared<MemoryTable>(std::vector<MemoryColumn>{{"S", ftString, size}});
    TMemoryDataSet ds(nullptr, table);
    ds.Open();
    for (const std::string& unit : {std::string("a"), std::string("\xC3\xA7")}) {
      std::string full;
      for (int i = 0; i < size; ++i) full += unit;
      // The full text checks that nothing is cut off, and the single character that nothing
      // follows it in a wide column. At size 1 the two are the same.
      for (const std::string& text : {full, unit}) {
        SCOPED_TRACE(testing::Message() << size << " characters, text of " << text.size());
        ds.Append();
        ds.FieldByName("S")->SetAsString(text);
        ds.Post();
        // The read comes after the post, so it goes to the stored record and not to the one being
        // edited.
        EXPECT_EQ(ds.FieldByName("S")->AsString(), text);
      }
    }
  }
}

}  // namespace
