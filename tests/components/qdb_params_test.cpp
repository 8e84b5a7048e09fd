// Query parameters: the statement scanner, shared values of repeated names, and the engine form.
#include "components/qdb_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "components/engine_param_form.h"
#include "components/statement_scanner.h"
#include "engine/base/field_definition.h"
#include "engine/expr/param_data_handles.h"
#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

// Follows query parameters from SQL text to the engine's binary form and back. TStatementScanner
// replaces each reference with a question mark and appends its name to a TQDBParams; names that
// differ in case share one value. TEngineParamForm packs the collection into definitions and one
// byte record, with long text and blobs reached through handles, and LoadEngineParamForm rebuilds
// a collection from these. Names joins the entries into one string, such as "x|X|", for
// comparison.
std::string Names(const TQDBParams& params) {
  std::string names;
  // Item gives the entry with its own spelling, whereas Items leads to the parameter whose value
  // is shared; Items would show one name twice for ":x" and ":X".
  for (int i = 0; i < params.Count(); ++i)
    names += static_cast<TQDBParam*>(params.Item(i))->Name() + "|";
  return names;
}

TEST(StatementScanner, ReplacesReferencesOutsideQuotesBracketsAndComments) {
  // Some rows look odd on purpose: a colon with no name after it still becomes a mark but adds no
  // parameter, so "x::y" gives two marks and one name. A line comment is kept whole while a block
  // comment keeps just its delimiters. Inside a quoted name a doubled quote stands for one.
  const struct {
    const char* sql;
    const char* text;
    const char* names;
  } cases[] = {
      {"T13_NumLeitor     = :P0 ", "T13_NumLeitor     = ? ", "P0|"},
      {"a = :x and b = :X", "a = ? and b = ?", "x|X|"},
      {"'it:s' = [a:b]", "'it:s' = [a:b]", ""},
      {"'it''s :no'", "'it''s :no'", ""},
      {"x = :\"a b\" + :[c d]", "x = ? + ?", "a b|c d|"},
      {"x := 1", "x ?= 1", ""},
      {"x::y", "x??", "y|"},
      {"a -- :nada\nb", "a -- :nada\nb", ""},
      {"a /* :nada */ b", "a /**/ b", ""},
      {"a = :Ração", "a = ?", "Ração|"},
      {"x = :\"q\"\"t\"", "x = ?", "q\"t|"},
  };
  for (const auto& c : cases) {
    TQDBParams params;
    TStatementScanner scanner(c.sql);
    EXPECT_EQ(scanner.Next(&params).Text, c.text) << c.sql;
    EXPECT_EQ(Names(params), c.names) << c.sql;
  }
}

TEST(StatementScanner, SplitsAScriptAtSemicolonsAndCountsLines) {
  TStatementScanner scanner("select 1;\r\n  select ';'\nfrom t; -- fim\n");
  TQDBParams params;
  TScannedStatement first = scanner.Next(&params);
  // The semicolon is dropped, and the line break and blanks after it stay with the first
  // statement.
  EXPECT_EQ(first.Text, "select 1\r\n  ");
  TScannedStatement second = scanner.Next(&params);
  // The quoted semicolon does not split, and the comment after the last semicolon joins this
  // statement, so no third, empty one follows.
  EXPECT_EQ(second.Text, "select ';'\nfrom t -- fim\n");
  EXPECT_EQ(second.StartLine, 2);
  EXPECT_EQ(second.StartColumn, 3);
  EXPECT_TRUE(scanner.AtEnd());
}

TEST(Params, ARepeatedNameSharesOneValue) {
  TQDBParams params;
  TStatementScanner("a = :P0 or b = :p0").Next(&params);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Items(0), params.Items(1));
  params.ParamByName("P0")->SetAsInteger(7);
  EXPECT_EQ(params.Items(1)->AsInteger(), 7);
  TEngineParamForm form(params);
  // The engine sees two marks, so the form holds two records even though one value feeds both.
  ASSERT_EQ(form.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    int32_t value = 0;
    // A flag byte precedes each value, hence the + 1. With four-byte integers the offsets are 0
    // and 5; memcpy copes with the odd address.
    std::memcpy(&value, form.Record().data() + form.Definition(i).Offset + 1, 4);
    EXPECT_EQ(value, 7);
  }
  EXPECT_THROW(params.ParamByName("P1"), EDatabaseError);
}

