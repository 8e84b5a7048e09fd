// Source tables opened from their names (a folder, the in-memory database, the data extension)
// and read with skips: scan conditions, the end of the table, and the cleared buffer there.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/expr/expression_tree.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class SourceTableTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeTable("obra",
              {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
               .Primary = {.Fields = {1}},
               .Rows = {{2, std::string("b")}, {1, std::string("a")}, {3, std::string("c")}},
               .LastAutoIncID = 41});
  }

  // The codes read from the table forward (or backward) to its end.
  static std::vector<int32_t> ReadAll(TSourceTable& table, bool forward) {
    std::vector<int32_t> codes;
    if (forward)
      table.FirstRecord();
    else
      table.LastRecord();
    while (!(forward ? table.EndOfTable : table.BeginOfTable)) {
      int32_t code = 0;
      table.DataCursor->GetField(1, table.CurRecordBuffer.data(), &code);
      codes.push_back(code);
      if (forward)
        table.NextRecord();
      else
        table.PriorRecord();
    }
    return codes;
  }
};

TEST_F(SourceTableTest, NamesResolveToTheirDatabaseAndOpen) {
  TDataDirectory* memory = session_->OpenDataDirectory("Memory", "", false, false);
  MakeTable("lembrete", {.Fields = {Column("codigo", kTypeInteger)}, .Rows = {{5}}}, memory);
  struct TCase {
    std::string text;
    std::string table;
    std::string alias;
    bool inMemory;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM [obra.dat]", "obra", "obra", false},
      {"SELECT * FROM \"OBRA.DAT\" o", "OBRA", "o", false},
      {"SELECT * FROM Memory\\lembrete", "lembrete", "lembrete", true},
      {"SELECT * FROM Memory\\[lembrete.dat] m", "lembrete", "m", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Prepare(c.text);
    TSourceTable& table = *statement.DataQuery()->SourceTables.front();
    EXPECT_EQ(table.TableName(), c.table);
    EXPECT_EQ(table.AliasName(), c.alias);
    ASSERT_NE(table.DataDirectory, nullptr);
    EXPECT_EQ(table.DataDirectory->InMemory(), c.inMemory);
    EXPECT_EQ(table.DataDirectory == memory, c.inMemory);
    EXPECT_TRUE(table.DataCursor->IsOpen());
    EXPECT_TRUE(table.DataCursor->ReadOnly());
    EXPECT_TRUE(table.DataCursor->SourceTable());
    directory_->FreeQueryStatement(&statement);
  }
  // The source tables gave back their uses of the in-memory database.
  EXPECT_EQ(memory->UseCount(), 1);
  session_->CloseDataDirectory(memory);
}

TEST_F(SourceTableTest, TheTablesOfLastAutoIncAreOpenedReadOnly) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live);
    TDataQuery& query = *Prepare("SELECT codigo, LASTAUTOINC('obra') FROM obra", live).DataQuery();
    ASSERT_EQ(query.ExtraTables.size(), 1u);
    TSourceTable& extra = *query.ExtraTables.front();
    ASSERT_NE(extra.DataCursor, nullptr);
    EXPECT_TRUE(extra.DataCursor->ReadOnly());
    EXPECT_EQ(extra.GetLastAutoIncID(), 41);
  }
}

TEST_F(SourceTableTest, StatementsLeftPreparedGiveWayWhenTheSessionEnds) {
  // Each statement holds uses of the in-memory database and of the private folder's, which
  // would be freed from inside the session's end while it goes through its list of databases.
  TDataDirectory* memory = session_->OpenDataDirectory("Memory", "", false, false);
  MakeTable("lembrete", {.Fields = {Column("codigo", kTypeInteger)}, .Rows = {{5}}}, memory);
  Prepare("SELECT DISTINCT codigo FROM Memory\\lembrete");
  Prepare("SELECT DISTINCT nome FROM obra");
  directory_->Reset(false);
  Prepare("SELECT DISTINCT codigo FROM Memory\\lembrete");
  EXPECT_NO_THROW(session_.reset());
}

TEST_F(SourceTableTest, AMissingTableFailsWithTheStorageError) {
  const TParseError seen = PrepareError("SELECT * FROM ausente");
  EXPECT_TRUE(seen.raised);
  EXPECT_NE(seen.code, QDB_SQLPARSE);
}

