// The abort-progress callback heard inside loops whose work the rows they keep do not show: a
// join that builds its target's filter for every outer row and finds nothing there (x is 0 in
// every row, so `a.x < b.x` keeps no pair; outer joins, a sub-select's join, a nest whose
// middle keeps nothing, writes driven by such joins), one scan of a large table's records (a
// count, LIKE, the walk of MIN past NULL keys), the passes after the reading (a sort, a
// result's index, grouping, a set operation's operand) and the walk of INTERSECT's merge over the
// rows it deletes. The session reports no percentage before the end, so that only the checks inside
// the loops can hear the callback while the rows are read. The callback asks for the stop at its
// first call once the run has used some processor time (or at a report of 100 % that ends a
// reading, or at the first call after it), and the run must end within a bound of processor time
// after that: processor time of the running thread, which a loaded machine cannot make grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/sql/prepare_test_support.h"
#include "tests/engine/sql/thread_seconds.h"
#include "tests/support/sanitizer_build.h"

namespace qdb::sql_testing {
namespace {

// The second of the thread's time a loop may take to hear its stop; the sanitizer build does the
// same work several times slower.
constexpr double kStopSeconds = test_support::kAddressSanitizer ? 3.0 : 1.0;

// The callback's view of a run: the stop asked at the first call once `askAfter` seconds of the
// thread's time have gone since the run started; or, where `hundreds` is set, at that report of
// 100 % (the end of a query's reading), or at the first call after it (`afterThem`).
struct TAbortAsk {
  double started = 0;
  double askAfter = 0.02;
  int32_t hundreds = 0;
  bool afterThem = false;
  int32_t hundredsSeen = 0;
  double lastHundredAt = -1;
  double askedAt = -1;
  // The percentage the stop was asked at: 100 only at the end of a reading, never inside a loop
  // (the session reports nothing before).
  uint16_t askedPercent = 0;
  int32_t callsAfterAsk = 0;
  static void Callback(void* clientData, uint16_t percent, bool& abort) {
    auto& ask = *static_cast<TAbortAsk*>(clientData);
    if (ask.askedAt >= 0) {
      ++ask.callsAfterAsk;
      abort = true;
      return;
    }
    if (ask.hundreds == 0) {
      if (ThreadSeconds() - ask.started < ask.askAfter) return;
    } else if (ask.hundredsSeen < ask.hundreds) {
      if (percent != 100 || ++ask.hundredsSeen < ask.hundreds) return;
      ask.lastHundredAt = ThreadSeconds();
      if (ask.afterThem) return;
    }
    ask.askedAt = ThreadSeconds();
    ask.askedPercent = percent;
    abort = true;
  }
};

class UnmatchedLoopAbortTest : public PrepareTest {
 protected:
  static constexpr int32_t kLongScanRows = 400000;

