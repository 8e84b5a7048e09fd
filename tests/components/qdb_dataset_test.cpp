// The binding of a cursor to the dataset framework: fetching, bookmarks, counts, edits and their
// locks, calculated fields, copies on append and the values that cross between engine and
// framework.
#include "components/qdb_dataset.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/storage/data_record.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields_numeric.h"
#include "platform/data/fields_string.h"
#include "platform/rtl/application_exception.h"
#include "platform/rtl/exceptions.h"
#include "tests/components/dataset_test_support.h"

namespace qdb {
namespace {

using components_testing::DataSetBindingTest;
using components_testing::TTestTable;

using CursorBindingTest = DataSetBindingTest;

// The record number kept in a buffer's record information.
int32_t BufferRecordNumber(const TTestTable& table, const uint8_t* buffer) {
  // Copied byte by byte because the record information lies at an arbitrary offset in a raw
  // buffer, where reading an int32_t directly could be misaligned.
  int32_t number;
  std::memcpy(&number, buffer + table.RecordInfoOffset(), 4);
  return number;
}

TEST_F(CursorBindingTest, AnEmptyTableOpensAndItsFetchesReportTheEnds) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_NO_THROW(table.First());
  EXPECT_NO_THROW(table.Last());
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecordCount(), 0);

  // A buffer of the test's own lets it call GetRecord directly and see the result codes that First
  // and Last hide. It must be given back with FreeRecordBuffer.
  TRecordBuffer buffer = table.AllocRecordBuffer();
  EXPECT_EQ(table.GetRecord(buffer, gmNext, true), grEOF);
  EXPECT_EQ(table.GetRecord(buffer, gmPrior, true), grBOF);
  // No current record at all: the number the cursor reports (none) replaces what was there.
  std::memset(buffer + table.RecordInfoOffset(), 0x4D, 4);
  EXPECT_EQ(table.GetRecord(buffer, gmCurrent, false), grError);
  EXPECT_EQ(BufferRecordNumber(table, buffer), 0);
  try {
    // The last argument decides how a failure is reported: true raises the engine error, while
    // false returned grError for the same fetch above.
    table.GetRecord(buffer, gmCurrent, true);
    ADD_FAILURE() << "a checked fetch without a record raises";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_NOCURRREC);
  }
  table.FreeRecordBuffer(buffer);
}

TEST_F(CursorBindingTest, FetchesCarryRecordNumbersAndBookmarks) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddFiveLoans(table);
  table.Last();
  EXPECT_EQ(table.RecNo(), 5);
  table.Prior();
  EXPECT_EQ(table.RecNo(), 4);
  // Davi is the fourth record. The bookmark is used after moving away, first to compare positions
  // and then to return.
  const TBookmark fourth = table.GetBookmark();
  table.First();
  const TBookmark first = table.GetBookmark();
  // The result follows the order of the records: -1 when the first bookmark comes earlier, 1 when
  // it comes later and 0 for the same record.
  EXPECT_EQ(table.CompareBookmarks(first, fourth), -1);
  EXPECT_EQ(table.CompareBookmarks(fourth, first), 1);
  EXPECT_EQ(table.CompareBookmarks(fourth, fourth), 0);
  table.GotoBookmark(fourth);
  EXPECT_EQ(table.FieldByName("Nome")->AsString(), "Davi");
  EXPECT_TRUE(table.BookmarkValid(fourth));
  table.SetRecNo(2);
  EXPECT_EQ(table.FieldByName("Nome")->AsString(), "Bia");
}

TEST_F(CursorBindingTest, MissingBookmarksSortAfterPresentOnes) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddFiveLoans(table);
  const TBookmark present = table.GetBookmark();
  ASSERT_FALSE(present.empty());
  // An empty bookmark counts as lying after a present one, whichever side it is on, and two empty
  // ones are equal. BookmarkValid refuses an empty one.
  EXPECT_EQ(table.CompareBookmarks({}, present), 1);
  EXPECT_EQ(table.CompareBookmarks(present, {}), -1);
  EXPECT_EQ(table.CompareBookmarks({}, {}), 0);
  EXPECT_FALSE(table.BookmarkValid({}));
}

