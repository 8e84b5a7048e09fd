// The client dataset: fetching through the provider, the change log, refresh and bookmarks,
// local indexes in the user's language order (the list screens' title-click sort) and filters.
#include "platform/data/db_errors.h"
#include "platform/data/fields_numeric.h"
#include "platform/data/fields_string.h"
#include "tests/platform/data/client_fixture.h"
#include "tests/platform/data/dataset_fixture.h"

// The source starts closed, so Open has the provider open it, copy the rows and close it again.
// The flags checked here are set by the source's AfterOpen handler, so they can only reach the
// client if the provider copies them after that opening. T16_Turma comes from the joined table and
// carries none.
TEST_F(ClientTest, FetchCopiesRowsFieldsAndFlagsAndClosesWhatItOpened) {
  client->Open();
  EXPECT_FALSE(source->Active());
  EXPECT_EQ(client->RecordCount(), 3);
  EXPECT_EQ(Column(*client, "T04_Leitor"), (std::vector<std::string>{"Bruno", "Álvaro", "Ângela"}));
  EXPECT_EQ(F("T04_Leitor")->DataType(), ftString);
  EXPECT_EQ(F("T04_Leitor")->Size(), 40);
  EXPECT_TRUE(F("T04_Leitor")->Required());
  EXPECT_FALSE(F("T04_NumTurma")->Required());
  EXPECT_EQ(F("T04_Observacao")->DataType(), ftMemo);
  EXPECT_TRUE(F("T04_NumLeitor")->ProviderFlags().Contains(pfInKey));
  EXPECT_TRUE(F("T16_Turma")->ProviderFlags().Empty());
  ASSERT_TRUE(LocateReader(3));
  EXPECT_EQ(F("T04_Observacao")->AsString(), "third");
  EXPECT_TRUE(F("T04_Exclusao")->IsNull());

  // An open source stays open.
  client->Close();
  // Opened by the caller this time, so the provider has no claim on it and must leave it open
  // after the fetch.
  source->Open();
  client->Open();
  EXPECT_TRUE(source->Active());
}

// Parameters travel both ways: FetchParams brings the source's definitions to the client, and Open
// sends the client's values back along with the command text.
TEST_F(ClientTest, CommandTextAndParametersReachTheSource) {
  source->SourceParams().CreateParam(ftInteger, "T13_NumEmprestimo");
  client->FetchParams();
  ASSERT_EQ(client->Params().Count(), 1);
  EXPECT_EQ(client->Params()[0]->Name(), "T13_NumEmprestimo");
  client->Params()[0]->SetAsInteger(42);
  client->SetCommandText("Select * From T04_LEIT");
  client->Open();
  EXPECT_EQ(source->command_text, "Select * From T04_LEIT");
  EXPECT_EQ(source->SourceParams().ParamByName("T13_NumEmprestimo")->AsInteger(), 42);

  client->Close();
  // Clearing the options drops poAllowCommandText. The text set earlier survives Close, so the
  // next Open sends it again and is refused, leaving the client inactive.
  provider->SetOptions({});
  try {
    client->Open();
    FAIL() << "command text accepted";
  } catch (const EDatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find(dbmsg::kCommandTextNotAllowed), std::string::npos);
  }
  EXPECT_FALSE(client->Active());
}

TEST_F(ClientTest, ChangeLogKeepsEachRowOnceAgainstItsFetchedValues) {
  client->Open();
  EditName(1, "Bruna");
  // The second edit merges into the first entry, so the count stays 1 and OldValue is the fetched
  // "Bruno", not the intermediate "Bruna".
  EditName(1, "Brunela");
  EXPECT_EQ(client->ChangeCount(), 1);
  EXPECT_EQ(F("T04_Leitor")->OldValue().AsString(), "Bruno");
  EditName(1, "Bruno");  // back to the fetched value: nothing left to apply
  EXPECT_EQ(client->ChangeCount(), 0);

  client->Append();
  F("T04_Leitor")->SetAsString("Novo");
  client->Post();
  EXPECT_EQ(client->ChangeCount(), 1);
  // Post leaves the cursor on the new row, so this deletes that row and not a fetched one.
  client->Delete();  // insert then delete leaves nothing
  EXPECT_EQ(client->ChangeCount(), 0);

  EditName(2, "Al");
  ASSERT_TRUE(LocateReader(2));
  client->Delete();  // a modified row deleted is one deletion
  EXPECT_EQ(client->ChangeCount(), 1);
  EXPECT_EQ(client->RecordCount(), 2);

  // Undoes both steps on reader 2: the row returns to its fetched place under its fetched name.
  client->CancelUpdates();
  EXPECT_EQ(client->ChangeCount(), 0);
  EXPECT_EQ(Column(*client, "T04_Leitor"), (std::vector<std::string>{"Bruno", "Álvaro", "Ângela"}));
  // Edits stay in the client until ApplyUpdates, which is never called here, so the source was
  // asked to run nothing.
  EXPECT_TRUE(source->statements.empty());
}

