// INSERT, UPDATE and DELETE prepared and run: the column and value checks, the values written
// and converted, BLOBs emptied, every row of a DELETE, an UPDATE that moves its rows ahead of
// its own reading, and the statement's own transaction committed in intervals, seen from
// another process, rolled back when aborted or failing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class ChangeExecutionTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeTable("livro", {.Fields = {Column("codigo", kTypeInteger),
                                   Column("titulo", kTypeString, 20),
                                   Column("ano", kTypeInteger)},
                        .Primary = {.Fields = {1}},
                        .Rows = {{1, std::string("Iracema"), 1865},
                                 {2, std::string("Dom Casmurro"), 1899},
                                 {3, std::string("Macunaima"), 1928}}});
    MakeTable("autor", {.Fields = {Column("codigo", kTypeInteger),
                                   Column("nome", kTypeString, 20)},
                        .Rows = {{1, std::string("Alencar")}, {2, std::string("Machado")}}});
    MakeTable("copia", {.Fields = {Column("codigo", kTypeInteger),
                                   Column("titulo", kTypeString, 20),
                                   Column("ano", kTypeInteger)}});
  }

  // Prepares and runs a statement; its rows affected. The database frees the statement.
  int32_t Run(const std::string& text) {
    TQueryStatement& statement = Prepare(text);
    TDataCursor* result = nullptr;
    completed_ = statement.ExecuteStatement(result, {}, false, plan_);
    EXPECT_EQ(result, nullptr);
    return statement.DataQuery()->RowsAffected;
  }

  TParseError RunError(const std::string& text) {
    return ErrorOf([&](TQueryStatement& statement) {
      statement.PrepareStatement(text, 1, 1);
      TDataCursor* result = nullptr;
      statement.ExecuteStatement(result, {}, false, plan_);
    });
  }

  // The rows of a SELECT, each as "v | v | ...", NULL for a blank field.
  std::vector<std::string> Rows(const std::string& select) {
    TQueryStatement& statement = Prepare(select);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, {}, false, plan_);
    std::vector<std::string> rows;
    std::vector<uint8_t> row(result->RecordSize(), 0);
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      std::string line;
      for (uint16_t f = 1; f <= result->FieldCount(); ++f) {
        if (f > 1) line += " | ";
        const TFieldDefinition& field = result->GetFieldDefinitionByNumber(f);
        std::vector<char> value(field.DataSize + 1, 0);
        if (result->GetField(f, row.data(), value.data())) {
          line += "NULL";
        } else if (field.DataType == kTypeInteger) {
          int32_t number = 0;
          std::memcpy(&number, value.data(), sizeof number);
          line += std::to_string(number);
        } else {
          line += value.data();
        }
      }
      rows.push_back(line);
    }
    return rows;
  }

  bool completed_ = false;
  std::string plan_;
};

TEST_F(ChangeExecutionTest, ColumnsAndValuesAreCheckedWhenPrepared) {
  ExpectPrepareFailures(
      *this,
      {
          {"INSERT INTO livro (codigo, titulo, ano) VALUES (4, 'Helena')",
           "The number of columns must match match the number of values in INSERT SQL statement",
           1, 36},
          {"INSERT INTO livro (codigo) VALUES (4, 'Helena')",
           "The number of columns must match match the number of values in INSERT SQL statement",
           1, 20},
          {"INSERT INTO livro VALUES (4, 'Helena')",
           "The number of columns must match match the number of values in INSERT SQL statement",
           1, 13},
          {"UPDATE livro SET autor.nome = 'x' FROM livro, autor WHERE livro.codigo = autor.codigo",
           "Only columns from the table being updated can be assigned a value in UPDATE SQL "
           "statement",
           1, 18},
          {"UPDATE livro SET editora = 1",
           "Expected column name but instead found editora in UPDATE SQL statement", 1, 18},
      });
}

TEST_F(ChangeExecutionTest, InsertValuesAppendsOneConvertedRow) {
  EXPECT_EQ(Run("INSERT INTO livro (ano, codigo, titulo) VALUES (1881, 4.9, 'Memorias')"), 1);
  EXPECT_EQ(Run("INSERT INTO livro (codigo) VALUES (5)"), 1);
  EXPECT_EQ(Rows("SELECT * FROM livro WHERE codigo > 3"),
            (std::vector<std::string>{"4 | Memorias | 1881", "5 | NULL | NULL"}));
  const TParseError duplicate = RunError("INSERT INTO livro VALUES (1, 'x', 1)");
  EXPECT_TRUE(duplicate.raised);
  EXPECT_NE(duplicate.code, QDB_SQLEXEC) << "the key violation passes unchanged";
}

