// Key buffers of engine datasets: editing a range's limits in dsSetKey, applying and clearing
// ranges, switching the cursor's index and reading its key fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/qdb_dataset.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/db_errors.h"
#include "tests/components/dataset_test_support.h"

namespace qdb {
namespace {

using components_testing::DataSetBindingTest;
using components_testing::TTestTable;
using Names = std::vector<std::string>;

class KeyBufferTest : public DataSetBindingTest {
 protected:
  KeyBufferTest() {
    table_.Open();
    AddFiveLoans(table_);
    // Ranges work on the cursor's current index, so it is switched to Valor first. The loans are
    // then ordered by Valor, and Valor is the one key field that can be written in a key buffer.
    table_.SwitchCursorIndex("Valor");
    table_.First();
    table_.AfterScroll = [this](TDataSet*) { ++scrolls_; };
  }
  // SetRangeStart directs field writes into the buffer of the range's start instead of a record,
  // and Post keeps that buffer. The cursor isn't limited until ApplyRange is called.
  void SetStart(int value) {
    table_.SetRangeStart();
    table_.FieldByName("Valor")->SetAsInteger(value);
    table_.Post();
  }
  void SetEnd(int value) {
    table_.SetRangeEnd();
    table_.FieldByName("Valor")->SetAsInteger(value);
    table_.Post();
  }

