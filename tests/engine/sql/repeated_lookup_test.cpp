// A point lookup prepared once and run again and again with new values, as the lending screens run
// it: every run answers as a statement prepared afresh for that value would, whatever the kind of
// the value before it, a plan asked for between runs, or what this process and another one wrote
// to the table between runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/filter.h"
#include "engine/storage/data_session.h"
#include "tests/engine/sql/parameter_values.h"
#include "tests/engine/sql/prepare_test_support.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb::sql_testing {
namespace {

class RepeatedLookupTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeCollection("acervo");
  }

  // codigo is the primary key, ano a small integer with an index of its own and one NULL.
  void MakeCollection(const std::string& name) {
    std::vector<TRow> rows;
    const int32_t anos[] = {1990, 1985, 2001, 1990, 1970, 1985, 1999, 1990, 2010, 1975};
    for (int32_t i = 0; i < 10; ++i)
      rows.push_back({10 - i, std::string("titulo ") + std::to_string(i), anos[i]});
    rows.push_back({11, std::string("sem ano")});
    MakeTable(name, {.Fields = {Column("codigo", kTypeInteger), Column("titulo", kTypeString, 20),
                                Column("ano", kTypeSmallInt)},
                     .Primary = {.Fields = {1}},
                     .Secondary = {{.Name = "porano", .Fields = {3}}},
                     .Rows = rows});
  }

  // The codes (first column) of one run, in the result's order; {-1} without a result.
  std::vector<int32_t> RunWith(TQueryStatement& statement, const TValue& value,
                               std::string* plan = nullptr) {
    TFieldDefinition definition = Column("p", value.Type);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    std::vector<uint8_t> record(1 + definition.DataSize, 0);
    record[0] = value.Null ? 0 : 1;
    std::memcpy(record.data() + 1, value.Bytes.data(),
                std::min<size_t>(value.Bytes.size(), definition.DataSize));
    const std::vector<const TFieldDefinition*> definitions{&definition};
    TDataCursor* result = nullptr;
    std::string text;
    EXPECT_TRUE(statement.ExecuteStatement(result, {definitions, record}, plan != nullptr, text));
    if (plan != nullptr) *plan = text;
    return result != nullptr ? IntegerColumn(*result, 1) : std::vector<int32_t>{-1};
  }

  // The same value through a statement prepared for it alone.
  std::vector<int32_t> FreshRun(const std::string& text, const TValue& value,
                                std::string* plan = nullptr, bool live = false) {
    TQueryStatement& statement = Prepare(text, live);
    const std::vector<int32_t> codes = RunWith(statement, value, plan);
    directory_->FreeQueryStatement(&statement);
    return codes;
  }

  // The filter the statement's table holds after its run (nil when none): the same object from
  // one run to the next while the lookup is answered by the one it kept.
  static const TFilter* HeldFilter(TQueryStatement& statement) {
    const auto& filters = statement.DataQuery()->SourceTables.front()->DataCursor->Filters();
    return filters.size() == 1 ? filters.front().get() : nullptr;
  }
};

