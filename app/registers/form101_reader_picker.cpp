/*
 * Finds a reader by name and hands the chosen one back to the calling screen. The choice is not
 * stored anywhere: it is the row ClientDS1 stands on when the dialog has closed, which Escolhido
 * reads after ShowModal returns. BotaoFiltrarClick builds the query on the shared DM->Query0, and
 * the rows pass through DSprovider1 into ClientDS1 and through DataSource1 to the grid. Closing
 * the dialog with the list still open therefore keeps a choice, and closing the list first gives
 * it up.
 */
#include "app/registers/form101_reader_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/registers/list_criteria.h"
#include "app/registers/list_sorting.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"

TForm101::TForm101(QWidget* parent)
    : TForm(parent),
      provider_(std::make_unique<TDataSetProvider>()),
      list_(std::make_unique<TClientDataSet>()),
      source_(std::make_unique<TDataSource>()) {
  setWindowTitle("Consulta Leitores");
  setWindowFlag(Qt::Dialog, true);
  setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  // The public pointers are only views of the three data objects; the unique_ptr members own them,
  // while the widgets belong to their Qt parents.
  DSprovider1 = provider_.get();
  DSprovider1->SetName("DSprovider1");
  DSprovider1->SetUpdateMode(upWhereKeyOnly);
  ClientDS1 = list_.get();
  ClientDS1->SetName("ClientDS1");
  ClientDS1->SetProvider(DSprovider1);
  DataSource1 = source_.get();
  DataSource1->SetDataSet(ClientDS1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  column->addWidget(new QLabel("Informe o nome do leitor", this));
  auto* search = new QHBoxLayout;
  frNome = new TEdit(this);
  frNome->setObjectName("frNome");
  frNome->SetCharCase(ecUpperCase);
  frNome->SetMaxLength(50);
  BotaoFiltrar = new QPushButton("Filtrar", this);
  BotaoFiltrar->setObjectName("BotaoFiltrar");
  BotaoFiltrar->setToolTip("Filtrar");
  search->addWidget(frNome, 1);
  search->addWidget(BotaoFiltrar);
  column->addLayout(search);
  DBGrid1 = new TDBGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetRowSelect(true);
  DBGrid1->SetStretch(true);
  std::vector<TColumn> columns(2);
  columns[0].field_name = "T04_NumLeitor";
  columns[0].alignment = Qt::AlignCenter;
  columns[0].width = 80;
  columns[1].field_name = "T04_Leitor";
  DBGrid1->SetColumns(columns);
  // The grid stays hidden, and without a data source, until a search finds rows.
  DBGrid1->setVisible(false);
  column->addWidget(DBGrid1, 1);
  auto* bar = new QHBoxLayout;
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoOK->setToolTip("Seleciona o leitor.");
  BotaoFechar = new QPushButton("Fechar", this);
  BotaoFechar->setObjectName("BotaoFechar");
  bar->addStretch(1);
  bar->addWidget(BotaoOK);
  bar->addWidget(BotaoFechar);
  column->addLayout(bar);
  resize(560, 460);

  QObject::connect(BotaoFiltrar, &QPushButton::clicked, this, [this] { BotaoFiltrarClick(); });
  QObject::connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  QObject::connect(BotaoFechar, &QPushButton::clicked, this, [this] { BotaoFecharClick(); });
  DBGrid1->OnDblClick = [this] { BotaoOKClick(); };
  DBGrid1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
    DBGrid1KeyDown(key, shift);
  };
  DBGrid1->OnTitleClick = [this](const TColumn& c) { DBGrid1TitleClick(c.field_name); };
  DBGrid1->OnGetRowColor = [this](int rec_no, QColor& color) {
    // Rows 2, 4, 6 and so on get the stripe, except the current one, which keeps its own colour;
    // with the list on row 4, only 2, 6, 8 and on are striped.
    if (rec_no > 0 && rec_no % 2 == 0 && rec_no != ClientDS1->RecNo())
      color = ColorFromBgr(kPickerStripe);
  };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
  // Made after the name box and the button, because it takes references to both; the callback
  // closes the list when the name no longer matches it.
  criterios_ = std::make_unique<TListCriteria>(
      *frNome, *BotaoFiltrar, [this] { FechaLista(*ClientDS1, *DBGrid1, "TForm101"); });
  setFocusProxy(frNome);
}

