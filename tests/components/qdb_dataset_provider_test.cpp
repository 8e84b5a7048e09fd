// A dataset provider over the table component: changes of a client dataset applied in the
// provider's own transaction, engine errors reported with their codes, and the update object's
// statements with their parameters filled from the change.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/qdb_table.h"
#include "components/qdb_update_object.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/data/client_dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/params.h"
#include "platform/data/provider.h"
#include "tests/components/table_test_support.h"

namespace qdb {
namespace {

using components_testing::TableTest;

// The table as another user reads it.
std::map<int, std::string> StoredTitles(TQDBDatabase& database) {
  // A component of its own has its own cursor, so the titles come from the stored table and not
  // from the buffers of the dataset under test. The map is keyed by Codigo, which lets two
  // readings be compared whole.
  TQDBTable table;
  table.SetDatabaseName(database.DatabaseName());
  table.SetTableName("Livros");
  table.Open();
  std::map<int, std::string> titles;
  for (table.First(); !table.Eof(); table.Next())
    titles[table.FieldByName("Codigo")->AsInteger()] = table.FieldByName("Titulo")->AsString();
  return titles;
}

// Updates travel from client_ through provider_ to books_, and the tests read the result back with
// StoredTitles. The members are declared in the opposite order, so the client is destroyed first,
// then the provider, and last the table they work on.
class DataSetProviderTest : public TableTest {
 protected:
  DataSetProviderTest() {
    CreateBooks();
    books_.SetDatabaseName("Biblio");
    books_.SetTableName("Livros");
    books_.Open();
    provider_.SetDataSet(&books_);
    client_.SetProvider(&provider_);
  }

  // What a screen's OnUpdateRecord does for a modification: find the row by its fetched key and
  // write the changed fields.
  void ApplyModificationsThroughTheTable() {
    books_.OnUpdateRecord = [this](TDataSet* delta, TUpdateKind kind, TUpdateAction& action) {
      ASSERT_EQ(kind, ukModify);
      EXPECT_TRUE(books_.PSInTransaction());
      // Read while a change is being applied, because the flag is cleared again when the
      // provider's transaction ends. A test could not see it afterwards.
      flag_while_applying_ = books_.DBFlag(TQDBDBDataSet::kProviderFlag);
      TField* code = delta->FieldByName("Codigo");
      // The old value is needed because the change may be to Codigo itself. When 2 becomes 1, the
      // row is still stored under 2. A row that can't be found is reported as changed by someone
      // else.
      if (!books_.Locate("Codigo", code->OldValue(), {}))
        DatabaseError(dbmsg::kRecordChanged);
      books_.Edit();
      for (int i = 0; i < delta->Fields().Count(); ++i) {
        TField* field = delta->Fields()[i];
        const Variant value = field->NewValue();
        // An empty new value marks a field the client didn't change. Skipping it keeps what is
        // stored there now.
        if (!value.IsEmpty()) books_.FieldByName(field->FieldName())->SetValue(value);
      }
      try {
        books_.Post();
      } catch (...) {
        // Leaves edit mode before the error goes on to the provider. Otherwise books_ would still
        // be editing this row when the next change arrives.
        books_.Cancel();
        throw;
      }
      // Set only after Post has succeeded; a failure leaves through the exception and never claims
      // the change as applied.
      action = uaApplied;
    };
  }

  // The edit stays in the client's change log until ApplyUpdates sends it. A failed ASSERT ends
  // this helper but not the test that called it.
  void EditClient(int code, const std::string& field, const Variant& value) {
    ASSERT_TRUE(client_.Locate("Codigo", Variant(code), {}));
    client_.Edit();
    client_.FieldByName(field)->SetValue(value);
    client_.Post();
  }

