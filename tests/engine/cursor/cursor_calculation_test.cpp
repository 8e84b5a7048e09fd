// Record buffers made at open, expression fields computed through the evaluator, and index
// definitions by slot.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/storage/data_record.h"
#include "engine/storage/stored_layout.h"
#include "platform/rtl/string_utils.h"
#include "tests/engine/cursor/cursor_test_support.h"
#include "tests/engine/cursor/expression_test_support.h"

namespace qdb {
namespace {

using cursor_testing::CursorTest;
using cursor_testing::Field;

// Each test starts with an open cursor on a three-field table, parses expressions against it, and
// appends them through MapExpressions as computed fields numbered from 4. Values then go through
// PutField and GetField on plain byte vectors, so no row is ever added to the table. A vector must
// be sized after the mapping, because computed fields lengthen the record.
class CursorCalculationTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Livros", {},
                cursor_testing::Numbered({Field("Codigo", kTypeInteger),
                                          Field("Nome", kTypeString, 0, 20),
                                          Field("Obs", kTypeBlob, kSubTypeMemo)}));
    cursor_ = &NewCursor("Livros");
    cursor_->OpenCursor();
  }

  // The caller owns the returned tree, and must either hand it to TFieldExpressions::Own or keep
  // it alive for as long as it is linked.
  TExpTokenPtr Expression(const std::string& text) {
    return cursor_testing::CursorExpression(*cursor_, text);
  }

  // The stored fields followed by one computed field per expression, typed as its tree.
  void MapExpressions(const std::vector<std::pair<std::string, TExpToken*>>& computed,
                      TFieldExpressions expressions, std::vector<uint32_t> numbers) {
    std::vector<TFieldDefinition> mapped;
    // Field numbers start at 1. The stored definitions are copied first because the mapping passed
    // below is the whole field list, not an addition to it.
    for (uint16_t i = 1; i <= cursor_->FieldCount(); ++i)
      mapped.push_back(cursor_->GetFieldDefinition(i));
    // computed and numbers run in parallel: numbers[i] must be what Own or Link returned for the
    // tree in computed[i], and a shorter numbers would be read past its end.
    for (size_t i = 0; i < computed.size(); ++i) {
      const TExpToken& tree = *computed[i].second;
      TFieldDefinition field = Field(computed[i].first, tree.DataType, tree.SubType,
                                     tree.DataType == kTypeString ? 30 : 0);
      // Taken before the push, so with three stored fields the first computed field gets 4 and the
      // second 5.
      field.FieldNum = static_cast<uint16_t>(mapped.size() + 1);
      field.ExpressionField = true;
      field.ExpressionTokens = numbers[i];
      mapped.push_back(field);
    }
    cursor_->SetFieldMapping(mapped, std::move(expressions));
  }

  // Borrowed from NewCursor, which hands out a reference; the fixture never deletes it.
  TDataCursor* cursor_ = nullptr;
};

TEST_F(CursorCalculationTest, RecordBuffersLiveWhileTheCursorIsOpen) {
  for (TRecord* record : {cursor_->CurrentRecord(), cursor_->LastRecord()}) {
    ASSERT_NE(record, nullptr);
    EXPECT_GE(record->Size(), cursor_->RecordSize());
  }
  ASSERT_NE(cursor_->CurrentPage(), nullptr);
  EXPECT_EQ(cursor_->CurrentRecordBuffer(), cursor_->CurrentRecord()->Buffer());

  // Expression fields widen every buffer.
  TExpTokenPtr twice = Expression("Codigo * 2");
  // The reference is taken before the move below empties the pointer; the tree itself stays at the
  // same address.
  TExpToken& tree = *twice;
  TFieldExpressions expressions;
  const uint32_t number = expressions.Own(std::move(twice));
  MapExpressions({{"Dobro", &tree}}, std::move(expressions), {number});
  // RecordSize is asked again here, after the mapping, so a buffer left at its former length would
  // fail.
  EXPECT_GE(cursor_->CurrentRecord()->Size(), cursor_->RecordSize());
  EXPECT_GE(cursor_->LastRecord()->Size(), cursor_->RecordSize());

  cursor_->CloseCursor(false);
  EXPECT_EQ(cursor_->CurrentRecord(), nullptr);
  EXPECT_EQ(cursor_->LastRecord(), nullptr);
  EXPECT_EQ(cursor_->CurrentPage(), nullptr);
  EXPECT_EQ(cursor_->CurrentRecordBuffer(), nullptr);
}

