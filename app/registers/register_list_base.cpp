/*
 * Builds the shared list page and runs its cycle of filtering, showing and emptying. A screen's
 * filter handler calls AbreLista, which opens ClientDS1 and tells the criteria watcher that a list
 * exists, and then MostraGrade, which shows either the grid or the no-rows notice. When a watched
 * criterion changes, the watcher calls EsvaziaLista, which closes the list and hides what was
 * shown with it. The key field's name, the button that follows the grid and the watcher are the
 * state these steps share.
 */
#include "app/registers/register_list_base.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/registers/list_criteria.h"
#include "app/registers/list_sorting.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"

TRegisterListTemplate::TRegisterListTemplate(QWidget* parent) : TRegisterTemplate(parent) {
  TabSheet1 = PageControl1->AddPage("Consulta");
  TabSheet1->setObjectName("TabSheet1");
  auto* page = new QVBoxLayout(TabSheet1);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(4);

  Panel6 = MakePanel(TabSheet1, "Panel6");
  auto* filter = new QHBoxLayout(Panel6);
  filter->setContentsMargins(10, 6, 10, 6);
  Label6 = new QLabel("Filtro: Informe as iniciais do grupo", Panel6);
  Label6->setObjectName("Label6");
  frFiltro = new TEdit(Panel6);
  frFiltro->setObjectName("frFiltro");
  frFiltro->SetCharCase(ecUpperCase);
  frFiltro->SetMaxLength(60);
  frFiltro->SetText("A");
  frFiltro->setMinimumWidth(360);
  BotaoFiltrar = MakeButton(Panel6, "BotaoFiltrar", "Filtrar", "Filtrar");
  auto* edit_column = new QVBoxLayout;
  edit_column->addWidget(Label6);
  auto* edit_row = new QHBoxLayout;
  edit_row->addWidget(frFiltro);
  edit_row->addWidget(BotaoFiltrar);
  edit_row->addStretch(1);
  edit_column->addLayout(edit_row);
  filter->addLayout(edit_column);
  page->addWidget(Panel6);

  frAviso = new QLabel(TabSheet1);
  frAviso->setObjectName("frAviso");
  frAviso->setAlignment(Qt::AlignCenter);
  QFont notice = frAviso->font();
  notice.setBold(true);
  frAviso->setFont(notice);
  page->addWidget(frAviso);

  DBGrid1 = new TDBGrid(TabSheet1);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetRowSelect(true);
  DBGrid1->SetStretch(true);
  DBGrid1->SetStripeColor(ColorFromBgr(kGridStripe));
  DBGrid1->setVisible(false);
  page->addWidget(DBGrid1, 1);
  // While the grid is hidden this spacer takes the free height and keeps the bottom bar down; once
  // visible, the grid wins by its stretch factor of 1.
  page->addStretch(0);

  Panel1 = MakePanel(TabSheet1, "Panel1");
  bar_ = new QHBoxLayout(Panel1);
  bar_->setContentsMargins(8, 6, 8, 6);
  BotaoFechar = MakeButton(Panel1, "BotaoFechar", "Fechar", "Fecha a tela.");
  bar_->addStretch(1);
  bar_->addWidget(BotaoFechar);
  page->addWidget(Panel1);
  // Called once the panels have their labels, since Paint colours only the labels it finds. Inside
  // a constructor the call reaches this class's version, not a derived override.
  FormResize();

  Query1->AfterOpen = [this](TDataSet*) { Query1AfterOpen(); };
  QObject::connect(BotaoFiltrar, &QPushButton::clicked, this, [this] { BotaoFiltrarClick(); });
  QObject::connect(BotaoFechar, &QPushButton::clicked, this, [this] { BotaoFecharClick(); });
  DBGrid1->OnTitleClick = [this](const TColumn& column) { DBGrid1TitleClick(column); };
  DBGrid1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
    DBGrid1KeyDown(key, shift);
  };
  DBGrid1->OnDblClick = [this] { DBGrid1DblClick(); };
  // The watcher takes references to the filter edit and button, so it is made after both.
  // FormKeyDown, AbreLista and EsvaziaLista use it without a null test.
  criterios_ =
      std::make_unique<TListCriteria>(*frFiltro, *BotaoFiltrar, [this] { EsvaziaLista(); });
  setFocusProxy(frFiltro);
}

