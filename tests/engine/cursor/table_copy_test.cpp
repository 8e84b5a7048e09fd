/*
 * Copies tables through a source cursor, then reads the targets back to see what the copy kept.
 * What the source cursor shows decides the content: its filter and index order choose the rows,
 * its field mapping chooses the fields, and only indexes whose keys lie within those fields can
 * follow. The target is read through cursors of its own, which are closed and freed before the
 * same name is copied to again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/storage/data_record.h"
#include "tests/engine/cursor/expression_test_support.h"
#include "tests/engine/cursor/table_maintenance_test_support.h"

namespace qdb {
namespace {

using maintenance_testing::Field;
using maintenance_testing::MaintenanceTest;
using maintenance_testing::TBook;

class TableCopyTest : public MaintenanceTest {
 protected:
  // The caller closes the returned cursor. Filters, index order and field mappings set on it carry
  // over into what CopyTable writes.
  TDataCursor& OpenBooks() {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.OpenCursor();
    return cursor;
  }

  // The names of the target table's indexes, slot 0 first (empty for the record-ID one), and
  // its full-text slot's key field count.
  std::vector<std::string> IndexNames(const std::string& table) {
    TDataCursor& cursor = NewCursor(table);
    cursor.OpenCursor();
    std::vector<std::string> names;
    // IndexCount leaves slot 0 out, hence the inclusive bound: a table created with one secondary
    // index yields two names.
    for (uint8_t i = 0; i <= cursor.IndexCount(); ++i)
      names.push_back(cursor.GetIndexDefinition(i)->IndexName);
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
    return names;
  }
};

TEST_F(TableCopyTest, AFilteredCursorCopiesItsVisibleRecordsInItsOrder) {
  TIndexDefinitionSlots indexes{};
  indexes[1] = maintenance_testing::MakeIndex({.Name = "PorNome", .Fields = {2}});
  CreateTable("Livros", {}, cursor_testing::BookFields(), 1, indexes);
  AppendBooks("Livros", {{1, "Iracema", "índio"},
                         {2, "Senhora", ""},
                         {3, "Helena", "nota"},
                         {4, "Lucíola", ""},
                         {5, "Diva", ""}});
  TDataCursor& source = OpenBooks();
  source.SetIndexName("PorNome");
  // The filter leaves codes 1, 3 and 5, and PorNome puts them in the order Diva, Helena, Iracema,
  // so a copy in record order would be told apart.
  source.ActivateFilter(source.AddFilter({.Text = "Codigo <> 2 AND Codigo <> 4"}, {}));
  session_->SetProgress(100);
  std::vector<uint16_t> progress;
  source.SetProgressCallback(&progress, RecordProgress);
  source.CopyTable("", "Copia", {});
  // Three visible records give three calls with truncated percentages: 1 of 3 is 33, 2 of 3 is 66,
  // 3 of 3 is 100.
  EXPECT_EQ(progress, (std::vector<uint16_t>{33, 66, 100}));

  const auto copied = ReadAndVerify("Copia");
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_EQ(copied[0].Book, (TBook{5, "Diva", ""}));
  EXPECT_EQ(copied[1].Book, (TBook{3, "Helena", "nota"}));
  EXPECT_EQ(copied[2].Book, (TBook{1, "Iracema", "índio"}));
  // Diva comes first in the copy but keeps the record ID 5 it had in the source, instead of being
  // numbered afresh.
  EXPECT_EQ(copied[0].RecordID, 5);
  EXPECT_EQ(IndexNames("Copia"), (std::vector<std::string>{"", "PorNome"}));
  // The source stays as it was.
  EXPECT_EQ(source.RecordCount(), 3);
  // The count of 3 above is taken under the filter that is still active; all five records are
  // counted by reading the table again after the close.
  source.CloseCursor(false);
  EXPECT_EQ(ReadAndVerify("Livros").size(), 5u);
}

TEST_F(TableCopyTest, IndexesAreCopiedOnlyWhenAskedAndOnlyOverTheCopiedFields) {
  TIndexDefinitionSlots indexes{};
  // Each index covers one field, so dropping field 3 from the mapping below costs exactly PorAno.
  // PorNome then moves from slot 2 to slot 1 in the copy, because no gap is left between
  // secondaries.
  indexes[0] = maintenance_testing::MakeIndex({.Fields = {1}});
  indexes[1] = maintenance_testing::MakeIndex({.Name = "PorAno", .Fields = {3}});
  indexes[2] = maintenance_testing::MakeIndex({.Name = "PorNome", .Fields = {2}});
  CreateTable("Livros", {},
              maintenance_testing::Numbered({Field("Codigo", kTypeInteger),
                                             Field("Nome", kTypeString, 0, 20),
                                             Field("Ano", kTypeInteger)}),
              2, indexes);
  TDataCursor& source = OpenBooks();
  // A view of the first two fields, as a result set of them has.
  std::vector<TFieldDefinition> two = {source.GetFieldDefinitionByPos(1),
                                       source.GetFieldDefinitionByPos(2)};
  source.SetFieldMapping(two);

  struct TCase {
    bool CopyIndexes;
    std::vector<std::string> Expected;
  };
  // The second round copies over the table left by the first, so a leftover PorNome would show in
  // its list of names.
  for (const TCase& c : {TCase{true, {"", "PorNome"}}, TCase{false, {""}}}) {
    source.CopyTable("", "Copia", {.CopyIndexes = c.CopyIndexes});
    EXPECT_EQ(IndexNames("Copia"), c.Expected) << c.CopyIndexes;
    TDataCursor& copy = NewCursor("Copia");
    copy.OpenCursor();
    EXPECT_EQ(copy.FieldCount(), 2);
    // With its indexes the copy keeps the primary key on Codigo; without them it falls back to the
    // automatic primary index.
    EXPECT_EQ(copy.AutoPrimaryIndex(), !c.CopyIndexes);
    copy.CloseCursor(false);
    directory_->FreeDataCursor(&copy);
  }
  source.CloseCursor(false);
}

TEST_F(TableCopyTest, WithoutDataAnExistingTableIsReplacedByAnEmptyOne) {
  CreateTable("Livros");
  AppendBooks("Livros", NumberedBooks(3));
  // The table to be replaced has a single field of another name, so anything surviving from it
  // would show in the field count or in the name of field 2.
  CreateTable("Copia", {}, maintenance_testing::Numbered({Field("Outro", kTypeInteger)}));
  // A closed cursor is opened for the copy and closed again.
  TDataCursor& source = NewCursor("Livros");
  source.CopyTable("", "Copia", {.CopyData = false});
  EXPECT_FALSE(source.IsOpen());
  TDataCursor& copy = NewCursor("Copia");
  copy.OpenCursor();
  EXPECT_EQ(copy.FieldCount(), 3);
  EXPECT_EQ(copy.GetFieldDefinitionByPos(2).FieldName, "Nome");
  EXPECT_EQ(copy.RecordCount(), 0);
  copy.CloseCursor(false);
}

TEST_F(TableCopyTest, ComputedFieldsAreStoredAndCopiesReachOtherDatabases) {
  CreateTable("Livros");
  AppendBooks("Livros", NumberedBooks(4));
  TDataCursor& source = OpenBooks();
  // The token's types are read for the field definition before the token is moved into the
  // expressions, which own it from then on. The definition holds only what Own returns, so both
  // are handed to SetFieldMapping together.
  TExpTokenPtr twice = cursor_testing::CursorExpression(source, "Codigo * 2");
  TFieldExpressions expressions;
  std::vector<TFieldDefinition> mapped;
  for (uint16_t i = 1; i <= source.FieldCount(); ++i)
    mapped.push_back(source.GetFieldDefinition(i));
  TFieldDefinition computed = Field("Dobro", twice->DataType, twice->SubType);
  computed.FieldNum = 4;
  computed.ExpressionField = true;
  computed.ExpressionTokens = expressions.Own(std::move(twice));
  mapped.push_back(computed);
  source.SetFieldMapping(mapped, std::move(expressions));

  TScratchFolder other;
  for (const std::string& database : {other.Path(), std::string("Memory")}) {
    SCOPED_TRACE(database);
    source.CopyTable(database, "Copia", {});
    // The in-memory database is opened with an empty path and the last flag set; the folder serves
    // as both name and path.
    TDataDirectory* target = session_->OpenDataDirectory(
        database, database == "Memory" ? "" : database, false, database == "Memory");
    TDataCursor* copy = TDataCursor::Create(*target);
    copy->SetTableName("Copia");
    copy->OpenCursor();
    ASSERT_EQ(copy->FieldCount(), 4);
    EXPECT_FALSE(copy->GetFieldDefinitionByPos(4).ExpressionField);
    std::vector<int32_t> doubled;
    copy->SetToBegin();
    std::vector<uint8_t> record(copy->RecordSize());
    while (copy->GetNextRecord(record.data()) == QDB_NONE) {
      double value = 0;
      int32_t whole = 0;
      // GetField writes in the field's own type, so the buffer has to match it: an int32 for an
      // integer field, a double otherwise.
      if (copy->GetFieldDefinitionByPos(4).DataType == kTypeInteger) {
        copy->GetField(4, record.data(), &whole);
      } else {
        copy->GetField(4, record.data(), &value);
        whole = static_cast<int32_t>(value);
      }
      doubled.push_back(whole);
      // The stored hash is the copy's own, not the source's, which covered other fields.
      const auto hash = MD5DigestToBytes(copy->CalcRecordHash(record.data()));
      EXPECT_EQ(std::memcmp(record.data() + kRecordHashOffset, hash.data(), hash.size()), 0);
    }
    EXPECT_EQ(doubled, (std::vector<int32_t>{2, 4, 6, 8}));
    // The cursor belongs to the target directory, so it is closed and freed there before the
    // directory itself is closed.
    copy->CloseCursor(false);
    target->FreeDataCursor(copy);
    session_->CloseDataDirectory(target);
  }
  source.CloseCursor(false);
}

}  // namespace
}  // namespace qdb