// Values of every kind one after the other, each run's answer the fresh statement's: a NULL
// (which finds the row without a year), a fraction that is a whole year and one that is none, a
// number no small integer holds, and the integers between them.
TEST_F(RepeatedLookupTest, EachRunAnswersItsValueWhateverTheKindOfTheOneBefore) {
  const std::vector<TValue> values = {Integer(1990),
                                      Integer(1985),
                                      Null(),
                                      Integer(1990),
                                      ValueOf(kTypeFloat, 1985.0, "1985.0"),
                                      ValueOf(kTypeFloat, 1985.5, "1985.5"),
                                      Integer(2010),
                                      Integer(70000),
                                      Integer(1970),
                                      ValueOf(kTypeSmallInt, int16_t{1999}, "smallint 1999"),
                                      Integer(1234),
                                      Null(),
                                      Null(),
                                      Integer(1975),
                                      ValueOf(kTypeLargeInt, int64_t{1990}, "largeint 1990"),
                                      Integer(1990)};
  for (const bool live : {false, true}) {
    for (const char* column : {"ano", "codigo"}) {
      const std::string text =
          std::string("SELECT codigo, ano FROM acervo WHERE ") + column + " = ?";
      TQueryStatement& lookup = Prepare(text, live);
      for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(text + (live ? " live" : " canned") + ", run " + std::to_string(i) + " with " +
                     values[i].Name);
        EXPECT_EQ(RunWith(lookup, values[i]), FreshRun(text, values[i], nullptr, live));
      }
      directory_->FreeQueryStatement(&lookup);
    }
  }
  // Some answers spelled out, so that the fresh statement is not the only judge.
  TQueryStatement& byYear = Prepare("SELECT codigo, ano FROM acervo WHERE ano = ?");
  using TCodes = std::vector<int32_t>;
  EXPECT_EQ(RunWith(byYear, Integer(1990)), (TCodes{3, 7, 10}));
  EXPECT_EQ(RunWith(byYear, Null()), (TCodes{11}));
  EXPECT_EQ(RunWith(byYear, Integer(1985)), (TCodes{5, 9}));
  EXPECT_EQ(RunWith(byYear, ValueOf(kTypeFloat, 1985.5, "")), TCodes{});
  EXPECT_EQ(RunWith(byYear, Integer(2001)), (TCodes{8}));
  EXPECT_EQ(RunWith(byYear, Integer(2001 + 65536)), TCodes{});
  EXPECT_EQ(RunWith(byYear, Integer(1970)), (TCodes{6}));
  directory_->FreeQueryStatement(&byYear);
}

// The runs of integers after the first keep the filter the first one made (this is what makes a
// lookup cheap); a run with a plan builds its WHERE the whole way and writes the plan a fresh
// statement writes, and the runs after it answer as before.
TEST_F(RepeatedLookupTest, ARunWithAPlanBetweenKeptRunsWritesTheFreshPlan) {
  const std::string text = "SELECT codigo, ano FROM acervo WHERE ano = ?";
  const auto whereSection = [](const std::string& whole) {
    const size_t begin = whole.find("WHERE Clause Execution");
    if (begin == std::string::npos) return std::string();
    // Up to the run's tail, whose time differs from run to run.
    const size_t tail = std::min(whole.find("Result", begin), whole.find("rows affected", begin));
    return whole.substr(begin, tail - begin);
  };
  using TCodes = std::vector<int32_t>;
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement& lookup = Prepare(text, live);
    EXPECT_EQ(RunWith(lookup, Integer(1990)), (TCodes{3, 7, 10}));
    const TFilter* kept = HeldFilter(lookup);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(RunWith(lookup, Integer(1985)), (TCodes{5, 9}));
    EXPECT_EQ(HeldFilter(lookup), kept);
    std::string plan;
    std::string freshPlan;
    EXPECT_EQ(RunWith(lookup, Integer(1999), &plan), (TCodes{4}));
    EXPECT_EQ(FreshRun(text, Integer(1999), &freshPlan, live), (TCodes{4}));
    EXPECT_NE(whereSection(plan), "");
    EXPECT_EQ(whereSection(plan), whereSection(freshPlan));
    EXPECT_EQ(RunWith(lookup, Integer(1990)), (TCodes{3, 7, 10}));
    EXPECT_EQ(RunWith(lookup, Integer(1975)), (TCodes{1}));
    directory_->FreeQueryStatement(&lookup);
  }
}

