// A SELECT executed: live and canned results, the caller's row limit and TOP, conditions without
// columns, progress and its abort, the identity row, BLOB columns, parameters, and the statement's
// run with the engine's SQL trigger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/storage/data_engine.h"
#include "tests/engine/cursor/cursor_test_support.h"
#include "tests/engine/sql/prepare_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::sql_testing {
namespace {

// The percentages a statement's progress reported, and from which one on it asks to stop.
struct TProgressSeen {
  std::vector<uint16_t> percents;
  uint16_t abortAt = 1000;
  static void Callback(void* clientData, uint16_t percent, bool& abort) {
    auto& seen = *static_cast<TProgressSeen*>(clientData);
    seen.percents.push_back(percent);
    abort = percent >= seen.abortAt;
  }
};

class SelectExecutionTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // Ten rows; "ano" has no index and ties: 1990 three times, 1985 twice.
    std::vector<TRow> rows;
    const int32_t anos[] = {1990, 1985, 2001, 1990, 1970, 1985, 1999, 1990, 2010, 1975};
    for (int32_t i = 0; i < 10; ++i)
      rows.push_back({10 - i, std::string("titulo ") + std::to_string(i), anos[i]});
    MakeTable("exemplar", {.Fields = {Column("codigo", kTypeInteger),
                                      Column("titulo", kTypeString, 20),
                                      Column("ano", kTypeInteger)},
                           .Primary = {.Fields = {1}},
                           .Rows = rows});
    MakeTable("vazia", {.Fields = {Column("codigo", kTypeInteger)}});
  }

  // A prepared statement run once; the database frees it.
  TQueryStatement& Run(const std::string& text, bool wantLive = false, int32_t maxRows = -1,
                       TProgressSeen* progress = nullptr) {
    TQueryStatement& statement = Prepare(text, wantLive, maxRows);
    if (progress != nullptr)
      statement.SetAbortProgressCallback(progress, TProgressSeen::Callback);
    TDataCursor* result = nullptr;
    completed_ = statement.ExecuteStatement(result, {}, false, plan_);
    result_ = result;
    return statement;
  }

  bool completed_ = false;
  TDataCursor* result_ = nullptr;
  std::string plan_;
};

