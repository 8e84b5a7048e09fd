// Result rows filled from the source tables' current rows and appended to the result table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

// Each test starts from a prepared but unexecuted SELECT and drives the row building by hand: it
// walks the source tables, has the query fill a raw result record, and then checks what landed
// there.
class ResultRowsTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // Key 2 goes in before key 1 and has no name, so the expected order 10, 20 comes from walking
    // the primary index, not from insertion order.
    MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
                       .Primary = {.Fields = {1}},
                       .Rows = {{2, std::monostate{}}, {1, std::string("ana")}}});
  }
};

TEST_F(ResultRowsTest, ExpressionColumnsAreWrittenForEachSourceRowAndNullStaysBlank) {
  TDataQuery& query =
      *Prepare("SELECT codigo * 10 AS dez, UPPER(nome) AS alto FROM obra").DataQuery();
  ASSERT_NE(query.ResultTable, nullptr);
  TDataCursor& result = *query.ResultTable;
  TSourceTable& obra = *query.SourceTables.front();
  for (obra.FirstRecord(); !obra.EndOfTable; obra.NextRecord()) {
    // A fresh zeroed buffer for each source row: a zero flag byte means NULL, so no text from the
    // row before can show through when nome is NULL.
    std::vector<uint8_t> row(result.RecordSize(), 0);
    query.CalculateExpressions(row.data());
    result.AppendRecord(row.data(), {.RefreshFilter = true});
  }
  struct TRowSeen {
    int32_t dez;
    std::string alto;  // "-" for NULL
    bool operator==(const TRowSeen&) const = default;
  };
  std::vector<TRowSeen> seen;
  std::vector<uint8_t> row(result.RecordSize(), 0);
  result.SetToBegin();
  while (result.GetNextRecord(row.data()) != QDB_EOF) {
    int32_t dez = 0;
    // Ten characters plus the closing zero.
    char alto[11] = {};
    result.GetField(1, row.data(), &dez);
    // GetField returns true for NULL, so the buffer is used only when it returns false.
    const bool blank = result.GetField(2, row.data(), alto);
    seen.push_back({dez, blank ? "-" : std::string(alto)});
  }
  EXPECT_EQ(seen, (std::vector<TRowSeen>{{10, "ANA"}, {20, "-"}}));
}