// Writes between two runs, by this process through other statements and by another process
// through its own cursor (cursor_helper.cpp), are in the next run's answer: a deleted row, an
// appended one, a year changed (its key moved in the year's index).
TEST_F(RepeatedLookupTest, WritesBetweenRunsAreInTheNextRunsAnswer) {
  using TCodes = std::vector<int32_t>;
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    const std::string table = live ? "acervo_vivo" : "acervo";
    if (live) MakeCollection(table);
    const auto write = [&](std::string text) {
      text.replace(text.find("acervo"), 6, table);
      TQueryStatement& statement = Prepare(text);
      TDataCursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, {}, false, plan);
      directory_->FreeQueryStatement(&statement);
    };
    TQueryStatement& byCode =
        Prepare("SELECT codigo, ano FROM " + table + " WHERE codigo = ?", live);
    TQueryStatement& byYear = Prepare("SELECT codigo, ano FROM " + table + " WHERE ano = ?", live);
    EXPECT_EQ(RunWith(byCode, Integer(3)), (TCodes{3}));
    EXPECT_EQ(RunWith(byYear, Integer(1990)), (TCodes{3, 7, 10}));
    write("DELETE FROM acervo WHERE codigo = 3");
    EXPECT_EQ(RunWith(byCode, Integer(3)), TCodes{});
    EXPECT_EQ(RunWith(byYear, Integer(1990)), (TCodes{7, 10}));
    write("INSERT INTO acervo (codigo, titulo, ano) VALUES (12, 'novo', 1990)");
    EXPECT_EQ(RunWith(byCode, Integer(12)), (TCodes{12}));
    EXPECT_EQ(RunWith(byYear, Integer(1990)), (TCodes{7, 10, 12}));
    write("UPDATE acervo SET ano = 1985 WHERE codigo = 10");
    EXPECT_EQ(RunWith(byYear, Integer(1990)), (TCodes{7, 12}));
    EXPECT_EQ(RunWith(byYear, Integer(1985)), (TCodes{5, 9, 10}));

    {
      storage_testing::THelperProcess other(folder_.Path(), CURSOR_HELPER_PATH);
      ASSERT_EQ(other.Ask("deletecode " + table + " 7"), "ok");
      EXPECT_EQ(RunWith(byCode, Integer(7)), TCodes{});
      EXPECT_EQ(RunWith(byYear, Integer(1990)), (TCodes{12}));
      ASSERT_EQ(other.Ask("appendcode " + table + " 20"), "ok");
      EXPECT_EQ(RunWith(byCode, Integer(20)), (TCodes{20}));
      EXPECT_EQ(RunWith(byYear, Null()), (TCodes{11, 20}));
      ASSERT_EQ(other.Ask("modifycode " + table + " 12 1970"), "ok");
      EXPECT_EQ(RunWith(byYear, Integer(1990)), TCodes{});
      EXPECT_EQ(RunWith(byYear, Integer(1970)), (TCodes{6, 12}));
      EXPECT_EQ(RunWith(byCode, Integer(12)), (TCodes{12}));
    }
    directory_->FreeQueryStatement(&byCode);
    directory_->FreeQueryStatement(&byYear);
  }
}