TEST_F(SelectExecutionTest, TheCallersRowLimitCutsTheResult) {
  struct TCase {
    int32_t maxRows;
    bool live;
    int32_t rows;
  };
  const std::vector<TCase> cases = {{-1, false, 10}, {0, false, 0}, {5, false, 5}, {-1, true, 10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.maxRows);
    TQueryStatement& statement = Run("SELECT codigo, ano FROM exemplar", c.live, c.maxRows);
    EXPECT_TRUE(completed_);
    ASSERT_NE(result_, nullptr);
    EXPECT_EQ(statement.IsLiveResult, c.live);
    EXPECT_EQ(statement.RowsAffected, c.rows);
    EXPECT_EQ(result_->RecordCount(), c.rows);
    directory_->FreeQueryStatement(&statement);
  }
  // Canned, the rows are those of the driver's primary index: the first five codes.
  Run("SELECT codigo FROM exemplar", false, 5);
  EXPECT_EQ(IntegerColumn(*result_, 1), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(SelectExecutionTest, TopThroughTheDriversIndexStopsAfterItsRows) {
  TQueryStatement& statement = Run("SELECT codigo, ano FROM exemplar ORDER BY codigo TOP 3");
  TDataQuery& query = *statement.DataQuery();
  ASSERT_FALSE(statement.IsLiveResult);
  ASSERT_TRUE(query.OrderIsIndex);
  EXPECT_EQ(IntegerColumn(*result_, 1), (std::vector<int32_t>{1, 2, 3}));
  // The driver was left on the third row it read: no fourth was read.
  int32_t last = 0;
  query.SourceTables.front()->DataCursor->GetPhysicalField(
      1, query.SourceTables.front()->CurRecordBuffer.data(), &last);
  EXPECT_EQ(last, 3);
}

TEST_F(SelectExecutionTest, TopOverAnUnindexedOrderKeepsTheFirstRowsWithTiesByFirstRead) {
  struct TCase {
    std::string text;
    std::vector<int32_t> codes;
  };
  // Rows in read order (code: ano): 10:1990 9:1985 8:2001 7:1990 6:1970 5:1985 4:1999 3:1990
  // 2:2010 1:1975, read in the primary index's order (code 1 first).
  const std::vector<TCase> cases = {
      {"SELECT codigo, ano FROM exemplar ORDER BY ano TOP 3", {6, 1, 5}},
      {"SELECT codigo, ano FROM exemplar ORDER BY ano TOP 4", {6, 1, 5, 9}},
      {"SELECT codigo, ano FROM exemplar ORDER BY ano DESC TOP 2", {2, 8}},
      {"SELECT codigo, ano FROM exemplar ORDER BY ano DESC TOP 5", {2, 8, 4, 3, 7}},
      {"SELECT codigo, ano FROM exemplar ORDER BY ano TOP 20", {6, 1, 5, 9, 3, 7, 10, 4, 8, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Run(c.text);
    EXPECT_FALSE(statement.DataQuery()->OrderIsIndex);
    EXPECT_EQ(IntegerColumn(*result_, 1), c.codes);
    EXPECT_EQ(statement.RowsAffected, static_cast<int32_t>(c.codes.size()));
    directory_->FreeQueryStatement(&statement);
  }
}

TEST_F(SelectExecutionTest, AConditionWithoutColumnsIsDecidedBeforeAnyRowIsRead) {
  // Progress in steps of 1 %: each row read would report its 10 %.
  session_->SetProgress(100);
  TProgressSeen progress;
  EXPECT_EQ(Run("SELECT codigo FROM exemplar WHERE 1 = 0", false, -1, &progress).RowsAffected, 0);
  EXPECT_EQ(progress.percents, (std::vector<uint16_t>{100}));
  TProgressSeen reading;
  // "ano" has no index: each row is read and tested.
  EXPECT_EQ(Run("SELECT codigo FROM exemplar WHERE ano = 0", false, -1, &reading).RowsAffected, 0);
  EXPECT_EQ(reading.percents.size(), 10u);
  // Live, the condition is the driver's filter.
  EXPECT_EQ(Run("SELECT codigo FROM exemplar WHERE 1 = 0", true).RowsAffected, 0);
  EXPECT_EQ(Run("SELECT codigo FROM exemplar WHERE 1 = 1", true).RowsAffected, 10);
}

TEST_F(SelectExecutionTest, ConditionsKeepTheirRowsLiveAndCanned) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live);
    TQueryStatement& statement =
        Run("SELECT codigo FROM exemplar WHERE ano = 1990 OR codigo = 1", live);
    EXPECT_EQ(statement.IsLiveResult, live);
    EXPECT_EQ(statement.RowsAffected, 4);
    EXPECT_EQ(IntegerColumn(*result_, 1), (std::vector<int32_t>{1, 3, 7, 10}));
    // A second run starts afresh.
    TDataCursor* again = nullptr;
    EXPECT_TRUE(statement.ExecuteStatement(again, {}, false, plan_));
    EXPECT_EQ(again, result_);
    EXPECT_EQ(statement.RowsAffected, 4);
  }
}

TEST_F(SelectExecutionTest, JoinedTablesGiveOneRowPerCombination) {
  struct TCase {
    std::string text;
    std::vector<int32_t> codes;
  };
  const std::vector<TCase> cases = {
      {"SELECT a.codigo, b.codigo FROM exemplar a, exemplar b WHERE a.codigo = b.codigo AND "
       "a.ano = 1985",
       {5, 9}},
      {"SELECT a.codigo FROM exemplar a, vazia v", {}},
      {"SELECT a.codigo FROM exemplar a LEFT OUTER JOIN vazia v ON a.codigo = v.codigo WHERE "
       "a.ano = 1990",
       {3, 7, 10}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Run(c.text);
    std::vector<int32_t> codes = IntegerColumn(*result_, 1);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, c.codes);
    if (!c.codes.empty() && result_->FieldCount() > 1) {
      EXPECT_EQ(IntegerColumn(*result_, 2).size(), c.codes.size());
    }
    directory_->FreeQueryStatement(&statement);
  }
}

TEST_F(SelectExecutionTest, AnEmptyTableReportsAllDoneOnce) {
  TProgressSeen progress;
  TQueryStatement& statement = Run("SELECT * FROM vazia", false, -1, &progress);
  EXPECT_TRUE(completed_);
  EXPECT_EQ(statement.RowsAffected, 0);
  EXPECT_EQ(progress.percents, (std::vector<uint16_t>{100}));
}

TEST_F(SelectExecutionTest, ProgressStepsThroughTheDriverAndAnAbortKeepsTheRowsSoFar) {
  // Five steps of 20 %.
  session_->SetProgress(5);
  TProgressSeen progress;
  Run("SELECT codigo FROM exemplar", false, -1, &progress);
  EXPECT_TRUE(completed_);
  EXPECT_EQ(progress.percents, (std::vector<uint16_t>{20, 40, 60, 80, 100}));

  TProgressSeen stopping;
  stopping.abortAt = 60;
  TQueryStatement& aborted = Run("SELECT codigo FROM exemplar", false, -1, &stopping);
  EXPECT_FALSE(completed_);
  EXPECT_EQ(stopping.percents, (std::vector<uint16_t>{20, 40, 60}));
  // The sixth row asked to stop before it was added; the rows before it stay in the result.
  EXPECT_EQ(aborted.RowsAffected, 5);
  EXPECT_EQ(IntegerColumn(*result_, 1), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(SelectExecutionTest, TheIdentityRowHoldsTheSessionsLastAutoIncrement) {
  MakeTable("emprestimo",
            {.Fields = {Column("numero", kTypeInteger, 0, kSubTypeAutoInc),
                        Column("leitor", kTypeInteger)},
             .LastAutoIncID = 41});
  TDataCursor& cursor = *TDataCursor::Create(*directory_);
  cursor.SetTableName("emprestimo");
  cursor.OpenCursor();
  std::vector<uint8_t> row(cursor.RecordSize(), 0);
  cursor.InitRecord(row.data());
  const int32_t reader = 7;
  cursor.PutField(2, row.data(), &reader, false, false);
  cursor.AppendRecord(row.data(), {.RefreshFilter = true, .SetRecordHash = true});
  directory_->FreeDataCursor(&cursor);

  TQueryStatement& statement = Run("SELECT @@IDENTITY");
  EXPECT_EQ(statement.RowsAffected, 1);
  EXPECT_EQ(result_->GetFieldDefinitionByPos(1).FieldName, "Identity");
  EXPECT_EQ(IntegerColumn(*result_, 1), (std::vector<int32_t>{42}));
}

TEST_F(SelectExecutionTest, ParametersTakeNewValuesAtEachRun) {
  TQueryStatement& statement = Prepare("SELECT codigo FROM exemplar WHERE ano > ?");
  struct TCase {
    int32_t after;
    int32_t rows;
  };
  for (const TCase& c : std::vector<TCase>{{1990, 3}, {2005, 1}, {1960, 10}}) {
    SCOPED_TRACE(c.after);
    TFieldDefinition definition = Column("p", kTypeInteger);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    std::vector<uint8_t> record(1 + definition.DataSize, 0);
    record[0] = 1;
    std::memcpy(record.data() + 1, &c.after, sizeof c.after);
    const std::vector<const TFieldDefinition*> definitions{&definition};
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement.ExecuteStatement(result, {definitions, record}, false, plan_));
    EXPECT_EQ(statement.RowsAffected, c.rows);
  }
}

// A run verifies its conditions again only when a parameter's kind could change what the
// verification makes of it: a text compared with a date is read as a date at each run, and a
// value of another type, size or nullness is verified anew, while a number of the same kind
// beside a column is taken as it comes.
TEST_F(SelectExecutionTest, EachRunReadsItsParametersAsTheirKindsAndPlacesAsk) {
  TQueryStatement& made =
      Run("CREATE TABLE agenda (codigo INTEGER, dia DATE, PRIMARY KEY (codigo))");
  directory_->FreeQueryStatement(&made);
  for (const char* insert : {"INSERT INTO agenda VALUES (1, CAST('2024-03-01' AS DATE))",
                             "INSERT INTO agenda VALUES (2, CAST('2024-03-05' AS DATE))",
                             "INSERT INTO agenda VALUES (3, CAST('2024-03-05' AS DATE))"}) {
    TQueryStatement& statement = Run(insert);
    directory_->FreeQueryStatement(&statement);
  }
  const auto run = [&](TQueryStatement& statement, const TFieldDefinition& definition,
                       const std::vector<uint8_t>& record) {
    const std::vector<const TFieldDefinition*> definitions{&definition};
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement.ExecuteStatement(result, {definitions, record}, false, plan_));
    return result != nullptr ? IntegerColumn(*result, 1) : std::vector<int32_t>{-1};
  };
  const auto text = [](const std::string& value) {
    TFieldDefinition definition = Column("p", kTypeString, 20);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    std::vector<uint8_t> record(1 + definition.DataSize, 0);
    record[0] = 1;
    std::memcpy(record.data() + 1, value.data(), value.size());
    return std::pair{definition, record};
  };
  const auto number = [](int32_t value, bool null = false) {
    TFieldDefinition definition = Column("p", kTypeInteger);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    std::vector<uint8_t> record(1 + definition.DataSize, 0);
    record[0] = null ? 0 : 1;
    std::memcpy(record.data() + 1, &value, sizeof value);
    return std::pair{definition, record};
  };
  const auto fraction = [](double value) {
    TFieldDefinition definition = Column("p", kTypeFloat);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    std::vector<uint8_t> record(1 + definition.DataSize, 0);
    record[0] = 1;
    std::memcpy(record.data() + 1, &value, sizeof value);
    return std::pair{definition, record};
  };
  using TCodes = std::vector<int32_t>;
  TQueryStatement& byDay = Prepare("SELECT codigo FROM agenda WHERE dia = ?");
  for (const auto& [day, codes] : std::vector<std::pair<std::string, TCodes>>{
           {"2024-03-01", {1}}, {"2024-03-05", {2, 3}}, {"2024-03-09", {}}, {"2024-03-01", {1}}}) {
    SCOPED_TRACE(day);
    const auto [definition, record] = text(day);
    EXPECT_EQ(run(byDay, definition, record), codes);
  }
  TQueryStatement& byCode = Prepare("SELECT codigo FROM agenda WHERE codigo >= ?");
  const struct {
    std::pair<TFieldDefinition, std::vector<uint8_t>> Value;
    TCodes Codes;
  } steps[] = {{number(2), {2, 3}}, {number(3), {3}}, {number(1, true), {}},
               {number(1), {1, 2, 3}}, {fraction(1.5), {2, 3}}, {number(3), {3}}};
  for (const auto& step : steps)
    EXPECT_EQ(run(byCode, step.Value.first, step.Value.second), step.Codes);
  directory_->FreeQueryStatement(&byDay);
  directory_->FreeQueryStatement(&byCode);
}

// A lookup by the primary key run again and again, canned and live, as the lending screens run
// it: each run shows the row of its own key, whatever the run before it stood on, and the writes
// of another statement between two runs.
TEST_F(SelectExecutionTest, ALookupRunAgainShowsTheRowOfEachKeyAfterWritesBetweenRuns) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement& lookup = Prepare("SELECT codigo, ano FROM exemplar WHERE codigo = ?", live);
    const auto run = [&](int32_t codigo) {
      TFieldDefinition definition = Column("p", kTypeInteger);
      SetFieldDataSize(definition);
      definition.Offset = 0;
      std::vector<uint8_t> record(1 + definition.DataSize, 0);
      record[0] = 1;
      std::memcpy(record.data() + 1, &codigo, sizeof codigo);
      const std::vector<const TFieldDefinition*> definitions{&definition};
      TDataCursor* result = nullptr;
      EXPECT_TRUE(lookup.ExecuteStatement(result, {definitions, record}, false, plan_));
      if (result == nullptr) return std::vector<int32_t>{-1};
      std::vector<int32_t> row = IntegerColumn(*result, 1);
      const std::vector<int32_t> anos = IntegerColumn(*result, 2);
      row.insert(row.end(), anos.begin(), anos.end());
      return row;
    };
    const auto write = [&](const std::string& text) {
      TQueryStatement& statement = Run(text);
      directory_->FreeQueryStatement(&statement);
    };
    using TAnswer = std::vector<int32_t>;
    EXPECT_EQ(run(3), (TAnswer{3, 1990}));
    EXPECT_EQ(run(3), (TAnswer{3, 1990}));
    EXPECT_EQ(run(11), TAnswer{});
    EXPECT_EQ(run(10), (TAnswer{10, 1990}));
    EXPECT_EQ(run(1), (TAnswer{1, 1975}));
    write("UPDATE exemplar SET ano = 1800 WHERE codigo = 1");
    EXPECT_EQ(run(1), (TAnswer{1, 1800}));
    write("DELETE FROM exemplar WHERE codigo = 2");
    EXPECT_EQ(run(2), TAnswer{});
    EXPECT_EQ(run(1), (TAnswer{1, 1800}));
    write("INSERT INTO exemplar (codigo, titulo, ano) VALUES (2, 'outro', 1700)");
    EXPECT_EQ(run(2), (TAnswer{2, 1700}));
    write("UPDATE exemplar SET ano = 1975 WHERE codigo = 1");
    write("DELETE FROM exemplar WHERE codigo = 2");
    write("INSERT INTO exemplar (codigo, titulo, ano) VALUES (2, 'titulo 8', 2010)");
    directory_->FreeQueryStatement(&lookup);
  }
}

