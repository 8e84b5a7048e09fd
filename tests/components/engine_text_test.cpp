// Text at the components' edge: UTF-8 above, Windows-1252 in the engine, the OS seeing UTF-8.
#include "components/engine_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "components/qdb_database.h"
#include "engine/base/engine_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;
namespace fs = std::filesystem;

// Counts the direct entries of a folder, without descending into subfolders; the
// default-constructed iterator marks the end.
size_t EntriesIn(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// u8path makes the file system read the name as UTF-8. The directory is set with a trailing
// backslash and later listed without one, and both forms must lead to the same folder.
TEST_F(ComponentsTest, AFolderWithAccentsHoldsItsTablesUnderItsUtf8Name) {
  const std::string folder = folder_.Path() + "Conceição";
  fs::create_directory(fs::u8path(folder));
  TQDBDatabase database;
  database.SetDatabaseName("Escola");
  database.SetDirectory(folder + "\\");
  database.Open();
  CreateTable(database, "T05_AUTO");
  EXPECT_TRUE(fs::exists(fs::u8path(folder + "/T05_AUTO.dat")));
  TStringList names;
  DefaultSession().GetTableNames(folder, names);
  EXPECT_EQ(names.Text(), "T05_AUTO\n");
}

// Ł (U+0141) has no Windows-1252 code. Each setter must throw before it changes its property, so
// the name and directory stay empty, and the final count of zero shows that nothing was created on
// disk.
TEST_F(ComponentsTest, TextTheEngineCannotHoldIsRefusedBeforeAnythingIsWritten) {
  TQDBDatabase database;
  try {
    database.SetDatabaseName("Łódź");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find("U+0141"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(database.DatabaseName(), "");
  database.SetDatabaseName("Escola");
  EXPECT_THROW(database.SetDirectory(folder_.Path() + "Łódź"), EConvertError);
  EXPECT_EQ(database.Directory(), "");
  EXPECT_THROW(DefaultSession().OpenDatabase(folder_.Path() + "Łódź"), EConvertError);
  EXPECT_THROW(DefaultSession().SetPrivateDir(folder_.Path() + "Łódź"), EConvertError);
  EXPECT_EQ(EntriesIn(folder_.Path()), 0u);
}

TEST_F(ComponentsTest, EngineErrorsReadAsUtf8) {
  TQDBDatabase database;
  database.SetDatabaseName("Escola");
  database.SetDirectory(folder_.Path());
  database.Open();
  // No such table was created, so locking it for the transaction fails with an error that carries
  // its name.
  const TStringList tables{"Ação"};
  try {
    database.StartTransaction(&tables);
    FAIL();
  } catch (const EQDBEngineError& e) {
    EXPECT_NE(e.Message().find("Ação"), std::string::npos) << e.Message();
    // The message is UTF-8, but the error's table name keeps the engine's bytes, E7 for ç and E3
    // for ã.
    EXPECT_EQ(e.ErrorTableName(), "A\xE7\xE3o");
  }
  // The failed start must not leave a transaction open.
  EXPECT_FALSE(database.InTransaction());
}

// The path conversion also turns backslashes into forward slashes.
TEST(EngineText, ConvertsBothWays) {
  EXPECT_EQ(ToEngineText("Conceição"), "Concei\xE7\xE3o");
  EXPECT_EQ(FromEngineText("Concei\xE7\xE3o"), "Conceição");
  EXPECT_EQ(ToEnginePath("C:\\dados\\Conceição"), "C:/dados/Concei\xE7\xE3o");
  EXPECT_THROW(ToEngineText("Łódź"), EConvertError);
}

}  // namespace
}  // namespace qdb