TEST_F(CursorBindingTest, AFailureOtherThanAnEngineErrorInACheckedFetchIsReportedAs11047) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddFiveLoans(table);
  // The filter handler fails and the application's handler passes the failure on, so that it
  // leaves the engine call of the fetch.
  bool failing = false;
  // The handler never touches accept, so while it isn't failing the filter lets the records
  // through.
  table.SetOnFilterRecord([&](TDataSet*, bool&) {
    if (failing) throw std::runtime_error("handler broke");
  });
  table.SetFiltered(true);
  // Another cursor's write makes the next fetch ask the filter again.
  TTestTable writer(Directory(), "Emprestimos");
  writer.Open();
  AddLoan(writer, "Fabi", 60);
  // A bare throw passes on the exception being handled, so this works only because the handler is
  // called while the failure is still caught. The default handling would have ended the failure
  // there.
  SetApplicationExceptionHandler([](const std::exception&) { throw; });
  failing = true;
  TRecordBuffer buffer = table.AllocRecordBuffer();
  try {
    table.GetRecord(buffer, gmNext, true);
    ADD_FAILURE() << "the handler's failure reaches the fetch";
  } catch (const EQDBEngineError& error) {
    // The handler's runtime_error isn't an engine error, so the checked fetch turns it into one
    // with a general code. Callers of a checked fetch need to catch only EQDBEngineError.
    EXPECT_EQ(error.ErrorCode(), QDB_OSUNKNOWN);
  }
  EXPECT_EQ(table.GetRecord(buffer, gmNext, false), grError);
  // The filter handler stays installed until the table is destroyed, so it must stop failing
  // before the application's handler is removed.
  failing = false;
  SetApplicationExceptionHandler(nullptr);
  table.FreeRecordBuffer(buffer);
}

TEST_F(CursorBindingTest, RecordCountFollowsFilterRecordCounts) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddFiveLoans(table);
  table.SetFilterText("Valor > 20");
  table.SetFiltered(true);
  // 30, 40 and 50 pass the filter, so 3 of 5 records are counted.
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(table.FilterRecordCount(), 3);
  EXPECT_FALSE(table.IsSequenced());
  // With the setting off, RecordCount gives all 5 records and only FilterRecordCount still gives
  // 3. IsSequenced turns true at the same moment, so it depends on the setting and not just on the
  // filter.
  Engine().SetFilterRecordCounts(false);
  EXPECT_EQ(table.RecordCount(), 5);
  EXPECT_EQ(table.FilterRecordCount(), 3);
  EXPECT_TRUE(table.IsSequenced());
  // The setting belongs to the engine and not to this table, so it is put back for whatever uses
  // the engine next.
  Engine().SetFilterRecordCounts(true);
}

TEST_F(CursorBindingTest, ReadSizesIgnoreValuesBelowOne) {
  TTestTable table(Directory(), "Emprestimos");
  // Zero and negative sizes are dropped without an error, which leaves both sizes at 1.
  for (int value : {0, -3}) {
    table.SetRemoteReadSize(value);
    table.SetLocalReadSize(value);
  }
  EXPECT_EQ(table.RemoteReadSize(), 1);
  EXPECT_EQ(table.LocalReadSize(), 1);
  table.SetLocalReadSize(8);
  // The size is set before opening, and the new cursor must take it over.
  table.Open();
  EXPECT_EQ(table.Handle()->ReadAheadRecords(), 8);
}

