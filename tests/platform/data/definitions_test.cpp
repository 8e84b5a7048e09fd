/*
 * Exercises the definitions that describe a dataset's columns and indexes. Field definitions are
 * filled by hand or refilled from the dataset with Update(), then turned into fields with
 * CreateField() or matched against persistent fields when the dataset opens. Index definitions are
 * searched by field list, by name and by options. Refusals go through ErrorOf(), so the tests
 * compare the full message and not just the exception type.
 */
#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "platform/data/fields_numeric.h"
#include "platform/data/fields_string.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

// Runs the action and returns the message of the EDatabaseError it throws, or "no error" when it
// returns normally. An exception of another type passes through and fails the calling test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "no error";
}

TEST(FieldDefs, TypeSetsTheDefaultSize) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  TFieldDef* def = ds.FieldDefs().AddFieldDef();
  const std::pair<TFieldType, int> cases[] = {{ftString, 20}, {ftFixedChar, 20}, {ftBCD, 4},
                                              {ftBytes, 16},  {ftGuid, 38},      {ftInteger, 0},
                                              {ftMemo, 0}};
  for (auto [type, size] : cases) {
    // The odd size 99 is put back before each type, so a type whose default is 0, such as
    // ftInteger, must really overwrite it.
    def->SetSize(99);
    def->SetDataType(type);
    EXPECT_EQ(def->Size(), size) << FieldTypeName(type);
  }
}

TEST(FieldDefs, NamesMustBePresentAndUnique) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  ds.SetName("T");
  ds.FieldDefs().Add("A", ftInteger);
  EXPECT_EQ(ErrorOf([&] { ds.FieldDefs().Add("", ftInteger); }), "T: Field name missing");
  // Names are compared without regard to case: "a" collides with the "A" added above, although the
  // types differ.
  EXPECT_EQ(ErrorOf([&] { ds.FieldDefs().Add("a", ftString); }), "T: Duplicate field name 'a'");
  EXPECT_EQ(ErrorOf([&] { ds.FieldDefs().FindDef("B"); }), "T: Field 'B' not found");
  EXPECT_EQ(ds.FieldDefs().Items(0)->FieldNo(), 1);
}

TEST(FieldDefs, FieldsMadeFromDefinitionsCarryTheirAttributes) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  TFieldDefs& defs = ds.FieldDefs();
  TFieldDef* code = defs.Add("CODE", ftString, 3, true);
  // Include gives back a set, which has to be stored again with SetAttributes. faFixed later shows
  // up as FixedChar on the string field, and faReadonly as ReadOnly.
  code->SetAttributes(code->Attributes().Include(faFixed).Include(faReadonly));
  TField* field = code->CreateField(&ds);
  EXPECT_EQ(field->FieldName(), "CODE");
  EXPECT_EQ(field->Size(), 3);
  EXPECT_TRUE(field->Required());
  EXPECT_TRUE(field->ReadOnly());
  EXPECT_TRUE(dynamic_cast<TStringField*>(field)->FixedChar());
  EXPECT_EQ(field->DataSet(), &ds);
  // Adding a definition of this type is accepted; the refusal comes when a field is asked of it.
  TFieldDef* odd = defs.Add("ODD", ftCursor);
  EXPECT_EQ(ErrorOf([&] { odd->CreateField(&ds); }), "Field 'ODD' is of an unknown type");
}

TEST(FieldDefs, PersistentFieldsMustMatchTheirColumns) {
  // Declared before the dataset, the form is destroyed after it, and the fields made below are
  // owned by the form.
  TComponent form;
  TMemoryDataSet ds(&form, PeopleTable());
  auto* name = new TIntegerField(&form);
  name->SetFieldName("NAME");
  name->SetDataSet(&ds);
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }),
            "Type mismatch for field 'NAME', expecting: Integer actual: String");
  // The mismatched field must go before the next attempt, since it would fail Open again and
  // already holds the name NAME.
  delete name;
  auto* narrow = new TStringField(&form);
  narrow->SetFieldName("NAME");
  // A size may be changed while the dataset is closed. The column is 20 wide, so 10 is refused at
  // Open, and once it is 20 the dataset opens.
  narrow->SetSize(10);
  narrow->SetDataSet(&ds);
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }),
            "Size mismatch for field 'NAME', expecting: 20 actual: 10");
  narrow->SetSize(20);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1) << "only the persistent fields are presented";
  // FieldNo is the column's place in the table, counted from 1, not the field's place among the
  // presented fields: NAME is the only field, yet has number 2.
  EXPECT_EQ(narrow->FieldNo(), 2);
  EXPECT_THROW(narrow->SetSize(30), EDatabaseError) << "layout is fixed while open";
}

