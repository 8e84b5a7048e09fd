// The table component's delimited-text import and export and its streams, on the open table's
// cursor or on one of the operation's own, with their progress events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/qdb_table.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "tests/components/table_test_support.h"

namespace qdb {
namespace {

using components_testing::BookRows;
using components_testing::ExpectDatabaseError;
using components_testing::TableTest;

// Runs text export, text import and stream copies between two tables: books_, filled with the
// sample books, and copy_, an empty table of the same structure. The fixture names both tables but
// opens neither, so a test picks by its own Open calls whether an operation meets an open cursor.
// Content leaves books_ or a hand-written file, goes into copy_, and is compared through Rows. The
// file helpers work in binary, so line ends and code-page bytes reach the expectations unchanged.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before an import opens it.
void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TStringList Names(const std::vector<std::string>& names) {
  TStringList list;
  for (const std::string& name : names) list.Add(name);
  return list;
}

class TableTransferTest : public TableTest {
 protected:
  // The order matters: CopyTable works from the table books_ is bound to, so Livros must exist and
  // be bound first.
  TableTransferTest() {
    CreateBooks();
    Bind(books_, "Livros");
    // An empty table of the same structure.
    books_.CopyTable("", "Copia", false);
    Bind(copy_, "Copia");
  }

  void Bind(TQDBTable& table, const std::string& name) {
    table.SetDatabaseName("Biblio");
    table.SetTableName(name);
  }

  std::string Path(const std::string& file) { return folder_.Path() + file; }

  // Needs an open table and leaves its cursor at the end. Each field is followed by a bar, even an
  // empty one, so "9|José|||" is a record with Codigo and Autor set and the last two fields empty.
  // Rows come in the table's current order, which makes comparisons order-sensitive.
  static std::vector<std::string> Rows(TQDBTable& table) {
    std::vector<std::string> rows;
    table.First();
    while (!table.Eof()) {
      std::string row;
      for (int i = 0; i < table.FieldCount(); ++i) row += table.Fields()[i]->AsString() + "|";
      rows.push_back(row);
      table.Next();
    }
    return rows;
  }

