// The definition slots CREATE TABLE, CREATE INDEX and ALTER TABLE prepare, and their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/data_record.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

// Prepares definition statements without executing them and checks the field and index definitions
// that preparation leaves in the query. Each test starts from two tables: obra has its own primary
// key, livre has none, and that difference decides whether ADD PRIMARY KEY is accepted. In the
// index slots, 0 holds the primary key or the index being created, and 31 the text index.
class DefinitionPreparationTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // a, b, c numbered 1 to 3, a user-defined primary key on a.
    MakeTable("obra", {.Fields = {Column("a", kTypeInteger), Column("b", kTypeString, 10),
                                  Column("c", kTypeInteger)},
                       .Primary = {.Fields = {1}}});
    MakeTable("livre", {.Fields = {Column("a", kTypeInteger)}});
  }

  // Joins name and number, as in d#4, in list order, so one comparison checks both a column's
  // position and the number it keeps when it moves.
  static std::vector<std::string> Names(const TDataQuery& query) {
    std::vector<std::string> names;
    for (const auto& field : query.FieldDefinitions)
      names.push_back(field->FieldName + "#" + std::to_string(field->FieldNum));
    return names;
  }
  // Only the first KeyFieldCount entries belong to the key; the rest of the array is left out of
  // the comparison.
  static std::vector<uint16_t> KeyFields(const TIndexDefinition& index) {
    return {index.KeyFields.begin(), index.KeyFields.begin() + index.KeyFieldCount};
  }
};

TEST_F(DefinitionPreparationTest, CreateTableFillsTheSlots) {
  {
    TDataQuery& query = *Prepare("CREATE TABLE t (a INTEGER)").DataQuery();
    EXPECT_EQ(Names(query), (std::vector<std::string>{"a#1"}));
    ASSERT_TRUE(query.IndexDefinitions[0]);
    // Without a PRIMARY KEY clause the primary index is built on the record ID.
    EXPECT_EQ(KeyFields(*query.IndexDefinitions[0]), (std::vector<uint16_t>{kRecordIDFieldNum}));
    EXPECT_EQ(query.IndexDefinitions[0]->IndexName, "");
    // The count stays 0 although slots 0 and 31 are filled, so it covers neither the primary nor
    // the text index.
    EXPECT_EQ(query.IndexDefinitionCount, 0);
    ASSERT_TRUE(query.IndexDefinitions[31]);
    // The text slot exists even without a TEXT INDEX clause; having no key fields marks it as
    // unused.
    EXPECT_EQ(query.IndexDefinitions[31]->KeyFieldCount, 0);
    EXPECT_FALSE(query.ResultTable->IsOpen());
  }
  TQueryStatement& statement = Prepare(
      "CREATE TABLE t (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', "
      "PRIMARY KEY (RecordHash, A DESC) COMPRESS FULL TEXT INDEX (b))");
  EXPECT_EQ(statement.TableName, "t");
  TDataQuery& query = *statement.DataQuery();
  EXPECT_EQ(Names(query), (std::vector<std::string>{"a#1", "b#2"}));
  EXPECT_TRUE(query.FieldDefinitions[1]->Required);
  EXPECT_EQ(query.FieldDefinitions[1]->Default, "x");
  EXPECT_EQ(query.FieldDefinitions[1]->Length, 20);
  const TIndexDefinition& primary = *query.IndexDefinitions[0];
  // RecordHash can be a key column without being declared, and A finds column a, so names match
  // regardless of case.
  EXPECT_EQ(KeyFields(primary), (std::vector<uint16_t>{kRecordHashFieldNum, 1}));
  // One descending column is enough to set the flag for the whole key; the array below tells which
  // column it is.
  EXPECT_TRUE(primary.KeyDescending);
  EXPECT_FALSE(primary.KeyDescendingFields[0]);
  EXPECT_TRUE(primary.KeyDescendingFields[1]);
  EXPECT_EQ(primary.KeyCompressionType, 3);
  const TIndexDefinition& text = *query.IndexDefinitions[31];
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(KeyFields(text), (std::vector<uint16_t>{2}));
  EXPECT_FALSE(text.KeyUnique);
  EXPECT_FALSE(text.KeyCaseInsensitive);
  EXPECT_EQ(text.KeyCompressionType, 3);
  EXPECT_TRUE(text.NoKeyStatistics);
}

TEST_F(DefinitionPreparationTest, CreateIndexReadsTheTableAndClosesIt) {
  TQueryStatement& statement = Prepare("CREATE UNIQUE NOCASE INDEX ix ON obra (C, b DESC)");
  TDataQuery& query = *statement.DataQuery();
  const TIndexDefinition& index = *query.IndexDefinitions[0];
  EXPECT_EQ(index.IndexName, "ix");
  // Key fields are column numbers in the order written: C is 3 and b is 2.
  EXPECT_EQ(KeyFields(index), (std::vector<uint16_t>{3, 2}));
  EXPECT_TRUE(index.KeyUnique);
  EXPECT_TRUE(index.KeyCaseInsensitive);
  EXPECT_TRUE(index.KeyDescending);
  EXPECT_EQ(statement.TableName, "obra");
  EXPECT_FALSE(query.ResultTable->IsOpen());
}

