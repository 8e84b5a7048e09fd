// The join walk over a nest of source tables joined by code: the rows of inner and left outer
// joins both ways, NULL columns of an unmatched target, targets whose rows all fail their scan
// conditions, and join filters added once and only reset afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class JoinWalkTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeReaders();
    // Loans by reader, answered by the index on the reader; work 99 is missing.
    MakeTable("emprestimo",
              {.Fields = {Column("leitor", kTypeInteger), Column("obra", kTypeInteger)},
               .Secondary = {{.Name = "PorLeitor", .Fields = {1}}},
               .Rows = {{1, 10}, {3, 12}, {2, 99}, {1, 11}}});
    MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger), Column("ano", kTypeInteger)},
                       .Primary = {.Fields = {1}},
                       .Rows = {{12, 2002}, {10, 2000}, {11, 2001}}});
  }

  struct TNest {
    TDataQuery* query;
    TSourceTable* l;
    TSourceTable* e;
    TSourceTable* o;
    // The terms of the WHERE chain, in text order, taken out of it.
    std::vector<TExpTokenPtr> terms;
  };

  // The terms are written as one OR over three tables, which preparation leaves whole in the
  // scan expression, and the joins preparation built are dropped: the tests join by hand. The
  // chain is ((x AND y) AND z) ...: its terms are taken from the bottom up.
  TNest Nest(const std::string& where) {
    TDataQuery& query =
        *Prepare("SELECT * FROM leitor l, emprestimo e, obra o WHERE (" + where + ") OR 1 = 0")
             .DataQuery();
    TNest nest{&query,
               query.SourceTables[0].get(),
               query.SourceTables[1].get(),
               query.SourceTables[2].get(),
               {}};
    for (auto& table : query.SourceTables) table->Joins.clear();
    std::vector<TExpTokenPtr> reversed;
    TExpTokenPtr chain = std::move(query.ScanTokens->LeftExpToken);
    query.ScanTokens.reset();
    while (chain->TokenOperator == eoAND) {
      reversed.push_back(std::move(chain->RightExpToken));
      chain = std::move(chain->LeftExpToken);
    }
    reversed.push_back(std::move(chain));
    nest.terms.assign(std::make_move_iterator(reversed.rbegin()),
                      std::make_move_iterator(reversed.rend()));
    // Each table reads in its key order: readers and works by code, loans by reader.
    nest.e->DataCursor->SetIndexPos(1);
    return nest;
  }

  static std::string Cell(const TSourceTable& table, uint16_t field) {
    int32_t value = 0;
    if (table.CurRecordBuffer.empty() ||
        table.DataCursor->GetField(field, table.CurRecordBuffer.data(), &value))
      return "-";
    return std::to_string(value);
  }

  // reader/work of the loan/work found, "-" for NULL (and for a table not joined); forwards, or
  // backwards (then reversed).
  static std::vector<std::string> Walk(TNest& nest, bool forward) {
    std::vector<std::string> rows;
    TSourceTable& first = *nest.l;
    for (bool more = forward ? first.FirstRecordRead(jtNone) : first.LastRecordRead(jtNone); more;
         more = forward ? first.NextRecordRead() : first.PriorRecordRead())
      rows.push_back(Cell(*nest.l, 1) + "/" + Cell(*nest.e, 2) + "/" + Cell(*nest.o, 1));
    if (!forward) std::reverse(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(JoinWalkTest, ANestOfInnerAndLeftOuterJoinsGivesItsRowsBothWays) {
  struct TCase {
    TJoinType readerToLoan;
    TJoinType loanToWork;
    std::vector<std::string> rows;
  };
  const std::vector<TCase> cases = {
      {jtInner, jtInner, {"1/10/10", "1/11/11", "3/12/12"}},
      // The loan of a missing work keeps its row with the work's columns NULL.
      {jtInner, jtLeftOuter, {"1/10/10", "1/11/11", "2/99/-", "3/12/12"}},
      // A reader without loans, and one whose only loan finds no work, keep their rows.
      {jtLeftOuter, jtInner, {"1/10/10", "1/11/11", "2/-/-", "3/12/12", "4/-/-"}},
      {jtLeftOuter, jtLeftOuter, {"1/10/10", "1/11/11", "2/99/-", "3/12/12", "4/-/-"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.readerToLoan) + " " + std::to_string(c.loanToWork));
    TNest nest = Nest("l.codigo = e.leitor AND e.obra = o.codigo");
    nest.l->AddJoin(c.readerToLoan, std::move(nest.terms[0]), *nest.e);
    nest.e->AddJoin(c.loanToWork, std::move(nest.terms[1]), *nest.o);
    EXPECT_EQ(Walk(nest, true), c.rows);
    EXPECT_EQ(Walk(nest, false), c.rows);
  }
}

TEST_F(JoinWalkTest, EachJoinFilterIsAddedOnceAndAnsweredByTheTargetsIndex) {
  TNest nest = Nest("l.codigo = e.leitor AND e.obra = o.codigo");
  nest.l->AddJoin(jtInner, std::move(nest.terms[0]), *nest.e);
  nest.e->AddJoin(jtLeftOuter, std::move(nest.terms[1]), *nest.o);
  ASSERT_TRUE(nest.l->FirstRecordRead(jtNone));
  const TJoin& loans = *nest.l->Joins[0];
  const TJoin& works = *nest.e->Joins[0];
  const int32_t loanFilter = loans.JoinFilterHandle;
  const int32_t workFilter = works.JoinFilterHandle;
  EXPECT_NE(loanFilter, 0);
  EXPECT_NE(workFilter, 0);
  EXPECT_EQ(nest.e->DataCursor->FilterOptimizeLevel(), olFull);
  EXPECT_EQ(nest.o->DataCursor->FilterOptimizeLevel(), olFull);
  // Reader 1 stands on its two loans: the probe of the index on the reader lists only them.
  EXPECT_TRUE(nest.e->Probed);
  EXPECT_EQ(nest.e->ProbeRecords.size(), 2u);
  int32_t rows = 1;
  while (nest.l->NextRecordRead()) ++rows;
  EXPECT_EQ(rows, 4);
  for (const TSourceTable* target : {nest.e, nest.o})
    EXPECT_EQ(target->DataCursor->Filters().size(), 1u);
  EXPECT_EQ(loans.JoinFilterHandle, loanFilter);
  EXPECT_EQ(works.JoinFilterHandle, workFilter);
  // A second walk resets the same filters.
  EXPECT_EQ(Walk(nest, true),
            (std::vector<std::string>{"1/10/10", "1/11/11", "2/99/-", "3/12/12"}));
  EXPECT_EQ(nest.e->DataCursor->Filters().size(), 1u);
  EXPECT_EQ(loans.JoinFilterHandle, loanFilter);
  // Freeing a join drops its filter from the target's cursor.
  nest.e->Joins.clear();
  EXPECT_TRUE(nest.o->DataCursor->Filters().empty());
}

TEST_F(JoinWalkTest, ATargetWhoseRowsAllFailItsScanConditionsEndsAfterOnePass) {
  for (TJoinType type : {jtInner, jtLeftOuter}) {
    SCOPED_TRACE(std::to_string(type));
    TNest nest = Nest("l.codigo = e.leitor AND e.obra = o.codigo AND e.obra > 1000");
    nest.l->AddJoin(type, std::move(nest.terms[0]), *nest.e);
    nest.e->AddJoin(jtLeftOuter, std::move(nest.terms[1]), *nest.o);
    nest.e->AddJoinScanTokens(std::move(nest.terms[2]));
    const std::vector<std::string> rows = Walk(nest, true);
    if (type == jtInner)
      EXPECT_TRUE(rows.empty());
    else
      EXPECT_EQ(rows, (std::vector<std::string>{"1/-/-", "2/-/-", "3/-/-", "4/-/-"}));
    EXPECT_TRUE(nest.e->EndOfTable);
    EXPECT_EQ(nest.e->CurRecordBuffer, std::vector<uint8_t>(nest.e->DataCursor->RecordSize(), 0));
  }
}

TEST_F(JoinWalkTest, AJoinOnTwoEarlierTargetsIsSetAgainWhenTheyMove) {
  // Readers to their loans and to works, the works' join reading the loan: walked after it.
  TNest nest = Nest("l.codigo = e.leitor AND e.obra = o.codigo AND o.ano > l.codigo");
  nest.l->AddJoin(jtInner, std::move(nest.terms[0]), *nest.e);
  TExpTokenPtr works = std::move(nest.terms[1]);
  AppendAndExpression(works, std::move(nest.terms[2]));
  nest.l->AddJoin(jtInner, std::move(works), *nest.o);
  EXPECT_EQ(Walk(nest, true), (std::vector<std::string>{"1/10/10", "1/11/11", "3/12/12"}));
  EXPECT_EQ(Walk(nest, false), (std::vector<std::string>{"1/10/10", "1/11/11", "3/12/12"}));
}

}  // namespace
}  // namespace qdb::sql_testing