// A canned SELECT of one table whose WHERE is one equality on an indexed column reads the
// records of the key by number instead of a filter over the whole table: each answer, in order,
// is the live result's (the filter's), through the column's own index, another index, an
// unindexed ORDER BY and TOP, for a key no row has, a NULL and a constant no key stands for,
// and after a delete; the progress counts the rows of the key.
TEST_F(SelectExecutionTest, AnEqualityOnAnIndexedColumnAnswersAsTheFilterDoes) {
  // The fixture's rows with an index on "ano" (1990: codigo 10, 7, 3; 1985: 9, 5) and one row
  // without a year.
  std::vector<TRow> rows;
  const int32_t anos[] = {1990, 1985, 2001, 1990, 1970, 1985, 1999, 1990, 2010, 1975};
  for (int32_t i = 0; i < 10; ++i)
    rows.push_back({10 - i, std::string("titulo ") + std::to_string(i), anos[i]});
  rows.push_back({11, std::string("sem ano")});
  MakeTable("acervo", {.Fields = {Column("codigo", kTypeInteger), Column("titulo", kTypeString, 20),
                                  Column("ano", kTypeInteger)},
                       .Primary = {.Fields = {1}},
                       .Secondary = {{.Name = "porano", .Fields = {3}},
                                     {.Name = "portitulo", .Fields = {2}, .CaseInsensitive = true}},
                       .Rows = rows});
  using TCodes = std::vector<int32_t>;
  const auto codes = [&](const std::string& text, bool live, bool* probed = nullptr) {
    TQueryStatement& statement = Run(text, live);
    TCodes found = result_ != nullptr ? IntegerColumn(*result_, 1) : TCodes{-1};
    if (probed != nullptr) *probed = statement.DataQuery()->SourceTables.front()->Probed;
    directory_->FreeQueryStatement(&statement);
    return found;
  };
  const struct {
    const char* Where;
    TCodes Codes;
  } cases[] = {
      {"WHERE ano = 1990", {3, 7, 10}},
      {"WHERE ano = 1990 ORDER BY codigo DESC", {10, 7, 3}},
      {"WHERE codigo = 4", {4}},
      {"WHERE ano = 1234", {}},
      {"WHERE ano = NULL", {11}},
      {"WHERE ano = 1985.5", {}},
      {"WHERE titulo = 'titulo 3'", {7}},
      {"WHERE titulo = 'TITULO 3'", {}},
      {"WHERE titulo = 'titulo 3 '", {}},
      {"WHERE UPPER(titulo) = 'TITULO 3'", {7}},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("SELECT codigo, ano, titulo FROM acervo ") + c.Where;
    SCOPED_TRACE(text);
    bool probed = false;
    EXPECT_EQ(codes(text, false, &probed), c.Codes);
    EXPECT_EQ(codes(text, true), c.Codes) << "live";
  }
  bool probed = false;
  EXPECT_EQ(codes("SELECT codigo, ano, titulo FROM acervo WHERE ano = 1990", false, &probed),
            (TCodes{3, 7, 10}));
  EXPECT_TRUE(probed);
  // Canned only: the live result breaks the ties of an ORDER BY through its index by record,
  // the canned one by the result's own order; and orders no index gives.
  EXPECT_EQ(codes("SELECT codigo, ano, titulo FROM acervo WHERE ano = 1985 ORDER BY ano", false),
            (TCodes{5, 9}));
  EXPECT_EQ(codes("SELECT codigo, ano, titulo FROM acervo WHERE ano = 1990 ORDER BY titulo", false),
            (TCodes{10, 7, 3}));
  EXPECT_EQ(codes("SELECT codigo, titulo FROM acervo WHERE ano = 1990 ORDER BY titulo DESC TOP 2", false),
            (TCodes{3, 7}));

  session_->SetProgress(5);
  TProgressSeen progress;
  TQueryStatement& statement =
      Run("SELECT codigo, ano, titulo FROM acervo WHERE ano = 1990", false, -1, &progress);
  EXPECT_EQ(progress.percents, (std::vector<uint16_t>{33, 66, 100}));
  directory_->FreeQueryStatement(&statement);

  TQueryStatement& removal = Run("DELETE FROM acervo WHERE codigo = 7");
  directory_->FreeQueryStatement(&removal);
  for (const bool live : {false, true})
    EXPECT_EQ(codes("SELECT codigo, ano, titulo FROM acervo WHERE ano = 1990", live), (TCodes{3, 10}));
}

