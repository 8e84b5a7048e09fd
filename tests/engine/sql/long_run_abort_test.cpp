// The abort-progress callback heard inside every long loop of a run, not only at the percentage
// steps of the driver's rows: a nest of joins under one driver row, the rows a grouping, a sort,
// DISTINCT or a set operation takes, the rows INSERT ... SELECT writes, a sub-select. Each
// statement below would take seconds to minutes of work; the callback asks for the stop at its
// first call once the run has used some processor time, and the run must end within a bound of
// processor time after that, with no call after the stop. Processor time of the running thread,
// not the clock on the wall, so that a loaded machine cannot reach the bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/sql/prepare_test_support.h"
#include "tests/engine/sql/thread_seconds.h"

namespace qdb::sql_testing {
namespace {

// The callback's view of a run: it asks for the stop at its first call made once `askAfter`
// seconds of the thread's time have gone since the run started, and after `hundreds` reports of
// 100 % (the loops after the reading of the rows: grouping, merging).
struct TAbortAsk {
  double started = 0;
  double askAfter = 0;
  int32_t hundreds = 0;
  int32_t hundredsSeen = 0;
  double askedAt = -1;
  int32_t callsAfterAsk = 0;
  static void Callback(void* clientData, uint16_t percent, bool& abort) {
    auto& ask = *static_cast<TAbortAsk*>(clientData);
    if (ask.askedAt >= 0) {
      ++ask.callsAfterAsk;
      abort = true;
      return;
    }
    if (percent == 100) ++ask.hundredsSeen;
    if (ask.hundredsSeen < ask.hundreds || ThreadSeconds() - ask.started < ask.askAfter) return;
    ask.askedAt = ThreadSeconds();
    abort = true;
  }
};

class LongRunAbortTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // No index: every join condition is a filter the walk asks of each row of its target.
    for (const auto& [name, count] : {std::pair{"livro", 80}, std::pair{"curto", 40}}) {
      std::vector<TRow> rows;
      for (int32_t id = 1; id <= count; ++id) rows.push_back({id, id % 7});
      MakeTable(name, {.Fields = {Column("id", kTypeInteger), Column("grupo", kTypeInteger)},
                       .Rows = rows});
    }
    MakeTable("copia", {.Fields = {Column("a", kTypeInteger), Column("b", kTypeInteger)}});
  }
};

// `tables` copies of `table`, each joined to the one before by a condition every pair meets.
std::string SelfJoin(const std::string& table, int32_t tables) {
  std::string from = table + " t1";
  for (int32_t t = 2; t <= tables; ++t)
    from += " INNER JOIN " + table + " t" + std::to_string(t) + " ON t" + std::to_string(t) +
            ".id >= t" + std::to_string(t - 1) + ".id - 1000";
  return from;
}

TEST_F(LongRunAbortTest, EveryLongLoopStopsSoonAfterTheAbortIsAsked) {
  struct TCase {
    const char* loop;
    std::string text;
    // Reports of 100 % before the stop is asked: the loops after the reading of the rows.
    int32_t hundreds = 0;
  };
  // Minutes of work each when run whole; the three tables of 40 rows give 64,000 rows to the
  // loops after the reading.
  const std::string four = SelfJoin("livro", 4);
  const std::string three = SelfJoin("curto", 3);
  const std::string columns = "SELECT t1.id, t2.id, t3.id FROM " + three;
  const std::vector<TCase> cases = {
      {"join levels", "SELECT COUNT(*) FROM " + SelfJoin("livro", 5)},
      {"join levels, no row kept",
       "SELECT t1.id, t5.id FROM " + SelfJoin("livro", 5) + " WHERE t5.id + t1.id < 0"},
      {"GROUP BY", "SELECT t1.grupo, COUNT(*), AVG(t4.id) FROM " + four + " GROUP BY t1.grupo"},
      {"grouping's finish",
       "SELECT t1.id, t2.id, t3.id, AVG(t3.grupo), COUNT(*) FROM " + three +
           " GROUP BY t1.id, t2.id, t3.id HAVING COUNT(*) > 0",
       1},
      {"ORDER BY", "SELECT t1.id, t2.id, t3.id, t4.id FROM " + four + " ORDER BY t4.id, t3.id"},
      {"DISTINCT", "SELECT DISTINCT t1.grupo, t2.grupo, t4.id FROM " + four},
      {"UNION", columns + " UNION " + columns, 2},
      {"INTERSECT", columns + " INTERSECT " + columns, 2},
      {"EXCEPT", columns + " EXCEPT " + columns, 2},
      {"sub-select", "SELECT COUNT(*) FROM livro WHERE id IN (SELECT t1.id FROM " + four +
                         " WHERE t4.id + t1.id < 0)"},
      {"INSERT ... SELECT", "INSERT INTO copia SELECT t1.id, t4.id FROM " + four},
      {"INSERT ... SELECT writing", "INSERT INTO copia SELECT t1.id, t3.id FROM " + three, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.loop);
    TQueryStatement& statement = Prepare(c.text);
    TAbortAsk ask;
    ask.askAfter = 0.02;
    ask.hundreds = c.hundreds;
    statement.SetAbortProgressCallback(&ask, TAbortAsk::Callback);
    TDataCursor* result = nullptr;
    std::string plan;
    ask.started = ThreadSeconds();
    const bool completed = statement.ExecuteStatement(result, {}, false, plan);
    const double ended = ThreadSeconds();
    ASSERT_GE(ask.askedAt, 0) << "no call in the loop";
    // The callback was heard soon after the time it waited for: one driver row of the nest is
    // seconds of work.
    // Bounds of processor time, with room for a loaded machine's cache misses: without the
    // checks the joins take minutes before the first call.
    if (c.hundreds == 0) {
      EXPECT_LT(ask.askedAt - ask.started, ask.askAfter + 1.0);
    }
    EXPECT_LT(ended - ask.askedAt, 1.0);
    EXPECT_EQ(ask.callsAfterAsk, 0);
    if (statement.StatementType == skSelect) {
      EXPECT_FALSE(completed);
    }
    directory_->FreeQueryStatement(&statement);
  }
}

