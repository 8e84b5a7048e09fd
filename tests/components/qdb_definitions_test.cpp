// The field and index definitions of the table component: sizes by type, copies to and from the
// platform's definitions, and the index that serves a list of fields.
#include <gtest/gtest.h>

#include <string>

#include "components/qdb_field_defs.h"
#include "components/qdb_index_defs.h"
#include "platform/data/db_errors.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ExpectDatabaseError;

TEST(QDBFieldDef, TheTypeSetsTheDefaultSize) {
  const struct {
    TFieldType type;
    int size;
  } cases[] = {{ftString, 20}, {ftFixedChar, 20}, {ftWideString, 20}, {ftBCD, 4},
               {ftBytes, 16},  {ftVarBytes, 16},  {ftArray, 10},      {ftGuid, 38},
               {ftInteger, 0}, {ftMemo, 0},       {ftDateTime, 0}};
  TQDBFieldDefs defs(nullptr);
  // One definition goes through all the cases, so each type change must replace the size left by
  // the previous one: ftGuid leaves 38, and ftInteger must then bring it back to 0.
  TQDBFieldDef* def = defs.AddFieldDef();
  for (const auto& c : cases) {
    def->SetDataType(c.type);
    EXPECT_EQ(def->Size(), c.size) << FieldTypeName(c.type);
  }
}

// A refused size is never stored: the definition keeps the size it had.
TEST(QDBFieldDef, ARefusedSizeLeavesTheOldSize) {
  // The pairs sit on both sides of each limit: a string takes 512 but not 513, ftBCD takes 32 but
  // not 33. Types whose default size is 0, such as ftInteger and ftMemo, refuse the sizes tried
  // here.
  const struct {
    TFieldType type;
    int size;
    bool valid;
  } cases[] = {{ftString, 1, true},    {ftString, 512, true},  {ftString, 513, false},
               {ftGuid, 600, false},   {ftVarBytes, 512, true}, {ftBCD, 32, true},
               {ftBCD, 33, false},     {ftInteger, 1, false},   {ftMemo, 8, false},
               {ftString, -1, false},  {ftString, 65537, false}};
  TQDBFieldDefs defs(nullptr);
  TQDBFieldDef* def = defs.AddFieldDef();
  for (const auto& c : cases) {
    def->SetDataType(c.type);
    // Read after SetDataType, so this is the default of the new type. For ftString with 513 it is
    // 20, and 20 must remain after the refusal.
    const int before = def->Size();
    if (c.valid) {
      def->SetSize(c.size);
      EXPECT_EQ(def->Size(), c.size);
    } else {
      ExpectDatabaseError([&] { def->SetSize(c.size); }, "Invalid field size");
      EXPECT_EQ(def->Size(), before) << FieldTypeName(c.type) << " " << c.size;
    }
  }
  // Size 0 and an unknown type are not checked.
  def->SetDataType(ftString);
  def->SetSize(0);
  EXPECT_EQ(def->Size(), 0);
  def->SetDataType(ftUnknown);
  // 700 is above the 512 that a string allows, so it is accepted here just because the type is
  // unknown.
  def->SetSize(700);
  EXPECT_EQ(def->Size(), 700);
}

TEST(QDBFieldDefs, AddRefusesBadDefinitionsAndKeepsNone) {
  TQDBFieldDefs defs(nullptr);
  ExpectDatabaseError([&] { defs.Add("", ftString, 10); }, "Field name missing");
  ExpectDatabaseError([&] { defs.Add("Code", ftInteger, 4); }, "Invalid field size");
  // Create refuses size 0 for a string, although SetSize(0) accepts it on an existing definition.
  ExpectDatabaseError([&] { TQDBFieldDef::Create(defs, "Name", ftString, 0, false); },
                      "Invalid field size");
  // A definition that fails its checks must not stay behind in the collection, whether it came
  // through Add or Create.
  EXPECT_EQ(defs.Count(), 0);

  TQDBFieldExtras extras;
  extras.DefaultValue = "'x'";
  extras.Description = "Título";
  extras.CharCase = fcUpperCase;
  // The trailing arguments are required, the extras and the field number, here 7. The number is
  // independent of position: the definition is first in the list and moves to second after the
  // insert below.
  TQDBFieldDef* name = defs.Add("Name", ftString, 40, true, extras, 7);
  TQDBFieldDef* price = defs.Insert(0, "Price", ftBCD, 2);
  EXPECT_EQ(defs.Items(0), price);
  EXPECT_EQ(name->FieldNo(), 7);
  EXPECT_EQ(name->Size(), 40);
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(name->DefaultValue(), "'x'");
  EXPECT_EQ(name->Description(), "Título");
  EXPECT_EQ(name->CharCase(), fcUpperCase);
  // Names are matched without regard to case. A missing name raises an error instead of returning
  // null, so callers need no null check.
  EXPECT_EQ(defs.FindDef("NAME"), name);
  ExpectDatabaseError([&] { defs.FindDef("Other"); }, "Field 'Other' not found");
}

