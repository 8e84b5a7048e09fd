// Record triggers and record error events as a table component's writes raise them: the record
// object over the engine's record, changes made before a write landing in it, old values, and
// handler failures turned into engine errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/qdb_engine_instance.h"
#include "components/qdb_record_dataset.h"
#include "components/qdb_table.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "tests/components/table_test_support.h"

namespace qdb {
namespace {

using components_testing::TableTest;

// Fixture with the table component open on "Livros", whose posts and deletes raise the events
// under test. A test installs its handlers on the shared engine instance, then writes through
// books_ and checks what the handlers saw and what was stored.
class RecordEventsTest : public TableTest {
 protected:
  RecordEventsTest() {
    CreateBooks();
    books_.SetDatabaseName("Biblio");
    books_.SetTableName("Livros");
    books_.Open();
  }
  // Handlers capture the test's locals by reference, so they must not outlive it. SetDefaults
  // takes them off the instance, which the next test may use again.
  ~RecordEventsTest() override {
    books_.Close();
    Holder().SetDefaults();
  }
  TQDBEngineInstance& Holder() { return Engine().Instance(); }

  // The triggers and the insert error handler run inside Post. When they make it throw, the
  // exception passes straight through, and callers cancel the pending insert before using books_
  // again.
  void AppendBook(int32_t codigo, const std::string& titulo) {
    books_.Append();
    books_.FieldByName("Codigo")->SetAsInteger(codigo);
    books_.FieldByName("Autor")->SetAsString("Lispector");
    books_.FieldByName("Titulo")->SetAsString(titulo);
    books_.FieldByName("Ano")->SetAsInteger(1977);
    books_.Post();
  }
  // The title stored under a code, read by a table component of its own.
  std::string StoredTitle(int32_t codigo) {
    TQDBTable table;
    table.SetDatabaseName("Biblio");
    table.SetTableName("Livros");
    table.Open();
    // "(none)" stands for a code that is not in the table, so one string comparison covers both a
    // stored title and a missing row.
    return table.Locate("Codigo", Variant(codigo), {})
               ? table.FieldByName("Titulo")->AsString()
               : "(none)";
  }

  TQDBTable books_;
};

// One insert, one update and one delete of the same row must give six log entries. Before-triggers
// find the record object editing, the delete's included, and after-triggers find it browsing.
TEST_F(RecordEventsTest, EachWriteFiresItsTriggersWithTheRecordAndTheWrappers) {
  std::vector<std::string> log;
  auto trigger = [&](const char* name) {
    // The name is captured by value because the parameter is gone once the factory returns. The
    // log is captured by reference, so the six handlers share one sequence and their order can be
    // checked.
    return [&, name](TQDBEngineInstance* sender, TQDBSession* session, TQDBDatabase* database,
                     const std::string& table, TQDBRecord* record) {
      EXPECT_EQ(sender, &Holder());
      EXPECT_TRUE(session->AcquiredHandle());
      EXPECT_EQ(database->Handle(), database_.Handle());
      EXPECT_EQ(table, "Livros");
      // After a delete the record is empty; the deleted one is the old record.
      TField* codigo = record->FieldByName("Codigo");
      // A null code selects the old value, which turns the after-delete entry into "was 7" where
      // the other five read plain "7".
      const std::string value =
          codigo->IsNull() ? "was " + codigo->OldValue().AsString() : codigo->AsString();
      log.push_back(std::string(name) + " " + value + " " +
                    (IsEditingRecord(*record) ? "editing" : "browsing"));
    };
  };
  Holder().BeforeInsertTrigger = trigger("before insert");
  Holder().AfterInsertTrigger = trigger("after insert");
  Holder().BeforeUpdateTrigger = trigger("before update");
  Holder().AfterUpdateTrigger = trigger("after update");
  Holder().BeforeDeleteTrigger = trigger("before delete");
  Holder().AfterDeleteTrigger = trigger("after delete");
  AppendBook(7, "A hora da estrela");
  // Edit and Delete act on the row just appended, as the 7 in their log entries confirms.
  books_.Edit();
  books_.FieldByName("Ano")->SetAsInteger(1978);
  books_.Post();
  books_.Delete();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "before insert 7 editing", "after insert 7 browsing",
                     "before update 7 editing", "after update 7 browsing",
                     "before delete 7 editing", "after delete was 7 browsing"}));
  // The insert and the delete cancel out, leaving the six rows the table started with.
  EXPECT_EQ(books_.RecordCount(), 6);
}