// What the engine's SQL trigger was told, run by run.
struct TTriggerSeen {
  struct TCall {
    uint8_t kind;
    std::string text;
    int32_t rows;
    bool operator==(const TCall&) const = default;
  };
  std::vector<TCall> calls;
  static bool Callback(void* clientData, TDataSession*, TDataDirectory*, uint8_t kind,
                       const std::string& text, double, int32_t rows) {
    static_cast<TTriggerSeen*>(clientData)->calls.push_back({kind, text, rows});
    return true;
  }
};

TEST_F(SelectExecutionTest, EachRunFiresTheSqlTriggerOnceAndWritesItsPlanWhenAsked) {
  TTriggerSeen seen;
  GetDataEngine().SetSQLTriggerCallback(&seen, TTriggerSeen::Callback);
  const std::string text = "SELECT codigo\r\n  FROM exemplar WHERE ano = 1985  ";
  TQueryStatement& statement = Prepare(text);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result, {}, true, plan_);
  const std::string rule(80, '=');
  EXPECT_EQ(plan_.substr(0, 2 * 80 + 4 + 42),
            rule + "\r\nSQL statement (Executed with 4.43 Build 1)\r\n" + rule);
  EXPECT_NE(plan_.find("\r\n>>>>> 2 rows affected in "), std::string::npos);
  EXPECT_EQ(plan_.substr(plan_.size() - 80), rule);
  statement.ExecuteStatement(result, {}, false, plan_);
  EXPECT_EQ(plan_, "");
  GetDataEngine().SetSQLTriggerCallback(nullptr, nullptr);
  EXPECT_EQ(seen.calls, (std::vector<TTriggerSeen::TCall>{{skSelect, text, 2},
                                                            {skSelect, text, 2}}));
  EXPECT_GE(statement.ExecutionTime, 0);
}

class BlobColumnsTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger),
                                  Column("resumo", kTypeBlob, 0, kSubTypeMemo)},
                       .Primary = {.Fields = {1}}});
    TDataCursor& cursor = *TDataCursor::Create(*directory_);
    cursor.SetTableName("obra");
    cursor.OpenCursor();
    const std::vector<std::pair<int32_t, std::string>> rows = {
        {1, "romance indianista"}, {2, ""}, {3, std::string(3000, 'x') + " fim"}};
    for (const auto& [code, text] : rows) {
      std::vector<uint8_t> row(cursor.RecordSize(), 0);
      cursor.InitRecord(row.data());
      cursor.PutField(1, row.data(), &code, false, false);
      if (!text.empty()) {
        cursor.OpenBlob(2, row.data(), bmReadWrite);
        cursor.PutBlob(2, row.data(), 0, text.data(), static_cast<int32_t>(text.size()));
      }
      cursor.AppendRecord(row.data(), {.RefreshFilter = true, .SetRecordHash = true});
      cursor.ReleaseBlobHandles(row.data(), false);
    }
    directory_->FreeDataCursor(&cursor);
  }

  std::string plan_;

  // The memo at `position` of every row, "-" for NULL.
  static std::vector<std::string> Memos(TDataCursor& cursor, uint16_t position) {
    std::vector<std::string> values;
    std::vector<uint8_t> row(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row.data()) == 0) {
      if (cursor.GetField(position, row.data(), nullptr)) {
        values.push_back("-");
        continue;
      }
      const int32_t size = cursor.OpenBlob(position, row.data(), bmRead);
      std::string text(static_cast<size_t>(size), '\0');
      cursor.GetBlob(position, row.data(), 0, text.data(), size);
      cursor.FreeBlob(position, row.data());
      values.push_back(text);
    }
    return values;
  }
};

TEST_F(BlobColumnsTest, MemosAreReadFromTheSourceAndWrittenToTheResult) {
  TQueryStatement& statement =
      Prepare("SELECT codigo, resumo, resumo + '!' AS marcado FROM obra WHERE resumo LIKE '%fim'"
              " OR codigo < 3");
  TDataCursor* result = nullptr;
  ASSERT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(statement.RowsAffected, 3);
  const std::string longText = std::string(3000, 'x') + " fim";
  EXPECT_EQ(Memos(*result, 2), (std::vector<std::string>{"romance indianista", "-", longText}));
  EXPECT_EQ(Memos(*result, 3),
            (std::vector<std::string>{"romance indianista!", "!", longText + "!"}));
  // The condition read the memo whole: only the long text ends in "fim".
  TQueryStatement& one = Prepare("SELECT codigo FROM obra WHERE resumo LIKE '%fim'");
  ASSERT_TRUE(one.ExecuteStatement(result, {}, false, plan_));
  EXPECT_EQ(one.RowsAffected, 1);
}

TEST_F(BlobColumnsTest, AggregatesOfAMemoCountAndListOnlyTheRowsThatHaveOne) {
  TQueryStatement& statement = Prepare("SELECT COUNT(resumo), LIST(resumo, '/') FROM obra");
  TDataCursor* result = nullptr;
  ASSERT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
  ASSERT_EQ(statement.RowsAffected, 1);
  std::vector<uint8_t> row(result->RecordSize(), 0);
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(row.data()), 0);
  int32_t count = 0;
  result->GetField(1, row.data(), &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Memos(*result, 2), std::vector<std::string>{"romance indianista/" +
                                                        std::string(3000, 'x') + " fim"});
}

}  // namespace
}  // namespace qdb::sql_testing

