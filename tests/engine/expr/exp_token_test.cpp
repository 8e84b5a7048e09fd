/*
 * Pins down how one expression-tree node, TExpToken, holds its value, arguments and links, and how
 * it hands its value over as a parameter. Compile-time checks fix enumerator ordinals first; each
 * test then builds its own nodes, mostly through the two helpers for field and text nodes, so no
 * test depends on another. The value tests follow a single buffer from sizing through copying to
 * the handle a long value is reached by. The tree tests cover what a copy leaves behind and what
 * has to be moved in a second call.
 */
#include "engine/expr/exp_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/expr/param_data_handles.h"

namespace qdb {
namespace {

TExpTokenPtr Column(const std::string& name, const std::string& alias) {
  auto token = std::make_unique<TExpToken>();
  token->TokenType = etFIELD;
  token->FieldName = name;
  token->SourceAlias = alias;
  return token;
}

// The stored value counts a terminator, so 600 characters give a DataSize of 601.
TExpTokenPtr Text(const std::string& text) {
  auto token = std::make_unique<TExpToken>();
  token->TokenType = etCONST;
  token->DataType = 1;
  token->SetValueString(text);
  return token;
}

// The ordinals travel in packed trees exchanged with servers of other builds.
static_assert(etFUNC == 8 && etCONST == 6 && etEXTBINARY == 4);
// These are samples along the list: an operator inserted before a sampled one shifts its ordinal
// and stops the build, while one added after eoLIST passes.
static_assert(eoEQ == 3 && eoNOT == 9 && eoMINUS == 15 && eoSUM == 21 && eoLIKE == 28 &&
              eoNOTSUBIN == 37 && eoCAST == 50 && eoEXTRACTMSECOND == 60 && eoIF == 67 &&
              eoTRUNCATE == 93 && eoCUSTOMFUNC == 98 && eoCURGUID == 102 && eoLIST == 109);
// 0x14 has bits 2 and 4 set, for the two options given.
static_assert(pmAllowTableQualifier == 5 &&
              TParseOptions{pmAllowExtPredicates, pmAllowSubSelects}.AsByte() == 0x14);

TEST(ExpToken, FreshNodeIsBlankWithAFixedBuffer) {
  TExpToken token;
  EXPECT_EQ(token.TokenType, etNULL);
  EXPECT_EQ(token.TokenOperator, eoNOTDEFINED);
  EXPECT_EQ(token.DataType, 0);
  EXPECT_FALSE(token.IsNull);
  EXPECT_EQ(token.ArgumentCount(), 0);
  EXPECT_EQ(token.ValueBufferSize(), 1024);
  EXPECT_EQ(token.DataSize(), 0);
}

TEST(ExpToken, ValueBufferGrowsAndShrinksBackToItsMinimum) {
  TExpToken token;
  // The steps share one token, so their order matters: 3000 after 5000 keeps the 5000-byte buffer,
  // while 100 brings it back to 1024.
  const struct {
    int32_t dataSize, bufferSize;
  } steps[] = {{4, 1024}, {5000, 5000}, {3000, 5000}, {100, 1024}, {0, 0}, {1, 1024}};
  for (const auto& step : steps) {
    token.SetDataSize(step.dataSize);
    EXPECT_EQ(token.DataSize(), step.dataSize);
    EXPECT_EQ(token.ValueBufferSize(), step.bufferSize) << step.dataSize;
  }
  // The last step left a 1024-byte buffer, so bytes 1024 to 1999 are the ones this growth adds.
  token.SetDataSize(2000);
  // New bytes are zero.
  for (int i = 1024; i < 2000; ++i) ASSERT_EQ(token.Value()[i], 0);
}

TEST(ExpToken, ArgumentSlots) {
  TExpToken token;
  token.AddArgumentExpToken(Text("a"));
  token.AddArgumentExpToken(Text("b"));
  // An index out of range gives null rather than failing.
  EXPECT_EQ(token.GetArgumentExpToken(5), nullptr);
  EXPECT_EQ(token.GetArgumentExpToken(-1), nullptr);
  EXPECT_EQ(token.GetArgumentExpToken(1)->ValueAsString(), "b");

  TExpToken one;
  one.AddArgumentExpToken(Text("a"));
  // Setting slot 3 of a one-argument node raises the count to 4 and leaves slots 1 and 2 null, so
  // an index below ArgumentCount can still yield null.
  one.SetArgumentExpToken(3, Text("d"));
  EXPECT_EQ(one.ArgumentCount(), 4);
  EXPECT_EQ(one.GetArgumentExpToken(1), nullptr);
  EXPECT_EQ(one.GetArgumentExpToken(2), nullptr);
  EXPECT_EQ(one.GetArgumentExpToken(3)->ValueAsString(), "d");
}

TEST(ExpToken, CompareIgnoresCaseOfNamesButNotValueBytes) {
  EXPECT_TRUE(Column("Name", "t")->Compare(*Column("NAME", "T")));
  EXPECT_FALSE(Column("Name", "t")->Compare(*Column("Names", "t")));
  EXPECT_FALSE(Column("Name", "t")->Compare(*Column("Name", "u")));

  EXPECT_TRUE(Text("abc")->Compare(*Text("abc")));
  EXPECT_FALSE(Text("abc")->Compare(*Text("abd")));
  EXPECT_FALSE(Text("abc")->Compare(*Text("abcd")));
  // The bytes stay "abc", so only the IsNull flag makes the two differ.
  TExpTokenPtr null = Text("abc");
  null->IsNull = true;
  EXPECT_FALSE(Text("abc")->Compare(*null));
  // Two NULL constants still compare their bytes.
  TExpTokenPtr otherNull = Text("xyz");
  otherNull->IsNull = true;
  EXPECT_FALSE(null->Compare(*otherNull));

  TExpTokenPtr different = Text("abc");
  different->CaseInsensitive = true;
  EXPECT_FALSE(Text("abc")->Compare(*different));
}

TEST(ExpToken, CopyTakesFieldsButNotPositionOrChildren) {
  TExpToken source;
  source.TokenLiteral = "a";
  source.TokenType = etBINARY;
  source.TokenOperator = eoADD;
  source.FieldNumber = 3;
  source.DataType = 6;
  source.SetDataSize(4);
  source.Value()[0] = 42;
  source.Line = 5;
  source.Column = 9;
  source.LeftExpToken = Text("x");
  source.AddArgumentExpToken(Text("y"));
  TExpToken parent;
  // Copy carries this pointer over although the parent holds neither node as a child; linking
  // downwards is a separate step.
  source.UpperExpToken = &parent;

  TExpToken copy;
  copy.Copy(source);
  EXPECT_EQ(copy.TokenLiteral, "a");
  EXPECT_EQ(copy.TokenType, etBINARY);
  EXPECT_EQ(copy.TokenOperator, eoADD);
  EXPECT_EQ(copy.FieldNumber, 3);
  EXPECT_EQ(copy.DataSize(), 4);
  EXPECT_EQ(copy.Value()[0], 42);
  EXPECT_EQ(copy.UpperExpToken, &parent);
  EXPECT_EQ(copy.Line, 0);
  EXPECT_EQ(copy.Column, 0);
  EXPECT_EQ(copy.Left(), nullptr);
  EXPECT_EQ(copy.ArgumentCount(), 0);

  // Children move rather than being duplicated: the source ends with no left node and no
  // arguments.
  copy.TakeChildrenFrom(source);
  EXPECT_EQ(copy.Left()->ValueAsString(), "x");
  EXPECT_EQ(copy.GetArgumentExpToken(0)->ValueAsString(), "y");
  EXPECT_EQ(source.Left(), nullptr);
  EXPECT_EQ(source.ArgumentCount(), 0);
}

TEST(ExpToken, CopyValueTakesOnlyTheValue) {
  TExpToken source;
  source.SetDataSize(3000);
  // Byte 2999 is the last one, so finding it in the target shows that its buffer grew from 1024
  // and the whole value was copied.
  source.Value()[2999] = 7;
  source.DataType = 3;
  source.IsNull = true;
  source.TokenLiteral = "x";
  TExpToken target;
  target.CopyValue(source);
  EXPECT_EQ(target.ValueBufferSize(), 3000);
  EXPECT_EQ(target.Value()[2999], 7);
  EXPECT_EQ(target.DataType, 3);
  EXPECT_TRUE(target.IsNull);
  EXPECT_EQ(target.TokenLiteral, "");
}

TEST(ExpToken, LongStringsTravelAsMemoDescriptors) {
  // With its terminator this is 601 bytes, which goes out as an 8-byte descriptor of length and
  // handle; the 512-character text below still travels inline as 513 bytes.
  TExpTokenPtr text = Text(std::string(600, 'x'));
  ASSERT_EQ(text->DataSize(), 601);
  EXPECT_EQ(text->GetParamDataType(), 3);
  EXPECT_EQ(text->GetParamSubType(), 22);
  EXPECT_EQ(text->GetParamDataSize(), 8);
  uint8_t descriptor[8];
  text->CopyParamData(descriptor);
  uint32_t length, handle;
  ReadParamDescriptor(descriptor, length, handle);
  EXPECT_EQ(length, 601u);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(ParamDataHandles::Resolve(handle), text->Value());
  // The handle follows the buffer when it moves, and dies with the node.
  text->SetDataSize(9000);
  EXPECT_EQ(ParamDataHandles::Resolve(handle), text->Value());
  text.reset();
  EXPECT_EQ(ParamDataHandles::Resolve(handle), nullptr);

  TExpToken memo;
  memo.DataType = 3;
  memo.SubType = 22;
  // For a memo the descriptor's length leaves out one byte, 600 for 601, unlike the text above,
  // whose 601 is passed on whole.
  memo.SetDataSize(601);
  memo.CopyParamData(descriptor);
  ReadParamDescriptor(descriptor, length, handle);
  EXPECT_EQ(length, 600u);

  TExpTokenPtr shortText = Text(std::string(512, 'y'));
  EXPECT_EQ(shortText->GetParamDataType(), 1);
  EXPECT_EQ(shortText->GetParamDataSize(), 513);
  TExpToken integer;
  integer.DataType = 6;
  integer.SetDataSize(4);
  const int32_t value = -5;
  std::memcpy(integer.Value(), &value, 4);
  uint8_t slot[4];
  // A short value is copied as its own bytes, so the slot needs DataSize bytes, not a descriptor's
  // 8.
  integer.CopyParamData(slot);
  EXPECT_EQ(std::memcmp(slot, &value, 4), 0);
}

TEST(ExpToken, CaseAndTextSearchPredicates) {
  TExpToken upper;
  upper.TokenType = etFUNC;
  upper.TokenOperator = eoUPPER;
  upper.AddArgumentExpToken(Column("a", ""));
  EXPECT_TRUE(upper.IsCaseFunction());
  EXPECT_TRUE(upper.IsCaseFunctionOfField());
  // Only the argument changes from a field to a constant, so the answer depends on the child as
  // well as on the operator.
  upper.SetArgumentExpToken(0, Text("a"));
  EXPECT_FALSE(upper.IsCaseFunctionOfField());
  TExpToken search;
  search.TokenType = etFUNC;
  search.TokenOperator = eoTEXTSEARCH;
  EXPECT_TRUE(search.IsTextSearchFunction());
  EXPECT_FALSE(search.IsCaseFunction());
}

}  // namespace
}  // namespace qdb