  TQDBTable books_;
  TDataSetProvider provider_;
  TClientDataSet client_;
  bool flag_while_applying_ = false;
};

TEST_F(DataSetProviderTest, AnEditedRowIsAppliedInTheProvidersOwnTransaction) {
  ApplyModificationsThroughTheTable();
  int commits = 0;
  database_.OnCommit = [&](TQDBDatabase*) { ++commits; };
  client_.Open();
  EditClient(2, "Titulo", Variant(std::string("Helena (1876)")));
  // The argument is the number of errors allowed and the result the number that occurred. With
  // none, the change log is emptied and the provider commits once.
  EXPECT_EQ(client_.ApplyUpdates(0), 0);
  EXPECT_EQ(client_.ChangeCount(), 0);
  EXPECT_EQ(commits, 1);
  EXPECT_TRUE(flag_while_applying_);
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_FALSE(books_.DBFlag(TQDBDBDataSet::kProviderFlag));
  EXPECT_EQ(StoredTitles(database_)[2], "Helena (1876)");

  // Inside the program's own transaction the provider neither starts nor ends one.
  database_.StartTransaction();
  EditClient(3, "Titulo", Variant(std::string("Ubirajara")));
  EXPECT_EQ(client_.ApplyUpdates(0), 0);
  EXPECT_TRUE(database_.InTransaction());
  EXPECT_EQ(commits, 1);
  EXPECT_FALSE(flag_while_applying_);
  database_.Rollback();
  EXPECT_EQ(StoredTitles(database_)[3], "Iracema");
}

TEST_F(DataSetProviderTest, ARowDeletedBehindTheClientsBackFailsAndTheTableStaysAsItWas) {
  ApplyModificationsThroughTheTable();
  client_.Open();
  {
    // Deletes the row through a second component after the client has fetched it, so the client
    // still shows row 3 and can edit it.
    TQDBTable other;
    other.SetDatabaseName("Biblio");
    other.SetTableName("Livros");
    other.Open();
    ASSERT_TRUE(other.Locate("Codigo", Variant(3), {}));
    other.Delete();
  }
  // Taken after the deletion, so the later comparison checks only that the failed update changed
  // nothing further.
  const std::map<int, std::string> before = StoredTitles(database_);
  EditClient(3, "Titulo", Variant(std::string("Ubirajara")));
  std::vector<std::string> messages;
  provider_.OnUpdateError = [&](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                                TResolverResponse&) { messages.push_back(error.what()); };
  // The handler's Locate finds no row 3 and raises, which makes one error with none allowed. The
  // transaction is ended, its flag cleared, and the change stays in the client's log.
  EXPECT_EQ(client_.ApplyUpdates(0), 1);
  EXPECT_EQ(messages, std::vector<std::string>{dbmsg::kRecordChanged});
  EXPECT_EQ(client_.ChangeCount(), 1);
  EXPECT_EQ(StoredTitles(database_), before);
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_FALSE(books_.DBFlag(TQDBDBDataSet::kProviderFlag));
}

TEST_F(DataSetProviderTest, EngineErrorsBecomeUpdateErrorsWithTheirCodeAndThePreviousCode) {
  ApplyModificationsThroughTheTable();
  client_.Open();
  // Changes are applied in the order they were made: two that must fail with a key violation, then
  // a title change that must succeed.
  EditClient(2, "Codigo", Variant(1));  // both take a key another row has
  EditClient(3, "Codigo", Variant(4));
  EditClient(5, "Titulo", Variant(std::string("Helena, romance")));
  struct TSeen {
    int Code, Previous;
    bool WrapsEngineError;
  };
  std::vector<TSeen> seen;
  provider_.OnUpdateError = [&](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                                TResolverResponse&) {
    bool wraps = false;
    try {
      // Rethrowing is the way to learn the type of the stored exception. The entry counts as
      // wrapping only if the original is an engine error with the same message as the update
      // error.
      std::rethrow_exception(error.OriginalException());
    } catch (const EQDBEngineError& original) {
      wraps = original.Message() == error.Message();
    } catch (...) {
    }
    seen.push_back({error.ErrorCode(), error.PreviousError(), wraps});
  };
  // With -1 there is no limit on errors, so both failures are counted and the third change is
  // still applied.
  EXPECT_EQ(client_.ApplyUpdates(-1), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Code, QDB_KEYVIOL);
  // Nothing failed before the first error, so its previous code is 0. The second carries the code
  // of the first.
  EXPECT_EQ(seen[0].Previous, 0);
  EXPECT_TRUE(seen[0].WrapsEngineError);
  EXPECT_EQ(seen[1].Code, QDB_KEYVIOL);
  EXPECT_EQ(seen[1].Previous, QDB_KEYVIOL);
  // Failures within the limit: the rest is committed.
  EXPECT_EQ(StoredTitles(database_)[5], "Helena, romance");
  // Neither refused key change added or removed a row.
  EXPECT_EQ(StoredTitles(database_).size(), 6u);
}

TEST_F(DataSetProviderTest, TransactionCallsTakeAndGiveBackTheProviderFlag) {
  // Closed on purpose, so that starting a transaction has to reach the database without help from
  // an open table.
  books_.Close();
  EXPECT_FALSE(books_.PSInTransaction());
  books_.PSStartTransaction();  // borrows the database by itself
  EXPECT_TRUE(books_.DBFlag(TQDBDBDataSet::kProviderFlag));
  EXPECT_TRUE(books_.PSInTransaction());
  books_.PSEndTransaction(false);
  EXPECT_FALSE(books_.DBFlag(TQDBDBDataSet::kProviderFlag));
  EXPECT_FALSE(database_.InTransaction());

  // A transaction already running: the start fails and the flag is not left behind.
  database_.StartTransaction();
  // The flag marks a transaction that the provider started itself. If it stayed set after a failed
  // start, the program's transaction would be taken for the provider's.
  EXPECT_THROW(books_.PSStartTransaction(), std::exception);
  EXPECT_FALSE(books_.DBFlag(TQDBDBDataSet::kProviderFlag));
  database_.Rollback();
  // Ending without a transaction raises, and still clears the flag.
  books_.SetDBFlag(TQDBDBDataSet::kProviderFlag, true);
  EXPECT_THROW(books_.PSEndTransaction(true), EDatabaseError);
  EXPECT_FALSE(books_.DBFlag(TQDBDBDataSet::kProviderFlag));

  EXPECT_FALSE(books_.PSIsSQLBased());
  EXPECT_TRUE(books_.PSIsSQLSupported());
  EXPECT_EQ(books_.PSGetQuoteChar(), "\"");
}

// ---- Update objects ----

class TSQLUpdateObject : public TQDBDataSetUpdateObject, public TQDBSQLUpdateSource {
 public:
  TQDBDataSet* DataSet() const override { return dataset_; }
  void SetDataSet(TQDBDataSet* value) override { dataset_ = value; }
  // Left empty because these tests go through the statement text: the provider's update asks
  // UpdateSQL and runs the result with PSExecuteStatement.
  void Apply(TUpdateKind) override {}
  std::string UpdateSQL(TUpdateKind kind) const override {
    // An empty text means there is no statement for this kind of change, and the provider then
    // builds its own.
    const auto found = sql_.find(kind);
    return found == sql_.end() ? std::string() : found->second;
  }
  std::map<TUpdateKind, std::string> sql_;