TEST_F(ClientTest, MemoEditsAndCancelledEditsKeepTheirValues) {
  client->Open();
  ASSERT_TRUE(LocateReader(1));
  client->Edit();
  F("T04_Observacao")->SetAsString("changed");
  // Cancel has to restore the memo as well as the plain fields, and must leave no entry in the
  // change log.
  client->Cancel();
  EXPECT_EQ(F("T04_Observacao")->AsString(), "first");
  EXPECT_EQ(client->ChangeCount(), 0);
  client->Edit();
  F("T04_Observacao")->SetAsString("second note");
  client->Post();
  EXPECT_EQ(F("T04_Observacao")->AsString(), "second note");
  EXPECT_EQ(F("T04_Observacao")->OldValue().AsString(), "first");
}

TEST_F(ClientTest, RefreshKeepsBookmarksAndIsRefusedWithPendingChanges) {
  client->Open();
  ASSERT_TRUE(LocateReader(3));
  const TBookmark third = client->GetBookmark();
  // Another workstation changes the name and removes reader 2.
  {
    // The writer works on the same MemoryTable as the source, so its changes land in the stored
    // rows without passing through the client.
    TMemoryDataSet writer(nullptr, table);
    writer.Open();
    ASSERT_TRUE(writer.Locate("T04_NumLeitor", Variant(3), {}));
    writer.Edit();
    writer.FieldByName("T04_Leitor")->SetAsString("Ângela Maria");
    writer.Post();
    ASSERT_TRUE(writer.Locate("T04_NumLeitor", Variant(2), {}));
    writer.Delete();
  }
  // Reader 2 is already gone from the table, but the client still holds its fetched copy, so the
  // row can be found and bookmarked until Refresh.
  ASSERT_TRUE(LocateReader(2));
  const TBookmark second = client->GetBookmark();
  client->Refresh();
  EXPECT_EQ(client->RecordCount(), 2);
  // A bookmark follows the row, not its position: reader 3 was third of three and is now second of
  // two, yet its bookmark still leads to it.
  EXPECT_TRUE(client->BookmarkValid(third));
  EXPECT_FALSE(client->BookmarkValid(second));
  client->GotoBookmark(third);
  EXPECT_EQ(F("T04_Leitor")->AsString(), "Ângela Maria");

  EditName(1, "Bruna");
  try {
    client->Refresh();
    FAIL() << "refreshed over pending changes";
  } catch (const EDatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find(dbmsg::kRefreshPendingUpdates), std::string::npos);
  }
  // The refused Refresh leaves the edited row current and its pending value intact.
  EXPECT_EQ(F("T04_Leitor")->AsString(), "Bruna");
}

TEST_F(ClientTest, ReadOnlyAndEmptyDataSet) {
  client->SetReadOnly(true);
  client->Open();
  EXPECT_THROW(client->Edit(), EDatabaseError);
  // Read-only can be lifted while the dataset is open; the edit that follows needs no reopening.
  client->SetReadOnly(false);
  EditName(1, "Bruna");
  // Drops the rows and the pending edit together, so the log is empty before the new row is added.
  client->EmptyDataSet();
  EXPECT_TRUE(client->IsEmpty());
  EXPECT_EQ(client->ChangeCount(), 0);
  client->Append();  // the scratch use: rows added after emptying
  F("T04_NumLeitor")->SetAsInteger(9);
  F("T04_Leitor")->SetAsString("Nove");
  client->Post();
  EXPECT_EQ(client->RecordCount(), 1);
}

TEST_F(ClientTest, PersistentAndCalculatedFields) {
  // Fields created before Open take the place of automatic ones: the client ends up with these
  // three instead of one for each of the six source columns. The client is passed as their owner.
  auto* number = new TIntegerField(client.get());
  number->SetFieldName("T04_NumLeitor");
  number->SetDataSet(client.get());
  auto* name = new TStringField(client.get());
  name->SetFieldName("T04_Leitor");
  name->SetSize(40);
  name->SetDataSet(client.get());
  auto* label = new TStringField(client.get());
  label->SetFieldName("Rotulo");
  label->SetSize(60);
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(client.get());
  client->OnCalcFields = [](TDataSet* ds) {
    ds->FieldByName("Rotulo")->SetAsString(ds->FieldByName("T04_NumLeitor")->AsString() + " - " +
                                           ds->FieldByName("T04_Leitor")->AsString());
  };
  client->Open();
  EXPECT_EQ(client->FieldCount(), 3);
  EXPECT_EQ(Column(*client, "Rotulo"),
            (std::vector<std::string>{"1 - Bruno", "2 - Álvaro", "3 - Ângela"}));
  // Posting runs OnCalcFields again, so the label follows the new name without a reopen.
  EditName(3, "Angélica");
  EXPECT_EQ(client->FieldByName("Rotulo")->AsString(), "3 - Angélica");
  // Without poAutoRefresh no row is read back after the update, so one changed row gives one
  // statement. The source reports 1 row affected when its queue is empty, hence no errors.
  provider->SetOptions({});
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  EXPECT_EQ(source->statements.size(), 1u);
}