  void SetUp() override {
    PrepareTest::SetUp();
    // Without the checks each join below reads 20,000 x 20,000 records, seconds of work, before
    // its only call.
    const auto rows = [](int32_t count, const char* text = "a%z") {
      std::vector<TRow> made;
      for (int32_t id = 1; id <= count; ++id) made.push_back({0, id, std::string(text)});
      return made;
    };
    const std::vector<TFieldDefinition> fields = {
        Column("x", kTypeInteger), Column("y", kTypeInteger), Column("s", kTypeString, 10)};
    MakeTable("za", {.Fields = fields, .Rows = rows(20000)});
    MakeTable("zb", {.Fields = fields, .Rows = rows(20000)});
    MakeTable(
        "zi",
        {.Fields = fields, .Secondary = {{.Name = "porx", .Fields = {1}}}, .Rows = rows(20000)});
    // 30 x 20,000 rows for the passes after the reading.
    MakeTable("zs", {.Fields = fields, .Rows = rows(30)});
    // Past the distinct values a hash of an unindexed target takes.
    MakeTable("zh", {.Fields = fields, .Rows = rows(65537)});
    MakeTable("zt", {.Fields = fields, .Rows = rows(20000, "b")});
    MakeTable("zd", {.Fields = fields, .Rows = rows(4000)});
    // One scan of its records is a tenth of a second; n is NULL in every row.
    std::vector<TFieldDefinition> withNulls = fields;
    withNulls.push_back(Column("n", kTypeInteger));
    MakeTable("zl", {.Fields = withNulls,
                     .Secondary = {{.Name = "porn", .Fields = {4}}},
                     .Rows = rows(kLongScanRows)});
    session_->SetProgress(0);
  }
};

TEST_F(UnmatchedLoopAbortTest, EveryLoopStopsSoonAfterTheAbortIsAsked) {
  struct TCase {
    const char* loop;
    std::string text;
    int32_t hundreds = 0;
    bool afterThem = false;
  };
  const std::string product = " FROM za a, zs b";
  const std::vector<TCase> cases = {
      {"<", "SELECT COUNT(*) FROM za a, zb b WHERE a.x < b.x"},
      {"<>", "SELECT COUNT(*) FROM za a, zb b WHERE a.x <> b.x"},
      {">=", "SELECT COUNT(*) FROM za a, zb b WHERE a.x - 1 >= b.x"},
      {"ON >", "SELECT COUNT(*) FROM za a INNER JOIN zb b ON b.x > a.x"},
      {"BETWEEN", "SELECT COUNT(*) FROM za a, zb b WHERE b.x BETWEEN a.x + 1 AND a.x + 2"},
      {"a filter of both tables", "SELECT COUNT(*) FROM za a, zb b WHERE a.y + b.y < 0"},
      {"< over an index", "SELECT COUNT(*) FROM za a, zi b WHERE a.x < b.x"},
      {"<> over an index", "SELECT COUNT(*) FROM za a, zi b WHERE a.x <> b.x"},
      {"= past the hash", "SELECT COUNT(*) FROM zd a INNER JOIN zh b ON b.y = a.x NOJOINOPTIMIZE"},
      // Sub-selects are not correlated: the sub-select's own join keeps nothing.
      {"IN a sub-select's join",
       "SELECT COUNT(*) FROM zs c WHERE c.y IN (SELECT b.y FROM za a, zb b WHERE a.x < b.x)"},
      {"NOT IN a sub-select's join",
       "SELECT COUNT(*) FROM zs c WHERE c.y NOT IN (SELECT b.y FROM za a, zb b WHERE a.x < b.x)"},
      {"LEFT OUTER", "SELECT COUNT(*) FROM za a LEFT OUTER JOIN zb b ON b.x > a.x"},
      {"RIGHT OUTER", "SELECT COUNT(*) FROM za a RIGHT OUTER JOIN zb b ON a.x > b.x"},
      {"the middle of three",
       "SELECT COUNT(*) FROM za a, zb b, zs c WHERE a.x < b.x AND c.x = b.x"},
      {"LIKE", "SELECT COUNT(*) FROM za a, zt b WHERE b.s LIKE a.s"},
      {"UPDATE IN a join",
       "UPDATE zs SET y = 0 WHERE y IN (SELECT b.y FROM za a, zb b WHERE a.x < b.x)"},
      {"DELETE IN a join",
       "DELETE FROM zs WHERE y IN (SELECT b.y FROM za a, zb b WHERE a.x <> b.x)"},
      {"INSERT SELECT", "INSERT INTO zs SELECT a.x, b.y, a.s FROM za a, zb b WHERE a.x < b.x"},
      {"> over an index", "SELECT COUNT(*) FROM za a, zi b WHERE b.x > a.x"},
      {"BETWEEN over an index",
       "SELECT COUNT(*) FROM za a, zi b WHERE b.x BETWEEN a.x + 1 AND a.x + 2"},
      // One table: its filter is one scan of the records, before any row is read.
      {"COUNT(*) over a scan", "SELECT COUNT(*) FROM zl WHERE y + 1 < 0"},
      {"LIKE over a scan", "SELECT COUNT(*) FROM zl WHERE s LIKE '%q%'"},
      {"rows of a scan", "SELECT y FROM zl WHERE s NOT LIKE 'a%'"},
      {"MIN past NULL keys", "SELECT MIN(n) FROM zl"},
      {"ORDER BY", "SELECT a.y, b.y" + product + " ORDER BY 2, 1", 1},
      {"ORDER BY DESC", "SELECT a.y, b.y" + product + " ORDER BY 1 DESC, 2 DESC", 1},
      {"DISTINCT", "SELECT DISTINCT a.y, b.y" + product, 1},
      {"GROUP BY", "SELECT a.y, b.y, COUNT(*)" + product + " GROUP BY a.y, b.y", 1},
      {"UNION's operand", "SELECT a.y, b.y" + product + " UNION SELECT b.y, a.y" + product, 1},
      {"EXCEPT's operand", "SELECT a.y, b.y" + product + " EXCEPT SELECT b.y, a.y" + product, 1},
      // Every row of the result is deleted after the merge.
      {"INTERSECT with nothing",
       "SELECT a.y, b.y" + product + " INTERSECT SELECT x, y FROM zs WHERE y < 0", 2, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.loop);
    TQueryStatement& statement = Prepare(c.text);
    TAbortAsk ask;
    ask.hundreds = c.hundreds;
    ask.afterThem = c.afterThem;
    statement.SetAbortProgressCallback(&ask, TAbortAsk::Callback);
    TDataCursor* result = nullptr;
    std::string plan;
    ask.started = ThreadSeconds();
    const bool completed = statement.ExecuteStatement(result, {}, false, plan);
    const double ended = ThreadSeconds();
    ASSERT_GE(ask.askedAt, 0) << "no call";
    if (c.hundreds == 0) {
      EXPECT_LT(ask.askedAt - ask.started, ask.askAfter + kStopSeconds) << "no call in the loop";
      EXPECT_LT(ask.askedPercent, 100) << "asked only at the end";
    }
    if (c.afterThem) {
      EXPECT_LT(ask.askedAt - ask.lastHundredAt, kStopSeconds) << "no call in the loop";
    }
    EXPECT_LT(ended - ask.askedAt, kStopSeconds);
    EXPECT_EQ(ask.callsAfterAsk, 0);
    EXPECT_FALSE(completed);
    directory_->FreeQueryStatement(&statement);
  }
}

// A scan stopped half-way leaves its filter without the records it did not read: the run that
// stopped gives no count, and the next run of the statement reads the whole table again.
TEST_F(UnmatchedLoopAbortTest, AStoppedScanLeavesNothingToTheNextRun) {
  for (const std::string text :
       {"SELECT COUNT(*) FROM zl WHERE y + 1 > 100", "SELECT COUNT(*) FROM zl WHERE s LIKE 'a%'"}) {
    SCOPED_TRACE(text);
    TQueryStatement& statement = Prepare(text);
    TAbortAsk ask;
    statement.SetAbortProgressCallback(&ask, TAbortAsk::Callback);
    TDataCursor* result = nullptr;
    std::string plan;
    ask.started = ThreadSeconds();
    EXPECT_FALSE(statement.ExecuteStatement(result, {}, false, plan));
    EXPECT_LT(ask.askedPercent, 100);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->RecordCount(), 0);
    statement.SetAbortProgressCallback(nullptr, nullptr);
    EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan));
    ASSERT_NE(result, nullptr);
    const int32_t all = kLongScanRows - (text.find("100") != std::string::npos ? 99 : 0);
    EXPECT_EQ(IntegerColumn(*result, 1), std::vector<int32_t>{all});
    directory_->FreeQueryStatement(&statement);
  }
}

