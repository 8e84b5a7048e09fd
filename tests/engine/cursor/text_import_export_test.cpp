/*
 * Runs the cursor's ImportTable and ExportTable on real files in the fixture's folder and checks
 * the rows stored, the bytes written, or the error and its line. A test writes its input with
 * Write, names the columns with Columns, and looks at the result through Rows or Read. Files are
 * handled as raw bytes, so line ends count in each comparison. Tests that loop over cases open a
 * new table for each one, as rows left by one case would spoil the next one's result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/cursor/record_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;
using cursor_testing::EngineErrorOf;

class TextImportExportTest : public BTreeTest {
 protected:
  // An integer code, a 30-character name, a float value, a date and a memo.
  TDataCursor& Table(const std::string& name = "Livros") {
    // No index definition is given, so nothing keeps codes apart: the error test below imports
    // 20000 records of code 1 and keeps them all.
    return OpenTable(name,
                     {Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 30),
                      Field("Valor", kTypeFloat), Field("Data", kTypeDate),
                      Field("Obs", kTypeBlob, kSubTypeMemo)},
                     {}, {});
  }

  static TTextFieldList Columns(TDataCursor& cursor, const std::vector<std::string>& names) {
    TTextFieldList list;
    for (const auto& name : names)
      list.push_back(name.empty() ? nullptr
                                  : std::make_unique<TFieldDefinition>(
                                        cursor.GetFieldDefinitionByName(name)));
    return list;
  }

  std::string Path(const std::string& file) const { return folder_.Path() + file; }

  // Binary mode keeps each \r\n as written. The stream is a temporary, closed at the end of the
  // statement, so the file is complete before a cursor opens it.
  void Write(const std::string& file, const std::string& text) const {
    std::ofstream(Path(file), std::ios::binary) << text;
  }

  std::string Read(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Each record's code (or -1 for null) and name, in the cursor's order.
  static std::vector<std::string> Rows(TDataCursor& cursor) {
    std::vector<std::string> rows;
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == QDB_NONE) {
      int32_t code = 0;
      // Room for 30 characters and the closing zero; zeroed, so a name that GetField leaves
      // unwritten shows as empty text.
      char name[31] = {};
      // GetField returns true for a null field, and the code is then shown as the word null, as in
      // "null|b". The result for the name is ignored, so a null name and an empty one look alike.
      const bool codeNull = cursor.GetField(1, record.data(), &code);
      cursor.GetField(2, record.data(), name);
      rows.push_back((codeNull ? std::string("null") : std::to_string(code)) + "|" + name);
    }
    return rows;
  }

  TTextTransferFormat Format(bool headers = false) const {
    return {.Delimiter = ';', .DateFormat = "dd-mm-yyyy", .TimeFormat = "hh:nn:ss",
            .DecSeparator = ',', .Headers = headers};
  }
};

// Quotes doubled inside strings, nulls and BLOBs empty, a decimal comma and a day-month-year
// date read and written back byte for byte, through a header line both ways.
TEST_F(TextImportExportTest, RoundTripKeepsQuotesNullsDecimalsAndDates) {
  TDataCursor& cursor = Table();
  const std::string text =
      "Codigo;Nome;Valor;Data;Obs\r\n"
      "1;\"Diz \"\"oi\"\" e sai\";2,5;31-12-2019;\r\n"
      "2;;;;\r\n";
  Write("in.txt", text);
  // An empty list is allowed here because the header line names the columns; the import leaves the
  // list itself as it was.
  TTextFieldList none;
  EXPECT_EQ(cursor.ImportTable(Path("in.txt"), none, Format(true)), 2);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Rows(cursor), (std::vector<std::string>{"1|Diz \"oi\" e sai", "2|"}));

  TTextFieldList all = Columns(cursor, {"Codigo", "Nome", "Valor", "Data", "Obs"});
  EXPECT_EQ(cursor.ExportTable(Path("out.txt"), all, Format(true)), 2);
  EXPECT_EQ(Read("out.txt"), text);
}

TEST_F(TextImportExportTest, ImportLinesOfMissingValuesAndAnUnendedLastLine) {
  TDataCursor& cursor = Table();
  // A full line, one with spaces round the number and no name, and one that stops after two of the
  // three columns without a line end. The empty first value of the last gives a null code, not 0.
  Write("in.txt", "1;\"a\";3\r\n  4 ;;6\r\n;\"b\"");
  TTextFieldList list = Columns(cursor, {"Codigo", "Nome", ""});
  EXPECT_EQ(cursor.ImportTable(Path("in.txt"), list, Format()), 3);
  EXPECT_EQ(Rows(cursor), (std::vector<std::string>{"1|a", "4|", "null|b"}));

  // A value in a BLOB column leaves the BLOB null.
  TDataCursor& memos = Table("Memos");
  Write("in.txt", "1;texto\r\n");
  TTextFieldList withMemo = Columns(memos, {"Codigo", "Obs"});
  EXPECT_EQ(memos.ImportTable(Path("in.txt"), withMemo, Format()), 1);
  std::vector<uint8_t> record(memos.RecordSize());
  memos.SetToBegin();
  ASSERT_EQ(memos.GetNextRecord(record.data()), QDB_NONE);
  EXPECT_TRUE(memos.GetField(5, record.data(), nullptr));
}

TEST_F(TextImportExportTest, ImportErrorsNameTheirLineAndKeepEarlierRecords) {
  // Kept is Line - 1 in each case: lines count from 1, the records before the bad line stay in the
  // table, and the import ends there, so the good third line of the first case is not stored.
  struct TCase {
    std::string Text;
    std::string Message;
    size_t Kept;
    int32_t Line;
  };
  std::string manyLines;  // past the first refill of the buffer
  for (int i = 0; i < 20000; ++i) manyLines += "1\r\n";
  const std::vector<TCase> cases = {
      {"1;\"a\"\r\n2;\"b\";3;4\r\n3\r\n", "Invalid number of fields", 1, 2},
      {"1\r2\r\n", "", 0, 1},
      {"1\r\nzz\r\n", "", 1, 2},
      // A line longer than the buffer cannot be read whole.
      {"1\r\n" + std::string(70000, '7') + "\r\n2\r\n", "", 1, 2},
      {manyLines + "zz\r\n", "", 20000, 20001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The case's index, worked out from its address, makes the name unique. This needs c to be a
    // reference into the vector, not a copy.
    TDataCursor& cursor = Table("T" + std::to_string(&c - cases.data()));
    Write("in.txt", c.Text);
    TTextFieldList list = Columns(cursor, {"Codigo", "Nome", "Valor"});
    int32_t line = 0;
    const std::string error = EngineErrorOf([&] {
      // The line is noted on the way out and the same exception thrown on, so that EngineErrorOf
      // still gets it. Without an error line stays 0, which no case expects.
      try {
        cursor.ImportTable(Path("in.txt"), list, Format());
      } catch (const EQDBEngineError& e) {
        line = e.ErrorLine();
        throw;
      }
    });
    EXPECT_EQ(line, c.Line);
    EXPECT_EQ(error.rfind("11309", 0), 0u) << error;
    // An empty Message is found in any text, so those cases check the number and the line alone.
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    EXPECT_EQ(Rows(cursor).size(), c.Kept);
  }
}

TEST_F(TextImportExportTest, MissingFieldListsAreRefused) {
  TDataCursor& cursor = Table();
  Write("in.txt", "1\r\n");
  TTextFieldList none;
  EXPECT_NE(EngineErrorOf([&] { cursor.ImportTable(Path("in.txt"), none, Format()); })
                .find("No fields specified"),
            std::string::npos);
  EXPECT_NE(EngineErrorOf([&] { cursor.ExportTable(Path("out.txt"), none, Format()); })
                .find("11310"),
            std::string::npos);
  // With headers the empty list is no error, but Nada is no field of the table and the import
  // fails on that name.
  Write("in.txt", "Codigo;Nada\r\n1;2\r\n");
  EXPECT_EQ(EngineErrorOf([&] { cursor.ImportTable(Path("in.txt"), none, Format(true)); })
                .rfind("9985", 0),
            0u);
}

TEST_F(TextImportExportTest, ExportOfNoRecordsWritesTheHeaderAlone) {
  TDataCursor& cursor = Table();
  TTextFieldList list = Columns(cursor, {"Codigo", "Nome"});
  EXPECT_EQ(cursor.ExportTable(Path("out.txt"), list, Format(true)), 0);
  EXPECT_EQ(Read("out.txt"), "Codigo;Nome\r\n");
}

// An export never writes through a link at its file's name, which could name any file.
TEST_F(TextImportExportTest, ExportThroughALinkIsRefused) {
  TDataCursor& cursor = Table();
  Write("alheio.txt", "intocado");
  std::filesystem::create_symlink(Path("alheio.txt"), Path("atalho.txt"));
  TTextFieldList list = Columns(cursor, {"Codigo", "Nome"});
  // The type of exception is left open; the unchanged target below shows that nothing was
  // truncated or written before the refusal.
  EXPECT_ANY_THROW(cursor.ExportTable(Path("atalho.txt"), list, Format(true)));
  EXPECT_EQ(Read("alheio.txt"), "intocado");
}

// Lines cross the first 64 KB of the file and are read whole after the refill.
TEST_F(TextImportExportTest, LinesAcrossTheBufferRefillImportWhole) {
  TDataCursor& cursor = Table();
  std::string text;
  const int lines = 3000;  // about 120 KB
  for (int i = 1; i <= lines; ++i)
    text += std::to_string(i) + ";\"nome numero " + std::to_string(i) + " com texto\"\r\n";
  Write("in.txt", text);
  TTextFieldList list = Columns(cursor, {"Codigo", "Nome"});
  std::vector<uint16_t> progress;
  cursor.SetProgressCallback(&progress, [](void* data, uint16_t percent) {
    static_cast<std::vector<uint16_t>*>(data)->push_back(percent);
    return true;
  });
  EXPECT_EQ(cursor.ImportTable(Path("in.txt"), list, Format()), lines);
  const auto rows = Rows(cursor);
  ASSERT_EQ(rows.size(), static_cast<size_t>(lines));
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  for (int i = 1; i <= lines; ++i)
    ASSERT_EQ(rows[i - 1], std::to_string(i) + "|nome numero " + std::to_string(i) + " com texto");
}

// Dates read in the order of the format's letters, a two-digit year through the window.
TEST_F(TextImportExportTest, DatesFollowTheOrderOfTheFormatLetters) {
  struct TCase {
    std::string DateFormat;
    std::string Text;
  };
  const std::vector<TCase> cases = {{"dd/mm/yyyy", "31/12/2019"}, {"yy-mm-dd", "19-12-31"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TDataCursor& cursor = Table("D" + std::to_string(&c - cases.data()));
    Write("in.txt", "1;" + c.Text + "\r\n");
    TTextFieldList list = Columns(cursor, {"Codigo", "Data"});
    TTextTransferFormat format = Format();
    format.DateFormat = c.DateFormat;
    EXPECT_EQ(cursor.ImportTable(Path("in.txt"), list, format), 1);
    // Both cases name the same day, so one output format gives one expected text: the 19 of
    // yy-mm-dd has to come out as 2019.
    format.DateFormat = "yyyy-mm-dd";
    EXPECT_EQ(cursor.ExportTable(Path("out.txt"), list, format), 1);
    EXPECT_EQ(Read("out.txt"), "1;2019-12-31\r\n");
  }
}

}  // namespace
}  // namespace qdb