TEST_F(ChangeExecutionTest, InsertSelectCopiesVisibleFieldsInOrder) {
  EXPECT_EQ(Run("INSERT INTO copia SELECT * FROM livro"), 3);
  EXPECT_EQ(Rows("SELECT * FROM copia"),
            (std::vector<std::string>{"1 | Iracema | 1865", "2 | Dom Casmurro | 1899",
                                      "3 | Macunaima | 1928"}));
  // From the target itself: the rows read are a copy taken before the first is appended.
  EXPECT_EQ(Run("INSERT INTO copia (codigo, titulo) SELECT codigo + 10, titulo FROM copia"), 3);
  EXPECT_EQ(Rows("SELECT codigo FROM copia WHERE codigo > 10").size(), 3u);
}

TEST_F(ChangeExecutionTest, AFailedConversionLeavesNothingOfTheStatement) {
  MakeTable("medida", {.Fields = {Column("codigo", kTypeInteger), Column("valor", kTypeFloat)}});
  MakeTable("inteiro", {.Fields = {Column("codigo", kTypeInteger), Column("valor", kTypeInteger)}});
  EXPECT_EQ(Run("INSERT INTO medida VALUES (7, 2.5)"), 1);
  // Beyond 64 bits: no integer holds it.
  EXPECT_EQ(Run("INSERT INTO medida VALUES (8, 1E30)"), 1);
  const TParseError seen = RunError("INSERT INTO inteiro SELECT codigo, valor FROM medida");
  EXPECT_TRUE(seen.raised);
  EXPECT_EQ(seen.code, QDB_SQLEXEC);
  EXPECT_NE(seen.message.find("Internal error: type mismatch between column valor and constant "
                              "value valor in INSERT statement"),
            std::string::npos)
      << seen.message;
  EXPECT_TRUE(Rows("SELECT * FROM inteiro").empty()) << "the row converted first is gone too";
  EXPECT_FALSE(directory_->InTransaction());
}

TEST_F(ChangeExecutionTest, UpdateAndDeleteReportTheirRows) {
  EXPECT_EQ(Run("UPDATE livro SET titulo = titulo + '!', ano = ano + 1 WHERE ano < 1900"), 2);
  EXPECT_EQ(Rows("SELECT titulo, ano FROM livro"),
            (std::vector<std::string>{"Iracema! | 1866", "Dom Casmurro! | 1900",
                                      "Macunaima | 1928"}));
  // Joined: the target's rows that meet a row of the other table.
  EXPECT_EQ(Run("UPDATE livro SET ano = 0 FROM livro, autor WHERE livro.codigo = autor.codigo "
                "AND autor.nome = 'Machado'"),
            1);
  EXPECT_EQ(Rows("SELECT codigo FROM livro WHERE ano = 0"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(Run("DELETE FROM livro WHERE codigo = 99"), 0);
  EXPECT_EQ(Run("DELETE FROM livro"), 3);
  EXPECT_TRUE(Rows("SELECT * FROM livro").empty());
  EXPECT_FALSE(directory_->InTransaction());
}

TEST_F(ChangeExecutionTest, AFailingUpdateLeavesNothingAndTheCallersTransactionDecides) {
  // Row 1 becomes 4; row 2 would become 3, which row 3 holds.
  const TParseError seen = RunError("UPDATE livro SET ano = 0, codigo = 5 - codigo");
  EXPECT_EQ(seen.code, 9729);
  EXPECT_FALSE(directory_->InTransaction());
  const std::vector<std::string> before = {"1 | Iracema | 1865", "2 | Dom Casmurro | 1899",
                                           "3 | Macunaima | 1928"};
  EXPECT_EQ(Rows("SELECT * FROM livro"), before);
  // The record the failure left is no longer locked.
  EXPECT_EQ(Run("UPDATE livro SET ano = 1900 WHERE codigo = 2"), 1);

  directory_->StartTransaction();
  EXPECT_EQ(Run("DELETE FROM livro WHERE codigo > 1"), 2);
  EXPECT_TRUE(directory_->InTransaction()) << "the caller's transaction stays the caller's";
  directory_->RollbackTransaction();
  EXPECT_EQ(Rows("SELECT codigo, ano FROM livro"),
            (std::vector<std::string>{"1 | 1865", "2 | 1900", "3 | 1928"}));
}

// An IN (SELECT ...) read live from the table its statement changes would see the rows change
// under it: with an index on b, DELETE FROM t WHERE a IN (SELECT b FROM t) over (1,2), (2,3),
// (3,9) would keep (3,9) once the rows it read were gone.
TEST_F(ChangeExecutionTest, ASubSelectOfTheChangedTableIsACopy) {
  MakeTable("par", {.Fields = {Column("a", kTypeInteger), Column("b", kTypeInteger)},
                    .Secondary = {{.Name = "b", .Fields = {2}}},
                    .Rows = {{1, 2}, {2, 3}, {3, 9}}});
  struct TCase {
    std::string text;
    bool live;
  };
  const std::vector<TCase> cases = {
      {"DELETE FROM par WHERE a IN (SELECT b FROM par)", false},
      {"UPDATE par SET a = 0 WHERE a IN (SELECT b FROM par)", false},
      {"DELETE FROM par WHERE a IN (SELECT codigo FROM livro)", true},
      {"SELECT a FROM par WHERE a IN (SELECT b FROM par)", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Prepare(c.text);
    ASSERT_EQ(statement.DataQuery()->SubQueries.size(), 1u);
    EXPECT_EQ(statement.DataQuery()->SubQueries.front()->IsLiveResult, c.live);
  }
}

TEST_F(ChangeExecutionTest, SettingAMemoToNullEmptiesItsBlob) {
  MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger),
                                Column("resumo", kTypeBlob, 0, kSubTypeMemo)}});
  EXPECT_EQ(Run("INSERT INTO obra VALUES (1, 'romance indianista')"), 1);
  EXPECT_EQ(Run("INSERT INTO obra VALUES (2, NULL)"), 1);
  EXPECT_EQ(Run("UPDATE obra SET resumo = resumo + ', 1865' WHERE codigo = 1"), 1);
  TDataCursor& cursor = *TDataCursor::Create(*directory_);
  cursor.SetTableName("obra");
  cursor.OpenCursor();
  std::vector<uint8_t> row(cursor.RecordSize(), 0);
  auto memo = [&](int32_t code) {
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row.data()) == 0) {
      int32_t value = 0;
      cursor.GetField(1, row.data(), &value);
      if (value != code) continue;
      const int32_t size = cursor.OpenBlob(2, row.data(), bmRead);
      std::string text(static_cast<size_t>(size), '\0');
      if (size > 0) cursor.GetBlob(2, row.data(), 0, text.data(), size);
      cursor.FreeBlob(2, row.data());
      return text;
    }
    return std::string("missing");
  };
  EXPECT_EQ(memo(1), "romance indianista, 1865");
  EXPECT_EQ(memo(2), "");
  EXPECT_EQ(Run("UPDATE obra SET resumo = NULL"), 2);
  EXPECT_EQ(memo(1), "");
  directory_->FreeDataCursor(&cursor);
}