// What the host's own code reads while a run calls out to it (the abort-progress callback, a
// record trigger of the rows the run writes, the SQL trigger after the run): a filter over every
// record of zl, each time whole, whether the run is to stop or not, and the callback never asked
// again from inside itself.
struct THostScans {
  TDataCursor* table = nullptr;
  int32_t depth = 0;
  int32_t reentered = 0;
  std::vector<int32_t> counts;
  void Count() {
    // Three are enough, each a tenth of a second.
    if (depth == 0 && counts.size() >= 3) return;
    if (depth > 0) {
      ++reentered;
      return;
    }
    ++depth;
    const int32_t handle = table->AddFilter({.Text = "y + 1 > 0"}, {});
    table->ActivateFilter(handle);
    counts.push_back(table->RecordCount());
    table->DropFilter(handle);
    --depth;
  }
};

TEST_F(UnmatchedLoopAbortTest, TheHostsOwnScansDuringARunAreNeverCut) {
  TDataCursor& table = *TDataCursor::Create(*directory_);
  table.SetTableName("zl");
  table.OpenCursor();
  const std::string scan = "SELECT COUNT(*) FROM zl WHERE y + 1 < 0";
  struct TCase {
    const char* host;
    std::string text;
  };
  // The callback's run goes on; the others are stopped (at the first call after 20 ms), by a
  // check inside the host's scan where it hears the run's stop.
  const std::vector<TCase> cases = {
      {"abort-progress callback", scan},
      {"record trigger", "UPDATE zs SET y = y + 1 WHERE y <= 2"},
      {"SQL trigger", scan},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string host = c.host;
    THostScans scans;
    scans.table = &table;
    TAbortAsk ask;
    TQueryStatement& statement = Prepare(c.text);
    if (host == "abort-progress callback") {
      statement.SetAbortProgressCallback(&scans, [](void* data, uint16_t, bool&) {
        static_cast<THostScans*>(data)->Count();
      });
    } else {
      statement.SetAbortProgressCallback(&ask, TAbortAsk::Callback);
    }
    if (host == "record trigger")
      GetDataEngine().SetTriggerCallback([&scans](uint8_t kind, TDataSession*, TDataDirectory*,
                                                  TDataCursor*, int32_t, void*, void*) {
        if (kind == static_cast<uint8_t>(TRecordTrigger::AfterUpdate)) scans.Count();
      });
    if (host == "SQL trigger")
      GetDataEngine().SetSQLTriggerCallback(
          [&scans](TDataSession*, TDataDirectory*, uint8_t, const std::string&, double, int32_t) {
            scans.Count();
          });
    TDataCursor* result = nullptr;
    std::string plan;
    ask.started = ThreadSeconds();
    const bool completed = statement.ExecuteStatement(result, {}, false, plan);
    GetDataEngine().SetTriggerCallback(TTriggerHook{});
    GetDataEngine().SetSQLTriggerCallback(TSQLTriggerHook{});
    if (host == "abort-progress callback") {
      EXPECT_TRUE(completed);
    }
    ASSERT_FALSE(scans.counts.empty());
    EXPECT_EQ(scans.counts, std::vector<int32_t>(scans.counts.size(), kLongScanRows));
    EXPECT_EQ(scans.reentered, 0);
    directory_->FreeQueryStatement(&statement);
  }
}