TEST_F(SourceTableTest, ReadingSkipsRowsThatFailTheScanConditions) {
  TQueryStatement& statement = Prepare("SELECT * FROM obra WHERE codigo <> 2");
  TDataQuery& query = *statement.DataQuery();
  TSourceTable& table = *query.SourceTables.front();
  table.DataCursor->SetIndexPos(0);
  EXPECT_EQ(ReadAll(table, true), (std::vector<int32_t>{1, 2, 3}));
  table.AddJoinScanTokens(std::move(query.WhereTokens));
  EXPECT_EQ(ReadAll(table, true), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(ReadAll(table, false), (std::vector<int32_t>{3, 1}));
}

TEST_F(SourceTableTest, ATableWhoseRowsAllFailEndsAfterOnePassWithAClearedBuffer) {
  TQueryStatement& statement = Prepare("SELECT * FROM obra WHERE nome > 'z'");
  TDataQuery& query = *statement.DataQuery();
  TSourceTable& table = *query.SourceTables.front();
  table.AddJoinScanTokens(std::move(query.WhereTokens));
  table.FirstRecord();
  EXPECT_TRUE(table.EndOfTable);
  EXPECT_EQ(table.CurRecordBuffer, std::vector<uint8_t>(table.DataCursor->RecordSize(), 0));
  // Reading on stays at the end.
  table.NextRecord();
  EXPECT_TRUE(table.EndOfTable);
  table.LastRecord();
  EXPECT_TRUE(table.BeginOfTable);
}

// A table with no condition of its own (a join's outer table) keeps every record its walk finds,
// stepping along the leaf it checked; the same table with a condition every record meets reads
// through the cursor's moves one by one. Over a table of about 90 KB (whose walks look the
// records up ahead in the cache), with another statement inserting a code just ahead of the
// walks, deleting the next one and rewriting one further on between two steps, both walks hand
// over the same records in the same order and stand on them alike: record number and bookmark.
TEST_F(SourceTableTest, AWalkWithNoConditionStandsWhereAWalkThroughEachMoveStands) {
  std::vector<TRow> rows;
  for (int32_t code = 10; code <= 4000; code += 10)
    rows.push_back({code, std::string(180, static_cast<char>('a' + code % 26))});
  MakeTable("capitulo",
            {.Fields = {Column("codigo", kTypeInteger), Column("texto", kTypeString, 200)},
             .Primary = {.Fields = {1}},
             .Rows = rows});
  std::set<int32_t> codes;
  for (int32_t code = 10; code <= 4000; code += 10) codes.insert(code);
  for (bool forward : {true, false}) {
    const std::string label = forward ? "forward" : "backward";
    TSourceTable& walk = *Prepare("SELECT * FROM capitulo").DataQuery()->SourceTables.front();
    TDataQuery& plainQuery = *Prepare("SELECT * FROM capitulo WHERE codigo > 0").DataQuery();
    TSourceTable& plain = *plainQuery.SourceTables.front();
    plain.AddJoinScanTokens(std::move(plainQuery.WhereTokens));
    ASSERT_GT(int64_t{walk.DataCursor->PhysicalRecordsUsed()} * walk.DataCursor->RecordSize(),
              64 * 1024);
    const auto code = [](TSourceTable& table) {
      int32_t value = 0;
      table.DataCursor->GetField(1, table.CurRecordBuffer.data(), &value);
      return value;
    };
    std::vector<uint8_t> walkMark(walk.DataCursor->BookmarkSize());
    std::vector<uint8_t> plainMark(walkMark.size());
    const int32_t step = forward ? 10 : -10;
    int32_t steps = 0;
    int32_t last = forward ? 0 : 100000;
    for (TSourceTable* table : {&walk, &plain})
      forward ? table->FirstRecord() : table->LastRecord();
    for (;;) {
      const bool walkEnd = forward ? walk.EndOfTable : walk.BeginOfTable;
      ASSERT_EQ(walkEnd, forward ? plain.EndOfTable : plain.BeginOfTable) << label << steps;
      const auto next = forward ? codes.upper_bound(last) : codes.lower_bound(last);
      if (walkEnd) {
        EXPECT_TRUE(forward ? next == codes.end() : next == codes.begin()) << label;
        break;
      }
      const int32_t at = code(walk);
      const std::string where = label + ", at " + std::to_string(at);
      // The table as it now is, one code after another.
      ASSERT_EQ(at, forward ? *next : *std::prev(next)) << where;
      last = at;
      ASSERT_EQ(walk.CurRecordBuffer, plain.CurRecordBuffer) << where;
      EXPECT_EQ(walk.DataCursor->RecordNumber(), plain.DataCursor->RecordNumber()) << where;
      walk.DataCursor->GetBookmark(walkMark.data());
      plain.DataCursor->GetBookmark(plainMark.data());
      EXPECT_EQ(walkMark, plainMark) << where;
      if (++steps % 37 == 0) {
        const std::string ahead = std::to_string(at + step / 2);
        Execute("INSERT INTO capitulo VALUES (" + ahead + ", 'novo" + ahead + "')");
        Execute("DELETE FROM capitulo WHERE codigo = " + std::to_string(at + step * 2));
        codes.insert(at + step / 2);
        codes.erase(at + step * 2);
        Execute("UPDATE capitulo SET texto = 'mudado' WHERE codigo = " +
                std::to_string(at + step * 3));
      }
      for (TSourceTable* table : {&walk, &plain})
        forward ? table->NextRecord() : table->PriorRecord();
    }
    EXPECT_EQ(steps, static_cast<int32_t>(codes.size())) << label;
  }
}

}  // namespace
}  // namespace qdb::sql_testing

