// Applying a client dataset's changes through a provider: the statements the resolver sends,
// the parameters they carry, the transaction around them and what stays in the change log.
#include "platform/data/db_errors.h"
#include "tests/platform/data/client_fixture.h"
#include "tests/platform/data/dataset_fixture.h"

using Params = std::vector<std::pair<std::string, Variant>>;

namespace {

// Reduces the recorded statements to their text, so a test can compare the whole sequence, order
// included, in one expectation.
std::vector<std::string> Sql(const TRecordingSource& source) {
  std::vector<std::string> sql;
  for (const RecordedStatement& statement : source.statements) sql.push_back(statement.sql);
  return sql;
}

std::vector<std::string> Names(const Params& params) {
  std::vector<std::string> names;
  for (const auto& [name, value] : params) names.push_back(name);
  return names;
}

}  // namespace

TEST_F(ClientTest, OneEditedFieldSendsOneUpdateOfThatColumnByParameters) {
  provider->SetOptions({poAllowCommandText});  // no re-read: only the update is recorded
  client->Open();
  EditName(2, "Álvaro Souza");
  EXPECT_EQ(client->ChangeCount(), 1);
  // The argument is the number of errors tolerated and the result the number that occurred, so 0
  // means that everything was applied.
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  ASSERT_EQ(source->statements.size(), 1u);
  EXPECT_EQ(source->statements[0].sql,
            "update \"T04_LEIT\" set \"T04_Leitor\" = ? where \"T04_NumLeitor\" = ?");
  const Params& params = source->statements[0].params;
  // Parameters follow the placeholders: the new name for the set clause first, then the key for
  // the where clause.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].second.AsString(), "Álvaro Souza");
  EXPECT_EQ(params[1].second.AsInteger(), 2);
  EXPECT_EQ(source->transaction_calls, (std::vector<std::string>{"start", "commit"}));
  EXPECT_EQ(client->ChangeCount(), 0);
  EXPECT_EQ(F("T04_Leitor")->AsString(), "Álvaro Souza");
}

// A key that changes appears twice in the statement: 20 as the value to set, and 2, the value
// before the edit, to find the row.
TEST_F(ClientTest, AChangedKeyIsSetToItsNewValueWhereItsOldValueFindsTheRow) {
  provider->SetOptions({poAllowCommandText});
  client->Open();
  ASSERT_TRUE(LocateReader(2));
  client->Edit();
  F("T04_NumLeitor")->SetAsInteger(20);
  client->Post();
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  ASSERT_EQ(source->statements.size(), 1u);
  EXPECT_EQ(source->statements[0].sql,
            "update \"T04_LEIT\" set \"T04_NumLeitor\" = ? where \"T04_NumLeitor\" = ?");
  const Params& params = source->statements[0].params;
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].second.AsInteger(), 20);
  EXPECT_EQ(params[1].second.AsInteger(), 2);
}

TEST_F(ClientTest, NoRowAffectedFailsTheUpdateKeepsItAndRollsBack) {
  client->Open();
  EditName(1, "Bruna");
  // The source reports no row touched by the update, which the provider treats as a record changed
  // by someone else.
  source->rows_affected = {0};
  std::string message;
  provider->OnUpdateError = [&](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                                TResolverResponse&) { message = error.Message(); };
  EXPECT_EQ(client->ApplyUpdates(0), 1);
  EXPECT_EQ(message, dbmsg::kRecordChanged);
  EXPECT_EQ(source->transaction_calls, (std::vector<std::string>{"start", "rollback"}));
  EXPECT_EQ(client->ChangeCount(), 1);
  // The edit survives with both its values, so the change is still pending and can be applied
  // again.
  EXPECT_EQ(F("T04_Leitor")->AsString(), "Bruna");
  EXPECT_EQ(F("T04_Leitor")->OldValue().AsString(), "Bruno");
}