// The list screens' sort by column title: the first click on a column sorts ascending, each
// further click flips it, and going back to a column resumes its last direction.
void TitleClick(TClientDataSet& ds, const std::string& name) {
  const bool current = ds.IndexName() == name;
  ds.IndexDefs().Update();
  TIndexDef* index = static_cast<TIndexDef*>(ds.IndexDefs().Find(name));
  // Read before DeleteIndex, which removes the index this describes. An ascending index has no
  // descending fields, so the next click asks for descending; a missing index gives false, so the
  // first click sorts ascending.
  const bool descending = index != nullptr && index->DescFields().empty();
  // An index that exists but is not current skips this block, which is how a column resumes its
  // last direction.
  if (current || index == nullptr) {
    if (current) {
      try {
        ds.DeleteIndex(name);
      } catch (const std::exception&) {
      }
    }
    try {
      // The direction is fixed when the index is created, so a flip deletes it and adds it again
      // under the same name, listing the column as descending or passing an empty string for
      // ascending.
      ds.AddIndex(name, name, {}, descending ? name : std::string());
    } catch (const std::exception&) {
      return;  // the list keeps its order
    }
  }
  try {
    ds.SetIndexName(name);
    ds.First();
  } catch (const std::exception&) {
  }
}

TEST_F(ClientTest, TitleClickSortsInLanguageOrderAndResumesDirections) {
  client->Open();
  struct Step {
    const char* column;
    std::vector<std::string> names;
  };
  // In byte order the accented capitals would follow "Bruno"; language order puts them with A.
  // Class numbers are 10, 10 and 20, and descending gives 20, 10, 10 with Bruno still ahead of
  // Álvaro, so ties are not reversed.
  const std::vector<Step> steps = {
      {"T04_Leitor", {"Álvaro", "Ângela", "Bruno"}},
      {"T04_Leitor", {"Bruno", "Ângela", "Álvaro"}},
      {"T04_Leitor", {"Álvaro", "Ângela", "Bruno"}},
      {"T04_Leitor", {"Bruno", "Ângela", "Álvaro"}},
      {"T04_NumTurma", {"Bruno", "Álvaro", "Ângela"}},  // ties keep the fetched order
      {"T04_NumTurma", {"Ângela", "Bruno", "Álvaro"}},
      {"T04_Leitor", {"Bruno", "Ângela", "Álvaro"}},  // resumes descending
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    TitleClick(*client, steps[i].column);
    EXPECT_EQ(client->IndexName(), steps[i].column);
    EXPECT_EQ(Column(*client, "T04_Leitor"), steps[i].names);
  }
  // A row added or changed takes its place in the order.
  client->Append();
  F("T04_Leitor")->SetAsString("Alice");
  F("T04_NumTurma")->SetAsInteger(10);
  client->Post();
  // The name index is still descending. With accents set aside "Ali" precedes "Álv", so Alice
  // comes last.
  EXPECT_EQ(Column(*client, "T04_Leitor"),
            (std::vector<std::string>{"Bruno", "Ângela", "Álvaro", "Alice"}));
  // A memo index is refused and changes nothing.
  const int before = client->IndexDefs().Count();
  // AddIndex raises for the memo, and TitleClick returns before SetIndexName, so the name index
  // stays selected.
  TitleClick(*client, "T04_Observacao");
  EXPECT_EQ(client->IndexDefs().Count(), before);
  EXPECT_EQ(client->IndexName(), "T04_Leitor");
  EXPECT_THROW(client->AddIndex("x", "T04_Observacao", {}), EDatabaseError);
  // No index: the fetched order.
  client->SetIndexName("");
  // Alice was appended, so she follows the three fetched rows.
  EXPECT_EQ(Column(*client, "T04_Leitor"),
            (std::vector<std::string>{"Bruno", "Álvaro", "Ângela", "Alice"}));
}