TEST_F(CursorBindingTest, AutoDisplayLabelsShowTheEngineDescriptions) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  EXPECT_EQ(table.FieldByName("Valor")->DisplayLabel(), "Valor");
  // The labels change at once on an open table. Nome has no description of its own and goes on
  // showing its field name.
  table.SetAutoDisplayLabels(true);
  EXPECT_EQ(table.FieldByName("Valor")->DisplayLabel(), "Valor da multa");
  EXPECT_EQ(table.FieldByName("Nome")->DisplayLabel(), "Nome");
  // Opening again must bring the descriptions back without the property being set a second time.
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("Valor")->DisplayLabel(), "Valor da multa");
}

TEST_F(CursorBindingTest, AnEditLocksTheRecordAndRefusesOneChangedMeanwhile) {
  TTestTable reader(Directory(), "Emprestimos");
  TTestTable writer(Directory(), "Emprestimos");
  reader.Open();
  AddFiveLoans(reader);
  // Opened after the rows exist, so both tables stand on Ana. The reader's buffer then keeps the
  // value 10 while the writer stores 11.
  writer.Open();
  // The writer changes Ana after the reader read her.
  writer.Edit();
  writer.FieldByName("Valor")->SetAsInteger(11);
  writer.Post();
  try {
    reader.Edit();
    ADD_FAILURE() << "a record changed since it was read cannot be edited";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_KEYORRECDELETED);
  }
  // A refused edit must not leave the dataset in edit mode with a stale record.
  EXPECT_EQ(reader.State(), dsBrowse);
  // Refreshing reads the stored record again, so the reader now holds 11 and its edit is accepted.
  // The write of 12 then shows that the lock was released, since the writer can read it.
  reader.Refresh();
  reader.Edit();
  EXPECT_EQ(reader.FieldByName("Valor")->AsInteger(), 11);
  reader.FieldByName("Valor")->SetAsInteger(12);
  reader.Post();
  writer.Refresh();
  EXPECT_EQ(writer.FieldByName("Valor")->AsInteger(), 12);
}

TEST_F(CursorBindingTest, ADeleteRefusesARecordChangedSinceItWasRead) {
  TTestTable reader(Directory(), "Emprestimos");
  TTestTable writer(Directory(), "Emprestimos");
  reader.Open();
  AddFiveLoans(reader);
  writer.Open();
  writer.Edit();
  writer.FieldByName("Valor")->SetAsInteger(11);
  writer.Post();
  try {
    // A delete makes the same comparison as an edit: the record in the buffer has to be the one
    // stored. Otherwise the reader would delete a value it has never seen.
    reader.Delete();
    ADD_FAILURE() << "the record read is not the one stored";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_KEYORRECDELETED);
  }
  EXPECT_EQ(reader.RecordCount(), 5);
  reader.Refresh();
  reader.Delete();
  EXPECT_EQ(reader.RecordCount(), 4);
  // Bia follows the deleted Ana and becomes the current record.
  EXPECT_EQ(reader.FieldByName("Nome")->AsString(), "Bia");
}

TEST_F(CursorBindingTest, APessimisticEditOfARecordAnotherProcessHoldsFails) {
  {
    TTestTable table(Directory(), "Emprestimos");
    table.Open();
    AddFiveLoans(table);
  }
  // The rows are written and the table closed before the helper process starts. The database is
  // opened here again only once the helper holds its lock.
  database_.Close();
  components_testing::TComponentsHelper helper(folder_.Path());
  ASSERT_EQ(helper.Answer(), "ready");
  ASSERT_EQ(helper.Ask("lock Emprestimos"), "ok");
  database_.Open();
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  try {
    table.Edit();
    ADD_FAILURE() << "the record is held by the other process";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_RECLOCKFAILED);
  }
  EXPECT_EQ(table.State(), dsBrowse);
  // Only one record is held, the first, so the next one can be edited although the table is shared
  // with the other process.
  table.Next();
  EXPECT_NO_THROW(table.Edit());
  table.Cancel();
  ASSERT_EQ(helper.Ask("unlock"), "ok");
  // The same record that was refused can be edited once the helper has let go, which shows that
  // the lock was the only obstacle.
  table.First();
  EXPECT_NO_THROW(table.Edit());
  table.Cancel();
}