namespace qdb::sql_testing {
namespace {

// Three correlation names of one table, and the two sides of a verified "x AND y" condition.
class SourceJoinTest : public SourceTableTest {
 protected:
  struct TNest {
    TDataQuery* query;
    TSourceTable* a;
    TSourceTable* b;
    TSourceTable* c;
  };
  TNest Nest() {
    TDataQuery& query = *Prepare(
                             "SELECT * FROM obra a, obra b, obra c WHERE (a.codigo = b.codigo "
                             "AND b.nome = c.nome AND a.codigo < c.codigo) OR 1 = 0")
                             .DataQuery();
    // An OR over three tables stays whole in the scan expression; its left side becomes WHERE,
    // and the tests join by hand.
    query.WhereTokens = std::move(query.ScanTokens->LeftExpToken);
    query.ScanTokens.reset();
    for (auto& table : query.SourceTables) table->Joins.clear();
    return {&query, query.SourceTables[0].get(), query.SourceTables[1].get(),
            query.SourceTables[2].get()};
  }
  // The conditions of the WHERE chain ((x AND y) AND z), taken out of it.
  static std::vector<TExpTokenPtr> Conditions(TDataQuery& query) {
    TExpToken& top = *query.WhereTokens;
    TExpToken& inner = *top.LeftExpToken;
    std::vector<TExpTokenPtr> conditions;
    conditions.push_back(std::move(inner.LeftExpToken));
    conditions.push_back(std::move(inner.RightExpToken));
    conditions.push_back(std::move(top.RightExpToken));
    return conditions;
  }
};

TEST_F(SourceJoinTest, ConditionsJoinTheirTargetOnceAndTellWhatTheyDependUpon) {
  TNest nest = Nest();
  std::vector<TExpTokenPtr> conditions = Conditions(*nest.query);
  // A condition for a target linked without one goes to that link.
  nest.a->AddJoin(jtNone, nullptr, *nest.b);
  nest.a->AddJoin(jtInner, std::move(conditions[0]), *nest.b);
  ASSERT_EQ(nest.a->Joins.size(), 1u);
  EXPECT_TRUE(nest.a->IsJoinedTo(jtInner, *nest.b));
  EXPECT_FALSE(nest.a->IsJoinedTo(jtNone, *nest.b));
  nest.b->AddJoin(jtLeftOuter, std::move(conditions[1]), *nest.c);
  nest.b->AddJoin(jtInner, std::move(conditions[2]), *nest.c);
  ASSERT_EQ(nest.b->Joins.size(), 2u);

  const TJoin& ab = *nest.a->Joins[0];
  EXPECT_TRUE(ab.DependsUpon(*nest.a));
  EXPECT_TRUE(ab.DependsUpon(*nest.b));
  // Through the joins of its target.
  EXPECT_TRUE(ab.DependsUpon(*nest.c));
  EXPECT_FALSE(nest.b->Joins[0]->DependsUpon(*nest.a));
  EXPECT_TRUE(nest.b->Joins[1]->DependsUpon(*nest.a));
  EXPECT_EQ(nest.b->GetJoinPosition(*nest.b->Joins[0]), 2);
  EXPECT_EQ(nest.a->GetJoinPosition(*nest.b->Joins[0]), 1);

  nest.a->JoinOrder = 1;
  nest.b->JoinOrder = 7;
  nest.c->JoinOrder = 7;
  nest.a->BumpJoinOrders();
  EXPECT_EQ(nest.b->JoinOrder, 2);
  EXPECT_EQ(nest.c->JoinOrder, 3);
}

TEST_F(SourceJoinTest, FlippingAJoinSwapsEveryComparison) {
  TNest nest = Nest();
  std::vector<TExpTokenPtr> conditions = Conditions(*nest.query);
  auto either = std::make_unique<TExpToken>();
  either->TokenType = etBINARY;
  either->TokenOperator = eoOR;
  either->TokenLiteral = "OR";
  either->LeftExpToken = std::move(conditions[0]);
  either->RightExpToken = std::move(conditions[2]);
  nest.a->AddJoin(jtInner, std::move(either), *nest.b);
  TJoin& join = *nest.a->Joins[0];
  join.FlipJoinTokens();
  EXPECT_EQ(ExpressionToText(join.JoinTokens.get()), "b.codigo = a.codigo OR c.codigo > a.codigo");
}

}  // namespace
}  // namespace qdb::sql_testing
