// The record dataset the engine's record events receive: one engine record buffer shown through
// fields, edited in place, with the old values from the engine's copy.
#include "components/qdb_record_dataset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tests/components/table_test_support.h"
#include "tests/engine/cursor/expression_test_support.h"

namespace qdb {
namespace {

using components_testing::TableTest;

// Runs the record dataset over real engine buffers of the Livros table. The constructor opens a
// cursor, appends a computed field and reads the first two records in PorAutor order into old_ and
// record_; Events then wraps both buffers in a fresh TQDBRecord for a test to read or edit through
// its fields. The fixture keeps the buffers, so StoredName can look past the dataset and show
// whether a field write reached the engine's bytes.
class QDBRecordDataSetTest : public TableTest {
 protected:
  QDBRecordDataSetTest() {
    CreateBooks();
    cursor_ = TDataCursor::Create(*database_.Handle());
    cursor_->SetTableName("Livros");
    cursor_->OpenCursor();
    cursor_->SetIndexName("PorAutor");
    AddExpressionField();
    // Both buffers get their final size here; Events passes out raw pointers to their data, so
    // resizing them later would leave the record pointing at freed memory.
    record_.resize(cursor_->RecordSize());
    old_.resize(cursor_->RecordSize());
    cursor_->SetToBegin();
    EXPECT_EQ(cursor_->GetNextRecord(old_.data()), 0);  // Alencar, Iracema
    EXPECT_EQ(cursor_->GetNextRecord(record_.data()), 0);  // Alencar, Senhora
  }
  ~QDBRecordDataSetTest() override {
    // The record was filled with this cursor, so it goes first; the cursor is then closed and
    // given back while the base fixture's database still exists.
    events_.reset();
    cursor_->CloseCursor(true);
    database_.Handle()->FreeDataCursor(cursor_);
  }

  // The cursor shows a computed field after the table's four.
  void AddExpressionField() {
    TExpTokenPtr twice = cursor_testing::CursorExpression(*cursor_, "Codigo * 2");
    TFieldDefinition computed;
    computed.FieldName = "Dobro";
    computed.DataType = twice->DataType;
    computed.SubType = twice->SubType;
    computed.ExpressionField = true;
    std::vector<TFieldDefinition> mapped;
    for (uint16_t i = 1; i <= cursor_->FieldCount(); ++i)
      mapped.push_back(cursor_->GetFieldDefinition(i));
    // One past the table's own fields: with four in mapped, the computed field becomes number 5.
    computed.FieldNum = static_cast<uint16_t>(mapped.size() + 1);
    TFieldExpressions expressions;
    // The tokens move to expressions, which travels to the cursor together with the mapping.
    // DataType and SubType are therefore copied before this line, and twice must not be used after
    // it.
    computed.ExpressionTokens = expressions.Own(std::move(twice));
    mapped.push_back(computed);
    cursor_->SetFieldMapping(mapped, std::move(expressions));
    // Selected with the new mapping in place, so that the constructor's two reads come in author
    // order, Iracema and then Senhora.
    cursor_->SetIndexName("PorAutor");
  }

  TQDBRecord& Events(bool physicalFields) {
    // Each call destroys the previous TQDBRecord, so a reference or TField pointer from an earlier
    // call is no longer valid.
    events_ = std::make_unique<TQDBRecord>();
    FillRecord(*events_, cursor_, 6, record_.data(), old_.data(), physicalFields);
    return *events_;
  }

  std::string StoredName(const std::vector<uint8_t>& record) {
    char text[31] = {};
    // Reads field 3 through the cursor instead of the dataset, so the answer does not depend on
    // the dataset's state.
    cursor_->GetField(3, record.data(), text);
    return text;
  }