// Separates a field nobody touched, which is missing from the column list, from one explicitly set
// to null, which is sent as a null parameter. The untouched key and T04_Observacao are therefore
// absent.
TEST_F(ClientTest, InsertLeavesOutUnassignedFieldsAndSendsAssignedNulls) {
  client->Open();
  client->Append();
  F("T04_Leitor")->SetAsString("Carla");
  F("T04_NumTurma")->SetAsInteger(20);
  F("T04_Exclusao")->Clear();         // assigned, and null
  F("T16_Turma")->SetAsString("6B");  // not pfInUpdate: never sent
  client->Post();
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  // The key was left empty, so the row cannot be re-read: one statement only.
  ASSERT_EQ(source->statements.size(), 1u);
  EXPECT_EQ(source->statements[0].sql,
            "insert into \"T04_LEIT\" (\"T04_Leitor\", \"T04_NumTurma\", \"T04_Exclusao\") "
            "values (?, ?, ?)");
  const Params& params = source->statements[0].params;
  EXPECT_EQ(Names(params),
            (std::vector<std::string>{"T04_Leitor", "T04_NumTurma", "T04_Exclusao"}));
  EXPECT_TRUE(params[2].second.IsNull());
}

TEST_F(ClientTest, SecondChangeFailingUnderEachMaxErrors) {
  struct Case {
    int max_errors;
    std::vector<std::string> transaction;
    int left_in_log;
  };
  // One error exceeds a limit of 0, so everything is rolled back and both changes stay logged.
  // With -1 there is no limit: the first change is committed and just the failed one remains.
  for (const Case& c : {Case{0, {"start", "rollback"}, 2}, Case{-1, {"start", "commit"}, 1}}) {
    SCOPED_TRACE(c.max_errors);
    // Reopening and emptying the recordings gives the second case the same starting point as the
    // first.
    client->Close();
    source->statements.clear();
    source->transaction_calls.clear();
    provider->SetOptions({});
    client->Open();
    EditName(1, "Bruna");
    EditName(3, "Angélica");
    // One count per statement: the first update finds its row, the second finds none.
    source->rows_affected = {1, 0};
    EXPECT_EQ(client->ApplyUpdates(c.max_errors), 1);
    EXPECT_EQ(source->statements.size(), 2u);
    EXPECT_EQ(source->transaction_calls, c.transaction);
    EXPECT_EQ(client->ChangeCount(), c.left_in_log);
    // The failed change is the one still logged.
    ASSERT_TRUE(LocateReader(3));
    // The old value is still the fetched one, as it would not be had the change been applied.
    EXPECT_EQ(F("T04_Leitor")->OldValue().AsString(), "Ângela");
  }
}

// The transaction belongs to whoever opened it, so the provider neither starts nor ends one,
// though the updates are still applied.
TEST_F(ClientTest, UnderAnOuterTransactionNoStartOrEnd) {
  client->Open();
  EditName(1, "Bruna");
  source->in_outer_transaction = true;
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  EXPECT_TRUE(source->transaction_calls.empty());
}

TEST_F(ClientTest, AQuoteInAValueTravelsOnlyAsAParameter) {
  provider->SetOptions({});
  client->Open();
  // The value holds both kinds of quote and a semicolon, which would alter the statement if it
  // were pasted into the text.
  EditName(2, "D'Ávila\"; delete from T04_LEIT");
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  ASSERT_EQ(source->statements.size(), 1u);
  // A fragment without quotes is searched for, so the check holds however the quotes might have
  // been written.
  EXPECT_EQ(source->statements[0].sql.find("Ávila"), std::string::npos);
  EXPECT_EQ(source->statements[0].params[0].second.AsString(), "D'Ávila\"; delete from T04_LEIT");
}