TEST_F(RecordEventsTest, ABeforeUpdateChangeLandsAndOldValueReadsTheOldRecord) {
  std::string oldTitle, newTitle, seenAfter;
  // The handler reads both values before it writes, so newTitle keeps what the component posted,
  // "Iracema, lenda", while the stored title gains the suffix.
  Holder().BeforeUpdateTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                     const std::string&, TQDBRecord* record) {
    TField* title = record->FieldByName("Titulo");
    oldTitle = title->OldValue().AsString();
    newTitle = title->AsString();
    title->SetAsString(newTitle + " (revisão)");
  };
  Holder().AfterUpdateTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                    const std::string&, TQDBRecord* record) {
    // This reads the current value, not the old one, so it shows that the before-trigger's change
    // is already part of the record when the after-trigger runs.
    seenAfter = record->FieldByName("Titulo")->AsString();
  };
  // A failed search must stop the test here, or the edit below would change whichever row is
  // current.
  ASSERT_TRUE(books_.Locate("Codigo", Variant(3), {}));
  books_.Edit();
  books_.FieldByName("Titulo")->SetAsString("Iracema, lenda");
  books_.Post();
  EXPECT_EQ(oldTitle, "Iracema");
  EXPECT_EQ(newTitle, "Iracema, lenda");
  EXPECT_EQ(seenAfter, "Iracema, lenda (revisão)");
  // Reading through a second table component checks the stored row and not just the buffer of
  // books_.
  EXPECT_EQ(StoredTitle(3), "Iracema, lenda (revisão)");
  // A before-insert change lands the same way.
  Holder().BeforeInsertTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                     const std::string&, TQDBRecord* record) {
    // Replaces the posted title "provisório", so finding "Água viva" under code 8 proves the
    // change was written.
    record->FieldByName("Titulo")->SetAsString("Água viva");
  };
  AppendBook(8, "provisório");
  EXPECT_EQ(StoredTitle(8), "Água viva");
}

TEST_F(RecordEventsTest, AFailingTriggerFailsTheWriteWithAnEngineError) {
  // The two ways a trigger can fail: a plain exception is turned into QDB_TRIGGERERROR naming the
  // table being written, while an engine error keeps its own code and table name, here "Outra".
  const struct {
    const char* label;
    bool plain;  // else an engine error of the handler's own
    uint16_t code;
  } cases[] = {{"plain exception", true, QDB_TRIGGERERROR},
               {"engine error", false, QDB_TABLEEXISTS}};
  for (const auto& c : cases) {
    Holder().BeforeInsertTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                       const std::string&, TQDBRecord* record) {
      // The record is changed before the handler fails, so each case also leaves a half-edited
      // record behind for the later write to cope with.
      record->FieldByName("Titulo")->SetAsString("mudado");
      if (c.plain) throw Exception("Livro sem número");
      Holder().Handle().RaiseError(QDB_TABLEEXISTS, {.TableName = "Outra"});
    };
    try {
      AppendBook(9, "Perto do coração selvagem");
      // Reached only if the write succeeds in spite of the failing trigger.
      ADD_FAILURE() << c.label;
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.label;
      EXPECT_EQ(e.ErrorTableName(), c.plain ? "Livros" : "Outra") << c.label;
      if (c.plain) {
        // The engine's text is Windows-1252, where ú is the single byte FA. Message() below gives
        // the same words in UTF-8, after the table name.
        EXPECT_EQ(e.ErrorMessage(), "Livro sem n\xFAmero");  // the engine's own text
        EXPECT_NE(e.Message().find("'Livros' - Livro sem número"), std::string::npos)
            << e.Message();
      }
    }
    // The failed post leaves the insert pending. Cancelling it lets the next case append again,
    // and the count of six shows that nothing was stored.
    books_.Cancel();
    EXPECT_EQ(books_.RecordCount(), 6) << c.label;
  }
  // The record object is not left editing the failed write's record: the next write binds it
  // to its own.
  Holder().BeforeInsertTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                     const std::string&, TQDBRecord* record) {
    // AppendBook sets 1977, so reading 1944 back shows that this trigger edited the record really
    // being written.
    record->FieldByName("Ano")->SetAsInteger(1944);
  };
  AppendBook(9, "Perto do coração selvagem");
  EXPECT_EQ(StoredTitle(9), "Perto do coração selvagem");
  ASSERT_TRUE(books_.Locate("Codigo", Variant(9), {}));
  EXPECT_EQ(books_.FieldByName("Ano")->AsInteger(), 1944);
}