TEST_F(DefinitionPreparationTest, AlterTableAppliesColumnAndKeyActions) {
  {
    // A new column at 1 takes the highest number plus one, even past a column dropped here.
    TDataQuery& query =
        *Prepare("ALTER TABLE obra DROP c, ADD d INTEGER AT 1, REDEFINE b e VARCHAR(30) AT 9")
             .DataQuery();
    // d takes 3 + 1 = 4 although c is dropped first. Renaming b to e keeps its number 2, and AT 9,
    // beyond the end, puts it last.
    EXPECT_EQ(Names(query), (std::vector<std::string>{"d#4", "a#1", "e#2"}));
    EXPECT_EQ(query.FieldDefinitions[2]->Length, 30);
    EXPECT_TRUE(query.StructureAltered);
    EXPECT_FALSE(query.ResultTable->IsOpen());
  }
  {
    TDataQuery& query = *Prepare("ALTER TABLE obra ADD IF NOT EXISTS a INTEGER").DataQuery();
    EXPECT_EQ(Names(query), (std::vector<std::string>{"a#1", "b#2", "c#3"}));
    // The column already exists, so IF NOT EXISTS skips the action and the structure counts as
    // unchanged.
    EXPECT_FALSE(query.StructureAltered);
    EXPECT_EQ(KeyFields(*query.IndexDefinitions[0]), (std::vector<uint16_t>{1}));
  }
  {
    // DROP must come before ADD here, because obra has a user-defined key and ADD alone is
    // refused.
    TDataQuery& query =
        *Prepare("ALTER TABLE obra DROP PRIMARY KEY, ADD PRIMARY KEY (c, a)").DataQuery();
    EXPECT_EQ(KeyFields(*query.IndexDefinitions[0]), (std::vector<uint16_t>{3, 1}));
    EXPECT_TRUE(query.StructureAltered);
  }
  {
    TDataQuery& query = *Prepare("ALTER TABLE obra DROP PRIMARY KEY").DataQuery();
    // Dropping the key returns the table to the automatic index on the record ID.
    EXPECT_EQ(KeyFields(*query.IndexDefinitions[0]), (std::vector<uint16_t>{kRecordIDFieldNum}));
  }
  {
    // ADD is enough while the primary index is the automatic one.
    TDataQuery& query = *Prepare("ALTER TABLE livre ADD PRIMARY KEY (a)").DataQuery();
    EXPECT_EQ(KeyFields(*query.IndexDefinitions[0]), (std::vector<uint16_t>{1}));
  }
  {
    TDataQuery& query = *Prepare("ALTER TABLE IF EXISTS ausente ADD x INTEGER").DataQuery();
    // With IF EXISTS a missing table is no error: preparation succeeds and leaves no fields.
    EXPECT_TRUE(query.FieldDefinitions.empty());
    EXPECT_FALSE(query.ResultTable->IsOpen());
  }
  // A table's settings are taken when the statement gives none.
  TDataQuery& query = *Prepare("ALTER TABLE obra ADD x INTEGER").DataQuery();
  EXPECT_EQ(query.BlobBlockSize, 512);
  EXPECT_EQ(query.IndexPageSize, 4096);
}

// These statements are grammatical and fail only when checked against the columns and keys that
// exist. The position is that of the offending name, such as nada at 29, or of PRIMARY for the
// refused key.
TEST_F(DefinitionPreparationTest, DefinitionsThatCannotBeBuiltAreRefused) {
  ExpectPrepareFailures(
      *this,
      {
          {"ALTER TABLE obra ADD PRIMARY KEY (b)",
           "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL "
           "statement",
           1, 22},
          {"ALTER TABLE obra ADD b INTEGER",
           "Duplicate b column not allowed in ALTER TABLE SQL statement", 1, 22},
          {"ALTER TABLE obra DROP z",
           "Expected column name but instead found z in ALTER TABLE SQL statement", 1, 23},
          {"CREATE TABLE t (a INTEGER, PRIMARY KEY (zz))",
           "Expected column name but instead found zz in CREATE TABLE SQL statement", 1, 41},
          {"CREATE INDEX ix ON obra (a, nada)",
           "Expected column name but instead found nada in CREATE INDEX SQL statement", 1, 29},
      });
  // The failed CREATE INDEX left the table closed: it opens exclusively.
  TDataCursor& cursor = *TDataCursor::Create(*directory_);
  cursor.SetTableName("obra");
  // Exclusive access has to be requested before the cursor is opened; a handle left over from the
  // failed statement would make the open throw.
  cursor.SetExclusive(true);
  EXPECT_NO_THROW(cursor.OpenCursor());
  directory_->FreeDataCursor(&cursor);
}

}  // namespace
}  // namespace qdb::sql_testing