TEST(FieldDefs, ChangesFromOutsideMarkThemOutOfDate) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  int reported = 0;
  ds.FieldDefs().OnUpdate = [&](TDefCollection*) { ++reported; };
  ds.FieldDefs().Update();
  EXPECT_TRUE(ds.FieldDefs().Updated());
  EXPECT_EQ(reported, 0) << "a refill from the dataset is not a change from outside";
  // Editing a single definition is enough to clear Updated and to call OnUpdate once on the
  // collection.
  ds.FieldDefs().Items(0)->SetSize(5);
  EXPECT_FALSE(ds.FieldDefs().Updated());
  EXPECT_EQ(reported, 1);
}

TEST(FieldDefs, AssignCopiesEveryDefinition) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  ds.FieldDefs().Update();
  ds.FieldDefs().Items(1)->SetAttributes({faRequired, faFixed});
  TFieldDefs copy(nullptr);
  copy.Assign(&ds.FieldDefs());
  ASSERT_EQ(copy.Count(), 6);
  const TFieldDef* name = copy.Items(1);
  EXPECT_EQ(name->Name(), "NAME");
  EXPECT_EQ(name->DataType(), ftString);
  EXPECT_EQ(name->Size(), 20);
  EXPECT_EQ(name->FieldNo(), 2);
  EXPECT_TRUE(name->Attributes().Contains(faFixed));
  EXPECT_EQ(name->FieldClass(), nullptr) << "no dataset to make fields for";
}

TEST(IndexDefs, FindAnIndexServingTheFields) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  TIndexDefs indexes(&ds);
  // The primary index has no name of its own, so DisplayName shows a placeholder instead.
  indexes.Add("", "ID", {ixPrimary, ixUnique});
  indexes.Add("ByNameX", "NameX", {});
  indexes.Add("ByNameId", "Name;Id", {});
  indexes.Add("ByCity", "City", {ixCaseInsensitive});
  TIndexDef* expression = indexes.Add("Expr", "Name", {});
  expression->SetExpression("UPPER(Name)");
  EXPECT_EQ(indexes.Items(0)->DisplayName(), "<Primary>");
  // The requested fields must be the leading whole names of the index's list, in any case. "name"
  // passes over "NameX", where it would match just part of a name, and is served by "Name;Id".
  EXPECT_EQ(indexes.GetIndexForFields("name", false)->Name(), "ByNameId");
  EXPECT_EQ(indexes.GetIndexForFields("NAME;ID", false)->Name(), "ByNameId");
  // An index with two fields cannot serve three, even though the first two agree.
  EXPECT_EQ(indexes.GetIndexForFields("Name;Id;City", false), nullptr);
  EXPECT_EQ(indexes.GetIndexForFields("City", true)->Name(), "ByCity");
  // The second argument asks for a case-insensitive index. City has one, but none of the indexes
  // on Name carries ixCaseInsensitive.
  EXPECT_EQ(indexes.GetIndexForFields("Name", true), nullptr);
  // GetIndexForFields answers null when nothing fits, whereas FindIndexForFields throws.
  EXPECT_EQ(ErrorOf([&] { indexes.FindIndexForFields("Amount"); }), "No index for fields 'Amount'");
  EXPECT_EQ(ErrorOf([&] { indexes.Add("bycity", "X", {}); }), "Duplicate index name 'bycity'");
  EXPECT_EQ(ErrorOf([&] { indexes.FindDef("Nope"); }), "Index 'Nope' not found");
  TIndexDef* desc = indexes.Add("Desc", "Amount", {});
  // Naming descending fields also switches on ixDescending, which was not among the options given
  // to Add.
  desc->SetDescFields("Amount");
  EXPECT_TRUE(desc->Options().Contains(ixDescending));
  TIndexDefs copy(nullptr);
  copy.Assign(&indexes);
  EXPECT_EQ(copy.FindDef("desc")->DescFields(), "Amount");
  EXPECT_EQ(copy.FindDef("Expr")->Expression(), "UPPER(Name)");
}

}  // namespace