 private:
  TQDBDataSet* dataset_ = nullptr;
};

// A table whose statements are recorded and answer a given row count.
class TRecordingTable : public TQDBTable {
 public:
  struct TStatement {
    std::string Sql;
    std::map<std::string, Variant> Params;
  };
  // Stands in for running the statement. The text and parameters are recorded, the stored table
  // isn't touched, and the caller is told that rows_ rows were affected.
  int PSExecuteStatement(const std::string& sql, TParams* params,
                         std::unique_ptr<TDataSet>* resultSet) override {
    (void)resultSet;
    TStatement statement{sql, {}};
    // The values are copied by name so they can be checked after the call has returned. A null
    // params is accepted and records no parameters.
    for (int i = 0; params && i < params->Count(); ++i)
      statement.Params[params->Items(i)->Name()] = params->Items(i)->Value();
    statements_.push_back(statement);
    return rows_;
  }
  std::vector<TStatement> statements_;
  // One affected row is what a successful update reports. Setting 0 imitates a row that no longer
  // matches.
  int rows_ = 1;
};

class UpdateObjectTest : public TableTest {
 protected:
  UpdateObjectTest() {
    CreateBooks();
    table_.SetDatabaseName("Biblio");
    table_.SetTableName("Livros");
    table_.Open();
    // The statement mixes the kinds of name a parameter can have: plain field names, the old
    // prefix in capitals and in small letters, and Nada, which matches no field.
    update_.sql_[ukModify] =
        "update Livros set Titulo = :Titulo, Autor = :Autor where Codigo = :OLD_Codigo"
        " and Ano = :old_ano and :Nada is null";
    table_.SetUpdateObject(&update_);
    provider_.SetDataSet(&table_);
    client_.SetProvider(&provider_);
    client_.Open();
  }
  void EditTitle(int code, const std::string& title) {
    ASSERT_TRUE(client_.Locate("Codigo", Variant(code), {}));
    client_.Edit();
    client_.FieldByName("Titulo")->SetAsString(title);
    client_.Post();
  }

