// A join target no index serves for its equality is read through a hash of its records by the
// joined column, made once a run: every row must come out as the join read through its filter
// gives it (several records of one value, NULL joined to NULL, values of no record, the target's
// own WHERE filter, a condition tested per row, an outer join, two independent pairs), and
// records changed between two moves must be read as they then stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/cache_budget.h"
#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class JoinHashTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // No index on either table; x repeats, is NULL, or has no partner on the other side.
    MakeTable("a", {.Fields = {Column("n", kTypeInteger), Column("x", kTypeInteger)},
                    .Rows = {{1, 1}, {2, 2}, {3, TCell{}}, {4, 2}, {5, 5}, {6, 3}}});
    MakeTable("b", {.Fields = {Column("m", kTypeInteger), Column("x", kTypeInteger)},
                    .Rows = {{10, 2}, {11, 1}, {12, 2}, {13, TCell{}}, {14, 4}, {15, 1}, {16, 3}}});
  }
};

TEST_F(JoinHashTest, HashedTargetsGiveTheFilterRoutesRows) {
  const std::vector<std::string> texts = {
      "SELECT * FROM a, b WHERE a.x = b.x NOJOINOPTIMIZE",
      "SELECT * FROM b, a WHERE a.x = b.x NOJOINOPTIMIZE",
      "SELECT * FROM a INNER JOIN b ON a.x = b.x",
      "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x",
      "SELECT * FROM a, b WHERE a.x = b.x AND b.m <> 12 NOJOINOPTIMIZE",
      "SELECT * FROM a, b WHERE a.x = b.x AND a.n + b.m > 14 NOJOINOPTIMIZE",
      "SELECT * FROM a, b, a a2, b b2 WHERE a.x = b.x AND a2.n = b2.x NOJOINOPTIMIZE",
      "SELECT * FROM a, b, b b2 WHERE a.x = b.x AND b.x = b2.x",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TDataQuery& hashed = *Prepare(text).DataQuery();
    const std::vector<std::string> rows = RunJoinedRows(hashed);
    EXPECT_TRUE(EveryTargetProbed(hashed));
    TDataQuery& filtered = *Prepare(text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
    EXPECT_FALSE(rows.empty());
  }
}

TEST_F(JoinHashTest, RecordsChangedBetweenTwoMovesAreReadAsTheyNowStand) {
  // Row 1 stands on its partner 11 when 15 goes, 16 takes value 5 and a second 2 arrives.
  const std::string text = "SELECT * FROM a, b WHERE a.x = b.x NOJOINOPTIMIZE";
  for (const bool hash : {true, false}) {
    SCOPED_TRACE(hash ? "hash" : "filter");
    directory_->StartTransaction();
    TDataQuery& query = *Prepare(text).DataQuery();
    PrepareJoinedRun(query);
    if (!hash) KeepJoinFilters(query);
    const std::vector<std::string> rows =
        WalkFirstCells(query, [&](const std::vector<std::string>& read) {
          if (read.size() != 1) return;
          EXPECT_EQ(query.SourceTables[1]->Probed, hash);
          Execute("DELETE FROM b WHERE m = 15");
          Execute("UPDATE b SET x = 5 WHERE m = 16");
          Execute("INSERT INTO b VALUES (17, 2)");
        });
    directory_->RollbackTransaction();
    EXPECT_EQ(rows, (std::vector<std::string>{"1/11", "2/10", "2/12", "2/17", "3/13", "4/10",
                                              "4/12", "4/17", "5/16"}));
  }
}

// An index on the joined column: the target is probed until the probes the memo did not answer,
// each block they loaded into the target's caches counted as many probes, outnumber twice its
// records, then hashed as a target without one is. A run's first probes load the blocks of tables
// of one size as they go: a pair or a star of them is hashed; where the driver's WHERE filter
// leaves a few rows it is probed.
class JoinHashOverIndexTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // Every value once in each column, in a different order in each table.
    std::vector<TRow> f;
    std::vector<TRow> p;
    std::vector<TRow> q;
    for (int32_t row = 0; row < kRows; ++row) {
      f.push_back({row, row * 7 % kRows});
      p.push_back({row * 3 % kRows});
      q.push_back({row * 9 % kRows});
    }
    const std::vector<TIndexShape> both = {{.Name = "fx", .Fields = {1}},
                                           {.Name = "fy", .Fields = {2}}};
    MakeTable("f", {.Fields = {Column("x", kTypeInteger), Column("y", kTypeInteger)}, .Rows = f});
    MakeTable("fi", {.Fields = {Column("x", kTypeInteger), Column("y", kTypeInteger)},
                     .Secondary = both,
                     .Rows = f});
    MakeTable("pt", {.Fields = {Column("x", kTypeInteger)},
                     .Secondary = {{.Name = "px", .Fields = {1}}},
                     .Rows = p});
    MakeTable("qt", {.Fields = {Column("y", kTypeInteger)},
                     .Secondary = {{.Name = "qy", .Fields = {1}}},
                     .Rows = q});
    // 0 to 999: more values than twice pt's records, of which pt holds 0 to 399.
    std::vector<TRow> many;
    for (int32_t row = 0; row < 1000; ++row) many.push_back({row * 7 % 1000});
    MakeTable("many", {.Fields = {Column("x", kTypeInteger)}, .Rows = many});
  }

  static constexpr int32_t kRows = 400;
};