namespace qdb::sql_testing {
namespace {

// The percentages a statement's plain progress callback received.
bool CountProgress(void* clientData, uint16_t percent) {
  static_cast<std::vector<uint16_t>*>(clientData)->push_back(percent);
  return true;
}

// A prepared statement keeps its result between runs: each run must show its own rows only,
// whether it has more rows than the run before or fewer, memos included, and none of the
// filters the caller set on the result before.
TEST_F(BlobColumnsTest, EachRunOfAPreparedStatementShowsOnlyItsOwnRows) {
  const std::string longText = std::string(3000, 'x') + " fim";
  struct TRun {
    int32_t from;
    std::vector<int32_t> codes;
    std::vector<std::string> memos;
  };
  const std::vector<TRun> runs = {{1, {1, 2, 3}, {"romance indianista", "-", longText}},
                                  {3, {3}, {longText}},
                                  {4, {}, {}},
                                  {2, {2, 3}, {"-", longText}},
                                  {1, {1, 2, 3}, {"romance indianista", "-", longText}}};
  TFieldDefinition definition = Column("p", kTypeInteger);
  SetFieldDataSize(definition);
  definition.Offset = 0;
  const std::vector<const TFieldDefinition*> definitions{&definition};
  for (const bool live : {false, true}) {
    TQueryStatement& statement =
        Prepare("SELECT codigo, resumo FROM obra WHERE codigo >= ?", live);
    for (const TRun& run : runs) {
      SCOPED_TRACE(std::string(live ? "live" : "canned") + ", from " + std::to_string(run.from));
      std::vector<uint8_t> record(1 + definition.DataSize, 0);
      record[0] = 1;
      std::memcpy(record.data() + 1, &run.from, sizeof run.from);
      TDataCursor* result = nullptr;
      ASSERT_TRUE(statement.ExecuteStatement(result, {definitions, record}, false, plan_));
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(statement.RowsAffected, static_cast<int32_t>(run.codes.size()));
      EXPECT_EQ(IntegerColumn(*result, 1), run.codes);
      EXPECT_EQ(Memos(*result, 2), run.memos);
      // A filter the caller sets on a canned result ends with it: the next run shows all its
      // rows.
      if (!live) result->ActivateFilter(result->AddFilter({.Text = "codigo = 3"}, {}));
    }
  }
}

// A DISTINCT result of enough rows to split its index pages, run twice (the second time on the
// emptied result): each row once, in its ordering; the index of the rows' hashes holds each row
// once; and the result saved to a table passes a verification.
TEST_F(SelectExecutionTest, ADistinctResultHoldsEachRowOnceInEveryIndexAndSavesSound) {
  std::vector<TRow> rows;
  for (int32_t i = 1; i <= 900; ++i)
    rows.push_back({i, i % 300, std::string("grupo ") + std::to_string(1000 + (i * 7) % 300)});
  MakeTable("muitos", {.Fields = {Column("codigo", kTypeInteger), Column("grupo", kTypeInteger),
                                  Column("nome", kTypeString, 20)},
                       .Primary = {.Fields = {1}},
                       .Rows = rows});
  TQueryStatement& statement = Prepare("SELECT DISTINCT nome, grupo FROM muitos ORDER BY nome");
  std::vector<uint8_t> row;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TDataCursor* result = nullptr;
    ASSERT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
    ASSERT_NE(result, nullptr);
    std::vector<std::string> names;
    row.assign(result->RecordSize(), 0);
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      char name[21] = {};
      result->GetField(1, row.data(), name);
      names.push_back(name);
    }
    ASSERT_EQ(names.size(), 300u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    result->SetIndexName("Distinct");
    std::vector<int32_t> byHash;
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0)
      byHash.push_back(result->PhysicalRecordNumber());
    std::sort(byHash.begin(), byHash.end());
    EXPECT_EQ(byHash.size(), 300u);
    EXPECT_EQ(std::adjacent_find(byHash.begin(), byHash.end()), byHash.end());
    result->SetIndexPos(0);
  }
  statement.SaveResultToTable(directory_->Directory(), "distintos", false);
  TDataCursor& copy = *TDataCursor::Create(*directory_);
  copy.SetTableName("distintos");
  copy.SetExclusive(true);
  EXPECT_TRUE(copy.RepairTable({.VerifyOnly = true}));
  directory_->FreeDataCursor(&copy);
}