TEST_F(CursorBindingTest, WritesInTheWrongStateOrToReadOnlyFieldsAreRefused) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddFiveLoans(table);
  TField* valor = table.FieldByName("Valor");
  struct TCase {
    const char* what;
    std::function<void()> write;
    std::string message;
  };
  const TCase cases[] = {
      {"browse", [&] { valor->SetAsInteger(1); }, "Dataset is not in edit or insert mode"},
      {"read-only field",
       [&] {
         valor->SetReadOnly(true);
         table.Edit();
         valor->SetAsInteger(1);
       },
       "Field 'Valor' cannot be modified"},
      {"old value",
       [&] {
         table.Edit();
         // Writing straight to the old value skips the field's own setter. It must be refused even
         // though the dataset is in edit mode and the field can be written.
         table.SetStateFieldValue(dsOldValue, valor, Variant(3));
       },
       "Field 'Valor' cannot be modified"},
  };
  for (const TCase& c : cases) {
    try {
      c.write();
      ADD_FAILURE() << c.what;
    } catch (const EDatabaseError& error) {
      EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.what << ": " << error.Message();
    }
    // Also runs after the case that never entered edit mode, where it has nothing to undo. It
    // brings the cases back to the same start, so each can check that Valor still reads 10.
    table.Cancel();
    valor->SetReadOnly(false);
    EXPECT_EQ(valor->AsInteger(), 10) << c.what;
  }
}

TEST_F(CursorBindingTest, ACalculatedFieldIsWrittenIntoItsOwnAreaOnly) {
  TTestTable table(Directory(), "Emprestimos");
  // The stored fields are created by hand before opening, so that the calculated field can be
  // added beside them.
  table.FieldDefs().Update();
  for (int i = 0; i < table.FieldDefs().Count(); ++i)
    table.FieldDefs().Items(i)->CreateField(&table);
  auto* dobro = new TIntegerField(&table);
  dobro->SetFieldName("Dobro");
  dobro->SetFieldKind(fkCalculated);
  dobro->SetDataSet(&table);
  table.OnCalcFields = [](TDataSet* dataset) {
    dataset->FieldByName("Dobro")->SetAsInteger(dataset->FieldByName("Valor")->AsInteger() * 2);
  };
  table.Open();
  AddFiveLoans(table);
  EXPECT_EQ(dobro->AsInteger(), 20);
  table.Edit();
  // The image of the stored record is taken before the calculated field is written. It must not
  // change by a byte, or a calculated value would end up in the table.
  const std::vector<uint8_t> image = table.ActiveImage();
  dobro->SetAsInteger(7);
  EXPECT_EQ(table.ActiveImage(), image);
  EXPECT_EQ(dobro->AsInteger(), 7);
  // Calculated fields lie behind the engine's record in the same buffer, each at its own offset. A
  // slot starts with one byte that is 1 when there is a value, and the four bytes of the integer
  // come right after it.
  const uint8_t* slot = table.ActiveBuffer() + table.Handle()->RecordSize() + dobro->Offset();
  EXPECT_EQ(slot[0], 1);
  int32_t stored;
  std::memcpy(&stored, slot + 1, 4);
  EXPECT_EQ(stored, 7);
  table.Cancel();
}