// Caches that hold the target whole (the program's budget): a cold run's probes load each block
// once into free buffers, which the hash's walk would load as well, so as many probes as records
// stay probes.
TEST_F(JoinHashOverIndexTest, ProbesLoadingFreeBuffersDoNotHashTheTarget) {
  TDataEngine& engine = GetDataEngine();
  const TCacheBudget before{engine.MaxDataBufferSize,  engine.MaxDataBufferCount,
                            engine.MaxIndexBufferSize, engine.MaxIndexBufferCount,
                            engine.MaxBlobBufferSize,  engine.MaxBlobBufferCount};
  ApplyCacheBudget(engine, kWorkstationCacheBudget);
  for (const char* text : {"SELECT * FROM f, pt WHERE f.x = pt.x NOJOINOPTIMIZE",
                           "SELECT * FROM fi, pt, qt WHERE fi.x = pt.x AND fi.y = qt.y"}) {
    SCOPED_TRACE(text);
    TDataQuery& query = *Prepare(text).DataQuery();
    EXPECT_EQ(RunJoinedRows(query).size(), size_t{kRows});
    for (const auto& table : query.SourceTables)
      for (const auto& join : table->Joins) EXPECT_FALSE(join->Hashed());
  }
  ApplyCacheBudget(engine, before);
}

