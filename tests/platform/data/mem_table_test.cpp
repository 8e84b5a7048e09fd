// The in-memory table: the loan screens' entry list, the designers' model list kept in name
// order, and copying another dataset's structure and rows.
#include "platform/data/mem_table.h"
#include "platform/data/db_errors.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

// Gives the list its four columns. It must run before Open, since a table made this way has no
// other source for its structure.
void DefineEntryList(TMemTable& list) {
  list.FieldDefs().Add("MEM_NumAcervo", ftInteger);
  list.FieldDefs().Add("MEM_Titulo", ftString, 50);
  list.FieldDefs().Add("MEM_Previsao", ftDate);
  list.FieldDefs().Add("MEM_Tombo", ftInteger);
}

}  // namespace

TEST(MemTable, EntryListDeletesTheCurrentRowAndReopensEmpty) {
  TMemTable list;
  DefineEntryList(list);
  list.Open();
  EXPECT_TRUE(list.IsEmpty());
  for (int item : {12, 7, 30}) {
    list.Append();
    list.FieldByName("MEM_NumAcervo")->SetAsInteger(item);
    list.FieldByName("MEM_Titulo")->SetAsString("Título " + std::to_string(item));
    list.FieldByName("MEM_Previsao")->SetAsDateTime(EncodeDate(2024, 3, 10));
    list.Post();
  }
  EXPECT_EQ(list.RecordCount(), 3);
  // Locate makes the row it finds current, and Delete then removes that row. Of 12, 7 and 30, the
  // cursor ends on 30.
  EXPECT_TRUE(list.Locate("MEM_NumAcervo", Variant(7), {}));
  list.Delete();
  EXPECT_EQ(list.FieldByName("MEM_NumAcervo")->AsInteger(), 30);  // the row that followed
  EXPECT_EQ(Column(list, "MEM_NumAcervo"), (std::vector<std::string>{"12", "30"}));
  EXPECT_FALSE(list.Locate("MEM_NumAcervo", Variant(7), {}));
  // The loop above leaves this column unwritten, so it stays null instead of turning into 0.
  EXPECT_TRUE(list.FieldByName("MEM_Tombo")->IsNull());

  // Closing discards the rows but keeps the definitions, so the list opens again without being
  // defined a second time.
  list.Close();
  list.Open();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.RecordCount(), 0);
}

TEST(MemTable, ModelListStaysInNameOrder) {
  TMemTable models;
  models.FieldDefs().Add("NomeArquivo", ftString, 200);
  // The index is defined and selected before Open, so rows take their sorted place as they are
  // posted.
  models.IndexDefs().Add("IdxNome", "NomeArquivo", {});
  models.SetIndexName("IdxNome");
  models.Open();
  for (const char* name : {"ficha.eti", "Etiqueta escolar.eti", "álbum.eti", "Capa.eti", "b.eti"}) {
    models.Append();
    models.FieldByName("NomeArquivo")->SetAsString(name);
    models.Post();
  }
  // The order ignores case and treats á like a. Comparing bytes would put "Capa" before "b" and
  // "álbum" at the very end.
  EXPECT_EQ(Column(models, "NomeArquivo"),
            (std::vector<std::string>{"álbum.eti", "b.eti", "Capa.eti", "Etiqueta escolar.eti",
                                      "ficha.eti"}));
  EXPECT_TRUE(models.Locate("NomeArquivo", Variant("Capa.eti"), {}));
  models.Edit();
  // Changing the indexed field moves the row from third place to last when it is posted, and the
  // cursor goes with it.
  models.FieldByName("NomeArquivo")->SetAsString("zebra.eti");
  models.Post();
  EXPECT_EQ(models.FieldByName("NomeArquivo")->AsString(), "zebra.eti");
  EXPECT_EQ(Column(models, "NomeArquivo").back(), "zebra.eti");
}

TEST(MemTable, LoadFromDataSetTakesStructureAndSkipsRowsThatCannotBeCopied) {
  auto table = PeopleTable();
  AddPeople(table, FivePeople());
  TMemoryDataSet source(nullptr, table);
  source.Open();
  // Parks the source in the middle, on row 3. The copy must still begin at the first row and
  // afterwards bring the source back here.
  ASSERT_TRUE(source.Locate("ID", Variant(3), {}));

  TMemTable copy;
  copy.LoadFromDataSet(source, {mtcpoStructure, mtcpoIgnoreErrors});
  EXPECT_EQ(copy.FieldCount(), source.FieldCount());
  EXPECT_EQ(copy.FieldByName("NAME")->Size(), 20);
  EXPECT_EQ(Column(copy, "NAME"),
            (std::vector<std::string>{"Ana", "Bruno", "Carla", "Davi", "Élida"}));
  EXPECT_EQ(source.FieldByName("ID")->AsInteger(), 3);  // the source keeps its place

  // A row that a validation refuses is skipped with mtcpoIgnoreErrors, and ends the copy
  // without it.
  copy.FieldByName("CITY")->OnValidate = [](TField* field) {
    // Throwing from the validation is what makes a row impossible to copy.
    if (field->AsString() == "Natal") throw EDatabaseError("cidade recusada");
  };
  copy.LoadFromDataSet(source, {mtcpoIgnoreErrors});
  // Loading adds to the rows already present: two of the five people are refused, so three join
  // the first five.
  EXPECT_EQ(copy.RecordCount(), 5 + 3);
  EXPECT_THROW(copy.LoadFromDataSet(source, {}), EDatabaseError);
  // Without the option, one row goes in before the first refusal ends the copy, and that row
  // stays.
  EXPECT_EQ(copy.RecordCount(), 5 + 3 + 1);
  // The record being filled when the error came is not left pending; the copy is back in browse
  // state.
  EXPECT_EQ(copy.State(), dsBrowse);
}

TEST(MemTable, ARecordTooLargeToHoldIsRefusedOnOpen) {
  TMemTable huge;
  // The definition itself is accepted. The size is judged at Open, when the length of a whole
  // record is known, and the table stays closed.
  huge.FieldDefs().Add("Texto", ftString, 10'000'000);
  EXPECT_THROW(huge.Open(), EDatabaseError);
  EXPECT_FALSE(huge.Active());
}