TEST_F(CursorCalculationTest, WritingAStoredFieldComputesTheExpressionFields) {
  // One tree the cursor owns, one its statement keeps.
  TExpTokenPtr statementTree = Expression("Nome || '!'");
  TFieldExpressions expressions;
  TExpTokenPtr twice = Expression("Codigo * 2");
  TExpToken* twiceTree = twice.get();
  // Own takes the pointer over, while Link only gets a reference, so statementTree must outlive
  // the mapping.
  const uint32_t owned = expressions.Own(std::move(twice));
  const uint32_t linked = expressions.Link(*statementTree);
  MapExpressions({{"Dobro", twiceTree}, {"Grito", statementTree.get()}}, std::move(expressions),
                 {owned, linked});
  ASSERT_EQ(cursor_->FieldCount(), 5);
  EXPECT_EQ(cursor_->ExpressionTree(cursor_->GetFieldDefinition(4)), twiceTree);
  EXPECT_EQ(cursor_->ExpressionTree(cursor_->GetFieldDefinition(1)), nullptr);

  // Sized with fields 4 and 5 included, and zeroed so that Nome counts as null until it is
  // written.
  std::vector<uint8_t> record(cursor_->RecordSize(), 0);
  // GetField returns true for a null, which becomes a text here so that nulls and values compare
  // alike.
  auto integer = [&](uint16_t field) {
    int32_t value = 0;
    return cursor_->GetField(field, record.data(), &value) ? std::string("<null>")
                                                           : std::to_string(value);
  };
  auto text = [&](uint16_t field) {
    char value[64] = {};
    return cursor_->GetField(field, record.data(), value) ? std::string("<null>")
                                                          : std::string(value);
  };

  const int32_t code = 21;
  cursor_->PutField(1, record.data(), &code, false, false);
  // Nothing asks for the calculation: writing Codigo = 21 has already stored 21 * 2 in field 4.
  EXPECT_EQ(integer(4), "42");
  // A null text joins as an empty one.
  EXPECT_EQ(text(5), "!");
  cursor_->PutField(2, record.data(), "Iracema", false, false);
  EXPECT_EQ(text(5), "Iracema!");
  EXPECT_EQ(integer(4), "42");

  // A null operand gives a null field; an expression field is not written unless asked.
  cursor_->PutField(1, record.data(), nullptr, false, false);
  EXPECT_EQ(integer(4), "<null>");
  const int32_t other = 5;
  cursor_->PutField(4, record.data(), &other, false, false);
  EXPECT_EQ(integer(4), "<null>");
  // The fourth argument permits the write. Codigo is null at this point, so the 5 can only come
  // from this call and not from the expression.
  cursor_->PutField(4, record.data(), &other, true, false);
  EXPECT_EQ(integer(4), "5");

  // The stored field read through the physical list; an unknown one names its number.
  cursor_->PutPhysicalField(1, record.data(), &code, false);
  // A physical write computes the expressions too: Codigo is 21 again, and 42 replaces the 5
  // forced in above.
  EXPECT_EQ(integer(4), "42");
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->GetPhysicalField(9, record.data(), nullptr); }),
            QDB_OUTOFRANGE);
  EXPECT_EQ(LastError().Names.FieldName, "9");
  int32_t id = 0;
  // The id is placed straight into the record's bytes, in little-endian order, and must come back
  // through its reserved field number.
  PutInt32LE(record.data() + kRecordIDOffset, 77);
  EXPECT_FALSE(cursor_->GetPhysicalField(kRecordIDFieldNum, record.data(), &id));
  EXPECT_EQ(id, 77);

  // Closing frees the owned tree with the field list (the sanitizers see a double free or a
  // leak); the statement's stays usable.
  cursor_->CloseCursor(false);
  // Reads the linked tree after the close, which would touch freed memory had the cursor deleted
  // it.
  EXPECT_EQ(statementTree->DataType, kTypeString);
}

TEST_F(CursorCalculationTest, ABlankMemoReadsAsAnEmptyText) {
  TExpTokenPtr length = Expression("LENGTH(Obs)");
  TExpToken& tree = *length;
  TFieldExpressions expressions;
  const uint32_t number = expressions.Own(std::move(length));
  MapExpressions({{"Tamanho", &tree}}, std::move(expressions), {number});
  std::vector<uint8_t> record(cursor_->RecordSize(), 0);
  const int32_t code = 1;
  // LENGTH(Obs) does not use Codigo, yet this write fills field 4, since storing any one field
  // computes the others' expressions as well. Obs itself is never written.
  cursor_->PutField(1, record.data(), &code, false, false);
  // Starts at -1 so that the 0 expected below must have been written by GetField.
  int32_t value = -1;
  EXPECT_FALSE(cursor_->GetField(4, record.data(), &value));
  EXPECT_EQ(value, 0);
}

TEST_F(CursorCalculationTest, IndexDefinitionsBySlot) {
  const TIndexDefinition* primary = cursor_->GetIndexDefinition(0);
  ASSERT_NE(primary, nullptr);
  EXPECT_TRUE(primary->KeyUnique);
  EXPECT_EQ(primary->KeyFields[0], kRecordIDFieldNum);
  // A slot number is not a running count: the text index answers at 31 whatever slots lie between
  // it and the primary one.
  const TIndexDefinition* text = cursor_->GetIndexDefinition(31);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->IndexName, "Sys Text");
  // A slot that holds no index answers null instead of raising an error, so callers have to test
  // the pointer.
  EXPECT_EQ(cursor_->GetIndexDefinition(128), nullptr);
  EXPECT_EQ(cursor_->GetIndexDefinition(255), nullptr);
  cursor_->CloseCursor(false);
  // Even the primary definition is gone once the cursor closes, so the pointers obtained above
  // must not be used from here on.
  EXPECT_EQ(cursor_->GetIndexDefinition(0), nullptr);
}

}  // namespace
}  // namespace qdb