TEST_F(JoinHashOverIndexTest, ManyOuterRowsHashTheIndexedTargetFewProbeIt) {
  struct TCase {
    std::string text;
    bool hashed;
    size_t rows;
  };
  const std::vector<TCase> cases = {
      // More probes the memo cannot answer than twice the target's records: hashed from there.
      {"SELECT * FROM many, pt WHERE many.x = pt.x NOJOINOPTIMIZE", true, kRows},
      // As many probes as records, each loading a block: hashed once their loads have cost it.
      {"SELECT * FROM f, pt WHERE f.x = pt.x NOJOINOPTIMIZE", true, kRows},
      {"SELECT * FROM fi, pt, qt WHERE fi.x = pt.x AND fi.y = qt.y", true, kRows},
      {"SELECT * FROM pt, fi, qt WHERE fi.x = pt.x AND fi.y = qt.y", true, kRows},
      // A few probes: each a probe.
      {"SELECT * FROM fi, pt WHERE fi.x = pt.x AND fi.y < 3", false, 3},
      {"SELECT * FROM fi, pt, qt WHERE fi.x = pt.x AND fi.y = qt.y AND fi.x < 2", false, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDataQuery& query = *Prepare(c.text).DataQuery();
    const std::vector<std::string> rows = RunJoinedRows(query);
    for (const auto& table : query.SourceTables)
      for (const auto& join : table->Joins) {
        SCOPED_TRACE(join->TargetTable->AliasName());
        EXPECT_EQ(join->Hashed(), c.hashed);
        EXPECT_TRUE(join->TargetTable->Probed);
      }
    EXPECT_EQ(rows.size(), c.rows);
    TDataQuery& filtered = *Prepare(c.text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
  }
}

}  // namespace
}  // namespace qdb::sql_testing
namespace qdb::sql_testing {
namespace {

// An indexed target hashed rather than probed (its outer rows outnumber its records): the
// answers of the plain walk, whatever the keys' types, the index's case and direction, an outer
// join; and again after a run the callback stopped or failed part-way.
class HashedIndexTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    Execute("CREATE TABLE f (k INTEGER, s VARCHAR(10), r FLOAT)");
    Execute("CREATE TABLE p (k FLOAT, s VARCHAR(10), r INTEGER)");
    for (int i = 0; i < 60; ++i)
      Execute("INSERT INTO f VALUES (" + std::to_string(i % 20) + ", '" +
              std::string(i % 2 ? "Ab" : "ab") + std::to_string(i % 7) + "', " +
              std::to_string(i % 9) + ".0)");
    for (int i = 0; i < 100; ++i)
      Execute("INSERT INTO p VALUES (" + std::to_string(i % 30) + (i % 3 ? ".0" : ".5") + ", '" +
              std::string(i % 3 ? "AB" : "aB") + std::to_string(i % 7) + "', " +
              std::to_string(i % 11) + ")");
  }

  // The first column of the first row; -1 for none (or no result, as a stopped run gives).
  int32_t First(TQueryStatement& statement, bool& completed) {
    TDataCursor* result = nullptr;
    std::string plan;
    completed = statement.ExecuteStatement(result, {}, false, plan);
    if (result == nullptr) return -1;
    const std::vector<int32_t> values = IntegerColumn(*result, 1);
    return values.empty() ? -1 : values[0];
  }

  int32_t First(const std::string& text) {
    TQueryStatement& statement = Prepare(text);
    bool completed = false;
    const int32_t value = First(statement, completed);
    EXPECT_TRUE(completed);
    directory_->FreeQueryStatement(&statement);
    return value;
  }
};

TEST_F(HashedIndexTest, EveryIndexGivesThePlainWalksAnswer) {
  const std::vector<std::string> texts = {
      "SELECT COUNT(*) FROM f, p WHERE f.k = p.k",
      "SELECT COUNT(*) FROM f, p WHERE f.s = p.s",
      "SELECT COUNT(*) FROM f, p WHERE f.r = p.r",
      "SELECT COUNT(*) FROM f LEFT OUTER JOIN p ON f.k = p.k",
      "SELECT COUNT(*) FROM p RIGHT OUTER JOIN f ON f.s = p.s",
      "SELECT COUNT(*) FROM f LEFT OUTER JOIN p ON f.r = p.r",
  };
  std::vector<int32_t> plain;
  for (const std::string& text : texts) plain.push_back(First(text));
  for (const std::string index :
       {"INDEX pi ON p (k)", "INDEX pi ON p (k DESC)", "INDEX pi ON p (s)",
        "NOCASE INDEX pi ON p (s)", "NOCASE INDEX pi ON p (s DESC)", "INDEX pi ON p (r)",
        "INDEX pi ON p (r DESC)"}) {
    SCOPED_TRACE(index);
    Execute("CREATE " + index);
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(First(texts[i]), plain[i]) << texts[i];
    Execute("DROP INDEX p.pi");
  }
}