TEST(QDBFieldDef, CopiesToAndFromThePlatformDefinition) {
  TQDBFieldDefs defs(nullptr);
  TQDBFieldExtras extras;
  extras.MinValue = "1";
  extras.Compression = 6;
  TQDBFieldDef* source = defs.Add("Title", ftString, 60, true, extras, 3);
  source->SetAttributes({faRequired, faFixed});

  TFieldDefs platform(nullptr);
  TFieldDef* copy = platform.AddFieldDef();
  // Set to a nonzero value first, so that the 0 found after Assign shows the precision was
  // overwritten and not merely left alone.
  copy->SetPrecision(5);
  copy->Assign(source);
  EXPECT_EQ(copy->Name(), "Title");
  EXPECT_EQ(copy->DataType(), ftString);
  EXPECT_EQ(copy->Size(), 60);
  EXPECT_EQ(copy->FieldNo(), 3);
  EXPECT_EQ(copy->Precision(), 0);
  EXPECT_TRUE(copy->Attributes().Contains(faFixed));
  EXPECT_TRUE(copy->Required());

  // Back from the platform: the engine attributes stay as they were.
  copy->SetSize(80);
  copy->SetRequired(false);
  // The platform definition has no place for the minimum value or compression, so this direction
  // must change just the shared properties. Size becomes 80 and required becomes false, while "1"
  // and 6 survive.
  source->Assign(copy);
  EXPECT_EQ(source->Size(), 80);
  EXPECT_FALSE(source->Required());
  EXPECT_EQ(source->MinValue(), "1");
  EXPECT_EQ(source->Compression(), 6);

  TQDBFieldDef* whole = defs.AddFieldDef();
  // Between two definitions of this component's own type, Assign also carries the extras, such as
  // the minimum value, along with the field number.
  whole->Assign(source);
  EXPECT_EQ(whole->Name(), "Title");
  EXPECT_EQ(whole->MinValue(), "1");
  EXPECT_EQ(whole->FieldNo(), 3);
  EXPECT_EQ(whole->FieldClass(), nullptr);  // no dataset to ask
}

TEST(QDBIndexDef, OptionsAndDescendingFieldsFollowEachOther) {
  TQDBIndexDefs defs(nullptr);
  TQDBIndexDef* def = defs.Add("ByName", "Name;Id", {});
  // Asking for ixDescending without naming fields makes the whole key descending, so DescFields
  // takes the full list.
  def->SetOptions({ixUnique, ixDescending});
  EXPECT_EQ(def->DescFields(), "Name;Id");

  // The rule also works the other way: naming a descending field adds ixDescending to the options,
  // though just ixUnique was passed.
  TQDBIndexDef* partly = defs.Add("ByDate", "Date;Id", {ixUnique}, "Date");
  EXPECT_TRUE(partly->Options().Contains(ixDescending));
  EXPECT_TRUE(partly->Options().Contains(ixUnique));
  EXPECT_EQ(partly->DescFields(), "Date");

  // One text serves as either field list or expression. Turning on ixExpression moves "Name;Id" to
  // FieldExpression and leaves Fields empty; SetFields below turns the option off again.
  def->SetOptions({ixExpression});
  EXPECT_EQ(def->Fields(), "");
  EXPECT_EQ(def->FieldExpression(), "Name;Id");
  def->SetFields("Name;Id");
  EXPECT_FALSE(def->Options().Contains(ixExpression));
  EXPECT_EQ(def->Fields(), "Name;Id");

  // Index names are unique regardless of case, so "BYNAME" collides with "ByName". The message
  // quotes the name as the caller wrote it.
  ExpectDatabaseError([&] { defs.Add("BYNAME", "X", {}); }, "Duplicate index name 'BYNAME'");
  ExpectDatabaseError([&] { defs.FindDef("None"); }, "Index 'None' not found");
}