TEST_F(CursorBindingTest, CopyOnAppendCopiesTheCurrentRecordButNotItsAutoIncrement) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddLoan(table, "Ana", 10);
  EXPECT_FALSE(table.FieldByName("Codigo")->IsNull());
  table.SetCopyOnAppend(true);
  table.Append();
  EXPECT_EQ(table.FieldByName("Nome")->AsString(), "Ana");
  EXPECT_EQ(table.FieldByName("Valor")->AsInteger(), 10);
  // Codigo is numbered by the engine, so copying it would repeat the key of the record copied
  // from. It stays NULL until the new record is posted.
  EXPECT_TRUE(table.FieldByName("Codigo")->IsNull());
  table.Post();
  EXPECT_EQ(table.RecordCount(), 2);
  // Insert copies the record it goes before; Append the last one, after which it goes.
  AddLoan(table, "Bia", 20);
  // The records are now Ana, the copy of Ana and Bia. Insert at the first copies Ana. Append from
  // the same place copies Bia, the last record, and not the current one.
  table.First();
  table.Insert();
  EXPECT_EQ(table.FieldByName("Nome")->AsString(), "Ana");
  table.Cancel();
  table.First();
  table.Append();
  EXPECT_EQ(table.FieldByName("Nome")->AsString(), "Bia");
  table.Cancel();
  table.SetCopyOnAppend(false);
  table.Append();
  EXPECT_TRUE(table.FieldByName("Nome")->IsNull());
  table.Cancel();
}

TEST_F(CursorBindingTest, RecordIDAndHashAreThoseOfTheRecordImage) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddFiveLoans(table);
  table.Next();
  const std::vector<uint8_t> image = table.ActiveImage();
  int32_t id;
  // The record ID lies at a fixed offset in the record image, and the property must give exactly
  // those four bytes.
  std::memcpy(&id, image.data() + kRecordIDOffset, 4);
  EXPECT_EQ(table.RecordID(), id);
  EXPECT_GT(id, 0);
  const std::string hash = table.RecordHash();
  ASSERT_EQ(hash.size(), 32u);
  // Sixteen bytes of hash give 32 hexadecimal digits, and letters among them must be capitals.
  for (char c : hash) EXPECT_TRUE(std::isxdigit(c) && !std::islower(c)) << hash;
  TMD5Digest digest;
  std::memcpy(&digest, image.data() + kRecordHashOffset, 16);
  EXPECT_EQ(hash, TQDBBaseDataSet::RecordHashText(digest));
  // A record whose hash was never computed would pass the comparisons above with a text of zeros,
  // so that text is ruled out.
  EXPECT_NE(hash, std::string(32, '0'));
}

// Browsing an empty table, before any record and after its last one is deleted, every field
// reads NULL, never what a buffer kept of a record that is gone.
TEST_F(CursorBindingTest, FieldsOfAnEmptyTableReadNull) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  TField* nome = table.FieldByName("Nome");
  TField* valor = table.FieldByName("Valor");
  auto expectNull = [&] {
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_TRUE(nome->IsNull());
    EXPECT_EQ(nome->AsString(), "");
    EXPECT_TRUE(valor->IsNull());
    EXPECT_EQ(valor->AsInteger(), 0);
  };
  expectNull();
  AddLoan(table, "Ana", 10);
  EXPECT_EQ(nome->AsString(), "Ana");
  // Deletes the only record, after its values have been in the buffers. That is when a stale name
  // could still be read.
  table.Delete();
  expectNull();
}