// Source bytes no field write leaves (blanks and bytes after a text's zero, a text filling its
// field, lower case in an upper-case field, a Boolean of 2, data behind a null flag, a set flag
// over an empty text, a presence flag of 2), and the record ID, which has no null byte, reach the result row exactly
// as reading each value and writing it through the result's field would leave them.
TEST_F(ResultRowsTest, SourceColumnsReachTheRowAsAWriteThroughTheResultFieldLeavesThem) {
  TFieldDefinition caixa = Column("caixa", kTypeString, 6);
  caixa.CharCase = fcUpperCase;
  // Writes a field's slot directly, bypassing any conversion: the flag byte at Offset, then
  // DataSize bytes of data. The 'Z' fill makes leftovers after a short value visible, and longer
  // input is cut at DataSize.
  auto raw = [](TDataCursor& cursor, uint8_t* record, uint16_t field, uint8_t flag,
                const std::vector<uint8_t>& bytes) {
    const TFieldDefinition& definition = *cursor.GetPhysicalFieldDefinition(field);
    uint8_t* slot = record + definition.Offset;
    slot[0] = flag;
    std::memset(slot + 1, 'Z', definition.DataSize);
    std::memcpy(slot + 1, bytes.data(), std::min<size_t>(bytes.size(), definition.DataSize));
  };
  // Callers holding an embedded zero pass an explicit length, as in ("ab  \0XY", 7); a plain
  // literal would end at the zero.
  auto text = [](const std::string& value) {
    return std::vector<uint8_t>(value.begin(), value.end());
  };
  auto bytesOf = [](const void* value, size_t size) {
    const auto* first = static_cast<const uint8_t*>(value);
    return std::vector<uint8_t>(first, first + size);
  };
  // Equal to 0.0 as a number but different in its bytes, so only a byte comparison notices a lost
  // sign.
  const double minusZero = -0.0;
  const double price = 1.5;
  const uint8_t two[] = {2, 0};
  const int32_t year = 2001;
  // Row numbers start at 0. Field 1, the key, is left alone; fields 2 to 7 are titulo, sigla,
  // caixa, ativo, preco and ano.
  auto patch = [&](size_t row, TDataCursor& cursor, uint8_t* record) {
    if (row == 0) {
      raw(cursor, record, 2, 1, text(std::string("ab  \0XY", 7)));
      raw(cursor, record, 3, 1, text(std::string("x  \0", 4)));
      raw(cursor, record, 4, 1, text(std::string("abc\0", 4)));
      raw(cursor, record, 5, 1, bytesOf(two, sizeof two));
      raw(cursor, record, 6, 1, bytesOf(&minusZero, sizeof minusZero));
      raw(cursor, record, 7, 0, bytesOf(&year, sizeof year));
    } else if (row == 1) {
      raw(cursor, record, 2, 1, text("abcdefghijkl"));
      raw(cursor, record, 3, 0, text("zz"));
      raw(cursor, record, 6, 1, bytesOf(&price, sizeof price));
      raw(cursor, record, 7, 1, bytesOf(&year, sizeof year));
    } else {
      raw(cursor, record, 2, 1, std::vector<uint8_t>(16, 0));
      raw(cursor, record, 3, 1, text(std::string("   \0", 4)));
      raw(cursor, record, 4, 1, text(std::string("ABC\0", 4)));
      raw(cursor, record, 7, 2, bytesOf(&year, sizeof year));
    }
  };
  MakeTable("livro", {.Fields = {Column("codigo", kTypeInteger), Column("titulo", kTypeString, 8),
                                 Column("sigla", kTypeString, 6, kSubTypeFixedChar), caixa,
                                 Column("ativo", kTypeBoolean), Column("preco", kTypeFloat),
                                 Column("ano", kTypeInteger)},
                      .Primary = {.Fields = {1}},
                      .Rows = {{1}, {2}, {3}},
                      .Patch = patch});
  // A single row, so the join without a condition yields 3 x 1 = 3 combinations.
  MakeTable("autor", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
                      .Rows = {{7, std::string("eva")}}});
  // The columns are out of source order and mix both tables, so source and result field numbers
  // differ: titulo is field 2 of livro but column 5 of the result.
  TDataQuery& query =
      *Prepare(
           "SELECT ano, caixa, l.codigo, nome, titulo, ativo, sigla, preco, l.RecordID, "
           "a.codigo FROM livro l, autor a")
           .DataQuery();
  ASSERT_NE(query.ResultTable, nullptr);
  TDataCursor& result = *query.ResultTable;
  // Must come before the walk, which reads the joined tables through the driver.
  PrepareJoinedRun(query);
  TSourceTable& driver = *query.SourceTables.front();
  std::vector<std::string> titles;
  std::vector<std::string> cases;
  int32_t rows = 0;
  for (bool more = driver.FirstRecordRead(jtNone); more; more = driver.NextRecordRead()) {
    ++rows;
    std::vector<uint8_t> copied(result.RecordSize(), 0);
    // Both buffers start from the same initialised record, so bytes that neither path touches
    // cannot make them differ.
    result.InitRecord(copied.data());
    query.CopySourceFields(copied.data());
    std::vector<uint8_t> written(result.RecordSize(), 0);
    result.InitRecord(written.data());
    for (const auto& column : query.ResultFields) {
      const TSourceTable& table = *column->SourceTable;
      const TFieldDefinition& field =
          *table.DataCursor->GetPhysicalFieldDefinition(column->FieldNum);
      // One byte beyond the field keeps a terminating zero after a text that fills it.
      std::vector<uint8_t> value(field.DataSize + 1u, 0);
      const bool blank = GetFieldValue(field, table.CurRecordBuffer.data(), value.data());
      // The reference path: a value read as NULL is written as a null pointer, which is how a set
      // flag over an empty text can end up blank.
      result.PutPhysicalField(column->ResultNum, written.data(), blank ? nullptr : value.data(),
                              false);
    }
    // Compares whole records, so stale bytes behind a terminator or a null flag count as
    // differences too.
    EXPECT_EQ(copied, written) << "row " << rows;
    char title[16] = {};
    titles.push_back(result.GetField(5, copied.data(), title) ? "-" : title);
    char upper[16] = {};
    cases.push_back(result.GetField(2, copied.data(), upper) ? "-" : upper);
  }
  EXPECT_EQ(rows, 3);
  // The first title loses its blanks and the bytes after its zero, the second is cut to eight
  // characters, and the third, flagged as present but empty, reads as NULL.
  EXPECT_EQ(titles, (std::vector<std::string>{"ab", "abcdefgh", "-"}));
  // "abc" stays in lower case despite the column's upper-case setting; the second row's caixa was
  // never given a value.
  EXPECT_EQ(cases, (std::vector<std::string>{"abc", "-", "ABC"}));
}

}  // namespace
}  // namespace qdb::sql_testing