TEST(Params, TypedAccessAndNull) {
  TQDBParams params;
  TQDBParam* p = params.CreateParam(ftUnknown, "p");
  EXPECT_TRUE(p->IsNull());
  // Reading a null as a number gives 0 rather than an error.
  EXPECT_EQ(p->AsInteger(), 0);
  // An untyped parameter takes its type from the first value.
  p->SetValue(Variant(true));
  EXPECT_EQ(p->DataType(), ftBoolean);
  EXPECT_EQ(p->AsString(), "True");
  EXPECT_TRUE(p->Bound());
  // Changing the type discards the value held so far.
  p->SetDataType(ftInteger);
  EXPECT_TRUE(p->IsNull());
  p->SetAsInteger(3);
  // Clear removes the value but keeps the type and leaves the parameter bound, so a null can be
  // sent on purpose.
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->DataType(), ftInteger);
  EXPECT_TRUE(p->Bound());
}

TEST(EngineParamForm, StringsBlanksAndLengths) {
  TQDBParams params;
  params.CreateParam(ftString, "vazio")->SetAsString("");
  params.CreateParam(ftString, "brancos")->SetAsString("   ");
  params.CreateParam(ftString, "cauda")->SetAsString("abc  ");
  params.CreateParam(ftFixedChar, "fixo")->SetAsFixedChar("abc  ");
  params.CreateParam(ftString, "longo")->SetAsString(std::string(513, 'x'));
  params.CreateParam(ftString, "limite")->SetAsString(std::string(512, 'y'));
  params.CreateParam(ftString, "nome")->SetAsString("Conceição");
  TEngineParamForm form(params);
  const uint8_t* record = form.Record().data();
  // The first byte of a slot tells whether a value is present: 0 for null, 1 for a value.
  auto flag = [&](int i) { return record[form.Definition(i).Offset]; };
  auto text = [&](int i) {
    return std::string(reinterpret_cast<const char*>(record + form.Definition(i).Offset + 1));
  };
  // Empty text and text of blanks both go out as null.
  EXPECT_EQ(flag(0), 0);
  EXPECT_EQ(flag(1), 0);
  EXPECT_EQ(flag(2), 1);
  // Trailing blanks are cut from ftString but kept for ftFixedChar, which the next check shows.
  EXPECT_EQ(text(2), "abc");
  EXPECT_EQ(text(3), "abc  ");
  EXPECT_EQ(form.Definition(3).SubType, kSubTypeFixedChar);
  // Text above 512 characters no longer fits a string slot and goes out as a memo. The slot then
  // holds eight bytes, a four-byte length and a four-byte handle.
  EXPECT_EQ(form.Definition(4).DataType, kTypeBlob);
  EXPECT_EQ(form.Definition(4).SubType, kSubTypeMemo);
  EXPECT_EQ(form.Definition(4).DataSize, 8);
  uint32_t length = 0, handle = 0;
  ReadParamDescriptor(record + form.Definition(4).Offset + 1, length, handle);
  EXPECT_EQ(length, 513u);
  ASSERT_NE(ParamDataHandles::Resolve(handle), nullptr);
  EXPECT_EQ(form.Definition(5).DataType, kTypeString);
  // Exactly 512 characters still travel in the record, with one byte more for the terminator.
  EXPECT_EQ(form.Definition(5).DataSize, 513);
  EXPECT_EQ(text(6), "Concei\xE7\xE3o");
  // Offsets are the running sum of DataSize + 1.
  uint16_t offset = 0;
  for (int i = 0; i < form.Count(); ++i) {
    EXPECT_EQ(form.Definition(i).Offset, offset);
    EXPECT_EQ(form.Definition(i).FieldNum, i + 1);
    offset = static_cast<uint16_t>(offset + form.Definition(i).DataSize + 1);
  }
  // The record ends right after the last slot, with no padding.
  EXPECT_EQ(form.Record().size(), offset);
}

TEST(EngineParamForm, ValuesRoundTripThroughTheForm) {
  TQDBParams params;
  params.CreateParam(ftString, "nome")->SetAsString("Conceição");
  params.CreateParam(ftInteger, "numero")->SetAsInteger(-12);
  params.CreateParam(ftMemo, "obs")->SetAsMemo("Observação");
  params.CreateParam(ftFloat, "multa")->SetAsFloat(2.5);
  params.CreateParam(ftDate, "dia")->SetAsDate(EncodeDate(2026, 12, 12));
  // A typed parameter without a value must come back as null, not as 0.
  params.CreateParam(ftInteger, "nulo");
  TEngineParamForm form(params);
  TQDBParams loaded;
  LoadEngineParamForm(loaded, form.Count(), form.Definitions(), form.Record().data());
  ASSERT_EQ(loaded.Count(), 6);
  EXPECT_EQ(loaded.Items(0)->AsString(), "Conceição");
  EXPECT_EQ(loaded.Items(1)->AsInteger(), -12);
  // The sub type in the definition lets text return as a memo rather than as a binary blob.
  EXPECT_EQ(loaded.Items(2)->DataType(), ftMemo);
  EXPECT_EQ(loaded.Items(2)->AsString(), "Observação");
  EXPECT_EQ(loaded.Items(3)->AsFloat(), 2.5);
  EXPECT_EQ(loaded.Items(4)->AsDateTime(), EncodeDate(2026, 12, 12));
  EXPECT_TRUE(loaded.Items(5)->IsNull());
}