TEST_F(HashedIndexTest, ARunAfterAStoppedOrFailedOneAnswersWhole) {
  struct TStop {
    int32_t calls = 0;
    int32_t at = 0;
    bool fail = false;
    static void Callback(void* data, uint16_t, bool& abort) {
      auto& stop = *static_cast<TStop*>(data);
      if (++stop.calls < stop.at) return;
      if (stop.fail) throw std::runtime_error("failure in the middle");
      abort = true;
    }
  };
  Execute("CREATE INDEX pk ON p (k)");
  for (const std::string text :
       {"SELECT COUNT(*), SUM(p2.r) FROM f, p, p p2 WHERE f.k = p.k AND p2.r >= p.r - 1000",
        "SELECT f.k FROM f WHERE f.k NOT IN (SELECT p.k FROM p, p p2 WHERE p.k = p2.k AND "
        "p2.r >= p.r - 1000 AND p.r > 5)"}) {
    const int32_t whole = First(text);
    for (const int32_t at : {1, 2, 3, 5})
      for (const bool fail : {false, true}) {
        SCOPED_TRACE(text + " stopped at call " + std::to_string(at) + (fail ? ", failing" : ""));
        TQueryStatement& statement = Prepare(text);
        TStop stop{.at = at, .fail = fail};
        statement.SetAbortProgressCallback(&stop, TStop::Callback);
        bool completed = true;
        if (fail) {
          EXPECT_THROW(First(statement, completed), std::runtime_error);
        } else {
          First(statement, completed);
          EXPECT_FALSE(completed);
        }
        statement.SetAbortProgressCallback(nullptr, nullptr);
        EXPECT_EQ(First(statement, completed), whole);
        EXPECT_TRUE(completed);
        directory_->FreeQueryStatement(&statement);
      }
  }
}

}  // namespace
}  // namespace qdb::sql_testing

// A join target past the probe memo's bounds is hashed into a work file (sorted runs merged into
// one list read by blocks), and a target whose side of the equality is an expression of its own
// columns is hashed by that expression's value: every row must come out as the join read through
// its filter gives it, in the same order.
namespace qdb::sql_testing {
namespace {

struct THashCase {
  std::string text;
  bool hashed;  // every join of the run reads its target through a hash
};

class JoinHashPartsTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // No indexes. b: 700 records, each value of x (0 to 229) two to four times, in no order of
    // x, one in 50 NULL; a: values with no partner (230 to 259), NULLs; s a SMALLINT copy.
    std::vector<TRow> a;
    for (int32_t row = 0; row < 120; ++row)
      a.push_back({row, row % 41 == 0 ? TCell{} : TCell{row * 7 % 260}});
    std::vector<TRow> b;
    for (int32_t row = 0; row < 700; ++row)
      b.push_back({1000 + row, row % 50 == 0 ? TCell{} : TCell{row * 13 % 230},
                   TCell{row * 13 % 230}});
    MakeTable("a", {.Fields = {Column("n", kTypeInteger), Column("x", kTypeInteger)}, .Rows = a});
    MakeTable("b", {.Fields = {Column("m", kTypeInteger), Column("x", kTypeInteger),
                               Column("s", kTypeSmallInt)},
                    .Rows = b});
  }

  // Each case's rows through the hash and through the filter; whether the hash lay in the work
  // file.
  void ExpectFilterRows(const std::vector<THashCase>& cases, bool inWorkFile) {
    for (const THashCase& c : cases) {
      SCOPED_TRACE(c.text);
      TDataQuery& hashed = *Prepare(c.text).DataQuery();
      const std::vector<std::string> rows = RunJoinedRows(hashed);
      for (const auto& table : hashed.SourceTables)
        for (const auto& join : table->Joins) {
          EXPECT_EQ(join->Hashed(), c.hashed);
          if (c.hashed) {
            EXPECT_EQ(join->HashInWorkFile(), inWorkFile);
          }
        }
      TDataQuery& filtered = *Prepare(c.text).DataQuery();
      EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
      EXPECT_FALSE(rows.empty());
    }
  }
};

