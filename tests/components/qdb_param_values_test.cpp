// Parameter values beyond the scanner: the engine encoding of each type, the saved "Data" form,
// value lists, comparing and copying collections, fields and files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "components/qdb_params.h"
#include "platform/data/db_errors.h"
#include "platform/data/mem_table.h"
#include "platform/data/params.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

// Pins down how parameter values move between types, byte encodings, saved streams, fields, files
// and other collections. Le and Raw build expected bytes, and TDataImage assembles saved "Data"
// images from them, well formed or damaged, which ReadData then loads. The encoding tests go
// through GetData and SetData on a parameter, while the collection tests cover value lists,
// AssignValues and IsEqual. Text is held in one byte per character when encoded, and binary data
// must pass through untouched.
template <typename T>
std::vector<uint8_t> Le(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  // The copy takes the value as it lies in memory, so the expected images suppose a little-endian
  // machine: the int32_t 7 gives 07 00 00 00.
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Keeps each byte as it is, zeros included. A bare literal is cut at its first zero before it gets
// here, so callers append '\0' or give a length.
std::vector<uint8_t> Raw(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(ParamData, EachTypeEncodesAndReadsBack) {
  const TDateTime day = EncodeDate(1899, 12, 30);
  // Strings end in a zero byte that counts in the size: "Conceição" takes 9 + 1 = 10 bytes. Dates
  // are day numbers where 1 January of year 1 is 1, so 30 December 1899, the zero of TDateTime,
  // becomes 693594. Times are milliseconds since midnight, noon being 12 * 3,600,000 = 43,200,000,
  // and a date with time joins both as a double of milliseconds.
  const struct {
    TFieldType type;
    Variant value;
    std::vector<uint8_t> bytes;  // empty: only the round trip is checked
  } cases[] = {
      {ftString, Variant("Conceição"), Raw(std::string("Concei\xE7\xE3o") + '\0')},
      {ftFixedChar, Variant("ab  "), Raw(std::string("ab  ") + '\0')},
      {ftMemo, Variant("Observação"), Raw(std::string("Observa\xE7\xE3o") + '\0')},
      // Binary data is never taken for text.
      {ftBlob, Variant(std::string("\xFF\xC3\x01")), Raw("\xFF\xC3\x01")},
      {ftSmallint, Variant(-2), Le<int16_t>(-2)},
      {ftWord, Variant(65535), Le<uint16_t>(65535)},
      {ftBoolean, Variant(true), Le<uint16_t>(1)},
      {ftInteger, Variant(-12), Le<int32_t>(-12)},
      {ftLargeint, Variant(1LL << 40), Le<int64_t>(1LL << 40)},
      {ftFloat, Variant(2.5), Le(2.5)},
      {ftCurrency, Variant(Currency::FromDouble(1.2345)), Le(1.2345)},
      {ftBCD, Variant(Currency::FromDouble(-12.5)), {}},
      {ftDate, Variant::FromDate(day), Le<int32_t>(693594)},
      {ftTime, Variant::FromDate(EncodeTime(12, 0, 0, 0)), Le<int32_t>(43200000)},
      {ftDateTime, Variant::FromDate(day + 0.5), Le(693594.0 * 86400000 + 43200000)},
      {ftDateTime, Variant::FromDate(EncodeDateTime(2026, 12, 12, 10, 30, 15, 250)), {}},
  };
  for (const auto& c : cases) {
    const std::string label = FieldTypeName(c.type);
    TQDBParams params;
    TQDBParam* sent = params.CreateParam(c.type, "p");
    sent->SetValue(c.value);
    const std::vector<uint8_t> bytes = sent->GetData();
    // The size is asked for separately from the data, and the two must agree, terminator included.
    EXPECT_EQ(sent->GetDataSize(), bytes.size()) << label;
    if (!c.bytes.empty()) {
      EXPECT_EQ(bytes, c.bytes) << label;
    }
    // A repeated name shares one value in a collection, so a different name is needed here;
    // otherwise the comparison could pass by reading the sent parameter itself.
    TQDBParam* read = params.CreateParam(c.type, "q");
    read->SetData(bytes.data(), bytes.size());
    EXPECT_EQ(read->DataType(), c.type) << label;
    // Comparing as text lets one check serve types that have no common native getter.
    EXPECT_EQ(read->AsString(), sent->AsString()) << label;
    EXPECT_TRUE(read->Bound()) << label;
  }
}

TEST(ParamData, TypesWithoutAnEncodingAreRefusedByName) {
  const struct {
    TFieldType type;
    // Picks the direction: true decodes with SetData, false asks for the encoded size.
    bool reading;
    const char* message;
  } cases[] = {
      {ftUnknown, false, "Field 'p' is of an unknown type"},
      {ftCursor, false, "Field 'p' is of an unsupported type"},
      {ftUnknown, true, "Field 'p' is of an unknown type"},
      {ftBytes, true, "Field 'p' is of an unsupported type"},
      {ftVariant, true, "Field 'p' is of an unsupported type"},
  };
  for (const auto& c : cases) {
    TQDBParams params;
    TQDBParam* param = params.CreateParam(c.type, "p");
    // Eight bytes are enough for the widest number in use, so a refusal comes from the type and
    // not from a short buffer.
    const uint8_t buffer[8] = {};
    try {
      if (c.reading)
        param->SetData(buffer, sizeof buffer);
      else
        param->GetDataSize();
      // Reached when the call returned normally, which is the failure here.
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // A value shorter than its type is not read past its end.
  TQDBParams params;
  // A double needs eight bytes; two must raise an error instead of being padded or read beyond.
  const uint8_t two[2] = {1, 2};
  EXPECT_THROW(params.CreateParam(ftFloat, "f")->SetData(two, sizeof two), EDatabaseError);
  // Text without its zero byte ends where the given size ends.
  const uint8_t unterminated[3] = {'a', 'b', 'c'};
  TQDBParam* text = params.CreateParam(ftString, "t");
  text->SetData(unterminated, sizeof unterminated);
  EXPECT_EQ(text->AsString(), "abc");
}

// The saved "Data" form: a count, then per entry a name, a type, the value when typed, a null
// flag and a bound flag.
class TDataImage {
 public:
  // The count is written as given and is not checked against the entries that follow, which lets
  // the damage test claim more than it supplies.
  TDataImage& Count(int32_t count) { return Put(Le(count)); }
  // Lays out a four-byte name length, the name, one type byte, a four-byte data length, the data
  // and two flag bytes. "Qtd" with four bytes of data takes 4 + 3 + 1 + 4 + 4 + 2 = 18 bytes.
  TDataImage& Entry(const std::string& name, TFieldType type, const std::string& data,
                    bool null, bool bound) {
    Put(Le(static_cast<int32_t>(name.size()))).Put(Raw(name)).Put({static_cast<uint8_t>(type)});
    // An untyped entry has neither a data length nor data; its flags follow the type byte
    // directly. An invalid type number still gets the length.
    if (type != ftUnknown) Put(Le(static_cast<int32_t>(data.size()))).Put(Raw(data));
    return Put({static_cast<uint8_t>(null), static_cast<uint8_t>(bound)});
  }
  // Returns the image itself so that calls chain, also on a temporary; push_back copies the bytes
  // before that temporary is gone.
  TDataImage& Put(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

TEST(ParamData, ReadsTheSavedDataForm) {
  TDataImage image;
  image.Count(6)
      .Entry("Nome", ftString, std::string("x") + '\0', false, true)
      .Entry("Qtd", ftInteger, std::string("\x07\0\0\0", 4), true, false)
      .Entry("Livre", ftUnknown, "", false, false)
      .Entry("Obs", ftMemo, "Observa\xE7\xE3o", false, true)
      .Entry("Foto", ftGraphic, "\x89PNG\xFF", false, true)
      .Entry("nome", ftString, std::string("Concei\xE7\xE3o") + '\0', false, true);
  TQDBParams params;
  // Loading must replace the collection, so this parameter has to be gone at the end.
  params.CreateParam(ftInteger, "antigo");
  TMemoryStream stream(image.Bytes());
  params.ReadData(stream);
  // The repeated "nome" still counts as an entry of its own, beside the five distinct names.
  ASSERT_EQ(params.Count(), 6);
  // The last entry wins: "x" was read first and then overwritten through the shared value.
  EXPECT_EQ(params.ParamByName("Nome")->AsString(), "Conceição");
  EXPECT_TRUE(params.ParamByName("Nome")->Bound());
  const TQDBParam* quantity = params.ParamByName("Qtd");
  EXPECT_EQ(quantity->DataType(), ftInteger);
  // The null flag outweighs the data: the entry carries the bytes of 7 and still loads as null,
  // keeping its type.
  EXPECT_TRUE(quantity->IsNull());
  EXPECT_FALSE(quantity->Bound());
  EXPECT_EQ(params.ParamByName("Livre")->DataType(), ftUnknown);
  EXPECT_TRUE(params.ParamByName("Livre")->IsNull());
  EXPECT_EQ(params.ParamByName("Obs")->DataType(), ftMemo);
  // The memo was saved without a zero byte; its length alone marks the end.
  EXPECT_EQ(params.ParamByName("Obs")->AsString(), "Observação");
  // A graphic entry comes back as a plain blob with the same bytes.
  EXPECT_EQ(params.ParamByName("Foto")->DataType(), ftBlob);
  EXPECT_EQ(params.ParamByName("Foto")->AsBlob(), "\x89PNG\xFF");
  // The second entry of "Nome" wrote the first one's value.
  EXPECT_EQ(params.Items(5), params.Items(0));
  EXPECT_EQ(params.FindParam("antigo"), nullptr);
}

TEST(ParamData, ADamagedOrUnreadableDataFormLeavesTheCollectionAsItWas) {
  TDataImage good;
  good.Count(2)
      .Entry("Nome", ftString, std::string("Ana") + '\0', false, true)
      .Entry("Qtd", ftInteger, std::string("\x07\0\0\0", 4), false, true);
  std::vector<std::vector<uint8_t>> damaged;
  // Cuts the valid image at each length short of its full 4 + 19 + 18 = 41 bytes. Even the 40-byte
  // cut, which lacks just the last bound flag, must be refused.
  for (size_t length = 0; length < good.Bytes().size(); ++length)
    damaged.emplace_back(good.Bytes().begin(), good.Bytes().begin() + length);
  // A huge count with nothing behind it must end as a database error, not as an attempt to make
  // that many entries.
  damaged.push_back(TDataImage().Count(0x7FFFFFFF).Bytes());
  // The name length claims far more bytes than the stream holds.
  damaged.push_back(TDataImage().Count(1).Put(Le<int32_t>(0x7FFFFFF0)).Bytes());
  // A negative name length must not pass for an empty name; the three zeros after it could
  // otherwise serve as the type and the two flags.
  damaged.push_back(TDataImage().Count(1).Put(Le<int32_t>(-1)).Put({0, 0, 0}).Bytes());
  // This entry is complete, so the unknown type number 200 is the reason for the refusal.
  damaged.push_back(TDataImage().Count(1).Entry("x", static_cast<TFieldType>(200), "", 0, 0).Bytes());
  for (const auto& bytes : damaged) {
    TQDBParams params;
    // The old value shows that a failed load is all or nothing: a reader that emptied or filled
    // the collection as it went would lose the 3.
    params.CreateParam(ftInteger, "antigo")->SetAsInteger(3);
    TMemoryStream stream(bytes);
    EXPECT_THROW(params.ReadData(stream), EDatabaseError) << bytes.size() << " bytes";
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params.ParamByName("antigo")->AsInteger(), 3);
  }
  TDataImage bytesEntry;
  // The image is well formed, but raw bytes are a type the reader does not support, and the
  // message names the entry.
  bytesEntry.Count(1).Entry("Digital", ftBytes, "\x01\x02", false, true);
  TQDBParams params;
  TMemoryStream stream(bytesEntry.Bytes());
  try {
    params.ReadData(stream);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Digital' is of an unsupported type");
  }
  EXPECT_EQ(params.Count(), 0);
}

TEST(Params, ValueListsByNames) {
  TQDBParams params;
  params.CreateParam(ftInteger, "Leitor")->SetAsInteger(4);
  params.CreateParam(ftString, "Nome")->SetAsString("Ana");
  // Names are split at semicolons, blanks around them are dropped and case is ignored. The array
  // follows the order of the request.
  const Variant values = params.ParamValues("Leitor; nome");
  ASSERT_EQ(values.ArrayLength(), 2u);
  EXPECT_EQ(values[0].AsInteger(), 4);
  EXPECT_EQ(values[1].AsString(), "Ana");
  // One name gives the value itself, not an array of one element; SetParamValues likewise takes a
  // plain value for one name.
  EXPECT_EQ(params.ParamValues("NOME").AsString(), "Ana");
  // Values pair with names by position in the list, not by the order of the parameters.
  params.SetParamValues("nome;Leitor", VarArrayOf({Variant("Bia"), Variant(9)}));
  EXPECT_EQ(params.ParamByName("Nome")->AsString(), "Bia");
  EXPECT_EQ(params.ParamByName("Leitor")->AsInteger(), 9);
  params.SetParamValues("Leitor", Variant(1));
  EXPECT_EQ(params.ParamByName("Leitor")->AsInteger(), 1);
  // One unknown name fails the whole request, although the other exists.
  EXPECT_THROW(params.ParamValues("Leitor;Obra"), EDatabaseError);
}

TEST(Params, AssignValuesTakesMatchingNamesOnly) {
  TQDBParams target;
  target.CreateParam(ftUnknown, "Leitor");
  target.CreateParam(ftUnknown, "Foto");
  target.CreateParam(ftInteger, "Fica")->SetAsInteger(5);
  TQDBParams ours;
  ours.CreateParam(ftInteger, "LEITOR")->SetAsInteger(8);
  ours.CreateParam(ftInteger, "Outro")->SetAsInteger(1);
  // "LEITOR" matches "Leitor", and the target takes over that spelling along with type and value.
  // "Outro" has no counterpart and is not added.
  target.AssignValues(ours);
  EXPECT_EQ(target.Items(0)->AsInteger(), 8);
  EXPECT_EQ(target.Items(0)->Name(), "LEITOR");
  EXPECT_EQ(target.Count(), 3);

  TParams platform;
  platform.CreateParam(ftBlob, "foto")->SetAsBlob({0xFF, 0x00, 0x41});
  // A matching source without a value overwrites the 5 with null, while the integer type stays.
  platform.CreateParam(ftInteger, "fica");
  target.AssignValues(platform);
  EXPECT_EQ(target.Items(1)->DataType(), ftBlob);
  // The explicit length keeps the zero byte inside the string; the three bytes are FF 00 41.
  EXPECT_EQ(target.Items(1)->AsBlob(), std::string("\xFF\0A", 3));
  EXPECT_TRUE(target.Items(2)->IsNull());
  EXPECT_EQ(target.Items(2)->DataType(), ftInteger);

  // And back into a platform parameter.
  TParams back;
  TParam* copy = back.CreateParam(ftUnknown, "x");
  // Assign replaces the name "x" and the unknown type as well as the value.
  copy->Assign(target.Items(0));
  EXPECT_EQ(copy->Name(), "LEITOR");
  EXPECT_EQ(copy->DataType(), ftInteger);
  EXPECT_EQ(copy->AsInteger(), 8);
  EXPECT_TRUE(copy->Bound());
}

TEST(Params, IsEqualComparesEveryPart) {
  // Builds the same pair each time: one parameter with a value and one that has a type but was
  // never set.
  auto make = [](TQDBParams& params) {
    params.CreateParam(ftInteger, "a")->SetAsInteger(1);
    params.CreateParam(ftString, "b");
  };
  TQDBParams base;
  make(base);
  EXPECT_TRUE(base.IsEqual(base));
  const struct {
    const char* change;
    // The lambdas capture nothing, so they convert to plain function pointers. Each makes one
    // change to a fresh copy; "variant type" keeps the number 1 but stores it as a double, and
    // "name case" shows that equality heeds case although lookup does not.
    void (*apply)(TQDBParams&);
  } cases[] = {
      {"name case", [](TQDBParams& p) { p.Items(0)->SetName("A"); }},
      {"type", [](TQDBParams& p) { p.Items(1)->SetDataType(ftMemo); }},
      {"value", [](TQDBParams& p) { p.Items(0)->SetAsInteger(2); }},
      {"variant type", [](TQDBParams& p) { p.Items(0)->SetValue(Variant(1.0)); }},
      {"bound", [](TQDBParams& p) { p.Items(1)->SetBound(true); }},
      {"null", [](TQDBParams& p) { p.Items(0)->Clear(); }},
      {"count", [](TQDBParams& p) { p.CreateParam(ftString, "c"); }},
  };
  for (const auto& c : cases) {
    TQDBParams other;
    make(other);
    // Equality before the change proves that the change alone causes the later difference.
    EXPECT_TRUE(base.IsEqual(other)) << c.change;
    c.apply(other);
    EXPECT_FALSE(base.IsEqual(other)) << c.change;
  }
}

TEST(Params, FieldsGiveTheirTypeValueAndName) {
  TMemTable table;
  table.FieldDefs().Add("Codigo", ftFixedChar, 6);
  table.FieldDefs().Add("Qtd", ftInteger);
  table.Open();
  table.Append();
  table.FieldByName("Codigo")->SetAsString("AB12");
  table.Post();
  TQDBParams params;
  TQDBParam* code = params.CreateParam(ftUnknown, "x");
  code->Assign(table.FieldByName("Codigo"));
  EXPECT_EQ(code->Name(), "Codigo");
  EXPECT_EQ(code->DataType(), ftFixedChar);
  // The column is six wide and the text has four characters, so the field's own reading is the
  // reference rather than a literal.
  EXPECT_EQ(code->AsString(), table.FieldByName("Codigo")->AsString());
  EXPECT_TRUE(code->Bound());
  TQDBParam* quantity = params.CreateParam(ftString, "y");
  quantity->SetAsString("velho");
  // "Qtd" was never filled, so the old text must give way to null, the type must follow the field,
  // and the parameter still counts as bound.
  quantity->AssignField(table.FieldByName("Qtd"));
  EXPECT_EQ(quantity->DataType(), ftInteger);
  EXPECT_TRUE(quantity->IsNull());
  EXPECT_TRUE(quantity->Bound());
  // Without a field the call changes nothing: the value 1 is not taken.
  quantity->AssignFieldValue(nullptr, Variant(1));
  EXPECT_TRUE(quantity->IsNull());

  // A field can be written only while its row is being edited, so Edit comes before the assignment
  // and Post after it.
  table.Edit();
  quantity->SetAsInteger(31);
  table.FieldByName("Qtd")->Assign(quantity);
  table.Post();
  EXPECT_EQ(table.FieldByName("Qtd")->AsInteger(), 31);

  TStringList lines;
  lines.SetText("linha 1\nlinha 2\n");
  // A string list turns the parameter into a memo that holds the whole text, line breaks included.
  quantity->Assign(&lines);
  EXPECT_EQ(quantity->DataType(), ftMemo);
  EXPECT_EQ(quantity->AsString(), lines.Text());
  // A table is no source for a value, and the refusal is a conversion error, not a database error.
  EXPECT_THROW(quantity->Assign(&table), EConvertError);
}

TEST(Params, FilesAndStreamsCarryTheBytesUnchanged) {
  TScratchFolder folder;
  const std::string file = folder.Path() + "Ação.bin";
  // The first byte is zero, so without a length the string would be empty.
  const std::string bytes("\x00\xFF\xE7 fim", 6);
  TQDBParams params;
  TQDBParam* photo = params.CreateParam(ftUnknown, "foto");
  photo->SetAsBlob(bytes);
  photo->SaveToFile(file);
  // Equal sizes show that the file holds the bare value with no header.
  EXPECT_EQ(std::filesystem::file_size(file), bytes.size());
  TQDBParam* loaded = params.CreateParam(ftUnknown, "copia");
  // The type comes from the caller, since the file does not record it, and here a graphic stays a
  // graphic.
  loaded->LoadFromFile(file, ftGraphic);
  EXPECT_EQ(loaded->DataType(), ftGraphic);
  EXPECT_EQ(loaded->AsBlob(), bytes);
  TMemoryStream stream;
  loaded->SaveToStream(stream);
  EXPECT_EQ(stream.Bytes(), Raw(bytes));
  EXPECT_THROW(loaded->LoadFromFile(folder.Path() + "nada.bin", ftBlob), EStreamError);
}

}  // namespace
}  // namespace qdb