  TDataCursor* cursor_ = nullptr;
  std::vector<uint8_t> record_, old_;
  std::unique_ptr<TQDBRecord> events_;
};

TEST_F(QDBRecordDataSetTest, OneRecordWithNothingBeforeOrAfterIt) {
  TQDBRecord& record = Events(false);
  TQDBRecordDataSet& dataset = record.DataSet();
  EXPECT_EQ(dataset.RecordCount(), 1);
  EXPECT_EQ(record.RecNo(), 6);
  EXPECT_EQ(record.RecordSize(), cursor_->RecordSize());
  EXPECT_EQ(record.FieldByName("Titulo")->AsString(), "Senhora");
  // Codigo is 6 in this record, so the computed Codigo * 2 gives 12.
  EXPECT_EQ(record.GetFieldValue("Dobro").AsInteger(), 12);
  EXPECT_EQ(record.RecordID(), 6);
  EXPECT_EQ(record.RecordHash().size(), 32u);

  // Stepping off either end only sets Eof or Bof: MoveBy reports 0 records moved and the fields
  // still show Codigo 6.
  dataset.Next();
  EXPECT_TRUE(dataset.Eof());
  EXPECT_EQ(dataset.MoveBy(1), 0);
  dataset.Prior();
  EXPECT_TRUE(dataset.Bof());
  EXPECT_EQ(record.FieldByName("Codigo")->AsInteger(), 6);

  // The next event's record replaces this one in the open dataset.
  FillRecord(record, cursor_, 3, old_.data(), record_.data(), false);
  // The call above swaps the two buffers, so Titulo now comes from old_, and 3 is simply the
  // record number passed in.
  EXPECT_EQ(record.FieldByName("Titulo")->AsString(), "Iracema");
  EXPECT_EQ(record.RecNo(), 3);
}

TEST_F(QDBRecordDataSetTest, PhysicalNumberingShowsOnlyTheTablesFields) {
  TQDBRecord& record = Events(true);
  EXPECT_EQ(record.FieldCount(), 4);
  EXPECT_EQ(record.FindField("Dobro"), nullptr);
  EXPECT_EQ(record.FieldByName("Ano")->AsInteger(), 1875);
  TQDBRecord cursorFields;
  // The same buffers under the cursor's numbering show five fields, the table's four and Dobro.
  FillRecord(cursorFields, cursor_, 6, record_.data(), old_.data(), false);
  EXPECT_EQ(cursorFields.FieldCount(), 5);
}

// Each field reads its own slot of the record, in either numbering: a NULL text, a text in the
// engine's code page (converted on the way out), the numbers around them and the computed field.
TEST_F(QDBRecordDataSetTest, EveryFieldReadsItsOwnSlotInEitherNumbering) {
  // A null data pointer stores NULL in Autor, field 2.
  cursor_->PutField(2, record_.data(), nullptr, false, false);
  const std::string title = "Senhora de Ara\xE7\xE1";  // the engine's own code page
  cursor_->PutField(3, record_.data(), title.c_str(), false, false);
  struct Case {
    bool physical;
    const char* name;
    const char* text;  // nullptr: NULL
  };
  const Case cases[] = {
      {false, "Codigo", "6"},   {false, "Autor", nullptr},
      {false, "Titulo", "Senhora de Ara\u00E7\u00E1"},
      {false, "Ano", "1875"},   {false, "Dobro", "12"},
      {true, "Codigo", "6"},    {true, "Autor", nullptr},
      {true, "Titulo", "Senhora de Ara\u00E7\u00E1"},
      {true, "Ano", "1875"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.physical ? " (physical)" : ""));
    // The record is rebuilt for every case, so the field pointer lasts one iteration, while both
    // edits stay in record_.
    TField* field = Events(c.physical).FieldByName(c.name);
    if (c.text == nullptr) {
      EXPECT_TRUE(field->IsNull());
      // A NULL text also reads as an empty string, so only IsNull tells the two apart.
      EXPECT_EQ(field->AsString(), "");
    } else {
      EXPECT_FALSE(field->IsNull());
      EXPECT_EQ(field->AsString(), c.text);
    }
  }
}

TEST_F(QDBRecordDataSetTest, WritesGoIntoTheEngineRecordOnlyWhileEditing) {
  TQDBRecord& record = Events(false);
  TField* title = record.FieldByName("Titulo");
  title->SetAsString("Ubirajara");  // not editing: nothing happens
  EXPECT_EQ(StoredName(record_), "Senhora");
  EXPECT_FALSE(IsEditingRecord(record));

  EditRecord(record);
  EXPECT_TRUE(IsEditingRecord(record));
  title->SetAsString("Ubirajara");
  EXPECT_TRUE(record.Modified());
  EXPECT_EQ(StoredName(record_), "Ubirajara");
  // old_ holds a different book from record_, so a value taken from the wrong buffer would show up
  // here.
  EXPECT_EQ(title->OldValue().AsString(), "Iracema");  // the engine's copy before the change
  record.DataSet().SetStateFieldValue(dsOldValue, title, Variant("Outro"));
  EXPECT_EQ(StoredName(old_), "Iracema");
  FinishRecordEdit(record);
  EXPECT_FALSE(IsEditingRecord(record));
  EXPECT_EQ(StoredName(record_), "Ubirajara");

  EditRecord(record);
  FinishRecordEdit(record);  // nothing changed: cancelled
  EXPECT_FALSE(IsEditingRecord(record));
  // Names joined by semicolons take their values from one Variant array in the same order. With
  // the edit finished the write is dropped, and Codigo stays 6 instead of becoming 1.
  record.SetFieldValue("Codigo;Ano", Variant(std::vector<Variant>{Variant(1), Variant(2)}));
  EXPECT_EQ(record.FieldByName("Codigo")->AsInteger(), 6);
}

TEST_F(QDBRecordDataSetTest, TheCurrentIndexMarksTheKeyFields) {
  TQDBRecord& record = Events(false);
  TQDBRecordDataSet& dataset = record.DataSet();
  // PorAutor has both Autor and Ano in its key, so a field after the first must be recognised too.
  EXPECT_TRUE(dataset.GetIsIndexField(record.FieldByName("Autor")));
  EXPECT_TRUE(dataset.GetIsIndexField(record.FieldByName("Ano")));
  EXPECT_FALSE(dataset.GetIsIndexField(record.FieldByName("Codigo")));
}

TEST_F(QDBRecordDataSetTest, BlobValuesAreReadAndGivenBack) {
  CreateTable("Notas", {Field("Nome", kTypeString, 10), Field("Obs", kTypeBlob)}, 0, {});
  Append("Notas", [](TDataCursor& cursor, uint8_t* record) {
    PutText(cursor, record, 1, "um");
    cursor.OpenBlob(2, record, bmReadWrite);
    cursor.PutBlob(2, record, 0, "anotado", 7);
  });
  TDataCursor* notes = TDataCursor::Create(*database_.Handle());
  notes->SetTableName("Notas");
  notes->OpenCursor();
  std::vector<uint8_t> row(notes->RecordSize());
  ASSERT_EQ(notes->GetNextRecord(row.data()), 0);
  {
    TQDBRecord record;
    // The row serves as both current and old record, as nothing is edited here.
    FillRecord(record, notes, 1, row.data(), row.data(), true);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(record.GetBlobFieldData(2, bytes), 7);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "anotado");
    std::unique_ptr<TStream> stream =
        record.CreateBlobStream(record.FieldByName("Obs"), ::bmRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Size(), 7);
  }
  // The stream and the record ended with the block above, so a count of 0 shows that no blob
  // stayed open. It has to be checked before the cursor closes.
  EXPECT_EQ(notes->OpenBlobCount(), 0);
  notes->CloseCursor(true);
  database_.Handle()->FreeDataCursor(notes);
}

}  // namespace
}  // namespace qdb