TEST_F(JoinHashPartsTest, ATargetPastTheMemosBoundsGivesTheFilterRoutesRows) {
  const std::vector<THashCase> cases = {
      {"SELECT * FROM a, b WHERE a.x = b.x NOJOINOPTIMIZE", true},
      {"SELECT * FROM b, a WHERE a.x = b.x NOJOINOPTIMIZE", true},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x", true},
      {"SELECT * FROM a, b WHERE a.x = b.x AND b.m <> 1013 NOJOINOPTIMIZE", true},
      {"SELECT * FROM a, b WHERE a.x = b.x AND a.n + b.m > 1200 NOJOINOPTIMIZE", true},
      {"SELECT * FROM a, b WHERE a.x = b.x + 0 NOJOINOPTIMIZE", true},
      {"SELECT * FROM a, b b1, b b2 WHERE a.x = b1.x AND b1.m = b2.m NOJOINOPTIMIZE", true},
  };
  // Runs of 64 records (eleven of them), more values than the memo takes; then runs of 700 (one,
  // read as the list itself) with more values than the memo takes.
  for (const auto& [values, records] : {std::pair<size_t, size_t>{16, 64}, {16, 5000}}) {
    SCOPED_TRACE(std::to_string(records) + " records a run");
    const TMemoBounds lowered(values, records);
    ExpectFilterRows(cases, true);
  }
}

// The files open without a name (a work file's): none is left held once a canned result is
// made, however long its prepared statement lives after.
size_t UnnamedFilesOpen() {
  size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    count += !error && target.ends_with(" (deleted)");
  }
  return count;
}

TEST_F(JoinHashPartsTest, ACannedResultLeavesNoWorkFileHeld) {
  const TMemoBounds lowered(16, 64);
  const size_t before = UnnamedFilesOpen();
  for (const char* text : {"SELECT * FROM a, b WHERE a.x = b.x NOJOINOPTIMIZE",
                           "SELECT a.n FROM a, b WHERE a.x = b.x + 0 NOJOINOPTIMIZE"}) {
    SCOPED_TRACE(text);
    TQueryStatement& statement = Prepare(text);
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      std::string plan;
      ASSERT_TRUE(statement.ExecuteStatement(result, {}, false, plan));
      EXPECT_EQ(result->RecordCount(), 351);
      EXPECT_EQ(UnnamedFilesOpen(), before);
    }
    directory_->FreeQueryStatement(&statement);
  }
}

// No folder takes a work file (the session's private folder and the system's temporary one
// both a plain file, once the statements are prepared): the join reads its target through its
// filter, every row as before.
TEST_F(JoinHashPartsTest, NoFolderForTheWorkFileLeavesTheJoinToItsFilter) {
  const TMemoBounds lowered(16, 64);
  const std::vector<std::string> texts = {"SELECT * FROM a, b WHERE a.x = b.x NOJOINOPTIMIZE",
                                          "SELECT * FROM a LEFT OUTER JOIN b ON b.x + 0 = a.x"};
  std::vector<TDataQuery*> tried;
  std::vector<std::vector<std::string>> filtered;
  for (const std::string& text : texts) {
    tried.push_back(Prepare(text).DataQuery());
    filtered.push_back(RunJoinedRows(*Prepare(text).DataQuery(), KeepJoinFilters));
  }
  const std::string blocked = private_.Path() + "/not-a-folder";
  { std::ofstream{blocked} << "x"; }
  const char* const savedTemporary = std::getenv("TMPDIR");
  const std::string temporary = savedTemporary == nullptr ? "" : savedTemporary;
  ::setenv("TMPDIR", blocked.c_str(), 1);
  session_->SetPrivateDirectory(blocked);
  for (size_t at = 0; at < texts.size(); ++at) {
    SCOPED_TRACE(texts[at]);
    const std::vector<std::string> rows = RunJoinedRows(*tried[at]);
    for (const auto& join : tried[at]->SourceTables[0]->Joins) EXPECT_FALSE(join->Hashed());
    EXPECT_EQ(rows, filtered[at]);
    EXPECT_FALSE(rows.empty());
  }
  session_->SetPrivateDirectory(private_.Path());
  if (savedTemporary == nullptr)
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", temporary.c_str(), 1);
}