// A change the callback stops half-way leaves no trace of its rows: its own transaction rolls
// them back; inside the caller's it commits nothing and the caller's rollback undoes them. The
// stop comes at a percentage of the driver's rows, or from the watch inside the joins and the
// correlated sub-select that find each row.
TEST_F(LongRunAbortTest, AChangeStoppedHalfWayLeavesTheTablesAsTheyWere) {
  struct TStop {
    double started = 0;
    // The stop: at the first percentage at least `percent`, or at the first call once `seconds`
    // of the thread's time have gone.
    // at the first percentage at least `percent` after `hundreds` reports of 100 % (those of
    // the rows INSERT ... SELECT reads before it writes them).
    int32_t percent = 1000;
    int32_t hundreds = 0;
    double seconds = 1e9;
    bool asked = false;
    static void Callback(void* clientData, uint16_t percent, bool& abort) {
      auto& stop = *static_cast<TStop*>(clientData);
      if (percent == 100 && stop.hundreds > 0) {
        --stop.hundreds;
        return;
      }
      if ((stop.hundreds == 0 && percent >= stop.percent) ||
          ThreadSeconds() - stop.started >= stop.seconds)
        stop.asked = true;
      abort = stop.asked;
    }
  };
  // The joins under one row of livro, and a nest of the same work read once.
  const std::string nest =
      "curto c2, curto c3, curto c4 WHERE c2.id >= livro.id - 1000 AND "
      "c3.id >= c2.id - 1000 AND c4.id >= c3.id - 1000";
  const std::string alone =
      "SELECT c2.grupo FROM curto c1, curto c2, curto c3, curto c4 WHERE "
      "c2.id >= c1.id - 1000 AND c3.id >= c2.id - 1000 AND "
      "c4.id >= c3.id - 1000 AND c4.id + c1.id < 0";
  struct TCase {
    std::string text;
    // Whether the run is long enough to be stopped from inside its loops; else at 50 %.
    bool byTime;
    // Whether rows are changed before the stop, rather than while the rows to change are read.
    bool changesFirst = true;
  };
  const std::vector<TCase> cases = {
      {"UPDATE livro SET grupo = grupo + 100, id = id + 1000", false},
      {"DELETE FROM livro WHERE grupo >= 0", false},
      {"INSERT INTO livro SELECT t1.id + 1000, t1.grupo FROM livro t1, livro t2 "
       "WHERE t2.id >= t1.id",
       false},
      // One row of the nest a row of livro: a row updated twice is another matter.
      {"UPDATE livro SET grupo = grupo + 100 FROM livro, curto c5, " + nest +
           " AND c5.id >= c4.id - 1000 AND c2.id * c3.id * c4.id * c5.id = 1",
       true},
      {"DELETE FROM livro WHERE grupo NOT IN (" + alone + ")", true, false},
      {"UPDATE livro SET grupo = 0 WHERE grupo NOT IN (" + alone + ")", true, false},
      {"INSERT INTO livro SELECT livro.id, c4.id FROM livro, " + nest, true, false},
  };
  const auto snapshot = [&] {
    TQueryStatement& statement = Prepare("SELECT id, grupo FROM livro");
    TDataCursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan));
    std::vector<int32_t> rows = IntegerColumn(*result, 1, -1);
    for (const int32_t value : IntegerColumn(*result, 2, -1)) rows.push_back(value);
    directory_->FreeQueryStatement(&statement);
    return rows;
  };
  const std::vector<int32_t> before = snapshot();
  for (const TCase& c : cases)
    for (const bool callers : {false, true}) {
      SCOPED_TRACE(c.text + (callers ? ", in the caller's transaction" : ""));
      if (callers) directory_->StartTransaction();
      TQueryStatement& statement = Prepare(c.text);
      TStop stop;
      if (c.byTime)
        stop.seconds = 0.01;
      else
        stop.percent = 50;
      statement.SetAbortProgressCallback(&stop, TStop::Callback);
      TDataCursor* result = nullptr;
      std::string plan;
      stop.started = ThreadSeconds();
      EXPECT_NO_THROW(statement.ExecuteStatement(result, {}, false, plan));
      EXPECT_TRUE(stop.asked);
      directory_->FreeQueryStatement(&statement);
      EXPECT_EQ(directory_->InTransaction(), callers);
      if (callers) directory_->RollbackTransaction();
      EXPECT_EQ(snapshot(), before);
    }
}

}  // namespace
}  // namespace qdb::sql_testing