  // Declared before the table, so it outlives it: the table is destroyed first and detaches from
  // an object that still exists.
  TSQLUpdateObject update_;
  TRecordingTable table_;
  TDataSetProvider provider_;
  TClientDataSet client_;
};

TEST_F(UpdateObjectTest, ItsStatementTakesNewValuesAndOldValuesByName) {
  EditTitle(2, "Helena (1876)");
  EXPECT_EQ(client_.ApplyUpdates(0), 0);
  ASSERT_EQ(table_.statements_.size(), 1u);
  const TRecordingTable::TStatement& statement = table_.statements_[0];
  EXPECT_EQ(statement.Sql, update_.sql_[ukModify]);
  // Plain names take the new value, or the fetched one where the client changed nothing. Names
  // with the old prefix take the fetched value whatever the case of the prefix. The map keeps each
  // name as the statement spells it.
  EXPECT_EQ(statement.Params.at("Titulo").AsString(), "Helena (1876)");  // the new value
  EXPECT_EQ(statement.Params.at("Autor").AsString(), "Assis");  // unchanged: the fetched value
  EXPECT_EQ(statement.Params.at("OLD_Codigo").AsInteger(), 2);
  EXPECT_EQ(statement.Params.at("old_ano").AsInteger(), 1876);
  EXPECT_TRUE(statement.Params.at("Nada").IsEmpty());  // no such field: left alone
}

TEST_F(UpdateObjectTest, NoRowAffectedMeansTheRecordChanged) {
  // The statement runs without an error but affects no row, and the provider must treat that as a
  // failed update with the same message as a row that has disappeared.
  table_.rows_ = 0;
  EditTitle(2, "Helena (1876)");
  std::vector<std::string> messages;
  provider_.OnUpdateError = [&](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                                TResolverResponse&) { messages.push_back(error.what()); };
  EXPECT_EQ(client_.ApplyUpdates(0), 1);
  EXPECT_EQ(messages, std::vector<std::string>{dbmsg::kRecordChanged});
}

TEST_F(UpdateObjectTest, OnUpdateRecordComesFirstAndOnlyAppliedCounts) {
  const struct {
    TUpdateAction Action;
    size_t Statements;  // uaApplied alone keeps the update object's statement from running
  } cases[] = {{uaFail, 1}, {uaSkip, 1}, {uaRetry, 1}, {uaApplied, 0}};
  // Each case edits another row, 1 to 4, so no edit depends on what the case before it did to the
  // same row.
  int code = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Action);
    table_.statements_.clear();
    int calls = 0;
    table_.OnUpdateRecord = [&](TDataSet* delta, TUpdateKind kind, TUpdateAction& action) {
      ++calls;
      EXPECT_EQ(kind, ukModify);
      EXPECT_NE(delta, &table_);
      // The action arrives as uaFail, so a handler that leaves it alone lets the update object do
      // the work. Skip and retry have the same effect here, and the handler is still called just
      // once.
      EXPECT_EQ(action, uaFail);
      action = c.Action;
    };
    EditTitle(code++, "Outro");
    EXPECT_EQ(client_.ApplyUpdates(0), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(table_.statements_.size(), c.Statements);
  }
  // Without a statement for the kind the provider builds its own.
  table_.OnUpdateRecord = nullptr;
  table_.statements_.clear();
  client_.Append();
  client_.FieldByName("Codigo")->SetAsInteger(7);
  client_.Post();
  EXPECT_EQ(client_.ApplyUpdates(0), 0);
  ASSERT_EQ(table_.statements_.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the insert into the quoted table name.
  EXPECT_EQ(table_.statements_[0].Sql.rfind("insert into \"Livros\"", 0), 0u)
      << table_.statements_[0].Sql;
}

class UpdateObjectLinkTest : public components_testing::ComponentsTest {};

TEST_F(UpdateObjectLinkTest, ServesOneDataSetAtATime) {
  // These two are held by pointer so that either can be destroyed in the middle of the test while
  // its partner lives on.
  auto first = std::make_unique<TQDBTable>();
  TQDBTable second;
  auto update = std::make_unique<TSQLUpdateObject>();
  first->SetUpdateObject(update.get());
  EXPECT_EQ(update->DataSet(), first.get());
  second.SetUpdateObject(update.get());  // moves, and the first dataset lets go
  EXPECT_EQ(first->UpdateObject(), nullptr);
  EXPECT_EQ(second.UpdateObject(), update.get());
  EXPECT_EQ(update->DataSet(), &second);
  second.SetUpdateObject(update.get());  // the same object: nothing
  EXPECT_EQ(update->DataSet(), &second);

  TSQLUpdateObject other;
  second.SetUpdateObject(&other);  // the previous object is told it serves no dataset
  EXPECT_EQ(update->DataSet(), nullptr);
  // Gives the object to the first dataset again, because only a dataset that has one can show that
  // its destruction detaches it.
  first->SetUpdateObject(update.get());
  first.reset();  // a dataset going away detaches its object
  EXPECT_EQ(update->DataSet(), nullptr);

  second.SetUpdateObject(update.get());
  update.reset();  // an object going away leaves no dangling pointer behind
  EXPECT_EQ(second.UpdateObject(), nullptr);
}

}  // namespace
}  // namespace qdb