  TTestTable table_{Directory(), "Emprestimos"};
  int scrolls_ = 0;
};

TEST_F(KeyBufferTest, AKeyBufferIsAnEightByteHeaderAndARecordImage) {
  using TKeyBuffer = TQDBDataSet::TKeyBuffer;
  // Modified at 0 and FieldCount at 4 make up the header, and the record image follows it. Code
  // that copies a whole buffer relies on this and takes the record size plus 8 bytes.
  static_assert(offsetof(TKeyBuffer, Modified) == 0);
  static_assert(offsetof(TKeyBuffer, FieldCount) == 4);
  SetStart(30);
  const TKeyBuffer* start = table_.KeyBuffer(TQDBDataSet::kiRangeStart);
  EXPECT_TRUE(start->Modified);
  // Writing a field value doesn't set the count. It stays 0 until SetKeyFieldCount or FillKey sets
  // it.
  EXPECT_EQ(start->FieldCount, 0);
  int32_t stored = 0;
  // The value is read with the cursor's own GetField, which shows that Data() has the same layout
  // as an engine record.
  EXPECT_FALSE(table_.Handle()->GetField(components_testing::kValor,
                                         const_cast<TKeyBuffer*>(start)->Data(), &stored));
  EXPECT_EQ(stored, 30);
  EXPECT_FALSE(table_.KeyBuffer(TQDBDataSet::kiRangeEnd)->Modified);
}

TEST_F(KeyBufferTest, ARangeWithOnlyAStartIsOpenAtTheEnd) {
  SetStart(30);
  EXPECT_TRUE(table_.ApplyRange());
  EXPECT_EQ(NamesIn(table_), Names({"Caio", "Davi", "Edu"}));
  // The start of 30 is still in its buffer after the first ApplyRange, so adding an end of 40
  // gives 30 to 40. Both limits belong to the range: Caio and Davi are in, Edu is out.
  SetEnd(40);
  EXPECT_TRUE(table_.ApplyRange());
  EXPECT_EQ(NamesIn(table_), Names({"Caio", "Davi"}));
  EXPECT_TRUE(table_.CancelRange());
  EXPECT_EQ(table_.RecordCount(), 5);
  // The result says whether there was a range to cancel, so the second call returns false.
  EXPECT_FALSE(table_.CancelRange());
}

TEST_F(KeyBufferTest, ARangeWithOnlyAnEndIsOpenAtTheStart) {
  SetEnd(20);
  EXPECT_TRUE(table_.ApplyRange());
  EXPECT_EQ(NamesIn(table_), Names({"Ana", "Bia"}));
}

TEST_F(KeyBufferTest, ApplyingTheSameRangeAgainDoesNothing) {
  SetStart(20);
  // Counting starts after the key edit, so that only ApplyRange and Next are measured.
  scrolls_ = 0;
  EXPECT_TRUE(table_.ApplyRange());
  // Applying the range moves to its first record, Bia with 20, which is the one scroll. Next then
  // makes it two. An unchanged range must return false and leave Caio current, without a third
  // scroll.
  EXPECT_EQ(scrolls_, 1);
  table_.Next();
  EXPECT_EQ(table_.FieldByName("Nome")->AsString(), "Caio");
  EXPECT_FALSE(table_.ApplyRange());
  EXPECT_EQ(scrolls_, 2);
  EXPECT_EQ(table_.FieldByName("Nome")->AsString(), "Caio");
}

TEST_F(KeyBufferTest, ACancelledKeyEditRestoresTheBuffer) {
  SetStart(30);
  // Room for the record image and the 8 bytes of header, so the comparison after Cancel covers
  // Modified and FieldCount as well as the field values.
  std::vector<uint8_t> before(table_.Handle()->RecordSize() + 8);
  std::memcpy(before.data(), table_.KeyBuffer(TQDBDataSet::kiRangeStart), before.size());
  // EditRangeStart opens the buffer with the values it already has, which is why 30 can be read
  // back before it is overwritten with 10.
  table_.EditRangeStart();
  EXPECT_EQ(table_.State(), dsSetKey);
  EXPECT_EQ(table_.FieldByName("Valor")->AsInteger(), 30);
  table_.FieldByName("Valor")->SetAsInteger(10);
  table_.Cancel();
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(std::memcmp(before.data(), table_.KeyBuffer(TQDBDataSet::kiRangeStart), before.size()),
            0);
  // Had the cancelled 10 survived, all five loans would be listed. The three names prove that the
  // start is 30 again.
  EXPECT_TRUE(table_.ApplyRange());
  EXPECT_EQ(NamesIn(table_), Names({"Caio", "Davi", "Edu"}));
}

TEST_F(KeyBufferTest, OnlyKeyFieldsAreWrittenWhileEditingAKey) {
  table_.SetRangeStart();
  try {
    table_.FieldByName("Nome")->SetAsString("Bia");
    ADD_FAILURE() << "Nome is not a key field of Valor";
  } catch (const EDatabaseError& error) {
    EXPECT_NE(error.Message().find("Field 'Nome' is not in the current index"), std::string::npos);
  }
  // The refused write leaves the key edit open, so the count can still be read and set. After Post
  // the same call raises, because the count can be read only while a key is being edited.
  EXPECT_EQ(table_.KeyFieldCount(), 0);
  table_.SetKeyFieldCount(1);
  table_.Post();
  EXPECT_EQ(table_.KeyBuffer(TQDBDataSet::kiRangeStart)->FieldCount, 1);
  EXPECT_THROW(table_.KeyFieldCount(), EDatabaseError);
}

TEST_F(KeyBufferTest, RestoredFiltersApplyTheSavedRangeAgain) {
  SetStart(40);
  ASSERT_TRUE(table_.ApplyRange());
  table_.SaveFilters();
  // Meanwhile the table's own work removes the cursor's range.
  table_.Handle()->ResetRange();
  EXPECT_EQ(table_.Handle()->RecordCount(), 5);
  EXPECT_TRUE(table_.RestoreFilters());
  EXPECT_EQ(NamesIn(table_), Names({"Davi", "Edu"}));
  EXPECT_TRUE(table_.ClearFilters());
  EXPECT_EQ(table_.RecordCount(), 5);
}

TEST_F(KeyBufferTest, FillingAKeyTakesValuesForTheLeadingKeyFields) {
  // One value is given, so FieldCount becomes 1. The key is filled in a single call, and the
  // dataset is back in dsBrowse afterwards with no Post needed.
  table_.FillKey(TQDBDataSet::kiLookup, {Variant(30)});
  const TQDBDataSet::TKeyBuffer* key = table_.KeyBuffer(TQDBDataSet::kiLookup);
  EXPECT_EQ(key->FieldCount, 1);
  EXPECT_TRUE(key->Modified);
  EXPECT_EQ(table_.State(), dsBrowse);
}

TEST_F(KeyBufferTest, SwitchingTheIndexReadsItsKeyFields) {
  EXPECT_EQ(table_.IndexFieldCount(), 1);
  EXPECT_EQ(table_.GetIndexField(0)->FieldName(), "Valor");
  EXPECT_TRUE(table_.FieldByName("Valor")->IsIndexField());
  EXPECT_FALSE(table_.FieldByName("Nome")->IsIndexField());
  table_.SwitchCursorIndex("Nome");
  EXPECT_EQ(table_.GetIndexField(0)->FieldName(), "Nome");
  // Nome holds up to 20 characters, so the size of its key must be more than the text alone.
  EXPECT_GT(table_.KeySize(), 20);
  table_.Last();
  EXPECT_EQ(table_.FieldByName("Nome")->AsString(), "Edu");
  // The index has one field, numbered 0, so 1 is out of range.
  EXPECT_THROW(table_.GetIndexField(1), EDatabaseError);
  EXPECT_THROW(table_.SwitchCursorIndex("Nenhum"), EQDBEngineError);
}

TEST_F(DataSetBindingTest, AnIndexOnTheRecordIDHasNoFieldToShow) {
  // The loans' own primary key is Codigo; tables without key fields are indexed on the record
  // ID, which no field shows.
  TDataCursor* cursor = TDataCursor::Create(Directory());
  cursor->SetTableName("SemChave");
  cursor->SetExclusive(true);
  cursor->CreateTable({}, cursor_testing::Numbered({cursor_testing::Field("Nome", kTypeString, 0, 10)}),
                      0, storage_testing::TestIndexes());
  // The cursor has the table exclusively, so it is given back before the component opens the same
  // table.
  Directory().FreeDataCursor(cursor);
  TTestTable plain(Directory(), "SemChave");
  plain.Open();
  // The record ID counts as an index field although no dataset field stands for it. Asking for
  // that field must raise an error that names it, not return a null pointer.
  ASSERT_EQ(plain.IndexFieldCount(), 1);
  try {
    plain.GetIndexField(0);
    ADD_FAILURE() << "the record ID has no field";
  } catch (const EDatabaseError& error) {
    EXPECT_NE(error.Message().find("Cannot access index field 'RecordID'"), std::string::npos)
        << error.Message();
  }
}

TEST_F(DataSetBindingTest, ARangeOverKeysLongerThan4096BytesHoldsThemWhole) {
  // Eight texts of 511 characters in one index that is not unique: 4,104 bytes of fields and the
  // record ID after them.
  std::vector<TFieldDefinition> fields;
  std::vector<uint16_t> numbers;
  for (char name = 'A'; name <= 'H'; ++name) {
    fields.push_back(cursor_testing::Field(std::string(1, name), kTypeString, 0, 511));
    // The size after each push is the number of the field just added, so the index covers fields 1
    // to 8 in order.
    numbers.push_back(static_cast<uint16_t>(fields.size()));
  }
  TIndexDefinitionSlots indexes{};
  indexes[1] = btree_testing::MakeIndex({.Name = "Todas", .Fields = numbers});
  TDataCursor* cursor = TDataCursor::Create(Directory());
  cursor->SetTableName("Longas");
  cursor->SetExclusive(true);
  cursor->CreateTable({.IndexPageSize = 16384}, cursor_testing::Numbered(fields), 1, indexes);
  Directory().FreeDataCursor(cursor);

  TTestTable table(Directory(), "Longas");
  table.Open();
  // With one digit in front this makes 511 characters, which fills each field completely.
  const std::string tail(510, 'z');
  for (const char* first : {"1", "2", "3"}) {
    table.Append();
    for (TField* field : table.Fields()) field->SetAsString(first + tail);
    table.Post();
  }
  table.SwitchCursorIndex("Todas");
  // Guards the test itself: with a shorter key the rest would pass without reaching the size it is
  // about.
  ASSERT_GT(table.KeySize(), 4096);
  table.SetRangeStart();
  table.FieldByName("A")->SetAsString("2" + tail);
  // Only field A takes part in the comparison; the other seven were never given a value. The start
  // lets the rows beginning with 2 and 3 through, and H of the first one must be whole although it
  // is the last field of the key.
  table.SetKeyFieldCount(1);
  table.Post();
  EXPECT_TRUE(table.ApplyRange());
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(table.FieldByName("H")->AsString(), "2" + tail);
}

}  // namespace
}  // namespace qdb