TEST(QDBIndexDef, AnUnnamedPrimaryIndexShowsAsPrimary) {
  TQDBIndexDefs defs(nullptr);
  EXPECT_EQ(defs.Add("", "Id", {ixPrimary, ixUnique})->DisplayName(), "<Primary>");
  EXPECT_EQ(defs.Add("Named", "Id", {ixPrimary})->DisplayName(), "Named");
  // Without ixPrimary an empty name is shown as it is; the "<Primary>" text needs both an empty
  // name and that option.
  EXPECT_EQ(defs.AddIndexDef()->DisplayName(), "");
}

TEST(QDBIndexDef, CopiesToAndFromThePlatformDefinition) {
  TQDBIndexDefs defs(nullptr);
  // The options hold just ixUnique; the descending field "Id" is what makes ixDescending appear in
  // the copy.
  TQDBIndexDef* def = defs.Add("ByName", "Name;Id", {ixUnique}, "Id", icFull, true);
  TIndexDefs platform(nullptr);
  TIndexDef* copy = platform.AddIndexDef();
  copy->Assign(def);
  EXPECT_EQ(copy->Name(), "ByName");
  EXPECT_EQ(copy->Fields(), "Name;Id");
  EXPECT_EQ(copy->DescFields(), "Id");
  EXPECT_TRUE(copy->Options().Contains(ixDescending));

  TQDBIndexDef* back = defs.AddIndexDef();
  // Fill back with icFull and true first, so the next Assign has something to reset. Unlike a
  // field definition, an index definition loses its engine properties when it takes a platform
  // definition.
  back->Assign(def);
  EXPECT_EQ(back->Compression(), icFull);
  EXPECT_TRUE(back->NoKeyStatistics());
  back->Assign(copy);
  EXPECT_EQ(back->Compression(), icNone);
  EXPECT_FALSE(back->NoKeyStatistics());
  EXPECT_EQ(back->Fields(), "Name;Id");
}

TEST(QDBIndexDefs, FindsAnIndexByItsFieldsThenByTheirPrefix) {
  int refills = 0;
  // The callback is the hook for refilling an outdated list. This one just counts its calls and
  // adds nothing, so lookups see exactly the definitions added below.
  TQDBIndexDefs defs(nullptr, [&] { ++refills; });
  // Placed first on purpose: "Name" is a prefix of "NameX" as text but not as a list of whole
  // fields, so a plain text comparison would pick this index.
  defs.Add("ByNameX", "NameX", {});
  defs.Add("ByExpression", "Name", {ixExpression});
  defs.Add("ByNameId", "Name;Id", {ixCaseInsensitive});
  defs.Add("ByCode", "Code;Name", {});
  defs.Add("ByCodeExact", "code", {});
  // Marks the list as outdated after the additions, so the first lookup must call the refill
  // callback and later ones must not.
  defs.SetUpdated(false);

  const struct {
    const char* fields;
    bool caseInsensitive;
    const char* found;  // nullptr: none
  } cases[] = {
      {"Name", false, "ByNameId"},      // prefix; never NameX, never the expression index
      {"name;id", false, "ByNameId"},   // exact, ignoring case
      {"Code", false, "ByCodeExact"},   // an exact match beats an earlier prefix match
      {"Code", true, nullptr},          // neither is case-insensitive
      {"Name", true, "ByNameId"},
      {"Nam", false, nullptr},
      {"Name;Id;Other", false, nullptr},
  };
  // The case flag is a demand only when true. "Name" with false still accepts the case-insensitive
  // ByNameId, while "Code" with true rejects both indexes on that field.
  for (const auto& c : cases) {
    TQDBIndexDef* def = defs.GetIndexForFields(c.fields, c.caseInsensitive);
    if (c.found == nullptr)
      EXPECT_EQ(def, nullptr) << c.fields;
    else
      EXPECT_EQ(def != nullptr ? def->Name() : "(none)", c.found) << c.fields;
  }
  EXPECT_EQ(refills, 1);  // refilled once, while out of date
  // FindIndexForFields raises an error where GetIndexForFields returns null for the same fields.
  ExpectDatabaseError([&] { defs.FindIndexForFields("Nam"); }, "No index for fields 'Nam'");
}

}  // namespace
}  // namespace qdb