// k = 1 .. 1,000 under a primary index on k: each new key lies ahead of the reading.
class MovingKeyTest : public ChangeExecutionTest {
 protected:
  void SetUp() override {
    ChangeExecutionTest::SetUp();
    std::vector<TRow> rows;
    for (int32_t k = 1; k <= 1000; ++k) rows.push_back({k, k});
    MakeTable("chave", {.Fields = {Column("k", kTypeInteger), Column("original", kTypeInteger)},
                        .Primary = {.Fields = {1}},
                        .Rows = rows});
  }

  void ExpectEachRowMovedOnce() {
    const std::vector<std::string> rows = Rows("SELECT k, original FROM chave");
    ASSERT_EQ(rows.size(), 1000u);
    for (int32_t k = 1; k <= 1000; ++k)
      EXPECT_EQ(rows[k - 1], std::to_string(k + 1000000) + " | " + std::to_string(k));
  }
};

TEST_F(MovingKeyTest, EachRowChangesOnce) {
  EXPECT_EQ(Run("UPDATE chave SET k = k + 1000000"), 1000);
  ExpectEachRowMovedOnce();
}

TEST_F(MovingKeyTest, AZeroIntervalAndATinyBufferRunThrough) {
  EXPECT_EQ(Run("UPDATE chave SET k = k + 1000000 COMMIT INTERVAL 0"), 1000);
  ExpectEachRowMovedOnce();
  TDataEngine& engine = GetDataEngine();
  const int32_t bufferSize = engine.MaxDataBufferSize;
  engine.MaxDataBufferSize = 1;
  EXPECT_EQ(Run("UPDATE chave SET k = k - 1000000"), 1000);
  engine.MaxDataBufferSize = bufferSize;
  EXPECT_EQ(Rows("SELECT k FROM chave WHERE k = original").size(), 1000u);
}

// 25,000 rows deleted with COMMIT INTERVAL 10000, watched from another process through the
// progress callback: a callback at a percentage sees what the intervals so far committed.
class IntervalCommitTest : public ChangeExecutionTest {
 protected:
  void SetUp() override {
    ChangeExecutionTest::SetUp();
    session_->SetProgress(100);
  }

  void MakeHoldings(const std::string& name) {
    std::vector<TRow> rows;
    for (int32_t i = 1; i <= kRows; ++i) rows.push_back({i});
    MakeTable(name, {.Fields = {Column("codigo", kTypeInteger)}, .Rows = rows});
    table_ = name;
  }

