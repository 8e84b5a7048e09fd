// A SELECT prepared: the live and canned decisions, single-row and simple results, result names
// and sizes, the checks of the clause lists, and result tables read back from their files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/expression_tree.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

// Prepares SELECT statements against two small tables and checks what preparation decided, without
// comparing result rows. SetUp builds livro and autor anew for each test; Prepare then turns a
// text into a statement whose DataQuery carries the decisions, the result columns and an open
// ResultTable. Refused texts go through ExpectPrepareFailures, which is given the message, line
// and column expected. Results written with INTO are checked a second way: the directory is reset
// first, then ReadBack opens each table with a fresh cursor and copies out its definitions.
class SelectPreparationTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // The indexes decide many expectations below: position 0 is the primary index on codigo,
    // position 1 is porTitulo on titulo, and ano has none. Adding an index on ano or reordering
    // the fields would change which selects are live and which key fields are expected.
    MakeTable("livro", {.Fields = {Column("codigo", kTypeInteger),
                                   Column("titulo", kTypeString, 20), Column("ano", kTypeInteger),
                                   Column("resumo", kTypeBlob, 0, kSubTypeMemo)},
                        .Primary = {.Fields = {1}},
                        .Secondary = {{.Name = "porTitulo", .Fields = {2}}},
                        .Rows = {{3, std::string("Iracema"), 1865},
                                 {1, std::string("Dom Casmurro"), 1899},
                                 {2, std::string("O Cortiço"), 1890}}});
    // No index is declared here, so a sub-query on autor.codigo cannot be answered live. The block
    // size of 2048 is what the join stored as r6 is expected to take over.
    MakeTable("autor", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 30)},
                        .BlobBlockSize = 2048});
  }

  // The definitions of a table as its files hold them, through a cursor of its own.
  struct TStoredTable {
    std::vector<TFieldDefinition> fields;
    std::vector<TIndexDefinition> indexes;
    int32_t blobBlockSize = 0;
  };
  // Returns copies of the definitions, so the result stays valid after the cursor is freed. The
  // table must already exist in directory_.
  TStoredTable ReadBack(const std::string& name) {
    TDataCursor& cursor = *TDataCursor::Create(*directory_);
    cursor.SetTableName(name);
    cursor.OpenCursor();
    TStoredTable stored;
    // Field positions start at 1 and include the last. Physical fields take in the hidden ones,
    // which the checks on r2 and r3 depend on.
    for (uint16_t pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos)
      stored.fields.push_back(*cursor.GetPhysicalFieldDefinitionByPos(pos));
    // Index positions start at 0 with the primary index, and IndexCount leaves that one out, hence
    // the inclusive bound: a table with one secondary index gives two entries.
    for (uint8_t pos = 0; pos <= cursor.IndexCount(); ++pos)
      stored.indexes.push_back(*cursor.GetIndexDefinition(pos));
    stored.blobBlockSize = cursor.BlobBlockSize();
    directory_->FreeDataCursor(&cursor);
    return stored;
  }
  // Copies just the first KeyFieldCount entries, so a comparison with an exact list is not upset
  // by unused slots of the key array.
  static std::vector<uint16_t> KeyFields(const TIndexDefinition& index) {
    return {index.KeyFields.begin(), index.KeyFields.begin() + index.KeyFieldCount};
  }
  static std::vector<std::string> ResultNames(const TDataQuery& query) {
    std::vector<std::string> names;
    for (const auto& column : query.ResultFields) names.push_back(column->ResultName);
    return names;
  }
  // "GROUP BY codigo, codigo, ..." with n items.
  static std::string RepeatedItems(const std::string& item, int n) {
    // The first item is placed before the loop, which adds n - 1 more. Each further item starts
    // its own length plus 2 characters later, the step used for the expected error columns: 5 for
    // "ano", 3 for "1", 8 for "codigo".
    std::string text = item;
    for (int i = 1; i < n; ++i) text += ", " + item;
    return text;
  }
};