// A duplicate key calls the handler, which corrects the code and picks an action. Retry stores the
// corrected record, abort surfaces as EAbort, and fail lets the key violation through.
TEST_F(RecordEventsTest, AnInsertErrorHandlerDecidesWhatTheEngineDoes) {
  const struct {
    TDataAction action;
    const char* outcome;
  } cases[] = {{daRetry, "stored"}, {daAbort, "aborted"}, {daFail, "key violation"}};
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    Holder().OnInsertError = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                 const std::string& table, TQDBRecord* record,
                                 const std::exception& e, TDataAction& action) {
      seen.push_back(table + " " + record->FieldByName("Codigo")->AsString() +
                     (dynamic_cast<const EQDBEngineError*>(&e) ? " engine error" : ""));
      // Only the first call corrects the key from 1 to 20. Any further call answers daFail, so a
      // retry that goes wrong ends instead of looping.
      if (seen.size() == 1) record->FieldByName("Codigo")->SetAsInteger(20);
      action = seen.size() == 1 ? c.action : daFail;
    };
    // While the engine tries again the record object is still editing the corrected record.
    bool editingOnRetry = false;
    // The trigger runs before the first attempt, when seen is still empty, and again on a retry.
    // Only that second run can set the flag, and only if it finds the corrected code 20.
    Holder().BeforeInsertTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                       const std::string&, TQDBRecord* record) {
      if (!seen.empty()) editingOnRetry = record->FieldByName("Codigo")->AsInteger() == 20;
    };
    std::string outcome;
    try {
      AppendBook(1, "Código repetido");  // 1 is taken
      outcome = "stored";
    } catch (const EAbort&) {
      outcome = "aborted";
      books_.Cancel();
    } catch (const EQDBEngineError& e) {
      // An unexpected engine error is reported by its number, which makes the failed comparison
      // below tell what happened.
      outcome = e.ErrorCode() == QDB_KEYVIOL ? "key violation" : std::to_string(e.ErrorCode());
      books_.Cancel();
    }
    EXPECT_EQ(outcome, c.outcome);
    // One call per case: the retried insert succeeds with code 20, and the other two actions end
    // the write at once.
    ASSERT_EQ(seen.size(), 1u) << c.outcome;
    EXPECT_EQ(seen[0], "Livros 1 engine error");
    EXPECT_EQ(editingOnRetry, c.action == daRetry);
    EXPECT_EQ(StoredTitle(20), c.action == daRetry ? "Código repetido" : "(none)");
    // Row 20 has to go before the next case, which expects to find no row under that code.
    if (c.action == daRetry) {
      ASSERT_TRUE(books_.Locate("Codigo", Variant(20), {}));
      books_.Delete();
    }
  }
}