// Defined here because the header only declares TListCriteria, and the unique_ptr needs the
// complete type to delete it.
TRegisterListTemplate::~TRegisterListTemplate() = default;

void TRegisterListTemplate::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The watcher sees the key first; when it answers true, the Esc test is skipped.
  if (criterios_->EnterKey(key, shift)) return;
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

void TRegisterListTemplate::FormResize() {
  Paint(Panel1, kTooltipBackground);
  Paint(Panel6, kTooltipBackground);
}

void TRegisterListTemplate::Query1AfterOpen() {
  for (int i = 0; i < Query1->FieldCount(); ++i) {
    TField* field = Query1->Fields()[i];
    // The provider updates by key only, so the field flagged pfInKey is what finds the row to
    // write. The comparison ignores case, so the name need not match the database's capitals.
    if (SameText(field->FieldName(), vCampoChave))
      field->SetProviderFlags({pfInUpdate, pfInKey});
    else
      field->SetProviderFlags({pfInUpdate});
  }
}

void TRegisterListTemplate::BotaoFiltrarClick() {
  frAviso->setText("Aguarde ...");
  // Drawn now; what the user types meanwhile waits for the work to end, for the field it leaves
  // the focus in (a screen activated by its opening has not focused its field yet).
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  PageControl1->SetActivePage(TabSheet1);
}

void TRegisterListTemplate::DBGrid1TitleClick(const TColumn& column) {
  // A title can be clicked when no list is open, and there is then nothing to sort.
  if (!ClientDS1->Active()) return;
  OrdenaPelaColuna(*ClientDS1, ClientDS1->FindField(column.field_name));
}

void TRegisterListTemplate::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  // The modifier test is exact: Ctrl+Shift+Del passes through unchanged.
  if (key == Qt::Key_Delete && shift == Qt::ControlModifier) key = 0;
}

bool TRegisterListTemplate::AbreLista(const std::string& sql, const std::string& campoChave) {
  frAviso->setVisible(true);
  // Set before the opening, because Query1AfterOpen reads it to choose the key field.
  vCampoChave = campoChave;
  if (!DM->AbreTabela(ClientDS1, sql, true)) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return false;
  }
  criterios_->Made();
  return true;
}

void TRegisterListTemplate::MostraGrade(QWidget* botao) {
  // Remembered so that EsvaziaLista can hide the same button later. It is a QPointer, which turns
  // null if the button is destroyed first.
  botao_lista_ = botao;
  DBGrid1->SetDataSource(DataSource1);
  const bool vazia = ClientDS1->Eof() && ClientDS1->Bof();
  if (vazia || ClientDS1->IsEmpty()) {
    DBGrid1->setVisible(false);
    if (botao != nullptr) botao->setVisible(false);
    frAviso->setText(kSemInformacoes);
    Foca(frFiltro);
  } else {
    frAviso->setText("");
    DBGrid1->setVisible(true);
    if (botao != nullptr) botao->setVisible(true);
    Foca(DBGrid1);
  }
}

std::string TRegisterListTemplate::FiltroSQL() const {
  // Only the quotes are doubled: D'OESTE becomes D''OESTE. Blanks around the text stay, and the
  // caller adds the enclosing quotes.
  return LiteralSQL(frFiltro->Text());
}

bool TRegisterListTemplate::FiltroVazio() const {
  // A filter of blanks alone counts as empty, although FiltroSQL would return those blanks.
  return AllTrim(frFiltro->Text()).empty();
}

void TRegisterListTemplate::EsvaziaLista() {
  criterios_->Gone();
  FechaLista(*ClientDS1, *DBGrid1, "List");
  if (botao_lista_) botao_lista_->setVisible(false);
  frAviso->setText("");
  // Runs last, so an override finds the list already closed and the grid put away.
  ListaEsvaziada();
}

void TRegisterListTemplate::CriterioDaLista(QLineEdit& criterio) {
  criterios_->Watch(criterio);
}