// A stopped run cuts none but its own canned scans: not a live result's filter, which is the
// caller's answer, nor the scan of a statement its callback runs, whose own run goes on.
TEST_F(UnmatchedLoopAbortTest, AStopCutsNeitherALiveResultNorAStatementTheCallbackRuns) {
  const std::string whole = "SELECT y FROM zl WHERE y + 1 > 0";
  {
    TQueryStatement& live = Prepare(whole, true);
    TAbortAsk ask;
    ask.askAfter = 0;
    live.SetAbortProgressCallback(&ask, TAbortAsk::Callback);
    TDataCursor* result = nullptr;
    std::string plan;
    ask.started = ThreadSeconds();
    live.ExecuteStatement(result, {}, false, plan);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->RecordCount(), kLongScanRows) << "live";
    directory_->FreeQueryStatement(&live);
  }
  struct TInner {
    TQueryStatement* statement = nullptr;
    std::vector<int32_t> counts;
    static void Callback(void* data, uint16_t, bool& abort) {
      auto& inner = *static_cast<TInner*>(data);
      abort = true;
      if (!inner.counts.empty()) return;
      TDataCursor* result = nullptr;
      std::string plan;
      inner.counts.push_back(inner.statement->ExecuteStatement(result, {}, false, plan)
                                 ? result->RecordCount()
                                 : -1);
    }
  } inner;
  inner.statement = &Prepare(whole);
  TQueryStatement& outer = Prepare("SELECT COUNT(*) FROM zl WHERE y + 1 < 0");
  outer.SetAbortProgressCallback(&inner, TInner::Callback);
  TDataCursor* result = nullptr;
  std::string plan;
  EXPECT_FALSE(outer.ExecuteStatement(result, {}, false, plan));
  EXPECT_EQ(inner.counts, std::vector<int32_t>{kLongScanRows}) << "run from the callback";
  directory_->FreeQueryStatement(&outer);
  directory_->FreeQueryStatement(inner.statement);
}