// An exception thrown by the error handler reaches the caller as it is, unlike one from a trigger,
// which becomes an engine error.
TEST_F(RecordEventsTest, AFailingErrorHandlerPassesItsExceptionAndEndsTheEdit) {
  Holder().OnInsertError = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                               const std::string&, TQDBRecord*, const std::exception&,
                               TDataAction&) { throw Exception("Registro recusado"); };
  Holder().BeforeInsertTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                     const std::string&, TQDBRecord* record) {
    // This trigger stays installed for both writes. It edits the record of the refused one first,
    // then must edit the record of the one that succeeds.
    record->FieldByName("Ano")->SetAsInteger(2000);
  };
  try {
    AppendBook(1, "Código repetido");
    ADD_FAILURE();
  } catch (const EQDBEngineError& e) {
    // Catching the engine error first makes the test fail if the handler's exception arrives
    // converted.
    ADD_FAILURE() << e.ErrorCode();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Registro recusado");
  }
  books_.Cancel();
  // The next write's trigger edits the next write's record.
  Holder().OnInsertError = nullptr;
  // The year posted is 1977, so the 2000 read below can only come from the trigger working on this
  // new record.
  AppendBook(11, "Um sopro de vida");
  ASSERT_TRUE(books_.Locate("Codigo", Variant(11), {}));
  EXPECT_EQ(books_.FieldByName("Ano")->AsInteger(), 2000);
}

// Blob contents must still be readable as old values after the row has been updated or deleted.
TEST_F(RecordEventsTest, TriggersAfterAChangeStillReadTheOldBlob) {
  TFieldDefinition memo = Field("Obs", kTypeBlob);
  memo.SubType = kSubTypeMemo;
  CreateTable("Notas", {Field("Nome", kTypeString, 20), memo}, 0, {});
  TQDBTable notes;
  notes.SetDatabaseName("Biblio");
  notes.SetTableName("Notas");
  notes.Open();
  notes.Append();
  notes.FieldByName("Nome")->SetAsString("Ficha");
  notes.FieldByName("Obs")->SetAsString("Emprestado à Ana");
  notes.Post();
  std::vector<std::string> seen;
  // Shared by both after-triggers, so seen collects the old memo of the update first and that of
  // the delete second.
  auto readOld = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*, const std::string&,
                     TQDBRecord* record) {
    seen.push_back(record->FieldByName("Obs")->OldValue().AsString());
  };
  Holder().AfterUpdateTrigger = readOld;
  Holder().AfterDeleteTrigger = readOld;
  notes.Edit();
  notes.FieldByName("Obs")->SetAsString("Devolvido");
  notes.Post();
  notes.Delete();
  // The update's old value is the first text. The delete's is "Devolvido", the text the update had
  // just stored.
  EXPECT_EQ(seen, (std::vector<std::string>{"Emprestado à Ana", "Devolvido"}));
}

TEST_F(RecordEventsTest, TheDefaultsClearTheRecordEvents) {
  int calls = 0;
  Holder().BeforeInsertTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                     const std::string&, TQDBRecord*) { ++calls; };
  Holder().OnInsertError = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                               const std::string&, TQDBRecord*, const std::exception&,
                               TDataAction&) { ++calls; };
  // Both handlers count into calls, so a handler that survived this reset would show up in the
  // final check.
  Holder().SetDefaults();
  EXPECT_FALSE(Holder().BeforeInsertTrigger);
  EXPECT_FALSE(Holder().OnInsertError);
  // The first insert would fire the trigger and the repeated code 10 the error handler. With
  // neither installed, the key violation reaches the caller as an ordinary engine error.
  AppendBook(10, "Laços de família");
  EXPECT_THROW(AppendBook(10, "de novo"), EQDBEngineError);
  books_.Cancel();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace qdb