// What the caller holds across runs: the result of one run is the cursor of the next, which then
// reads the next run's rows and count. A live result, the caller's cursor, stands after a run
// where a cursor with the last value's filter stands once that filter is dropped and one of the
// new value made and activated: on its record when the new value shows it, else on the next one
// the new value shows in the cursor's order.
TEST_F(RepeatedLookupTest, TheCallersResultFollowsEachRunAndALiveOneKeepsItsPlace) {
  using TCodes = std::vector<int32_t>;
  const auto currentCode = [](TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    if (cursor.GetCurrentRecord(record.data(), false) != 0) return -1;
    int32_t code = 0;
    cursor.GetField(1, record.data(), &code);
    return code;
  };
  // The caller's walk before each run: how many rows it read of the last run's result (past its
  // last row when more than it has: the result then stands after its end); and a row another
  // statement adds before the run (a code below all others, so that every record's place in the
  // code order moves), when Added is not 0.
  const struct {
    int32_t Year;
    int32_t Read;
    int32_t Added = 0;
  } steps[] = {{1990, 2}, {1985, 1}, {1990, 3},     {1234, 0}, {1990, 1},
               {1985, 2}, {1975, 1}, {1975, 1, -1}, {1990, 0}, {1985, 3, -2},
               {1990, 5}, {1970, 0}, {1970, 1, -3}, {1985, 9}, {1990, 4, -4}};
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement& lookup = Prepare("SELECT codigo, ano FROM acervo WHERE ano = ?", live);
    // The cursor that says where a live result must stand, moved as the caller moves.
    TDataCursor& model = *TDataCursor::Create(*directory_);
    model.SetTableName("acervo");
    model.OpenCursor();
    int32_t modelFilter = 0;
    TDataCursor* held = nullptr;
    for (const auto& step : steps) {
      SCOPED_TRACE("ano = " + std::to_string(step.Year));
      if (step.Added != 0) {
        TQueryStatement& insert =
            Prepare("INSERT INTO acervo (codigo, ano) VALUES (" + std::to_string(step.Added) +
                    (live ? "" : "0") + ", 1970)");
        TDataCursor* none = nullptr;
        std::string nothing;
        insert.ExecuteStatement(none, {}, false, nothing);
        directory_->FreeQueryStatement(&insert);
      }
      TFieldDefinition definition = Column("p", kTypeInteger);
      SetFieldDataSize(definition);
      definition.Offset = 0;
      std::vector<uint8_t> record(1 + definition.DataSize, 1);
      std::memcpy(record.data() + 1, &step.Year, sizeof step.Year);
      const std::vector<const TFieldDefinition*> definitions{&definition};
      TDataCursor* result = nullptr;
      std::string plan;
      ASSERT_TRUE(lookup.ExecuteStatement(result, {definitions, record}, false, plan));
      ASSERT_NE(result, nullptr);
      if (held != nullptr) {
        EXPECT_EQ(result, held);
      }
      held = result;
      if (modelFilter != 0) model.DropFilter(modelFilter);
      modelFilter = model.AddFilter({.Text = "ano = " + std::to_string(step.Year)}, {});
      model.ActivateFilter(modelFilter);
      EXPECT_EQ(result->RecordCount(), model.RecordCount());
      if (live) {
        EXPECT_EQ(currentCode(*result), currentCode(model)) << "where the run left it";
        EXPECT_EQ(result->AtBOF(), model.AtBOF());
        EXPECT_EQ(result->AtEOF(), model.AtEOF());
        // The record a step back reads.
        std::vector<uint8_t> prior(result->RecordSize(), 0);
        std::vector<uint8_t> modelPrior(model.RecordSize(), 0);
        EXPECT_EQ(result->GetPriorRecord(prior.data()), model.GetPriorRecord(modelPrior.data()));
        EXPECT_EQ(currentCode(*result), currentCode(model)) << "a step back";
        EXPECT_EQ(result->RecordNumber(), model.RecordNumber());
      }
      const TCodes expected = IntegerColumn(model, 1);
      if (!live) {
        // A canned result stands before its first row, the first record of its order.
        std::vector<uint8_t> first(result->RecordSize(), 0);
        if (expected.empty()) {
          EXPECT_NE(result->GetNextRecord(first.data()), 0);
        } else {
          ASSERT_EQ(result->GetNextRecord(first.data()), 0);
          int32_t code = 0;
          result->GetField(1, first.data(), &code);
          EXPECT_EQ(code, expected.front());
          EXPECT_EQ(result->RecordNumber(), 1);
        }
      }
      EXPECT_EQ(IntegerColumn(*result, 1), expected);
      // The caller reads some rows and stays there.
      std::vector<uint8_t> row(result->RecordSize(), 0);
      std::vector<uint8_t> modelRow(model.RecordSize(), 0);
      result->SetToBegin();
      model.SetToBegin();
      for (int32_t i = 0; i < step.Read; ++i) {
        EXPECT_EQ(result->GetNextRecord(row.data()), model.GetNextRecord(modelRow.data()));
        // A live result numbers its records as the table's cursor does.
        if (live) {
          EXPECT_EQ(result->RecordNumber(), model.RecordNumber());
        }
      }
    }
    directory_->FreeDataCursor(&model);
    directory_->FreeQueryStatement(&lookup);
  }
}