// A statement's own result and the same result kept under a name (INTO) give the same rows in
// the same order, read both ways, and save to the same files: several ORDER BY columns with ties,
// descending, NULL keys, DISTINCT over repeated rows, and no ORDER BY; enough rows to fill many
// index pages; each run twice on the emptied result.
TEST_F(SelectExecutionTest, AResultGivesTheRowsAndOrderOfTheSameResultKeptUnderAName) {
  std::vector<TRow> rows;
  for (int32_t i = 1; i <= 1500; ++i) {
    // "a" NULL on every seventh row, "nome" on every eleventh.
    rows.push_back(
        {i, (i * 13) % 40, (i * 7) % 90, std::string("nome ") + std::to_string((i * 31) % 200)});
    if (i % 7 == 0) rows.back()[1] = std::monostate{};
    if (i % 11 == 0) rows.back()[3] = std::monostate{};
  }
  MakeTable("copias", {.Fields = {Column("codigo", kTypeInteger), Column("a", kTypeInteger),
                                  Column("b", kTypeInteger), Column("nome", kTypeString, 16)},
                       .Primary = {.Fields = {1}},
                       .Rows = rows});
  const auto read = cursor_testing::WalkRecords;
  const std::pair<const char*, const char*> selects[] = {
      {"SELECT codigo, a, b, nome", " FROM copias ORDER BY a DESC, b, nome DESC"},
      {"SELECT DISTINCT a, b", " FROM copias ORDER BY b DESC, a"},
      {"SELECT DISTINCT nome, a", " FROM copias"},
      {"SELECT codigo, nome, b", " FROM copias WHERE b < 40"},
  };
  int kept = 0;
  for (const auto& [columns, rest] : selects) {
    SCOPED_TRACE(std::string(columns) + rest);
    const std::string name = "guardado" + std::to_string(++kept);
    TDataCursor* keptResult = nullptr;
    TQueryStatement& keptStatement = Prepare(std::string(columns) + " INTO " + name + rest);
    ASSERT_TRUE(keptStatement.ExecuteStatement(keptResult, {}, false, plan_));
    ASSERT_NE(keptResult, nullptr);
    const auto keptForward = read(*keptResult, true);
    const auto keptBackward = read(*keptResult, false);
    EXPECT_GT(keptForward.size(), 40u);
    TQueryStatement& statement = Prepare(std::string(columns) + rest);
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      ASSERT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
      ASSERT_NE(result, nullptr);
      ASSERT_EQ(result->RecordSize(), keptResult->RecordSize());
      EXPECT_TRUE(read(*result, true) == keptForward) << "run " << run;
      EXPECT_TRUE(read(*result, false) == keptBackward) << "run " << run;
    }
    // Saved as tables, both give the same files, byte for byte (but the time of the last write).
    statement.SaveResultToTable(directory_->Directory(), name + "_proprio", false);
    keptStatement.SaveResultToTable(directory_->Directory(), name + "_copia", false);
    for (const char* extension : {".dat", ".idx"}) {
      std::vector<uint8_t> own = ReadFileBytes(folder_.Path() + name + "_proprio" + extension);
      std::vector<uint8_t> copy = ReadFileBytes(folder_.Path() + name + "_copia" + extension);
      constexpr size_t kLastUpdated = 63;
      if (std::string(extension) == ".dat" && own.size() > kLastUpdated + sizeof(double)) {
        std::fill_n(own.begin() + kLastUpdated, sizeof(double), 0);
        std::fill_n(copy.begin() + kLastUpdated, sizeof(double), 0);
      }
      EXPECT_FALSE(own.empty()) << extension;
      EXPECT_TRUE(own == copy) << extension;
    }
  }
}

TEST_F(SelectExecutionTest, AResultSavedToATableReadsBackWithItsRowsAndOrder) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live);
    TQueryStatement& statement =
        Run("SELECT codigo, ano FROM exemplar WHERE ano >= 1990 ORDER BY codigo", live);
    ASSERT_EQ(statement.IsLiveResult, live);
    std::vector<uint16_t> percents;
    statement.SetProgressCallback(&percents, CountProgress);
    const std::string name = live ? "salva_viva" : "salva";
    statement.SaveResultToTable(directory_->Directory(), name, false);
    EXPECT_FALSE(percents.empty());
    TDataCursor& copy = *TDataCursor::Create(*directory_);
    copy.SetTableName(name);
    copy.OpenCursor();
    EXPECT_EQ(IntegerColumn(copy, 1), (std::vector<int32_t>{2, 3, 4, 7, 8, 10}));
    directory_->FreeDataCursor(&copy);
  }
}

}  // namespace
}  // namespace qdb::sql_testing

namespace qdb::sql_testing {
namespace {

TEST_F(SelectExecutionTest, ThePlanTellsHowTheResultSetIsGenerated) {
  MakeTable("titulo", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 20)},
                       .Primary = {.Fields = {1}},
                       .Secondary = {{.Name = "PorNome", .Fields = {2}}}});
  struct TCase {
    std::string text;
    bool live;
    std::vector<std::string> lines;  // after the section's title, rule and empty line
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM titulo", true,
       {"Result set will be live", "", "Result set will consist of one or more rows", "",
        "Result set will be ordered by the primary index for the table titulo", ""}},
      {"SELECT * FROM titulo ORDER BY nome", true,
       {"Result set will be live", "", "Result set will consist of one or more rows", "",
        "Result set will be ordered by the secondary index PorNome for the table titulo", ""}},
      {"SELECT nome FROM titulo ORDER BY nome TOP 2", false,
       {"Result set will be canned", "", "Result set will consist of one or more rows", "",
        "Result set will be ordered by the secondary index PorNome for the table titulo", ""}},
      {"SELECT codigo, ano FROM exemplar ORDER BY ano DESC, 1", false,
       {"Result set will be canned", "", "Result set will consist of one or more rows", "",
        // Wrapped at 80 columns.
        "Result set will be ordered by the following column(s) using a case-sensitive \r\n"
        "temporary index:",
        "", "ano DESC", "codigo ASC", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Prepare(c.text, c.live);
    TDataCursor* result = nullptr;
    ASSERT_TRUE(statement.ExecuteStatement(result, {}, true, plan_));
    const std::vector<std::string>& lines = statement.Plan.Lines();
    const auto title = std::find(lines.begin(), lines.end(), "Result Set Generation");
    ASSERT_NE(title, lines.end());
    ASSERT_GE(lines.end() - title, static_cast<std::ptrdiff_t>(3 + c.lines.size()));
    EXPECT_EQ(*(title + 1), "---------------------");
    EXPECT_EQ(std::vector<std::string>(title + 3, title + 3 + c.lines.size()), c.lines);
    directory_->FreeQueryStatement(&statement);
  }
}

}  // namespace
}  // namespace qdb::sql_testing

