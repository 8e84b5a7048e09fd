// What the register screens' tests share: the engine's components, a bootstrapped scratch
// program folder, the data module DM connected to it with the program open, the scripted message
// service with a fixed "today", and small SQL helpers to make rows and read them back.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/program_folder.h"
#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_query.h"
#include "components/qdb_startup.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/scripted_message_service.h"
#include "tests/engine/storage/storage_test_support.h"

namespace registers_testing {

// The fixed "today" of the tests: 15/03/2024.
inline TDateTime TestToday() { return EncodeDate(2024, 3, 15); }

class RegistersTest : public ::testing::Test {
 protected:
  RegistersTest() {
    qdb::TQDBEngine& engine = *qdb::GetEngineComponent();
    engine.SetTableReadLockRetryCount(20);
    engine.SetTableWriteLockRetryCount(20);
    engine.SetTableTransLockRetryCount(20);
    auto scripted = std::make_unique<TScriptedMessageService>();
    scripted->SetNow(TestToday() + 0.5);
    service = scripted.get();
    previous_ = SetMessageService(std::move(scripted));
    SetProgramFolder(folder_.Path());
    module_ = std::make_unique<TDM>();
    module_->ConectaBancoDados(folder_.Path());
    module_->vProgramaAberto = true;
    DM = module_.get();
  }
  ~RegistersTest() override {
    EXPECT_TRUE(service->Unexpected().empty())
        << "unanswered dialog: " << service->Unexpected().front();
    EXPECT_EQ(service->PendingAnswers(), 0u) << "answers left unused";
    DM = nullptr;
    module_.reset();
    SetMessageService(std::move(previous_));
  }

  const std::string& Folder() const { return folder_.Path(); }

  // Runs a statement on the program's database.
  static void Exec(const std::string& sql) {
    qdb::TQDBQuery query;
    query.SetSessionName(DM->Database1->SessionName());
    query.SetDatabaseName(DM->Database1->DatabaseName());
    query.SetSQLText(sql);
    query.ExecSQL();
  }

  // The first column of every row of a SELECT, as text ("" for a null).
  static std::vector<std::string> Column(const std::string& sql) {
    qdb::TQDBQuery query;
    query.SetSessionName(DM->Database1->SessionName());
    query.SetDatabaseName(DM->Database1->DatabaseName());
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> values;
    for (query.First(); !query.Eof(); query.Next())
      values.push_back(query.Fields()[0]->IsNull() ? std::string() : query.Fields()[0]->AsString());
    return values;
  }

  // The values of one field of a client dataset, in its current order (the cursor is kept).
  static std::vector<std::string> Values(TClientDataSet& list, const std::string& field) {
    std::vector<std::string> values;
    const TBookmark place = list.GetBookmark();
    for (list.First(); !list.Eof(); list.Next())
      values.push_back(list.FieldByName(field)->AsString());
    if (!place.empty() && list.BookmarkValid(place)) list.GotoBookmark(place);
    return values;
  }

  // Whether a lookup-cache flag of the configuration row is set.
  static bool Flag(const std::string& column) {
    return Column("Select Count(*) From T03_CONF Where " + column + " = True") ==
           std::vector<std::string>{"1"};
  }
  static void ClearFlag(const std::string& column) {
    Exec("Update T03_CONF Set " + column + " = False");
  }

  // The texts of the dialogs shown since the last call.
  std::vector<std::string> Said() {
    std::vector<std::string> texts = service->Texts();
    std::vector<std::string> fresh(texts.begin() + static_cast<long>(seen_), texts.end());
    seen_ = texts.size();
    return fresh;
  }

  // Sends a key to a widget as the user would.
  static void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
  }

  TScriptedMessageService* service;

 private:
  qdb::TQDBStartup startup_;
  qdb::TScratchFolder folder_;
  std::unique_ptr<TMessageService> previous_;
  std::unique_ptr<TDM> module_;
  size_t seen_ = 0;
};

}  // namespace registers_testing
