/*
 * Checks how edits, inserts, appends and deletes move between the record buffer and the table. A
 * change lives in the buffer until Post stores it or Cancel drops it, and the tests look at the
 * field values, the current position and the whole column on both sides of that step. The fixture
 * opens the dataset on Ana, the first of five people, and the expected positions are counted from
 * there.
 */
#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

using Names = std::vector<std::string>;

class DataSetEditing : public PeopleTest {
 protected:
  void SetUp() override { ds->Open(); }
};

TEST_F(DataSetEditing, EditShowsOldNewAndStoredValuesUntilPost) {
  ds->MoveBy(1);  // Bruno
  ds->Edit();
  F("NAME")->SetAsString("Bruna");
  F("AMOUNT")->SetAsFloat(21.5);
  EXPECT_TRUE(ds->Modified());
  EXPECT_EQ(F("NAME")->AsString(), "Bruna");
  EXPECT_EQ(F("NAME")->NewValue().AsString(), "Bruna");
  EXPECT_EQ(F("NAME")->OldValue().AsString(), "Bruno");
  // CurValue shows what the table holds, so it agrees with OldValue until the post.
  EXPECT_EQ(F("NAME")->CurValue().AsString(), "Bruno") << "not stored before the post";
  ds->Post();
  EXPECT_FALSE(ds->Modified());
  EXPECT_EQ(ds->RecNo(), 2) << "the posted record stays current";
  EXPECT_EQ(F("NAME")->OldValue().AsString(), "Bruna") << "after the post old is the stored value";
  EXPECT_EQ(F("AMOUNT")->AsFloat(), 21.5);
  // A second dataset over the same table shows that the post reached the table and not just this
  // dataset's buffers.
  TMemoryDataSet other(nullptr, table);
  other.Open();
  other.MoveBy(1);
  EXPECT_EQ(other.FieldByName("NAME")->AsString(), "Bruna");
}

TEST_F(DataSetEditing, AnEmptyDataSetHasNoNewValues) {
  // The spare buffer still holds the records that were read and left out or deleted.
  ds->SetFilterText("ID > 3");
  // Davi and Élida pass the filter and are then deleted, which leaves the set empty although the
  // table still holds three records.
  ds->SetFiltered(true);
  while (!ds->IsEmpty()) ds->Delete();
  EXPECT_TRUE(F("NAME")->NewValue().IsNull());
  EXPECT_TRUE(F("ID")->NewValue().IsNull());
  // Changing the text while filtered reads the records again; none has an ID above 5, and a
  // rejected record must not show through as a new value.
  ds->SetFilterText("ID > 5");
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(F("NAME")->NewValue().IsNull());
}

TEST_F(DataSetEditing, CancelRestoresTheRecord) {
  ds->Last();
  ds->Edit();
  F("NAME")->SetAsString("Outra");
  F("CITY")->Clear();
  // Both the replaced name and the cleared city come back, and the walk below confirms that the
  // table was never touched.
  ds->Cancel();
  EXPECT_EQ(F("NAME")->AsString(), "Élida");
  EXPECT_EQ(F("CITY")->AsString(), "Natal");
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Ana", "Bruno", "Carla", "Davi", "Élida"}));
}

TEST_F(DataSetEditing, InsertPutsTheNewRecordBeforeTheCurrentOne) {
  ds->MoveBy(2);  // Carla
  ds->Insert();
  EXPECT_TRUE(F("NAME")->IsNull());
  EXPECT_TRUE(F("NAME")->OldValue().IsNull()) << "a new record has no old values";
  F("ID")->SetAsInteger(9);
  F("NAME")->SetAsString("Nina");
  ds->Post();
  EXPECT_EQ(F("NAME")->AsString(), "Nina");
  // Carla stood third; the new record takes her place and she moves to fourth.
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Ana", "Bruno", "Nina", "Carla", "Davi", "Élida"}));
}

TEST_F(DataSetEditing, CancelledInsertReturnsToTheRecordItStoodBefore) {
  ds->MoveBy(3);  // Davi
  ds->Insert();
  F("NAME")->SetAsString("Ninguém");
  ds->Cancel();
  EXPECT_EQ(F("NAME")->AsString(), "Davi");
  EXPECT_EQ(ds->RecordCount(), 5);
  // An append stands past the end and not before a record, so cancelling it has no earlier
  // position to return to and lands on the last one.
  ds->Append();
  ds->Cancel();
  EXPECT_EQ(F("NAME")->AsString(), "Élida") << "an append cancelled shows the last record";
}