// The first half deletes by key; the second takes the key away and expects an update to be refused
// with nothing sent.
TEST_F(ClientTest, DeleteByKeyAndStatementsWithoutKeyAreNeverSent) {
  provider->SetOptions({});
  client->Open();
  ASSERT_TRUE(LocateReader(3));
  client->Delete();
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  EXPECT_EQ(Sql(*source),
            (std::vector<std::string>{"delete from \"T04_LEIT\" where \"T04_NumLeitor\" = ?"}));
  EXPECT_EQ(client->RecordCount(), 2);

  // Without key fields (and no key from the source) an UPDATE fails before any statement.
  client->Close();
  source->AfterOpen = [](TDataSet* ds) {
    // Replacing the flags with pfInUpdate alone drops pfInKey from each field. It has to be
    // arranged before Open(), when the fields are set up for the client.
    for (TField* field : ds->Fields()) field->SetProviderFlags({pfInUpdate});
  };
  source->statements.clear();
  client->Open();
  EditName(1, "Bruna");
  std::string message;
  provider->OnUpdateError = [&](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                                TResolverResponse&) { message = error.Message(); };
  // The refusal counts as one error, just as a failed statement does.
  EXPECT_EQ(client->ApplyUpdates(0), 1);
  EXPECT_EQ(message, dbmsg::kNoKeyFields);
  EXPECT_TRUE(source->statements.empty());
}

// The source's own hook is offered the change before any statement is generated; returning true
// tells the provider that it has been applied.
TEST_F(ClientTest, UpdateRecordOfTheSourceComesFirst) {
  client->Open();
  EditName(1, "Bruna");
  // Filled in by the hook and checked after ApplyUpdates, so the expectations also fail if the
  // hook was not called.
  std::string old_value, new_value, untouched;
  source->update_record = [&](TUpdateKind kind, TDataSet* delta) {
    EXPECT_EQ(kind, ukModify);
    old_value = delta->FieldByName("T04_Leitor")->OldValue().AsString();
    new_value = delta->FieldByName("T04_Leitor")->NewValue().AsString();
    // An untouched field has an empty new value, which is how it is told apart from one set to
    // null.
    untouched = delta->FieldByName("T04_NumTurma")->NewValue().IsEmpty() ? "unassigned" : "set";
    return true;
  };
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  EXPECT_EQ(old_value, "Bruno");
  EXPECT_EQ(new_value, "Bruna");
  EXPECT_EQ(untouched, "unassigned");
  // Applied by the source: no UPDATE, only the re-read by key.
  EXPECT_EQ(Sql(*source),
            (std::vector<std::string>{"select * from \"T04_LEIT\" where \"T04_NumLeitor\" = ?"}));
}

TEST_F(ClientTest, RefreshAfterApplyingReReadsTheRowByKey) {
  // This table answers the select that follows the update. Its values differ from both the fetched
  // ones and the edit, so finding them in the client proves that they came from the re-read.
  source->reread = std::make_shared<MemoryTable>(ReaderColumns());
  {
    TMemoryDataSet writer(nullptr, source->reread);
    writer.Open();
    // The extra braces close the writer before the client starts; the row stays in the shared
    // table.
    writer.AppendRecord({1, "BRUNA", 10, "ignored", "from the table", Variant::Null()});
  }
  client->Open();
  EditName(1, "Bruna");
  EXPECT_EQ(client->ApplyUpdates(0), 0);
  EXPECT_EQ(Sql(*source),
            (std::vector<std::string>{
                "update \"T04_LEIT\" set \"T04_Leitor\" = ? where \"T04_NumLeitor\" = ?",
                "select * from \"T04_LEIT\" where \"T04_NumLeitor\" = ?"}));
  EXPECT_EQ(F("T04_Leitor")->AsString(), "BRUNA");
  EXPECT_EQ(F("T04_Observacao")->AsString(), "from the table");
  EXPECT_EQ(F("T04_Leitor")->OldValue().AsString(), "BRUNA");  // now the fetched value
}