TEST(ClientDataSet, FilterOnNullDateAndBoolean) {
  auto items = std::make_shared<MemoryTable>(std::vector<MemoryColumn>{
      {"T09_NumAcervo", ftInteger},
      {"T09_Baixa", ftDate},
      {"T09_Emprestado", ftBoolean},
  });
  {
    TMemoryDataSet writer(nullptr, items);
    writer.Open();
    writer.AppendRecord({1, Variant::Null(), false});
    writer.AppendRecord({2, Variant::Null(), true});
    writer.AppendRecord({3, Variant::FromDate(EncodeDate(2020, 5, 1)), false});
    writer.AppendRecord({4, Variant::Null(), false});
  }
  // Declared in dependency order: destruction runs backwards, so the client goes before the
  // provider, and the provider before the source.
  TMemoryDataSet source(nullptr, items);
  TDataSetProvider provider;
  provider.SetDataSet(&source);
  TClientDataSet client;
  client.SetProvider(&provider);
  client.Open();
  // Row 2 fails on the boolean and row 3 on the date, which leaves 1 and 4.
  client.SetFilterText("T09_Baixa is Null and T09_Emprestado = False");
  client.SetFiltered(true);
  EXPECT_EQ(Column(client, "T09_NumAcervo"), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(client.RecordCount(), 2);
  EXPECT_TRUE(client.Locate("T09_NumAcervo", Variant(4), {}));
  // Row 3 is in the data but hidden, and Locate searches only the rows that pass the filter.
  EXPECT_FALSE(client.Locate("T09_NumAcervo", Variant(3), {}));
  client.SetFiltered(false);
  EXPECT_EQ(client.RecordCount(), 4);
}

TEST(ClientDataSet, ALocalIndexSortsNullsBeforeEveryValue) {
  auto items = std::make_shared<MemoryTable>(std::vector<MemoryColumn>{
      {"T09_NumAcervo", ftInteger},
      {"T09_Baixa", ftDate},
  });
  {
    TMemoryDataSet writer(nullptr, items);
    writer.Open();
    writer.AppendRecord({1, Variant::FromDate(EncodeDate(2020, 5, 1))});
    writer.AppendRecord({2, Variant::Null()});
    writer.AppendRecord({3, Variant::FromDate(EncodeDate(2019, 1, 1))});
    writer.AppendRecord({4, Variant::Null()});
  }
  TMemoryDataSet source(nullptr, items);
  TDataSetProvider provider;
  provider.SetDataSet(&source);
  TClientDataSet client;
  client.SetProvider(&provider);
  client.Open();
  client.AddIndex("PorBaixa", "T09_Baixa", {});
  client.SetIndexName("PorBaixa");
  // The two null dates lead in fetched order, 2 then 4, followed by 2019 and 2020.
  EXPECT_EQ(Column(client, "T09_NumAcervo"), (std::vector<std::string>{"2", "4", "3", "1"}));
}

TEST(ClientDataSet, CreatedInMemoryWithoutAProvider) {
  TClientDataSet readers;
  EXPECT_THROW(readers.Open(), EDatabaseError);  // nothing to open on
  readers.FieldDefs().Add("NumLeitor", ftString, 20);
  readers.FieldDefs().Add("DataNascimento", ftDate);
  readers.FieldDefs().Add("Foto", ftGraphic);
  // Builds the columns from the definitions added above and leaves the dataset active, so Append
  // needs no Open.
  readers.CreateDataSet();
  readers.Append();
  readers.FieldByName("NumLeitor")->SetAsString("000042");
  readers.FieldByName("Foto")->SetAsBytes({0x89, 'P', 'N', 'G'});
  readers.Post();
  EXPECT_EQ(readers.RecordCount(), 1);
  EXPECT_EQ(readers.FieldByName("Foto")->AsBytes(), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  // With no provider there is nowhere to send the changes; the call raises and the row stays.
  EXPECT_THROW(readers.ApplyUpdates(0), EDatabaseError);
  EXPECT_EQ(readers.RecordCount(), 1);
}

TEST(ClientDataSet, FindsItsProviderByNameAmongItsOwnersComponents) {
  auto items = std::make_shared<MemoryTable>(std::vector<MemoryColumn>{{"T08_TipoItem", ftString}});
  {
    TMemoryDataSet writer(nullptr, items);
    writer.Open();
    writer.AppendRecord({"Livro"});
  }
  TComponent form;
  TMemoryDataSet query(&form, items);
  auto* provider = new TDataSetProvider(&form);
  provider->SetName("DSprovider1");
  provider->SetDataSet(&query);
  auto* list = new TClientDataSet(&form);
  // The name is looked up among the components of the list's owner, so the provider and the list
  // must both belong to the form.
  list->SetProviderName("DSprovider1");
  list->Open();
  EXPECT_EQ(list->FieldByName("T08_TipoItem")->AsString(), "Livro");
  list->Close();
  delete provider;  // a provider that goes away is no longer found
  EXPECT_THROW(list->Open(), EDatabaseError);
}
