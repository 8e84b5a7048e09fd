// The benchmarks' library at a small size: built alike in both engines, every benchmark query
// answered alike by both, the folder reused only when complete, and a difference seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench/app_statements.h"
#include "bench/library/library_cases.h"
#include "bench/library/library_engines.h"
#include "bench/library/library_generator.h"
#include "bench/library/library_queries.h"
#include "bench/library/library_schema.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::bench {
namespace {

// Small enough to build in a moment, large enough that every query has rows on both sides.
const TLibrarySize kSmall = [] {
  TLibrarySize size = LibrarySizeFor(2000);
  size.Readers = 200;
  return size;
}();

TEST(LibraryAnswersTest, BothEnginesAnswerEveryQueryAlike) {
  TScratchFolder root;
  const std::string folder = BuildLibraryFolder(root.Path(), kSmall);
  TEngineLibrary engine(folder);
  TSqliteLibrary sqlite(folder);
  const std::vector<int32_t> keys = LookupKeys(100, kSmall.Items);
  for (const TLibraryQuery& query : LibraryQueries()) {
    SCOPED_TRACE(query.Name);
    EXPECT_GT(RunQuery(sqlite, sqlite.Prepare(query.TextForSqlite()), query, keys).Rows, 0);
  }
  EXPECT_EQ(CompareAnswers(engine, sqlite), "");
}

// Every table, the application's sixteen among them, holds the same rows in both engines.
TEST(LibraryAnswersTest, BothEnginesHoldEveryTableAlike) {
  TScratchFolder root;
  const std::string folder = BuildLibraryFolder(root.Path(), kSmall);
  TEngineLibrary engine(folder);
  TSqliteLibrary sqlite(folder);
  for (const TLibraryTable& table : LibraryTables()) {
    const TLibraryQuery everyRow{table.Name, "SELECT * FROM " + table.Name, "", true};
    EXPECT_GT(sqlite.Run(sqlite.Prepare(everyRow.Text)).Rows, 0) << table.Name;
    EXPECT_EQ(CompareAnswers(engine, sqlite, everyRow), "");
  }
}

// The cases that are not one SELECT: a bulk load, the loan transaction and a cold open.
TEST(LibraryAnswersTest, BothEnginesLoadLendAndOpenAlike) {
  TScratchFolder root;
  EXPECT_EQ(CompareBulkLoad(root.Path() + "bulk", GenerateRows(LibrarySizeFor(500))), "");
  const std::string folder =
      CopyFolder(BuildLibraryFolder(root.Path(), kSmall), root.Path() + "copy");
  EXPECT_EQ(CompareColdOpen(folder), "");
  TEngineLoans engine(folder);
  TSqliteLoans sqlite(folder);
  EXPECT_EQ(CompareFirstLoans(folder, engine, sqlite), "");
  // A second loan on the engine alone gives a number SQLite has not reached.
  EXPECT_EQ(engine.Lend(2, 2).Rows, 1);
  EXPECT_NE(CompareFirstLoans(folder, engine, sqlite), "");
}

TEST(LibraryAnswersTest, ADifferenceNamesTheQueryWithBothAnswers) {
  TScratchFolder root;
  const std::string folder = BuildLibraryFolder(root.Path(), kSmall);
  TEngineLibrary engine(folder);
  TSqliteLibrary sqlite(folder);
  sqlite.Execute("UPDATE acervo SET titulo = 'sem nome' WHERE titulo LIKE '%" +
                 std::string(kTitleWord) + "%' AND codigo = (SELECT min(codigo) FROM acervo "
                 "WHERE titulo LIKE '%" + kTitleWord + "%')");
  const std::string differences = CompareAnswers(engine, sqlite);
  EXPECT_NE(differences.find("SqlTitleSearch: engine "), std::string::npos) << differences;
  EXPECT_NE(differences.find("SqlTitleSearch (live): engine "), std::string::npos) << differences;
  EXPECT_NE(differences.find("; SQLite "), std::string::npos);
  EXPECT_EQ(differences.find("SqlLoansOfReaders"), std::string::npos) << differences;
}

// The program's own statements, as its screens build them, give the same rows on both engines; a
// row SQLite lacks shows in the statements that read it and in no other.
TEST(LibraryAnswersTest, BothEnginesAnswerTheProgramsStatementsAlike) {
  TScratchFolder root;
  const std::string folder = BuildLibraryFolder(root.Path(), kSmall);
  TEngineLibrary engine(folder);
  TSqliteLibrary sqlite(folder);
  const TLibraryChoices choices = ChooseFromLibrary(sqlite);
  const std::vector<TAppStatement> statements = AppStatements(choices);
  for (const TAppStatement& app : statements) {
    SCOPED_TRACE(app.Name);
    EXPECT_EQ(CompareAppStatement(engine, sqlite, app), "");
  }
  const auto named = [&](const std::string& name) -> const TAppStatement& {
    for (const TAppStatement& app : statements)
      if (app.Name == name) return app;
    throw std::logic_error("no statement " + name);
  };
  // The receipts find the chosen loan's one line.
  const TAppStatement& receipt = named("AppReturnReceipt387");
  EXPECT_EQ(RunAppStatement(sqlite, sqlite.Prepare(receipt.TextForSqlite()), receipt).Rows, 1);
  sqlite.Execute("DELETE FROM T11_MOVI WHERE T11_NumEmprestimo = " +
                 std::to_string(choices.Loan));
  EXPECT_NE(CompareAppStatement(engine, sqlite, receipt).find("AppReturnReceipt387"),
            std::string::npos);
  EXPECT_NE(CompareAppStatement(engine, sqlite, named("AppLoanLines")), "");
  EXPECT_EQ(CompareAppStatement(engine, sqlite, named("AppItemTypes340")), "");
}

TEST(LibraryAnswersTest, OnlyACompleteFolderIsReused) {
  TScratchFolder root;
  const std::string folder = BuildLibraryFolder(root.Path(), kSmall);
  const std::string stray = folder + "stray.txt";
  std::ofstream(stray) << "x";
  EXPECT_EQ(BuildLibraryFolder(root.Path(), kSmall), folder);
  EXPECT_TRUE(std::filesystem::exists(stray));
  // A build that stopped before its end left no mark: the folder is made again.
  std::filesystem::remove(folder + "complete");
  EXPECT_EQ(BuildLibraryFolder(root.Path(), kSmall), folder);
  EXPECT_FALSE(std::filesystem::exists(stray));
  TSqliteLibrary sqlite(folder);
  EXPECT_EQ(sqlite.Run(sqlite.Prepare("SELECT codigo FROM emprestimos")).Rows, kSmall.Loans);
}

}  // namespace
}  // namespace qdb::bench