TEST(EngineParamForm, TimesAndBinaryDataCrossTheFormUnchanged) {
  // The bytes are not valid text and contain a zero, so a text conversion or a stop at the
  // terminator would show.
  const std::string bytes("\xFF\x00\xC3", 3);
  const TDateTime moment = EncodeDateTime(2026, 12, 12, 10, 30, 15, 0);
  TQDBParams params;
  params.CreateParam(ftTime, "hora")->SetAsTime(EncodeTime(10, 30, 0, 0));
  params.CreateParam(ftDateTime, "momento")->SetAsDateTime(moment);
  params.CreateParam(ftBlob, "foto")->SetAsBlob(bytes);
  params.CreateParam(ftBCD, "valor")->SetAsBCD(Currency::FromDouble(12.5));
  params.CreateParam(ftLargeint, "grande")->SetAsLargeInt(-(1LL << 40));
  params.CreateParam(ftBoolean, "ativo")->SetAsBoolean(true);
  params.CreateParam(ftWord, "ano")->SetAsWord(2026);
  TEngineParamForm form(params);
  uint32_t length = 0, handle = 0;
  ReadParamDescriptor(form.Record().data() + form.Definition(2).Offset + 1, length, handle);
  // The length must come from the descriptor, because the data has a zero in the middle.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ParamDataHandles::Resolve(handle)), length),
            bytes);
  TQDBParams loaded;
  LoadEngineParamForm(loaded, form.Count(), form.Definitions(), form.Record().data());
  ASSERT_EQ(loaded.Count(), 7);
  EXPECT_EQ(loaded.Items(0)->AsDateTime(), EncodeTime(10, 30, 0, 0));
  // The conversion may cost the last bits of a double; 1e-8 of a day is less than a millisecond.
  EXPECT_NEAR(loaded.Items(1)->AsDateTime(), moment, 1e-8);
  EXPECT_EQ(loaded.Items(2)->AsBlob(), bytes);
  EXPECT_EQ(loaded.Items(3)->AsCurrency(), Currency::FromDouble(12.5));
  EXPECT_EQ(loaded.Items(4)->AsLargeInt(), -(1LL << 40));
  EXPECT_TRUE(loaded.Items(5)->AsBoolean());
  EXPECT_EQ(loaded.Items(6)->AsInteger(), 2026);
}

TEST(EngineParamForm, RefusesWhatTheFormCannotHold) {
  {
    TQDBParams params;
    // Some of these letters have no place in the one-byte encoding that stores ç as E7, and they
    // must raise an error rather than be replaced.
    params.CreateParam(ftString, "cidade")->SetAsString("Łódź");
    // Braces are needed: with parentheses the statement would declare a variable named params
    // instead of building a form.
    EXPECT_THROW(TEngineParamForm{params}, EConvertError);
  }
  {
    TQDBParams params;
    params.CreateParam(ftUnknown, "sem tipo");
    try {
      TEngineParamForm form(params);
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "No parameter type for parameter 'sem tipo'");
    }
  }
  {
    TQDBParams params;
    // 1025 integers fill just 1025 * 5 = 5125 bytes, so the count is what gets refused, not the
    // record size.
    for (int i = 0; i < 1025; ++i) params.CreateParam(ftInteger, "p" + std::to_string(i));
    EXPECT_THROW(TEngineParamForm{params}, EDatabaseError);
    params.Delete(1024);
    EXPECT_NO_THROW(TEngineParamForm{params});
  }
  {
    TQDBParams params;
    // 511 characters stay below the length at which text leaves the record for a handle, so each
    // slot takes its full 513 bytes.
    for (int i = 0; i < 128; ++i)
      params.CreateParam(ftString, "t" + std::to_string(i))->SetAsString(std::string(511, 'z'));
    // 128 values of 512 bytes and their flags pass 65,535 bytes.
    EXPECT_THROW(TEngineParamForm{params}, EDatabaseError);
    // 127 slots make 127 * 513 = 65,151 bytes, which fits again.
    params.Delete(127);
    EXPECT_NO_THROW(TEngineParamForm{params});
  }
}

}  // namespace
}  // namespace qdb