// An index of several levels whose equal keys run across leaves: each year's records are found
// whole, with their first and last key on leaves the descent does not land on, and a year below
// all, above all or between none is found empty; the canned result numbers the rows it read.
TEST_F(RepeatedLookupTest, EqualKeysAcrossLeavesAreFoundWholeInAManyLevelIndex) {
  constexpr int32_t kRows = 6000;
  constexpr int32_t kYears = 40;
  std::vector<TRow> rows;
  std::vector<std::vector<int32_t>> byYear(kYears);
  for (int32_t i = 0; i < kRows; ++i) {
    const int32_t year = (i * 7) % kYears;
    rows.push_back({i + 1, std::string("t"), 1900 + year});
    byYear[year].push_back(i + 1);
  }
  MakeTable("grande", {.Fields = {Column("codigo", kTypeInteger), Column("titulo", kTypeString, 4),
                                  Column("ano", kTypeSmallInt)},
                       .Primary = {.Fields = {1}},
                       .Secondary = {{.Name = "porano", .Fields = {3}}},
                       .Rows = rows});
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement& lookup = Prepare("SELECT codigo FROM grande WHERE ano = ?", live);
    std::vector<int32_t> years = {1899, 1900 + kYears, 1900, 1900 + kYears - 1};
    for (int32_t year = 1; year < kYears - 1; year += 3) years.push_back(1900 + year);
    for (const int32_t year : years) {
      SCOPED_TRACE("ano = " + std::to_string(year));
      std::vector<int32_t> codes = RunWith(lookup, Integer(year));
      std::sort(codes.begin(), codes.end());
      const bool listed = year >= 1900 && year < 1900 + kYears;
      EXPECT_EQ(codes, listed ? byYear[year - 1900] : std::vector<int32_t>{});
      TDataCursor& result = *lookup.DataQuery()->ResultTable;
      if (live || codes.empty()) continue;
      std::vector<uint8_t> row(result.RecordSize(), 0);
      result.SetToBegin();
      int32_t read = 0;
      while (result.GetNextRecord(row.data()) == 0) EXPECT_EQ(result.RecordNumber(), ++read);
      EXPECT_EQ(read, static_cast<int32_t>(codes.size()));
    }
    directory_->FreeQueryStatement(&lookup);
  }
}

// Each run reads the table's header again under its read lock: a header another workstation left
// in a format this engine does not read fails the run with the table's and database's names, and
// once it is whole again the next run answers.
TEST_F(RepeatedLookupTest, AHeaderSpoiledBetweenRunsFailsTheNextRunWithTheTablesNames) {
  using TCodes = std::vector<int32_t>;
  const std::string file = (std::filesystem::path(folder_.Path()) / "acervo.dat").string();
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto writeVersion = [&](char version) {
    std::fstream data(file, std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(8);  // the format number follows the 8-byte update stamp
    char was = 0;
    data.seekg(8);
    data.read(&was, 1);
    data.seekp(8);
    data.write(&version, 1);
    return was;
  };
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement& lookup = Prepare("SELECT codigo, ano FROM acervo WHERE ano = ?", live);
    EXPECT_EQ(RunWith(lookup, Integer(1990)), (TCodes{3, 7, 10}));
    const char version = writeVersion(99);
    TFieldDefinition definition = Column("p", kTypeInteger);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    std::vector<uint8_t> record(1 + definition.DataSize, 1);
    const int32_t year = 1985;
    std::memcpy(record.data() + 1, &year, sizeof year);
    const std::vector<const TFieldDefinition*> definitions{&definition};
    TDataCursor* result = nullptr;
    std::string plan;
    try {
      lookup.ExecuteStatement(result, {definitions, record}, false, plan);
      ADD_FAILURE() << "the run answered over a spoiled header";
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QDB_BADSIGNATURE);
      EXPECT_EQ(e.ErrorTableName(), "acervo");
      EXPECT_NE(e.ErrorDatabaseName(), "");
    }
    writeVersion(version);
    EXPECT_EQ(RunWith(lookup, Integer(1985)), (TCodes{5, 9}));
    directory_->FreeQueryStatement(&lookup);
  }
}

}  // namespace
}  // namespace qdb::sql_testing