namespace qdb::sql_testing {
namespace {

TEST_F(JoinWalkTest, ReducingAJoinMovesWhatItsFilterNeedNotAnswer) {
  struct TCase {
    TJoinType type;
    std::string on;
    std::string join;   // what the join keeps
    std::string where;  // what went to WHERE
    std::string scan;   // the loans' scan conditions
  };
  const std::vector<TCase> cases = {
      {jtInner, "(l.codigo = e.leitor AND e.obra = 10)", "l.codigo = e.leitor", "e.obra = 10", ""},
      // Nothing under an OR goes to WHERE; an OR over two tables is scanned whole.
      {jtInner, "(l.codigo = e.leitor OR e.obra = 10)", "", "",
       "l.codigo = e.leitor OR e.obra = 10"},
      {jtInner, "(l.codigo = e.leitor AND 10 = e.obra AND NOT e.obra = 11)", "l.codigo = e.leitor",
       "e.obra = 10 AND NOT e.obra = 11", ""},
      // A side mixing tables is scanned.
      {jtInner, "(l.codigo = e.leitor AND l.codigo + e.obra = 11)", "l.codigo = e.leitor", "",
       "l.codigo + e.obra = 11"},
      // A left outer join keeps what it filters on: WHERE would drop the outer row.
      {jtLeftOuter, "(l.codigo = e.leitor AND e.obra = 10)", "l.codigo = e.leitor AND e.obra = 10",
       "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.on);
    // The leading term keeps the ON condition whole as the chain's second term.
    TNest nest = Nest("o.codigo = 1 AND " + c.on);
    nest.l->AddJoin(c.type, std::move(nest.terms[1]), *nest.e);
    nest.l->ReduceJoins();
    EXPECT_EQ(ExpressionToText(nest.l->Joins[0]->JoinTokens.get()), c.join);
    EXPECT_EQ(ExpressionToText(nest.query->WhereTokens.get()), c.where);
    EXPECT_EQ(ExpressionToText(nest.e->JoinScanTokens.get()), c.scan);
  }
}

TEST_F(JoinWalkTest, ScanConditionsThatReadTheOuterRowJoinLikeTheFilter) {
  TNest nest = Nest("l.codigo = e.leitor AND (l.codigo + e.obra = 11 OR e.obra = 12)");
  nest.l->AddJoin(jtLeftOuter, std::move(nest.terms[0]), *nest.e);
  nest.e->AddJoinScanTokens(std::move(nest.terms[1]));
  EXPECT_EQ(Walk(nest, true), (std::vector<std::string>{"1/10/-", "2/-/-", "3/12/-", "4/-/-"}));
}

}  // namespace
}  // namespace qdb::sql_testing

namespace qdb::sql_testing {
namespace {

TEST_F(JoinWalkTest, TheFirstInitialisationOfAJoinWritesItsPlanNotesOnce) {
  TNest nest = Nest("l.codigo = e.leitor AND NOT e.obra = 12 AND e.obra + l.codigo > 0");
  TQueryStatement& statement = *nest.query->QueryStatement;
  statement.GeneratePlan = true;
  TExpTokenPtr loans = std::move(nest.terms[0]);
  AppendAndExpression(loans, std::move(nest.terms[1]));
  nest.l->AddJoin(jtInner, std::move(loans), *nest.e);
  nest.e->AddJoinScanTokens(std::move(nest.terms[2]));
  Walk(nest, true);
  EXPECT_EQ(statement.Plan.Lines(),
            (std::vector<std::string>{
                "NOTE: Using a NOT operator will force an optimized condition to be partially-\r\n"
                "optimized due to the need for an additional record scan to remove deleted \r\n"
                "records",
                "", "The expression:", "", "l.codigo = e.leitor AND NOT e.obra = 12", "",
                "is PARTIALLY-OPTIMIZED", "", "The expression:", "", "e.obra + l.codigo > 0", "",
                "is UN-OPTIMIZED", ""}));
  // Without a plan wanted nothing is written.
  statement.Plan.Clear();
  statement.GeneratePlan = false;
  TNest quiet = Nest("l.codigo = e.leitor AND e.obra = o.codigo");
  quiet.l->AddJoin(jtInner, std::move(quiet.terms[0]), *quiet.e);
  Walk(quiet, true);
  EXPECT_TRUE(quiet.query->QueryStatement->Plan.Lines().empty());
}

}  // namespace
}  // namespace qdb::sql_testing
