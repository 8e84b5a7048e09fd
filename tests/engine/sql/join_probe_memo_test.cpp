// A join's probes of a lookup table repeat a few outer values over many rows, and the probes of a
// run answer a value seen before from what they found the first time: every row must come out as
// the join read through its filter gives it, for values that differ only in a way the index may
// or may not tell apart (texts of other lengths or cases, NULL, a value of no record, many records
// of one key), and a run again must see the target as it then stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/probe_memo.h"
#include "engine/sql/query_statement.h"
#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class JoinProbeMemoTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // Classes 1 to 4 keyed on their code; a group index with several classes a group, written
    // so that the group's index order is not the classes' own.
    MakeTable("cls",
              {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10),
                          Column("grupo", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorGrupo", .Fields = {3}}},
               .Rows = {{3, std::string("c"), 1},
                        {1, std::string("a"), 1},
                        {4, std::string("AB"), 2},
                        {2, std::string("ab"), 1}}});
    // Texts keyed on the text: "ab" and "AB" are two keys, "abc" shares their beginning, and
    // two longer ones differ only in their last letter.
    MakeTable("txt",
              {.Fields = {Column("nome", kTypeString, 10), Column("n", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Rows = {{std::string("ab"), 1},
                        {std::string("AB"), 2},
                        {std::string("abc"), 3},
                        {std::string("a"), 4},
                        {std::string("abcdefgh"), 5},
                        {std::string("abcdefgi"), 6}}});
    // 48 items cycling through the classes, a class no record has and NULL, and through texts
    // of every length and case around the keys above.
    const std::vector<TCell> classes = {1, 2, 7, 2, TCell{}, 4, 1, 3};
    const std::vector<TCell> texts = {std::string("ab"),       std::string("AB"),
                                      std::string("abc"),      std::string("abcd"),
                                      std::string("a"),        TCell{},
                                      std::string("Ab"),       std::string("ab"),
                                      std::string("abcdefgh"), std::string("abcdefgi"),
                                      std::string("abcdefgj")};
    std::vector<TRow> rows;
    for (int32_t i = 0; i < 48; ++i)
      rows.push_back({100 - i, classes[static_cast<size_t>(i) % classes.size()],
                      texts[static_cast<size_t>(i * 5) % texts.size()]});
    MakeTable("item",
              {.Fields = {Column("id", kTypeInteger), Column("cls", kTypeInteger),
                          Column("t", kTypeString, 10)},
               .Primary = {.Fields = {1}},
               .Rows = rows});
  }

  // The run's rows as "id/codigo", one integer parameter given.
  std::vector<std::string> RunWith(TQueryStatement& statement, int32_t parameter) {
    TFieldDefinition definition = Column("p", kTypeInteger);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    std::vector<uint8_t> record(1 + sizeof parameter, 1);
    std::memcpy(record.data() + 1, &parameter, sizeof parameter);
    const std::vector<const TFieldDefinition*> definitions{&definition};
    TDataCursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, {definitions, record}, false, plan));
    std::vector<std::string> rows;
    if (result == nullptr) return rows;
    const std::vector<int32_t> ids = IntegerColumn(*result, 1);
    const std::vector<int32_t> codes = IntegerColumn(*result, 2);
    for (size_t i = 0; i < ids.size(); ++i)
      rows.push_back(std::to_string(ids[i]) + "/" + std::to_string(codes[i]));
    return rows;
  }
};