  TQDBTable books_;
  TQDBTable copy_;
};

TEST_F(TableTransferTest, ExportWithoutAListWritesEveryFieldAndImportReadsItBack) {
  std::vector<int> exported;
  books_.OnExportProgress = [&](TQDBDataSet* sender, int percent) {
    EXPECT_EQ(sender, &books_);
    exported.push_back(percent);
  };
  books_.ExportTable(Path("livros.txt"), ',', true);
  // Fatal on purpose, since back() on an empty vector is undefined.
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(exported.back(), 100);
  const std::string text = FileText(Path("livros.txt"));
  // The inner find stops at the first line end; adding 2 steps over its two characters, so the
  // outer find returns the end of the second line. The result is the header and the first record.
  EXPECT_EQ(text.substr(0, text.find("\r\n", text.find("\r\n") + 2)),
            "Codigo,Autor,Titulo,Ano\r\n1,\"Assis\",\"Dom Casmurro\",1899");

  // Under a header line the list given is not used.
  const TStringList ignored = Names({"Ano"});
  std::vector<int> imported;
  copy_.OnImportProgress = [&](TQDBDataSet*, int percent) { imported.push_back(percent); };
  copy_.ImportTable(Path("livros.txt"), ',', true, &ignored);
  EXPECT_FALSE(imported.empty());
  books_.Open();
  copy_.Open();
  EXPECT_EQ(Rows(copy_), Rows(books_));
}

TEST_F(TableTransferTest, TextIsUtf8AboveAndTheCodePageInTheFile) {
  books_.Open();
  books_.Append();
  books_.FieldByName("Codigo")->SetAsInteger(7);
  books_.FieldByName("Autor")->SetAsString("Conceição");
  books_.Post();
  books_.Last();
  const TStringList authors = Names({"Autor"});
  books_.ExportTable(Path("autores.txt"), ';', false, &authors);
  EXPECT_NE(FileText(Path("autores.txt")).find("\"Concei\xE7\xE3o\"\r\n"), std::string::npos);
  // The export walked the cursor; the table still moves from its record.
  books_.Prior();
  // The new record 7 was current before the export, so one step back must give 6. A cursor left
  // where the export ended would give another record.
  EXPECT_EQ(books_.FieldByName("Codigo")->AsInteger(), 6);

  // Into the open copy: a listed name that is no field leaves its column ignored.
  WriteFileText(Path("entrada.txt"), "8;nada;\"S\xE3o Paulo\"\r\n9;;\"Jos\xE9\"\r\n");
  copy_.Open();
  // Names are matched to the file's columns by position: "Nada" takes up the second column so that
  // the third still reaches Autor.
  const TStringList columns = Names({"Codigo", "Nada", "Autor"});
  copy_.ImportTable(Path("entrada.txt"), ';', false, &columns);
  EXPECT_EQ(copy_.RecordCount(), 2);
  EXPECT_EQ(Rows(copy_), (std::vector<std::string>{"8|São Paulo|||", "9|José|||"}));
}

TEST_F(TableTransferTest, FieldListsAreCheckedBeforeTheFileIsTouched) {
  std::vector<std::string> many;
  // One entry over the limit of 1024. The name is a real field, so the count is what gets the list
  // refused.
  for (int i = 0; i < 1025; ++i) many.push_back("Codigo");
  const TStringList tooMany = Names(many);
  const std::string message = "More than 1024 fields are listed for import or export";
  ExpectDatabaseError([&] { books_.ExportTable(Path("muitos.txt"), ',', false, &tooMany); },
                      message);
  EXPECT_FALSE(std::filesystem::exists(Path("muitos.txt")));
  WriteFileText(Path("um.txt"), "Codigo\r\n10\r\n");
  ExpectDatabaseError([&] { copy_.ImportTable(Path("um.txt"), ',', false, &tooMany); }, message);
  // A header line makes the list irrelevant.
  copy_.ImportTable(Path("um.txt"), ',', true, &tooMany);
  copy_.Open();
  EXPECT_EQ(Rows(copy_), std::vector<std::string>{"10||||"});

  const TStringList unknown = Names({"Codigo", "Editora"});
  // Written as try and catch because the error code is checked too, not just the exception's type.
  try {
    books_.ExportTable(Path("editoras.txt"), ',', false, &unknown);
    ADD_FAILURE() << "an unknown field exported";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_OUTOFRANGE);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("editoras.txt")));
}

TEST_F(TableTransferTest, StreamsReplaceTheirContentAndLoadBack) {
  // The old content is far larger than the saved table and the position is off the start, so a
  // save that appended, wrote in place or kept the old tail would be noticed below.
  TMemoryStream stream(std::vector<uint8_t>(100000, 0xAB));
  stream.SetPosition(500);
  std::vector<int> saved, loaded;
  books_.OnSaveToStreamProgress = [&](TQDBDataSet*, int percent) { saved.push_back(percent); };
  copy_.OnLoadFromStreamProgress = [&](TQDBDataSet*, int percent) { loaded.push_back(percent); };
  books_.SaveToStream(stream);
  EXPECT_LT(stream.Size(), 100000);
  EXPECT_NE(stream.Bytes().front(), 0xAB);
  EXPECT_EQ(saved.back(), 100);

  // Into the open copy, read from the stream's start wherever it stands.
  copy_.Open();
  copy_.LoadFromStream(stream);
  EXPECT_EQ(loaded.back(), 100);
  EXPECT_EQ(copy_.RecordCount(), static_cast<int>(BookRows().size()));
  books_.Open();
  EXPECT_EQ(Rows(copy_), Rows(books_));

  // A damaged stream is the engine's error, and the open table stays usable.
  TMemoryStream damaged(std::vector<uint8_t>(stream.Bytes().begin(), stream.Bytes().begin() + 40));
  // Only the first 40 bytes of a good stream are offered. The rows loaded before must still be
  // readable, starting with Codigo 1.
  EXPECT_THROW(copy_.LoadFromStream(damaged), EQDBEngineError);
  copy_.First();
  EXPECT_EQ(copy_.FieldByName("Codigo")->AsInteger(), 1);
}

}  // namespace
}  // namespace qdb