TEST_F(SelectPreparationTest, OnlyAPlainSelectAnsweredByTheTableItselfIsLive) {
  struct TCase {
    std::string text;
    bool live;
  };
  // ORDER BY titulo stays live because porTitulo supplies that order. ORDER BY ano has no index to
  // use, and ORDER BY codigo DESC is canned although codigo is the primary key.
  const std::vector<TCase> cases = {
      {"SELECT * FROM livro", true},
      {"SELECT titulo, codigo FROM livro WHERE ano > 1870", true},
      {"SELECT * FROM livro ORDER BY titulo", true},
      {"SELECT * FROM livro ORDER BY ano", false},
      {"SELECT * FROM livro ORDER BY codigo DESC", false},
      {"SELECT DISTINCT titulo FROM livro", false},
      {"SELECT * FROM livro TOP 2", false},
      {"SELECT ano, COUNT(*) FROM livro GROUP BY ano", false},
      {"SELECT * FROM livro, autor", false},
      {"SELECT * INTO copia FROM livro", false},
      {"SELECT codigo FROM livro UNION SELECT codigo FROM autor", false},
      {"SELECT * FROM livro WHERE codigo IN (SELECT codigo FROM autor)", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Prepare(c.text, true);
    EXPECT_EQ(statement.IsLiveResult, c.live);
    EXPECT_EQ(statement.InPlaceResult, c.live);
    TDataQuery& query = *statement.DataQuery();
    ASSERT_NE(query.ResultTable, nullptr);
    // A live result has no table of its own: its cursor is the very one opened for the first
    // source table. A canned result must have a different cursor.
    EXPECT_EQ(query.ResultTable == query.SourceTables.front()->DataCursor, c.live);
    EXPECT_TRUE(query.ResultTable->IsOpen());
    EXPECT_TRUE(query.ResultTable->ResultSet());
    // The query and its result table belong to the statement, so nothing taken from it may be used
    // after this call.
    directory_->FreeQueryStatement(&statement);
  }
  // Asked canned, the plainest select is canned too.
  EXPECT_FALSE(Prepare("SELECT * FROM livro", false).IsLiveResult);
}

TEST_F(SelectPreparationTest, ALiveResultIsTheSourceCursorOnItsOrderIndexClosedOnce) {
  TQueryStatement& statement =
      Prepare("SELECT titulo, ano + 1 AS depois FROM livro ORDER BY titulo", true);
  TDataCursor& cursor = *statement.DataQuery()->ResultTable;
  // Position 1 is porTitulo, chosen by ORDER BY titulo.
  EXPECT_EQ(cursor.IndexPos(), 1);
  // The source cursor has been narrowed to the select list: two columns, though livro itself has
  // four.
  ASSERT_EQ(cursor.FieldCount(), 2);
  EXPECT_EQ(cursor.GetFieldDefinitionByPos(1).FieldName, "titulo");
  EXPECT_EQ(cursor.GetFieldDefinitionByPos(2).FieldName, "depois");
  // The sum is an expression field on the live cursor, since there is no result table to hold its
  // values.
  EXPECT_TRUE(cursor.GetFieldDefinitionByPos(2).ExpressionField);
  // One user, not two: source and result share a single opening of the table.
  EXPECT_EQ(cursor.DataTable()->ClientUseCount(), 1);
  directory_->FreeQueryStatement(&statement);
  // Freed with its source table, the table is no longer in use.
  TDataCursor& exclusive = *TDataCursor::Create(*directory_);
  exclusive.SetTableName("livro");
  // Exclusive use is requested before opening. The open can succeed only if the statement has
  // given up its hold on livro, so it shows that freeing really closed the shared cursor.
  exclusive.SetExclusive(true);
  EXPECT_NO_THROW(exclusive.OpenCursor());
  directory_->FreeDataCursor(&exclusive);
}

TEST_F(SelectPreparationTest, AnInSubQueryIsPreparedFirstAndItsColumnTyped) {
  struct TCase {
    std::string text;
    bool live;
    uint8_t type;
  };
  // The second sub-query is canned because autor has no index on codigo, the third because its
  // column is an expression that no index holds.
  const std::vector<TCase> cases = {
      // Ordered by its one column, which an index of livro answers.
      {"SELECT * FROM autor WHERE codigo IN (SELECT codigo FROM livro)", true, kTypeInteger},
      {"SELECT * FROM livro WHERE codigo IN (SELECT codigo FROM autor)", false, kTypeInteger},
      {"SELECT * FROM autor WHERE nome IN (SELECT titulo + '!' FROM livro)", false, kTypeString},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDataQuery& query = *Prepare(c.text, true).DataQuery();
    ASSERT_EQ(query.SubQueries.size(), 1u);
    TDataQuery& nested = *query.SubQueries.front();
    EXPECT_EQ(nested.IsLiveResult, c.live);
    ASSERT_NE(nested.ResultTable, nullptr);
    // A live IN sub-query reads its table in physical order and is no result set of its own.
    if (c.live) {
      EXPECT_EQ(nested.ResultTable->IndexPos(), kPhysicalOrderPos);
      EXPECT_FALSE(nested.ResultTable->ResultSet());
    }
    // The WHERE clause is the IN and nothing else, so its root token is the IN itself. Arguments
    // count from 0, and argument 1 takes the type of the sub-query's column.
    const TExpToken& in = *query.WhereTokens;
    ASSERT_GE(in.ArgumentCount(), 2);
    EXPECT_EQ(in.GetArgumentExpToken(1)->DataType, c.type);
    // The outer select was asked live but is canned in all three cases, even when its sub-query is
    // live.
    EXPECT_FALSE(query.IsLiveResult);
  }
}

TEST_F(SelectPreparationTest, SingleRowAndSimpleFunctionResults) {
  struct TCase {
    std::string text;
    bool singleRow;
    bool simple;
    uint8_t indexPos;
  };
  // Aggregates without GROUP BY give a single row. The simple form also needs one source table,
  // one lone column and an index to read from: MIN(titulo) uses porTitulo at position 1, MAX(ano)
  // finds no index, and the extra constant beside COUNT(*) is enough to rule it out.
  const std::vector<TCase> cases = {
      {"SELECT COUNT(*) FROM livro", true, true, 0},
      {"SELECT MAX(codigo) FROM livro", true, true, 0},
      {"SELECT MIN(titulo) FROM livro", true, true, 1},
      {"SELECT MAX(ano) FROM livro", true, false, 0},
      {"SELECT COUNT(*), 1 FROM livro", true, false, 0},
      {"SELECT COUNT(*) FROM livro, autor", true, false, 0},
      {"SELECT ano, MAX(codigo) FROM livro GROUP BY ano", false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDataQuery& query = *Prepare(c.text).DataQuery();
    EXPECT_EQ(query.SingleRowAggregates, c.singleRow);
    // Holds with and without a GROUP BY clause, so this flag alone does not tell the two apart.
    EXPECT_TRUE(query.GroupedResult);
    EXPECT_EQ(query.SingleAggregateFromIndex, c.simple);
    // For the other cases the 0 in the table is a filler and is not compared.
    if (c.simple) {
      EXPECT_EQ(query.SingleAggregateIndexPos, c.indexPos);
    }
  }
}

TEST_F(SelectPreparationTest, ResultColumnsGetUniqueNamesAndSizes) {
  // Names are compared without regard to case, so Codigo becomes Codigo_1. RecordID gets a number
  // although no other column in the list uses it. Columns without a name of their own share the
  // base Expression and are numbered from the second one on.
  TDataQuery& plain =
      *Prepare("SELECT codigo, Codigo, codigo AS RecordID, '', 'ab', ano + 1 FROM livro")
           .DataQuery();
  EXPECT_EQ(ResultNames(plain),
            (std::vector<std::string>{"codigo", "Codigo_1", "RecordID_1", "Expression",
                                      "Expression_1", "Expression_2"}));
  // ResultDataSize is one more than the text length: 513 for the empty text, widened to 512, and 3
  // for 'ab'.
  EXPECT_EQ(plain.ResultFields[3]->ResultDataSize, 513);
  EXPECT_EQ(plain.ResultFields[4]->ResultDataSize, 3);
  const std::vector<std::vector<std::string>> cases = {
      ResultNames(*Prepare("SELECT SUM(ano), SUM(ano), COUNT(*) FROM livro").DataQuery()),
      ResultNames(*Prepare("SELECT l.*, a.* FROM livro l, autor a").DataQuery()),
  };
  EXPECT_EQ(cases[0], (std::vector<std::string>{"Sum Of ano", "Sum Of ano_1", "Count Of *"}));
  EXPECT_EQ(cases[1],
            (std::vector<std::string>{"codigo", "titulo", "ano", "resumo", "codigo_1", "nome"}));
  // A name keeps its last 60 characters, and its numbered form too.
  const std::string longName(58, 'x');
  // The aliases have 62 and 61 characters. Cut to their last 60, both become the 58 x's plus "yz"
  // and collide. Adding "_1" to the second would make 62, so two more x's go from the front,
  // leaving 56 + 4 = 60.
  TDataQuery& cut =
      *Prepare("SELECT codigo AS ab" + longName + "yz, ano AS b" + longName + "yz FROM livro")
           .DataQuery();
  EXPECT_EQ(ResultNames(cut),
            (std::vector<std::string>{longName + "yz", longName.substr(2) + "yz_1"}));
  // The result table holds the sizes: '' as 512 characters, 'ab' as 2.
  TDataQuery& stored = *Prepare("SELECT '' AS vazio, 'ab' AS dois FROM livro").DataQuery();
  EXPECT_EQ(stored.ResultTable->GetPhysicalFieldDefinitionByPos(1)->Length, 512);
  EXPECT_EQ(stored.ResultTable->GetPhysicalFieldDefinitionByPos(2)->Length, 2);
}

TEST_F(SelectPreparationTest, ClauseListsAndSelectListsThatCannotBeBoundAreRefused) {
  const std::string in = " in SELECT SQL statement";
  // Each entry gives the text, the message, the line and the column, counted from 1. The column is
  // that of the offending item, except for HAVING without GROUP BY, where it is the last token.
  // REPEAT fails because 20 * 30 = 600 exceeds 512. In the two lists of 1025 items the error
  // points at the first item past the limit: 8 + 5 * 1024 = 5128 and 35 + 3 * 1024 = 3107.
  ExpectPrepareFailures(
      *this,
      {
          {"SELECT codigo, titulo FROM livro ORDER BY 3",
           "Expected column number but instead found 3" + in, 1, 43},
          {"SELECT codigo FROM livro ORDER BY nada",
           "Expected column name but instead found nada" + in, 1, 35},
          {"SELECT resumo FROM livro ORDER BY resumo", "Invalid ORDER BY BLOB column name" + in, 1,
           35},
          {"SELECT resumo FROM livro ORDER BY 1", "Invalid ORDER BY BLOB column number" + in, 1,
           35},
          {"SELECT resumo, COUNT(*) FROM livro GROUP BY resumo",
           "Invalid GROUP BY BLOB column name" + in, 1, 45},
          {"SELECT DISTINCT resumo FROM livro", "Invalid DISTINCT BLOB column" + in, 1, 17},
          {"SELECT x.* FROM livro", "Expected column name but instead found x.*" + in, 1, 8},
          {"SELECT * AS x FROM livro", "Invalid use of column correlation name x" + in, 1, 13},
          {"SELECT codigo, COUNT(*) FROM livro",
           "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing" + in, 1,
           16},
          {"SELECT COUNT(*) FROM livro HAVING COUNT(*) > 1",
           "A GROUP BY clause must exist in order to use the HAVING clause" + in, 1, 46},
          // The columns HAVING's aggregates read come from the tables.
          {"SELECT ano, COUNT(*) FROM livro GROUP BY ano HAVING SUM(nada) > 1",
           "Expected column name but instead found nada" + in, 1, 57},
          {"SELECT NULL FROM livro", "Invalid column expression" + in, 1, 8},
          {"SELECT REPEAT(titulo, 30) FROM livro",
           "Maximum field size (512) exceeded for column expression REPEAT(titulo, 30)" + in, 1, 8},
          {"SELECT " + RepeatedItems("ano", 1025) + " FROM livro",
           "Maximum number of columns (1024) exceeded" + in, 1, 8 + 5 * 1024},
          {"SELECT codigo FROM livro ORDER BY " + RepeatedItems("1", 1025),
           "Maximum number of ORDER BY columns (1024) exceeded" + in, 1, 35 + 3 * 1024},
      });
}

TEST_F(SelectPreparationTest, HavingReadsTheResultColumnsOfItsAggregatesAndColumns) {
  TDataQuery& query = *Prepare(
                           "SELECT ano, COUNT(*), MAX(titulo) FROM livro GROUP BY ano HAVING "
                           "COUNT(*) > 1 AND MAX(titulo) > 'A' AND ano > 1800")
                           .DataQuery();
  // MAX(titulo) reads the third result column, a text; "ano" the first; the plan still shows
  // the calls as written.
  const TExpToken* max = query.HavingTokens->Left()->Right()->Left();
  ASSERT_NE(max, nullptr);
  // The aggregate call has become a plain field reference, so HAVING reads the value from the
  // result row.
  EXPECT_EQ(max->TokenType, etFIELD);
  EXPECT_EQ(max->FieldNumber, 3);
  EXPECT_EQ(max->DataType, kTypeString);
  const TExpToken* ano = query.HavingTokens->Right()->Left();
  EXPECT_EQ(ano->FieldNumber, 1);
  EXPECT_EQ(ano->DataType, kTypeInteger);
  EXPECT_EQ(ExpressionToText(query.HavingTokens.get()),
            "COUNT(*) > 1 AND MAX(titulo) > 'A' AND ano > 1800");
}

TEST_F(SelectPreparationTest, GroupByColumnsBeyondTheIndexAreRefused) {
  const std::string in = " in SELECT SQL statement";
  const std::string select = "SELECT codigo, COUNT(*) FROM livro GROUP BY ";
  // Unordered, the primary index copies the grouping and adds the record ID.
  ExpectPrepareFailures(*this, {
                                   {select + RepeatedItems("codigo", 128),
                                    "Maximum number of GROUP BY columns (127) exceeded" + in, 1,
                                    static_cast<int32_t>(select.size()) + 1 + 8 * 127},
                                   {select + RepeatedItems("codigo", 129) + " ORDER BY codigo",
                                    "Maximum number of GROUP BY columns (128) exceeded" + in, 1,
                                    static_cast<int32_t>(select.size()) + 1 + 8 * 128},
                               });
  TDataQuery& ordered =
      *Prepare(select + RepeatedItems("codigo", 128) + " ORDER BY codigo").DataQuery();
  // Repeated columns are kept and counted one by one: 128 times the same codigo makes 128 grouping
  // fields.
  EXPECT_EQ(ordered.GroupByFields.size(), 128u);
  EXPECT_NO_THROW(Prepare(select + RepeatedItems("codigo", 127)));
}

TEST_F(SelectPreparationTest, ResultTablesReadBackWithTheirFieldsAndIndexes) {
  TDataQuery& first =
      *Prepare("SELECT titulo, ano INTO r1 FROM livro ORDER BY ano DESC, titulo DESC").DataQuery();
  // The origin of a column lives only as long as the result is open.
  const TFieldDefinition& origin = *first.ResultTable->GetPhysicalFieldDefinitionByPos(1);
  EXPECT_EQ(origin.FieldOrigin, "livro.titulo");
  EXPECT_EQ(origin.FieldDatabaseOrigin, directory_->Directory());
  Prepare("SELECT ano, AVG(codigo), STDDEV(codigo) INTO r2 FROM livro GROUP BY ano");
  Prepare("SELECT codigo INTO r3 FROM livro INTERSECT SELECT codigo FROM autor");
  Prepare("SELECT DISTINCT titulo INTO r4 FROM livro");
  Prepare("SELECT titulo, codigo INTO r5 FROM livro");
  Prepare("SELECT l.codigo INTO r6 FROM livro l, autor a");
  Prepare("SELECT codigo, Codigo, codigo AS RecordID, '' INTO r7 FROM livro");
  Prepare("SELECT SUM(ano), SUM(ano) INTO r8 FROM livro");
  // Everything read through first and origin has to be checked before this reset. From here on the
  // tables are reached by name through ReadBack.
  directory_->Reset(false);

  // Names made unique and an empty text widened, as the files hold them.
  std::vector<std::string> stored;
  // The loop's reference to the fields member keeps the whole returned TStoredTable alive until
  // the inner loop ends. Integer columns have length 0.
  for (const std::string name : {"r7", "r8"})
    for (const auto& field : ReadBack(name).fields)
      stored.push_back(field.FieldName + ":" + std::to_string(field.Length));
  EXPECT_EQ(stored, (std::vector<std::string>{"codigo:0", "Codigo_1:0", "RecordID_1:0",
                                              "Expression:512", "Sum Of ano:0",
                                              "Sum Of ano_1:0"}));

  const TStoredTable r1 = ReadBack("r1");
  ASSERT_EQ(r1.fields.size(), 2u);
  EXPECT_EQ(r1.fields[0].Length, 20);
  // ORDER BY ano, titulo becomes result columns 2 and 1. The record ID at the end lets the key be
  // unique even when two rows agree in both.
  EXPECT_EQ(KeyFields(r1.indexes[0]), (std::vector<uint16_t>{2, 1, kRecordIDFieldNum}));
  EXPECT_TRUE(r1.indexes[0].KeyDescending);
  EXPECT_TRUE(r1.indexes[0].KeyUnique);

  const TStoredTable r2 = ReadBack("r2");
  std::vector<std::string> names;
  for (const auto& field : r2.fields)
    names.push_back(field.FieldName + (field.Hidden ? " (hidden)" : ""));
  // AVG needs a count, and STDDEV a count and a sum, kept in hidden columns after the selected
  // ones. The number closing each hidden name is its field position, 4 to 6.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ano", "Average Of codigo", "StdDev Of codigo", "Sys__Avg__Count4 (hidden)",
                       "Sys__StdDev__Count5 (hidden)", "Sys__StdDev__Sum6 (hidden)"}));
  ASSERT_EQ(r2.indexes.size(), 2u);
  EXPECT_EQ(KeyFields(r2.indexes[0]), (std::vector<uint16_t>{1, kRecordIDFieldNum}));
  EXPECT_EQ(r2.indexes[1].IndexName, "GroupBy");
  // The grouping index holds ano alone, without the record ID that the primary key carries.
  EXPECT_EQ(KeyFields(r2.indexes[1]), (std::vector<uint16_t>{1}));
  EXPECT_FALSE(r2.indexes[1].KeyUnique);

  const TStoredTable r3 = ReadBack("r3");
  ASSERT_EQ(r3.fields.size(), 2u);
  // INTERSECT adds a hidden boolean after the one selected column, so its name ends in 2.
  EXPECT_EQ(r3.fields.back().FieldName, "Sys__Intersect__Mark2");
  EXPECT_TRUE(r3.fields.back().Hidden);
  EXPECT_EQ(r3.fields.back().DataType, kTypeBoolean);

  const TStoredTable r4 = ReadBack("r4");
  ASSERT_EQ(r4.indexes.size(), 2u);
  EXPECT_EQ(r4.indexes[1].IndexName, "Distinct");
  // DISTINCT is indexed on the record hash, not on the selected columns themselves.
  EXPECT_EQ(KeyFields(r4.indexes[1]), (std::vector<uint16_t>{kRecordHashFieldNum}));
  EXPECT_EQ(r4.indexes[1].KeyCompressionType, 1);

  // Unordered: the columns of the driver's primary index, then the record ID.
  const TStoredTable r5 = ReadBack("r5");
  // The primary key of livro is codigo, the second column of this result, hence field 2.
  EXPECT_EQ(KeyFields(r5.indexes[0]), (std::vector<uint16_t>{2, kRecordIDFieldNum}));

  // The one selected column comes from livro, yet the block size is autor's: source tables count
  // even when they supply no column.
  EXPECT_EQ(ReadBack("r6").blobBlockSize, 2048);

  // The identity select: a temporary table of one integer column, keyed on the record ID.
  TDataCursor& identity = *Prepare("SELECT @@IDENTITY").DataQuery()->ResultTable;
  EXPECT_TRUE(identity.Temporary());
  // This result is placed in the private directory, not beside livro and autor.
  EXPECT_EQ(identity.DataDirectory().Directory(), private_.Path());
  ASSERT_EQ(identity.PhysicalFieldCount(), 1);
  EXPECT_EQ(identity.GetPhysicalFieldDefinitionByPos(1)->FieldName, "Identity");
  EXPECT_EQ(identity.GetPhysicalFieldDefinitionByPos(1)->DataType, kTypeInteger);
  EXPECT_EQ(KeyFields(*identity.GetIndexDefinition(0)), (std::vector<uint16_t>{kRecordIDFieldNum}));
  EXPECT_EQ(identity.ErrorTableName(), "query (" + identity.TableName() + ")");
}

}  // namespace
}  // namespace qdb::sql_testing