// A sort or DISTINCT stopped while its rows are read: the rows made stay whole, each one read
// once through the result's order (ORDER BY's in order, DISTINCT's each once); the next run gives
// every row.
TEST_F(UnmatchedLoopAbortTest, AStoppedSortLeavesWholeOrderedRows) {
  constexpr int32_t kRows = 200000;
  std::vector<TRow> rows;
  rows.reserve(kRows);
  std::vector<int32_t> values;
  uint32_t seed = 12345;
  for (int32_t id = 1; id <= kRows; ++id) {
    seed = seed * 1103515245U + 12345U;
    values.push_back(static_cast<int32_t>(seed >> 8));
    rows.push_back({values.back(), id});
  }
  std::sort(values.begin(), values.end());
  const auto distinctCount =
      static_cast<size_t>(std::unique(values.begin(), values.end()) - values.begin());
  MakeTable("zo", {.Fields = {Column("x", kTypeInteger), Column("y", kTypeInteger)},
                   .Rows = std::move(rows)});
  for (const bool distinct : {false, true}) {
    for (const double askAfter : {0.02, 0.08}) {
      SCOPED_TRACE(std::string(distinct ? "DISTINCT" : "ORDER BY") + " stopped after " +
                   std::to_string(askAfter));
      TQueryStatement& statement =
          Prepare(distinct ? "SELECT DISTINCT x FROM zo" : "SELECT x, y FROM zo ORDER BY x");
      TAbortAsk ask;
      ask.askAfter = askAfter;
      statement.SetAbortProgressCallback(&ask, TAbortAsk::Callback);
      TDataCursor* result = nullptr;
      std::string plan;
      ask.started = ThreadSeconds();
      const bool completed = statement.ExecuteStatement(result, {}, false, plan);
      // The later stop may come after the end on a fast machine: the rows are whole either way.
      if (askAfter < 0.05) {
        EXPECT_FALSE(completed);
      }
      ASSERT_NE(result, nullptr);
      const auto check = [&](bool whole) {
        const std::vector<int32_t> xs = IntegerColumn(*result, 1);
        EXPECT_EQ(static_cast<int32_t>(xs.size()), result->RecordCount());
        if (whole) {
          EXPECT_EQ(xs.size(), distinct ? distinctCount : size_t{kRows});
        }
        if (distinct) {
          std::vector<int32_t> sorted = xs;
          std::sort(sorted.begin(), sorted.end());
          EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        } else {
          EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
        }
      };
      check(false);
      statement.SetAbortProgressCallback(nullptr, nullptr);
      EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan));
      ASSERT_NE(result, nullptr);
      check(true);
      directory_->FreeQueryStatement(&statement);
    }
  }
}

}  // namespace
}  // namespace qdb::sql_testing