TEST_F(DataSetEditing, AppendAddsAtTheEndAndInsertIntoAnEmptySetWorks) {
  ds->First();
  ds->Append();
  // Eof is already true while the appended record is being filled in, before it is stored.
  EXPECT_TRUE(ds->Eof());
  F("NAME")->SetAsString("Zé");
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 6);
  EXPECT_EQ(Column(*ds, "NAME").back(), "Zé");

  TMemoryDataSet empty(nullptr, PeopleTable());
  empty.Open();
  empty.Edit();  // editing an empty set inserts
  EXPECT_EQ(empty.State(), dsInsert);
  empty.FieldByName("NAME")->SetAsString("Primeiro");
  empty.Post();
  EXPECT_EQ(empty.RecordCount(), 1);
  EXPECT_FALSE(empty.IsEmpty());
}

TEST_F(DataSetEditing, DeleteMovesToTheFollowingRecordOrTheLast) {
  ds->MoveBy(1);
  ds->Delete();
  EXPECT_EQ(F("NAME")->AsString(), "Carla");
  ds->Last();
  // Nothing follows Élida, so the dataset steps back to Davi.
  ds->Delete();
  EXPECT_EQ(F("NAME")->AsString(), "Davi");
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Ana", "Carla", "Davi"}));
  while (!ds->IsEmpty()) ds->Delete();
  EXPECT_TRUE(ds->Bof() && ds->Eof());
  // Deleting with no record left raises an error instead of doing nothing.
  EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST_F(DataSetEditing, RequiredFieldsAndOnValidateGuardThePost) {
  auto table2 = std::make_shared<MemoryTable>(
      std::vector<MemoryColumn>{{"CODE", ftInteger, 0, true}, {"NAME", ftString, 10}});
  TMemoryDataSet strict(nullptr, table2);
  strict.SetName("Strict");
  strict.Open();
  strict.Append();
  strict.FieldByName("NAME")->SetAsString("x");
  try {
    strict.Post();
    // Reached only if the post wrongly succeeds; the message is then never compared.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Strict: Field 'CODE' must have a value");
  }
  EXPECT_EQ(strict.State(), dsInsert) << "a refused post keeps the edit";
  // OnValidate sees the value about to be written and may refuse it.
  std::string seen;
  // While the handler runs, the field reads as the proposed value, so -1 is seen as "-1". Throwing
  // drops it, and the field goes back to being null.
  strict.FieldByName("CODE")->OnValidate = [&](TField* f) {
    seen = f->AsString();
    if (f->AsInteger() < 0) throw EDatabaseError("negative");
  };
  EXPECT_THROW(strict.FieldByName("CODE")->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(seen, "-1");
  EXPECT_TRUE(strict.FieldByName("CODE")->IsNull()) << "a refused value is not stored";
  strict.FieldByName("CODE")->SetAsInteger(7);
  strict.Post();
  EXPECT_EQ(strict.FieldByName("CODE")->AsInteger(), 7);
}

TEST_F(DataSetEditing, WholeRecordsAreAddedInFieldOrder) {
  ds->MoveBy(1);
  // Values are matched to fields from the first on: 8 goes to ID, "Ivo" to NAME, "Recife" to CITY.
  // Fields beyond the list stay null. The call posts by itself, so no Post follows.
  ds->InsertRecord({8, "Ivo", "Recife"});
  EXPECT_EQ(F("NAME")->AsString(), "Ivo");
  EXPECT_TRUE(F("AMOUNT")->IsNull());
  ds->AppendRecord({9, "Olga"});
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Ana", "Ivo", "Bruno", "Carla", "Davi", "Élida", "Olga"}));
}

TEST_F(DataSetEditing, FieldValuesReadAndWriteSeveralFieldsAtOnce) {
  // Names are separated by semicolons, with blanks around them ignored, and the result is an array
  // in the same order. A single name, in either case, gives a plain value instead.
  const Variant values = ds->FieldValues("NAME; CITY");
  ASSERT_EQ(values.ArrayLength(), 2u);
  EXPECT_EQ(values[1].AsString(), "Recife");
  EXPECT_EQ(ds->FieldValues("id").AsInteger(), 1);
  ds->Edit();
  // The array must line up with the names; a null in it clears its field.
  ds->SetFieldValues("NAME;AMOUNT", VarArrayOf({"Ana Lúcia", Variant::Null()}));
  EXPECT_EQ(F("NAME")->AsString(), "Ana Lúcia");
  EXPECT_TRUE(F("AMOUNT")->IsNull());
  EXPECT_THROW(ds->FieldValues("NAME;NOPE"), EDatabaseError);
}

TEST_F(DataSetEditing, ReadOnlyFieldsRefuseWrites) {
  // The flag belongs to the one field, so the dataset can still enter editing and NAME can still
  // be written.
  F("ID")->SetReadOnly(true);
  ds->Edit();
  EXPECT_THROW(F("ID")->SetAsInteger(5), EDatabaseError);
  EXPECT_FALSE(F("ID")->CanModify());
  EXPECT_TRUE(F("NAME")->CanModify());
}

}  // namespace
