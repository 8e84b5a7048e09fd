/*
 * Checks how parameters take their type and binding from assigned values, how a list finds and
 * copies them by name, and how they exchange values with dataset fields. The tests build their own
 * lists; the last one also opens an in-memory dataset to supply the fields.
 */
#include "platform/data/params.h"

#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "platform/data/fields_string.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

// Takes one parameter through a chain of assignments, so each expectation depends on the steps
// before it. Being bound and being null are separate: a parameter can be bound to null.
TEST(Params, ValuesGiveTypesAndBinding) {
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "P0");
  EXPECT_FALSE(p->Bound());
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->AsInteger(), 0);
  EXPECT_EQ(p->AsString(), "");
  p->SetValue(Variant("x"));
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_TRUE(p->Bound());
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_TRUE(p->Bound()) << "Clear keeps the binding";
  EXPECT_EQ(p->DataType(), ftString);
  p->SetAsBoolean(true);
  EXPECT_EQ(p->DataType(), ftBoolean);
  EXPECT_EQ(p->AsString(), "True");
  p->SetDataType(ftInteger);
  EXPECT_TRUE(p->IsNull()) << "a new type empties the value";
  p->SetAsDate(EncodeDate(2024, 2, 29));
  EXPECT_EQ(p->DataType(), ftDate);
  EXPECT_EQ(p->Value().Type(), VarType::Date);
  // Unlike Clear(), which leaves a bound null, assigning an empty Variant removes the binding.
  p->SetValue(Variant());
  EXPECT_FALSE(p->Bound()) << "an unassigned value unbinds";
  // The type follows the Variant's own type, so short{1} and 1 differ; Null carries no type and
  // gives ftUnknown.
  const std::pair<Variant, TFieldType> derived[] = {
      {Variant(short{1}), ftSmallint}, {Variant(1), ftInteger},    {Variant(1.5), ftFloat},
      {Variant(Currency{}), ftBCD},    {Variant(true), ftBoolean}, {Variant(5LL), ftLargeint},
      {Variant::Null(), ftUnknown},
  };
  for (const auto& [value, type] : derived) EXPECT_EQ(TParam::TypeForValue(value), type);
}

TEST(Params, NamesAreFoundIgnoringCase) {
  TComponent query;
  query.SetName("Query0");
  TParams params(&query);
  params.CreateParam(ftInteger, "P0")->SetAsInteger(1);
  params.CreateParam(ftString, "Nome")->SetAsString("Ana");
  EXPECT_EQ(params.ParamByName("p0")->AsInteger(), 1);
  EXPECT_EQ(params.FindParam("nada"), nullptr);
  try {
    params.ParamByName("nada");
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message starts with the name of the component that owns the list.
    EXPECT_STREQ(e.what(), "Query0: Parameter 'nada' not found");
  }
  // The result follows the order of the names given, so index 1 is the value of "Nome".
  const Variant both = params.ParamValues("P0;NOME");
  ASSERT_EQ(both.ArrayLength(), 2u);
  EXPECT_EQ(both[1].AsString(), "Ana");
  params.SetParamValues("P0;Nome", VarArrayOf({2, "Bia"}));
  EXPECT_EQ(params.ParamByName("Nome")->AsString(), "Bia");
}

// "b" matches "B" and brings its type along, turning an integer parameter into a string; "C" has
// no counterpart and is not added, and "A" keeps its value.
TEST(Params, AssignValuesTakesOnlyNamesPresent) {
  TParams target, source;
  target.CreateParam(ftInteger, "A")->SetAsInteger(1);
  target.CreateParam(ftInteger, "B")->SetAsInteger(2);
  source.CreateParam(ftString, "b")->SetAsString("dois");
  source.CreateParam(ftString, "C")->SetAsString("três");
  target.AssignValues(source);
  EXPECT_EQ(target.Count(), 2);
  EXPECT_EQ(target.ParamByName("A")->AsInteger(), 1);
  EXPECT_EQ(target.ParamByName("B")->AsString(), "dois");
  EXPECT_EQ(target.ParamByName("B")->DataType(), ftString);
  TParams copy;
  copy.Assign(&target);
  EXPECT_TRUE(copy.IsEqual(target));
  // One differing value is enough to make the lists unequal, and the change shows that the copy is
  // independent of its source.
  copy.Items(0)->SetAsInteger(9);
  EXPECT_FALSE(copy.IsEqual(target));
}

TEST(Params, FieldsAndParamsExchangeValues) {
  auto table = PeopleTable();
  AddPeople(table, FivePeople());
  TMemoryDataSet ds(nullptr, table);
  ds.Open();
  TParams params;
  TParam* p = params.AddParameter();
  p->AssignField(ds.FieldByName("NAME"));
  EXPECT_EQ(p->Name(), "NAME");
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_EQ(p->AsString(), "Ana");
  EXPECT_TRUE(p->Bound());
  // The field can take the parameter's value only while the record is being edited; Cancel() then
  // discards it.
  ds.Edit();
  p->SetAsString("Aninha");
  ds.FieldByName("NAME")->Assign(p);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Aninha");
  ds.Cancel();
  TStringList memo{"linha"};
  p->Assign(&memo);
  EXPECT_EQ(p->DataType(), ftMemo);
  // Each line of the list ends in a line break, the last one included.
  EXPECT_EQ(p->AsMemo(), "linha\n");
}

}  // namespace