TEST_F(JoinProbeMemoTest, RepeatedValuesGiveTheFilterRoutesRows) {
  const std::vector<std::string> texts = {
      "SELECT * FROM item i INNER JOIN cls c ON i.cls = c.codigo",
      "SELECT * FROM item i LEFT OUTER JOIN cls c ON i.cls = c.codigo",
      // Several records a key, read in the target's own order.
      "SELECT * FROM item i INNER JOIN cls c ON i.cls = c.grupo",
      "SELECT * FROM item i LEFT OUTER JOIN txt x ON i.t = x.nome",
      "SELECT * FROM item i, txt x WHERE i.t = x.nome AND x.n <> 3 NOJOINOPTIMIZE",
      "SELECT * FROM item i, txt x WHERE UPPER(i.t) = UPPER(x.nome) NOJOINOPTIMIZE",
      // A target whose own WHERE filter leaves some of a key's records out.
      "SELECT * FROM item i, cls c WHERE i.cls = c.grupo AND c.nome <> 'a' NOJOINOPTIMIZE",
      "SELECT * FROM item i, cls c, txt x WHERE i.cls = c.codigo AND c.nome = x.nome "
      "NOJOINOPTIMIZE",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TDataQuery& probed = *Prepare(text).DataQuery();
    const std::vector<std::string> rows = RunJoinedRows(probed);
    TDataQuery& filtered = *Prepare(text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
    EXPECT_FALSE(rows.empty());
  }
}

TEST_F(JoinProbeMemoTest, ARunAgainSeesTheTargetsFilterAndRecordsAsTheyNowStand) {
  const std::string text =
      "SELECT i.id, c.codigo FROM item i, cls c WHERE i.cls = c.codigo AND c.codigo <> ? "
      "NOJOINOPTIMIZE";
  TQueryStatement& statement = Prepare(text);
  const auto fresh = [&](int32_t parameter) {
    TQueryStatement& once = Prepare(text);
    std::vector<std::string> rows = RunWith(once, parameter);
    directory_->FreeQueryStatement(&once);
    return rows;
  };
  // Each run's WHERE filter on the classes leaves another class out.
  for (const int32_t left : {1, 2, 1}) {
    SCOPED_TRACE(left);
    EXPECT_EQ(RunWith(statement, left), fresh(left));
  }
  // Records changed, deleted and added between runs.
  Execute("UPDATE cls SET codigo = 7 WHERE codigo = 3");
  Execute("DELETE FROM cls WHERE codigo = 4");
  Execute("INSERT INTO cls (codigo, nome, grupo) VALUES (3, 'novo', 2)");
  const std::vector<std::string> rows = RunWith(statement, 1);
  EXPECT_EQ(rows, fresh(1));
  const auto has = [&](const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  };
  EXPECT_TRUE(has("98/7"));   // item 98's class 7 exists now
  EXPECT_FALSE(has("95/4"));  // class 4 is gone
  EXPECT_TRUE(has("93/3"));   // the new class 3
}

// A probe whose outer value is a stored column of the target column's type copies the column's
// bytes into the filter's constant: each row must come out as the join read through its filter
// gives it, for NULLs (beside a key 0, which a NULL's zero bytes would match), values of no
// record, dates, columns of another integer size on either side (converted, not copied: a
// negative short, an integer past a short's range), an
// outer column of a table read before the join's own outer table, an outer join's rows past the
// links, and a target filtered on its own columns, as an author search's sub-select is.
TEST_F(JoinProbeMemoTest, OuterColumnBytesGiveTheFilterRoutesRows) {
  MakeTable("autor",
            {.Fields = {Column("id", kTypeInteger), Column("nome", kTypeString, 12),
                        Column("nasc", kTypeDate), Column("grupo", kTypeSmallInt)},
             .Primary = {.Fields = {1}},
             .Secondary = {{.Name = "PorNasc", .Fields = {3}}, {.Name = "PorGrupo", .Fields = {4}}},
             .Rows = {{2, std::string("ANA SILVA"), 730000, 1},
                      {0, std::string("ZERO"), 730001, 0},
                      {5, std::string("BIA COSTA"), 730002, 2},
                      {3, std::string("SILVANA"), 730000, 1},
                      {1, std::string("CAIO SILVA"), TCell{}, TCell{}},
                      {-1, std::string("DAVI SILVA"), 730002, 2}}});
  // 40 links cycling through authors -1 to 5 (4 has no record), NULL, and one past a short's
  // range whose low bytes are a group's, with a short copy of the author (its low bytes), and
  // through days of no author, one author and two.
  const std::vector<TCell> authors = {2, TCell{}, 0, 5, 4, 3, -1, 1, 65538, 2, 0};
  const std::vector<TCell> days = {730000, 730002, TCell{}, 729999, 730001};
  std::vector<TRow> links;
  for (int32_t i = 0; i < 40; ++i) {
    const TCell& author = authors[static_cast<size_t>(i) % authors.size()];
    links.push_back({i + 1, author, author, days[static_cast<size_t>(i) % days.size()]});
  }
  MakeTable("liga", {.Fields = {Column("item", kTypeInteger), Column("autor", kTypeInteger),
                                Column("curto", kTypeSmallInt), Column("dia", kTypeDate)},
                     .Rows = links});
  struct TCase {
    std::string Text;
    // Whether every target is still probed at the run's end: a value no key of the target can
    // hold (past a short's range) turns its filter on.
    bool Probed = true;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM liga l, autor a WHERE l.autor = a.id NOJOINOPTIMIZE"},
      {"SELECT * FROM liga l LEFT OUTER JOIN autor a ON l.autor = a.id"},
      {"SELECT * FROM liga l, autor a WHERE l.dia = a.nasc NOJOINOPTIMIZE"},
      {"SELECT * FROM liga l, autor a WHERE l.curto = a.id NOJOINOPTIMIZE"},
      {"SELECT * FROM liga l, autor a WHERE l.autor = a.grupo NOJOINOPTIMIZE", false},
      {"SELECT * FROM liga l, autor a WHERE l.autor = a.id AND UPPER(a.nome) LIKE '%SILVA%' "
       "NOJOINOPTIMIZE"},
      {"SELECT * FROM liga l, cls c, autor a WHERE l.autor = c.codigo AND a.id = l.autor "
       "NOJOINOPTIMIZE"},
      {"SELECT * FROM liga l LEFT OUTER JOIN cls c ON l.autor = c.codigo LEFT OUTER JOIN autor a "
       "ON a.id = c.grupo"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Text);
    TDataQuery& probed = *Prepare(test.Text).DataQuery();
    const std::vector<std::string> rows = RunJoinedRows(probed);
    EXPECT_EQ(EveryTargetProbed(probed), test.Probed);
    TDataQuery& filtered = *Prepare(test.Text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
    EXPECT_FALSE(rows.empty());
  }
}

// A target whose WHERE filter shows a quarter of its records or fewer is listed into the memo at
// the run's first probe, each value answered from the listing and every other value by none:
// every row must come out as the join read through its filter gives it, for outer values of no
// record and NULL, a NULL among the listed records' values (dates), two listed records of one
// value (which leave the probes to the index), and a run again of one statement after the
// target's records and the filter's matches changed.
TEST_F(JoinProbeMemoTest, ATargetListedWholeGivesTheFilterRoutesRows) {
  // Forty authors, four of them SILVAs: distinct dates but one NULL, groups 1, 2, NULL and 2.
  std::vector<TRow> authors;
  for (int32_t id = 1; id <= 40; ++id) {
    const int32_t silva = id % 8 == 3 ? id / 8 : -1;
    const std::vector<TCell> dates = {730000, TCell{}, 730002, 730003};
    const std::vector<TCell> groups = {1, 2, TCell{}, 2};
    authors.push_back(
        {id, (silva >= 0 ? "SILVA " : "COSTA ") + std::to_string(id),
         silva >= 0 ? dates[static_cast<size_t>(silva) % 4] : TCell{720000 + id},
         silva >= 0 ? groups[static_cast<size_t>(silva) % 4] : TCell{10 + id}});
  }
  // Authors 3, 11, 19, 27 and 35 match; 35 is left a COSTA, so four of forty do.
  authors[34][1] = std::string("COSTA 35");
  MakeTable("autor",
            {.Fields = {Column("id", kTypeInteger), Column("nome", kTypeString, 12),
                        Column("nasc", kTypeDate), Column("grupo", kTypeInteger)},
             .Primary = {.Fields = {1}},
             .Secondary = {{.Name = "PorNasc", .Fields = {3}}, {.Name = "PorGrupo", .Fields = {4}}},
             .Rows = authors});
  // 120 links through authors 0 to 44 (0 and 41 to 44 have no record), NULL, and dates of
  // SILVAs, of no author and NULL.
  const std::vector<TCell> days = {730000, 730002, TCell{}, 729999, 730003, 720005};
  std::vector<TRow> links;
  for (int32_t i = 0; i < 120; ++i)
    links.push_back({i + 1, i % 23 == 7 ? TCell{} : TCell{(i * 7) % 45},
                     days[static_cast<size_t>(i) % days.size()]});
  MakeTable("liga", {.Fields = {Column("item", kTypeInteger), Column("autor", kTypeInteger),
                                Column("dia", kTypeDate)},
                     .Rows = links});
  const std::string silva = " AND UPPER(a.nome) LIKE '%SILVA%' NOJOINOPTIMIZE";
  for (const std::string& text : std::vector<std::string>{
           "SELECT * FROM liga l, autor a WHERE l.autor = a.id" + silva,
           "SELECT * FROM liga l, autor a WHERE l.dia = a.nasc" + silva,
           "SELECT * FROM liga l, autor a WHERE l.autor = a.grupo" + silva,
           "SELECT * FROM liga l, autor a WHERE l.autor = a.id AND a.id >= 37 NOJOINOPTIMIZE"}) {
    SCOPED_TRACE(text);
    TDataQuery& probed = *Prepare(text).DataQuery();
    const std::vector<std::string> rows = RunJoinedRows(probed);
    EXPECT_TRUE(EveryTargetProbed(probed));
    TDataQuery& filtered = *Prepare(text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
    EXPECT_FALSE(rows.empty());
  }
  const std::string text =
      "SELECT l.item, a.id FROM liga l, autor a WHERE l.autor = a.id AND a.id <> ?" + silva;
  TQueryStatement& statement = Prepare(text);
  const auto fresh = [&](int32_t parameter) {
    TQueryStatement& once = Prepare(text);
    std::vector<std::string> rows = RunWith(once, parameter);
    directory_->FreeQueryStatement(&once);
    return rows;
  };
  EXPECT_EQ(RunWith(statement, 11), fresh(11));
  // A SILVA more, one deleted and one no longer a SILVA, and links of them.
  Execute("UPDATE autor SET nome = 'SILVA 5' WHERE id = 5");
  Execute("DELETE FROM autor WHERE id = 19");
  Execute("UPDATE autor SET nome = 'COSTA 27' WHERE id = 27");
  Execute("INSERT INTO liga (item, autor, dia) VALUES (200, 5, NULL)");
  const std::vector<std::string> rows = RunWith(statement, 11);
  EXPECT_EQ(rows, fresh(11));
  const auto has = [&](const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  };
  EXPECT_TRUE(has("200/5"));
  EXPECT_TRUE(has("21/5"));
  EXPECT_TRUE(has("40/3"));
  EXPECT_FALSE(has("23/19"));
  EXPECT_FALSE(has("37/27"));
}

// The memo alone, over thousands of values: integers' bytes, texts longer than eight bytes that
// share their first eight, texts of every short length; lists of no record, one and several.
// Each is found as kept however often the memo grew after it, and a value never kept is not.
TEST_F(JoinProbeMemoTest, TheMemoFindsEveryValueKeptThroughItsGrowth) {
  TDataCursor& cursor = *TDataCursor::Create(*directory_);
  cursor.SetTableName("cls");
  cursor.OpenCursor();
  // A probe reads the target before the memo keeps what it found: the stamps as they stand.
  std::vector<uint8_t> row(cursor.RecordSize(), 0);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
  const auto value = [](int i) {
    switch (i % 3) {
      case 0: return std::string(reinterpret_cast<const char*>(&i), sizeof i);
      case 1: return "autor de " + std::to_string(i);
      default: return std::string(static_cast<size_t>(i % 7), 'x') + std::to_string(i);
    }
  };
  const auto records = [](int i) {
    std::vector<int32_t> list;
    for (int k = 0; k < i % 4; ++k) list.push_back(i * 4 + k);
    return list;
  };
  constexpr int kValues = 5000;
  TProbeMemo memo;
  memo.Begin(true);
  for (int i = 0; i < kValues; ++i) memo.Keep(cursor, value(i), records(i));
  int wrong = 0;
  for (int i = 0; i < kValues; ++i) {
    std::span<const int32_t> found;
    if (!memo.Find(cursor, value(i), found) ||
        std::vector<int32_t>(found.begin(), found.end()) != records(i))
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  for (const std::string& absent : {std::string("autor de 5000"), std::string("autor de "),
                                    std::string(), value(kValues)}) {
    std::span<const int32_t> found;
    EXPECT_FALSE(memo.Find(cursor, absent, found)) << absent;
  }
  directory_->FreeDataCursor(&cursor);
}

}  // namespace
}  // namespace qdb::sql_testing