  struct TWatch {
    storage_testing::THelperProcess* other;
    // Counts seen by the other process at 41 % and 81 %, just past each interval. A long run
    // asks again with the percentage it had (a slow build does), so each is counted once.
    std::string table;
    std::vector<std::string> seen;
    uint16_t stopAt = 1000;
    bool fail = false;
    uint16_t last = 0;
    static void Callback(void* clientData, uint16_t percent, bool& abort) {
      auto& watch = *static_cast<TWatch*>(clientData);
      if ((percent == 41 || percent == 81) && percent != watch.last)
        watch.seen.push_back(watch.other->Ask("count " + watch.table));
      watch.last = percent;
      if (percent < watch.stopAt) return;
      if (watch.fail) throw std::runtime_error("failure in the middle");
      abort = true;
    }
  };

  int32_t Count() {
    return static_cast<int32_t>(Rows("SELECT codigo FROM " + table_).size());
  }

  std::string table_;

  static constexpr int32_t kRows = 25000;
};

TEST_F(IntervalCommitTest, EachIntervalIsCommittedAndTheEndToo) {
  MakeHoldings("acervo");
  storage_testing::THelperProcess other(folder_.Path());
  TWatch watch{&other, table_, {}};
  TQueryStatement& statement = Prepare("DELETE FROM acervo COMMIT INTERVAL 10000");
  statement.SetAbortProgressCallback(&watch, TWatch::Callback);
  TDataCursor* result = nullptr;
  EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
  EXPECT_EQ(statement.DataQuery()->RowsAffected, kRows);
  ASSERT_EQ(watch.seen.size(), 2u);
  EXPECT_EQ(watch.seen[0].substr(0, 11), "count 15000");
  EXPECT_EQ(watch.seen[1].substr(0, 10), "count 5000");
  EXPECT_EQ(other.Ask("count acervo").substr(0, 7), "count 0");
  EXPECT_EQ(Count(), 0);
}

TEST_F(IntervalCommitTest, AnAbortOrAFailureKeepsOnlyTheCommittedIntervals) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing" : "aborted");
    MakeHoldings(fail ? "acervo_falho" : "acervo_parado");
    storage_testing::THelperProcess other(folder_.Path());
    TWatch watch{&other, table_, {}};
    // 60 % of the rows read: 15,000.
    watch.stopAt = 60;
    watch.fail = fail;
    TQueryStatement& statement = Prepare("DELETE FROM " + table_ + " COMMIT INTERVAL 10000");
    statement.SetAbortProgressCallback(&watch, TWatch::Callback);
    TDataCursor* result = nullptr;
    if (fail) {
      EXPECT_THROW(statement.ExecuteStatement(result, {}, false, plan_), std::runtime_error);
    } else {
      EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan_)) << "an abort keeps";
      EXPECT_EQ(statement.DataQuery()->RowsAffected, 10000);
    }
    EXPECT_FALSE(directory_->InTransaction());
    EXPECT_EQ(Count(), kRows - 10000);
    EXPECT_EQ(other.Ask("count " + table_).substr(0, 11), "count 15000");
  }
}

// Without COMMIT INTERVAL the interval is twice the data cache's bytes over the record's size,
// at most its block count: a cache of a gigabyte or more bounds it by the count too (twice its
// bytes no longer fits 32 bits, and wrapping made every row an interval of its own).
TEST_F(IntervalCommitTest, TheDefaultIntervalOfALargeCacheIsItsBlockCount) {
  TDataEngine& engine = GetDataEngine();
  const int32_t bytes = engine.MaxDataBufferSize;
  const int32_t blocks = engine.MaxDataBufferCount;
  for (const int32_t cacheBytes : {1 << 30, INT32_MAX}) {
    SCOPED_TRACE(cacheBytes);
    engine.MaxDataBufferSize = cacheBytes;
    engine.MaxDataBufferCount = 10000;
    MakeHoldings(cacheBytes == INT32_MAX ? "acervo_maior" : "acervo_grande");
    storage_testing::THelperProcess other(folder_.Path());
    TWatch watch{&other, table_, {}};
    watch.stopAt = 60;
    TQueryStatement& statement = Prepare("DELETE FROM " + table_);
    statement.SetAbortProgressCallback(&watch, TWatch::Callback);
    TDataCursor* result = nullptr;
    const bool completed = statement.ExecuteStatement(result, {}, false, plan_);
    engine.MaxDataBufferSize = bytes;
    engine.MaxDataBufferCount = blocks;
    EXPECT_TRUE(completed);
    EXPECT_EQ(statement.DataQuery()->RowsAffected, 10000);
    EXPECT_EQ(Count(), kRows - 10000);
    EXPECT_EQ(other.Ask("count " + table_).substr(0, 11), "count 15000");
  }
}

}  // namespace
}  // namespace qdb::sql_testing