TEST_F(JoinHashPartsTest, RecordsChangedAfterTheHashAreReadAsTheyNowStand) {
  const TMemoBounds lowered(16, 64);
  const std::string text = "SELECT * FROM a, b WHERE a.x = b.x AND a.n < 4 NOJOINOPTIMIZE";
  // a's rows 1 to 3 have x 7, 14 and 21: once the first joined row is read, b's records of 14
  // take another value and a new one of 21 comes.
  std::vector<std::vector<std::string>> runs;
  for (const bool hash : {true, false}) {
    SCOPED_TRACE(hash ? "hash" : "filter");
    directory_->StartTransaction();
    TDataQuery& query = *Prepare(text).DataQuery();
    PrepareJoinedRun(query);
    if (!hash) KeepJoinFilters(query);
    runs.push_back(WalkFirstCells(query, [&](const std::vector<std::string>& read) {
      if (read.size() != 1) return;
      EXPECT_EQ(query.SourceTables[0]->Joins.at(0)->HashInWorkFile(), hash);
      Execute("UPDATE b SET x = 999 WHERE x = 14");
      Execute("INSERT INTO b VALUES (5000, 21, 21)");
    }));
    directory_->RollbackTransaction();
  }
  EXPECT_EQ(runs[0], runs[1]);
  const std::vector<std::string>& rows = runs[0];
  EXPECT_NE(std::find(rows.begin(), rows.end(), "3/5000"), rows.end());
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(),
                           [](const std::string& row) { return row.starts_with("2/"); }));
}

// The target's side of the equality an expression of its own columns, or the outer side an
// expression of the earlier tables: hashed where the key's type is one whose equal values are
// equal bytes, and the rows the filter gives in every case (values a SMALLINT or INTEGER cannot
// hold, floating and text outer values, NULLs).
TEST_F(JoinHashPartsTest, AnExpressionOnEitherSideGivesTheFilterRoutesRows) {
  Execute("CREATE TABLE o (f FLOAT, t VARCHAR(8), i INTEGER)");
  for (const char* row : {"(14.0, '14', 14)", "(14.5, '14.5', 15)", "(NULL, NULL, NULL)",
                          "(-7.0, ' 21', -21)", "(1e12, 'x', 100000)", "(0.0, '0', 0)",
                          "(21.0, '21', 21)"})
    Execute("INSERT INTO o VALUES " + std::string(row));
  const std::vector<THashCase> cases = {
      {"SELECT * FROM a, b WHERE a.x = b.x + 0 NOJOINOPTIMIZE", true},
      {"SELECT * FROM a, b WHERE a.x + 0 = b.x NOJOINOPTIMIZE", true},
      {"SELECT * FROM a, b WHERE b.x * 2 - b.x = a.x - 0 NOJOINOPTIMIZE", true},
      {"SELECT * FROM a, b WHERE a.x = -b.x + 2 * b.x NOJOINOPTIMIZE", true},
      {"SELECT * FROM a LEFT OUTER JOIN b ON b.x + 0 = a.x", true},
      {"SELECT * FROM a INNER JOIN b ON a.x + 1 = b.s + 1", true},
      {"SELECT * FROM a, b WHERE a.x = b.s + 0 NOJOINOPTIMIZE", true},
      {"SELECT * FROM o, b WHERE o.f = b.x + 0 NOJOINOPTIMIZE", false},
      {"SELECT * FROM o, b WHERE o.i = b.s + 0 NOJOINOPTIMIZE", true},
      {"SELECT * FROM o, b WHERE o.i * 1 = b.x NOJOINOPTIMIZE", true},
      {"SELECT * FROM o, b WHERE o.f = b.x / 2 NOJOINOPTIMIZE", false},
  };
  ExpectFilterRows(cases, false);
  const TMemoBounds lowered(16, 64);
  ExpectFilterRows(cases, true);
}

}  // namespace
}  // namespace qdb::sql_testing