namespace qdb::sql_testing {
namespace {

TEST_F(SelectExecutionTest, NullsFollowTheDialectsTwoValuedRules) {
  struct TCase {
    std::string where;
    int32_t rows;
  };
  for (const TCase& c : std::vector<TCase>{{"NULL = NULL", 10},
                                           {"NULL <> NULL", 0},
                                           {"titulo = NULL", 0},
                                           {"titulo IS NULL OR ano < 1980", 2}}) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(Run("SELECT codigo FROM exemplar WHERE " + c.where).RowsAffected, c.rows);
  }
  // An empty text is stored as NULL.
  Run("SELECT codigo, '' AS vazio FROM exemplar WHERE codigo = 1");
  std::vector<uint8_t> row(result_->RecordSize(), 0);
  result_->SetToBegin();
  ASSERT_EQ(result_->GetNextRecord(row.data()), 0);
  EXPECT_TRUE(result_->GetField(2, row.data(), nullptr));
}

// A table of 1,500 works, codes 1 .. 1500 in the primary index: a title "obra <code>" except
// for every 11th (NULL), a write-off year for every 301st, an exclusion for every 602nd.
class WalkedConditionsTest : public SelectExecutionTest {
 protected:
  static constexpr int32_t kWorks = 1500;
  static bool TitleNull(int32_t code) { return code % 11 == 0; }
  static bool WrittenOff(int32_t code) { return code % 301 == 0; }
  static bool Excluded(int32_t code) { return code % 602 == 0; }

  void MakeWorks() {
    std::vector<TRow> rows;
    for (int32_t code = 1; code <= kWorks; ++code) {
      TRow row{code, TitleNull(code) ? TCell{} : TCell{"obra " + std::to_string(code)},
               WrittenOff(code) ? TCell{2000 + code % 20} : TCell{},
               Excluded(code) ? TCell{1} : TCell{}};
      rows.push_back(std::move(row));
    }
    MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger),
                                  Column("titulo", kTypeString, 20),
                                  Column("baixa", kTypeInteger), Column("exclusao", kTypeInteger)},
                       .Primary = {.Fields = {1}},
                       .Rows = rows});
  }
};

// A canned SELECT of one table whose conditions read its stored columns asks them of each record
// as the walk reads it: NULL tests mixed with LIKE and comparisons keep the rows they name in
// the driver's order, the same rows as the live form, over sparse matches (long stretches of
// records turned away), deleted records and a range of the key.
TEST_F(WalkedConditionsTest, ACannedWalkKeepsTheRowsItsConditionsName) {
  MakeWorks();
  for (const int32_t code : {301, 1204, 1205})
    Run("DELETE FROM obra WHERE codigo = " + std::to_string(code));
  const auto deleted = [](int32_t code) { return code == 301 || code == 1204 || code == 1205; };
  struct TCase {
    std::string where;
    std::function<bool(int32_t)> keeps;
  };
  const std::vector<TCase> cases = {
      {"exclusao IS NULL AND baixa IS NOT NULL",
       [](int32_t c) { return !Excluded(c) && WrittenOff(c); }},
      {"titulo IS NULL AND baixa IS NULL AND codigo > 700",
       [](int32_t c) { return TitleNull(c) && !WrittenOff(c) && c > 700; }},
      {"titulo LIKE '%77%' AND baixa IS NULL",
       [](int32_t c) {
         return !TitleNull(c) && !WrittenOff(c) && std::to_string(c).find("77") != std::string::npos;
       }},
      {"Upper(titulo) LIKE 'OBRA 12%' OR baixa IS NOT NULL",
       [](int32_t c) {
         return (!TitleNull(c) && std::to_string(c).rfind("12", 0) == 0) || WrittenOff(c);
       }},
      {"codigo BETWEEN 600 AND 1300 AND baixa IS NOT NULL",
       [](int32_t c) { return c >= 600 && c <= 1300 && WrittenOff(c); }},
      {"baixa >= 2000 + 3", [](int32_t c) { return WrittenOff(c) && c % 20 >= 3; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.where);
    std::vector<int32_t> expected;
    for (int32_t code = 1; code <= kWorks; ++code)
      if (!deleted(code) && c.keeps(code)) expected.push_back(code);
    ASSERT_FALSE(expected.empty());
    for (const bool live : {false, true}) {
      TQueryStatement& statement = Run("SELECT codigo, titulo FROM obra WHERE " + c.where, live);
      EXPECT_EQ(IntegerColumn(*result_, 1), expected) << (live ? "live" : "canned");
      directory_->FreeQueryStatement(&statement);
    }
  }
}

// Progress in steps of 1 % through a walk whose condition turns nearly every record away is
// reported at every step, and an abort at 50 % keeps the rows read before the 750th record.
TEST_F(WalkedConditionsTest, AWalkTurningRecordsAwayReportsEachStepAndStopsWhenAsked) {
  MakeWorks();
  session_->SetProgress(100);
  const std::string text = "SELECT codigo FROM obra WHERE baixa IS NOT NULL";
  TProgressSeen progress;
  Run(text, false, -1, &progress);
  EXPECT_TRUE(completed_);
  std::vector<uint16_t> steps;
  for (uint16_t percent = 1; percent <= 100; ++percent) steps.push_back(percent);
  EXPECT_EQ(progress.percents, steps);

  TProgressSeen stopping;
  stopping.abortAt = 50;
  Run(text, false, -1, &stopping);
  EXPECT_FALSE(completed_);
  EXPECT_EQ(stopping.percents.back(), 50);
  EXPECT_EQ(IntegerColumn(*result_, 1), (std::vector<int32_t>{301, 602}));
}

}  // namespace
}  // namespace qdb::sql_testing