// A text read takes the buffer of the state it is made in and the text's own length: a name
// that fills its field with characters of two bytes, NULL, a calculated text field computed
// from each fetched record, the value being validated and the edited value beside the old one.
TEST_F(CursorBindingTest, TextReadsTakeTheStatesBufferAndTheTextsOwnLength) {
  TTestTable table(Directory(), "Emprestimos");
  table.FieldDefs().Update();
  for (int i = 0; i < table.FieldDefs().Count(); ++i)
    table.FieldDefs().Items(i)->CreateField(&table);
  auto* inicial = new TStringField(&table);
  inicial->SetFieldName("Inicial");
  // The size counts characters and not bytes. Three characters of the first name take four bytes,
  // because the third is one of two bytes.
  inicial->SetSize(3);
  inicial->SetFieldKind(fkCalculated);
  inicial->SetDataSet(&table);
  table.OnCalcFields = [](TDataSet* dataset) {
    const std::string nome = dataset->FieldByName("Nome")->AsString();
    // Without a space find returns npos, and substr then takes the whole name, as with Ana. The
    // first word of the long name has four characters and is cut to the three that fit the field.
    dataset->FieldByName("Inicial")->SetAsString(nome.substr(0, nome.find(' ')));
  };
  table.Open();
  const std::string full = "Jo\u00E3o Concei\u00E7\u00E3o da Si";  // 20 characters, 23 bytes
  AddLoan(table, full, 1);
  AddLoan(table, "Ana", 2);
  // Nome is never assigned in this record, which makes it the NULL case: the text reads as empty
  // and the calculated field is empty too.
  table.Append();
  table.FieldByName("Valor")->SetAsInteger(3);
  table.Post();
  TField* nome = table.FieldByName("Nome");
  struct Case {
    int valor;
    const char* nome;  // nullptr: NULL
    const char* inicial;
  };
  const Case cases[] = {{1, full.c_str(), "Jo\u00E3"}, {2, "Ana", "Ana"}, {3, nullptr, ""}};
  table.First();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valor);
    ASSERT_FALSE(table.Eof());
    EXPECT_EQ(table.FieldByName("Valor")->AsInteger(), c.valor);
    EXPECT_EQ(nome->IsNull(), c.nome == nullptr);
    EXPECT_EQ(nome->AsString(), c.nome ? c.nome : "");
    EXPECT_EQ(nome->Value().IsNull(), c.nome == nullptr);
    EXPECT_EQ(inicial->AsString(), c.inicial);
    table.Next();
  }

  table.First();
  std::string validated;
  // While a value is being validated, reading the field must give the new value, not the one still
  // in the record. The text is kept so the test can check what the handler saw.
  nome->OnValidate = [&](TField* field) { validated = field->AsString(); };
  table.Edit();
  nome->SetAsString("\u00C1gata");
  EXPECT_EQ(validated, "\u00C1gata");
  EXPECT_EQ(nome->AsString(), "\u00C1gata");
  EXPECT_EQ(nome->OldValue().AsString(), full);
  // Clearing is validated like any other write, and the handler then reads an empty text.
  nome->Clear();
  EXPECT_EQ(validated, "");
  EXPECT_TRUE(nome->IsNull());
  EXPECT_EQ(nome->AsString(), "");
  table.Cancel();
  EXPECT_EQ(nome->AsString(), full);
}

TEST_F(CursorBindingTest, TextCrossesAsWindows1252BelowAndUtf8Above) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddLoan(table, "Ação", 1);
  // Four bytes and the terminator in the engine's record.
  char stored[21] = {};
  // Reads the engine's own bytes, below the conversion done for the fields. Ação has four
  // characters, which take six bytes in UTF-8 and four in Windows-1252, with E7 and E3 for the
  // accented ones.
  ASSERT_FALSE(table.Handle()->GetField(components_testing::kNome, table.ActiveBuffer(), stored));
  EXPECT_EQ(std::string(stored), "A\xE7\xE3o");
  EXPECT_EQ(stored[4], 0);
  // Closing and opening makes the name come from the table again, so the conversion is checked on
  // the way back too.
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("Nome")->AsString(), "Ação");

  table.Edit();
  const std::vector<uint8_t> image = table.ActiveImage();
  // Ł and ź don't exist in Windows-1252, so the text can't be stored. The write must fail before
  // the record is touched, and the following Post then stores the old name unchanged.
  EXPECT_THROW(table.FieldByName("Nome")->SetAsString("Łódź"), EConvertError);
  EXPECT_EQ(table.ActiveImage(), image);
  EXPECT_EQ(table.FieldByName("Nome")->AsString(), "Ação");
  table.Post();
  table.Refresh();
  EXPECT_EQ(table.FieldByName("Nome")->AsString(), "Ação");
}

}  // namespace
}  // namespace qdb