TForm101::~TForm101() {
  // The grid is a Qt child and is destroyed after the members, so it must let go of DataSource1
  // before the unique_ptr frees it.
  DBGrid1->SetDataSource(nullptr);
  try {
    ClientDS1->Close();
  } catch (const std::exception& error) {
    // Nothing may leave a destructor; the failure is only logged.
    LogError("TForm101: closing the list", error);
  }
}

std::optional<TLeitorEscolhido> TForm101::EscolheLeitor() {
  auto dialog = CreateForm<TForm101>();
  dialog->ShowModal();
  // The row is read while the dialog still exists; its list goes away with it at the end of this
  // method.
  return dialog->Escolhido();
}

std::optional<TLeitorEscolhido> TForm101::Escolhido() const {
  if (!ClientDS1->Active() || ClientDS1->Eof()) return std::nullopt;
  TLeitorEscolhido leitor;
  leitor.Numero = ClientDS1->FieldByName("T04_NumLeitor")->AsInteger();
  leitor.Nome = ClientDS1->FieldByName("T04_Leitor")->AsString();
  return leitor;
}

void TForm101::BotaoFiltrarClick() {
  qdb::TQDBQuery& query = *DM->Query0;
  // Query0 is shared with other screens, so it is closed and its old text cleared before the new
  // search is built.
  query.Close();
  query.SQL().Clear();
  query.SQL().Add("Select * From T04_LEIT ");
  query.SQL().Add("Where                  ");
  query.SQL().Add("T04_Exclusao  is  Null ");
  if (!AllTrim(frNome->Text()).empty()) {
    query.SQL().Add("and T04_Leitor Like :P0 ");
    // The typed ANA becomes %ANA% and also finds MARIANA. AllTrim serves only the test for an
    // empty name: spaces typed around the text are part of the search.
    query.Params().Items(0)->SetAsString("%" + frNome->Text() + "%");
  }
  query.SQL().Add("Order By T04_Leitor");
  // An index left on the list would override the query's Order By, so each search starts without
  // one.
  ClientDS1->SetIndexName("");
  // The list is closed before the provider gets its query, so that Open fetches the new rows.
  ClientDS1->Close();
  DSprovider1->SetDataSet(&query);
  ClientDS1->Open();
  // Called once the list is open, so that the text just searched counts as the one that made it.
  criterios_->Made();
  if (ClientDS1->Eof()) {
    DBGrid1->setVisible(false);
    DM->MyMessage("Nenhuma informação encontrada.", kBotaoOK, mtError, this);
    FocusControl(frNome);
    return;
  }
  TField* nome = ClientDS1->FieldByName("T04_Leitor");
  nome->SetDisplayLabel("Nome do Leitor");
  TField* numero = ClientDS1->FieldByName("T04_NumLeitor");
  numero->SetDisplayLabel("Número");
  DBGrid1->SetDataSource(DataSource1);
  DBGrid1->setVisible(true);
  FocusControl(DBGrid1);
}

// Closing is all it takes, since the current row is the choice; with no list open the caller gets
// none.
void TForm101::BotaoOKClick() {
  Close();
}

void TForm101::BotaoFecharClick() {
  // The list must be closed before the form: with ClientDS1 inactive, Escolhido answers none.
  ClientDS1->Close();
  Close();
}

void TForm101::FormClose(TCloseAction& action) {
  // The form is hidden and not freed, because EscolheLeitor still reads its list after ShowModal.
  action = caHide;
  try {
    if (ClientDS1->Active() && ClientDS1->Eof()) {
      // At the end of the list Escolhido would answer none. With three rows and the cursor past
      // the third, Prior goes to row 2 and Next to row 3 with Eof off again, so the last reader is
      // answered. An empty list stays at its end.
      ClientDS1->Prior();
      ClientDS1->Next();
    }
  } catch (const EDatabaseError&) {
    // Stepping back from the end only tidies the grid's position.
  }
}

void TForm101::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The criteria see the key first, and a key they have handled goes no further.
  if (criterios_->EnterKey(key, shift)) return;
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

void TForm101::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  // Ctrl+Delete is the grid's usual shortcut for deleting a row, so it is swallowed here.
  if (key == Qt::Key_Delete && shift == Qt::ControlModifier) {
    key = 0;
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    key = 0;
    BotaoOKClick();
  }
}

void TForm101::DBGrid1TitleClick(const std::string& field) {
  if (ClientDS1->Active()) OrdenaPelaColuna(*ClientDS1, ClientDS1->FindField(field));
}