TEST_F(ClientTest, UpdateErrorHandlerAbortsOrLeavesAfterTheRollback) {
  client->Open();
  EditName(1, "Bruna");
  EditName(2, "Álvaro Souza");
  EditName(3, "Angélica");
  // None of the three updates would find its row, so a second handler call would show that the
  // abort had not stopped the run.
  source->rows_affected = {0, 0, 0};
  int calls = 0;
  provider->OnUpdateError = [&](TDataSetProvider*, TDataSet* delta, EUpdateError&, TUpdateKind kind,
                                TResolverResponse& response) {
    ++calls;
    EXPECT_EQ(kind, ukModify);
    EXPECT_NE(delta, nullptr);
    response = rrAbort;
  };
  // Even with no limit on errors, rrAbort ends the run at the first failure, and all three changes
  // stay in the log.
  EXPECT_EQ(client->ApplyUpdates(-1), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(client->ChangeCount(), 3);

  // The second part relies on the three changes still pending from the first; only the recordings
  // and the handler are replaced.
  source->transaction_calls.clear();
  source->rows_affected = {0};
  provider->OnUpdateError = [](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                               TResolverResponse&) { throw EDatabaseError(error.Message()); };
  // An exception thrown by the handler reaches the caller, but the transaction is rolled back on
  // the way and the log is left intact.
  EXPECT_THROW(client->ApplyUpdates(-1), EDatabaseError);
  EXPECT_EQ(source->transaction_calls, (std::vector<std::string>{"start", "rollback"}));
  EXPECT_EQ(client->ChangeCount(), 3);
}

// A client's data carries its pending changes along, so another client can keep them and hand them
// back after the first has applied its own.
TEST_F(ClientTest, AnotherClientGivenTheDataAppliesTheSamePendingInsertEachTime) {
  // With these options no row is re-read after an update, so each pass records exactly two
  // statements.
  provider->SetOptions({poAllowCommandText});
  client->Open();
  EditName(3, "Ângela Reis");
  client->Append();
  F("T04_Leitor")->SetAsString("Nova");
  F("T04_Observacao")->SetAsString("memo da nova");
  client->Post();
  // Taken before anything is applied, so it holds the three fetched rows, one edit and one insert.
  const TClientData data = client->Data();

  TClientDataSet model;  // no provider: it only keeps the rows
  model.SetData(data);
  EXPECT_EQ(Column(model, "T04_Leitor"),
            (std::vector<std::string>{"Bruno", "Álvaro", "Ângela Reis", "Nova"}));
  EXPECT_EQ(model.ChangeCount(), 2);
  // The provider flags travel with the data too, so the key is known even without a provider.
  EXPECT_TRUE(model.FieldByName("T04_NumLeitor")->ProviderFlags().Contains(pfInKey));
  ASSERT_TRUE(model.Locate("T04_Leitor", Variant("Nova"), {}));
  EXPECT_EQ(model.FieldByName("T04_Observacao")->AsString(), "memo da nova");

  // Two passes: the client applies its changes, takes the model's data back and applies again.
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass has emptied the client's log; loading the model's data brings the same two
    // changes back.
    if (pass > 0) client->SetData(model.Data());
    EXPECT_EQ(client->ChangeCount(), 2);
    EXPECT_EQ(client->ApplyUpdates(0), 0);
    EXPECT_EQ(client->ChangeCount(), 0);
  }
  // The same pair of statements appears twice, so applying in one client did not mark the changes
  // as done in the model.
  EXPECT_EQ(Sql(*source),
            (std::vector<std::string>{
                "update \"T04_LEIT\" set \"T04_Leitor\" = ? where \"T04_NumLeitor\" = ?",
                "insert into \"T04_LEIT\" (\"T04_Leitor\", \"T04_Observacao\") values (?, ?)",
                "update \"T04_LEIT\" set \"T04_Leitor\" = ? where \"T04_NumLeitor\" = ?",
                "insert into \"T04_LEIT\" (\"T04_Leitor\", \"T04_Observacao\") values (?, ?)"}));

  // Cancelling in the client leaves the model's pending changes alone.
  client->SetData(model.Data());
  client->CancelUpdates();
  // The pending insert is gone and the three fetched rows remain.
  EXPECT_EQ(client->RecordCount(), 3);
  EXPECT_EQ(model.ChangeCount(), 2);
}
