/*
 * Lets the user pick a style by name and stores its position in the list. FormCreate fills the
 * combo box and selects the stored entry, and FormClose writes the current position back, so OK
 * merely closes. The flag shown_ links the two: OnShow sets it, and without it FormClose writes
 * nothing. Applying the style is left to the caller, which reads SelectedStyle before freeing the
 * form.
 */
#include "app/core/form090_style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/ok_close_bar.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "components/transaction_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/error_log.h"
#include "platform/ui/style_manager.h"

TForm090::TForm090(QWidget* parent) : TForm(parent) {
  setWindowTitle("Skin");
  setWindowFlag(Qt::Dialog, true);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 12);
  column->addWidget(
      new QLabel(QString::fromUtf8("Escolha o tema desejado para a aparência do programa"), this));
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setEditable(false);
  column->addWidget(ComboBox1);
  AdicionaBarraOKFechar(*this, *column, BotaoOK, BotaoFechar, [this] { BotaoOKClick(); });
  setFixedSize(380, 130);

  OnCreate = [this] { FormCreate(); };
  OnShow = [this] { shown_ = true; };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

std::string TForm090::SelectedStyle() const {
  return ComboBox1->currentText().toStdString();
}

void TForm090::FormCreate() {
  // The stored number is an index into this list, so the names are added in the order given,
  // without sorting.
  const auto& names = TStyleManager::StyleNames();
  for (const std::string& name : names) ComboBox1->addItem(QString::fromStdString(name));
  // The active style is selected first as the fallback for the stored position below. With 5
  // styles, a stored 4 selects the last one, while 5 or -1 leaves the active style selected.
  ComboBox1->setCurrentText(QString::fromStdString(TStyleManager::ActiveStyle()));
  try {
    // Closing first makes Open read the table again, even if the dataset was left open.
    DM->T03_Config->Close();
    DM->T03_Config->Open();
    const int stored = DM->T03_Config->FieldByName("T03_Skin")->AsInteger();
    DM->T03_Config->Close();
    // A position outside the list names no style: the active one stays selected.
    if (stored >= 0 && stored < ComboBox1->count()) ComboBox1->setCurrentIndex(stored);
  } catch (const std::exception& error) {
    try {
      DM->T03_Config->Close();
    } catch (const std::exception&) {
      // The read's error is the one shown below; a close failing after it adds nothing.
    }
    DM->MyMessage(std::string("Não foi possível acessar os arquivos de dados. Tente novamente.\r") +
                      error.what(),
                  kBotaoOK, mtError, this);
    PostClose();
  }
}

void TForm090::FormClose(TCloseAction& action) {
  action = caHide;
  if (!shown_) return;
  try {
    // The guard rolls back when it is left without Commit, so an exception from the statement
    // undoes the update before the handler logs it.
    qdb::TTransactionGuard transaction(*DM->Database1);
    qdb::TQDBQuery& query = *DM->Query0;
    query.Close();
    query.SQL().Clear();
    // The statement has no Where clause, so it sets T03_Skin in each row the table holds.
    query.SQL().Add("Update T03_Conf ");
    query.SQL().Add("Set   ");
    query.SQL().Add("T03_Skin = :P00 ");
    // The position is counted from 0 and is -1 when the combo box has no entry; FormCreate skips
    // negative values when reading.
    query.ParamByName("P00")->SetAsInteger(ComboBox1->currentIndex());
    query.ExecSQL();
    transaction.Commit();
  } catch (const std::exception& error) {
    // The screen closes with the style already applied; the choice not kept for the next run is
    // not worth a dialog on the way out.
    LogError("The style chosen was not saved", error);
  }
}

void TForm090::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

void TForm090::BotaoOKClick() {
  Close();
}
