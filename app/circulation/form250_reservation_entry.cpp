/*
 * Takes one new reservation at a time through a single blank row of T15_RESE held in ClientDS1.
 * NovaReserva appends that row with its default dates, the exit handlers look up the typed reader
 * and item, and BotaoOKClick validates, posts and applies the row before starting the next. The
 * search mode in por_ decides which controls exist: the dates and the name combos are bound to the
 * row, while typed numbers are copied into it at the save. NumeroLeitor, NumeroItem and the two
 * Controle methods hide that difference from the rest. By accession number, vNumAcervo carries the
 * item found by ItemExit to the save.
 */
#include "app/circulation/form250_reservation_entry.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/circulation/loan_inclusion_base.h"
#include "app/circulation/reservation_checker.h"
#include "app/core/data_module.h"
#include "app/core/maintenance_support.h"
#include "app/core/program_rules.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/message_service.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

namespace {

// Opens the table for its columns: the key -1 is there to match no stored reservation, so the list
// starts empty and the row appended by NovaReserva is the one change to apply.
constexpr char kListaVazia[] =
    "Select * from T15_RESE     Where    T15_Exclusao  is Null  and T15_Utilizou   = False and "
    "T15_NumReserva = -1 ";

// Not bound to a data source: the value reaches the row when BotaoOKClick copies it. Six digits
// allow numbers up to 999999.
TDBSpinEdit* CampoNumero(QWidget* parent, const char* name) {
  auto* edit = new TDBSpinEdit(parent);
  edit->setObjectName(name);
  edit->SetMaxLength(6);
  edit->setFixedWidth(110);
  return edit;
}

// Shows looked-up text. Without a focus policy, Tab goes past it from one entry field to the next.
TEdit* SomenteLeitura(QWidget* parent, const char* name) {
  auto* edit = new TEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  return edit;
}

// Bound to `field` of the current row, so a choice goes into the row without any copying at the
// save.
TDBLookupCombo* Combo(QWidget* parent, const char* name, const char* field,
                      TDataSource* source) {
  auto* combo = new TDBLookupCombo(parent);
  combo->setObjectName(name);
  combo->SetDropDownCount(10);
  combo->setMinimumWidth(420);
  combo->SetDataSource(source);
  combo->SetDataField(field);
  return combo;
}

TDBDateEdit* Data(QWidget* parent, const char* name, const char* field, TDataSource* source) {
  auto* edit = new TDBDateEdit(parent);
  edit->setObjectName(name);
  edit->SetDataSource(source);
  edit->SetDataField(field);
  edit->SetCalendarTitle("Selecione a Data");
  edit->SetWeekendsHighlighted(true);
  edit->setFixedWidth(130);
  return edit;
}

// Puts the caption above the control in a column of its own. The label takes the control's parent,
// so both sit in the same group box; a stretch above 0 lets the column take the spare width of the
// row.
void Rotulado(QHBoxLayout* row, const char* caption, QWidget* control, int stretch = 0) {
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(new QLabel(QString::fromUtf8(caption), control->parentWidget()));
  column->addWidget(control);
  row->addLayout(column, stretch);
}

}  // namespace

// Replaces the template's single name field with the reservation's controls. The pointers of the
// controls that a search mode does not create stay null, so code that touches them must test por_
// first.
TReservationEntry::TReservationEntry(QWidget* parent, const std::string& caption,
                                     TReservaPor por)
    : TForm940(parent), por_(por) {
  setWindowTitle(QString::fromStdString(caption));
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2), "");
  QGridLayout* grid = GroupLayout();
  grid->removeWidget(Label1);
  grid->removeWidget(frNome);
  Label1->setVisible(false);
  // The template's name field is unbound as well as hidden, so it takes no part in the reservation
  // row.
  frNome->SetDataSource(nullptr);
  frNome->setVisible(false);
  frNome->setEnabled(false);

  auto* rows = new QVBoxLayout;
  rows->setSpacing(8);
  grid->addLayout(rows, 0, 0);

  auto* leitor = new QHBoxLayout;
  auto* item = new QHBoxLayout;
  if (por == TReservaPor::Nome) {
    T04_NUMLEITOR = Combo(GroupBox1, "T04_NUMLEITOR", "T15_NumLeitor", DataSource1);
    T09_NUMACERVO = Combo(GroupBox1, "T09_NUMACERVO", "T15_NumAcervo", DataSource1);
    Rotulado(leitor, "Nome do Leitor", T04_NUMLEITOR, 1);
    Rotulado(item, "Nome do Item do Acervo", T09_NUMACERVO, 1);
  } else {
    T15_NUMLEITOR = CampoNumero(GroupBox1, "T15_NUMLEITOR");
    T04_LEITOR = SomenteLeitura(GroupBox1, "T04_LEITOR");
    Rotulado(leitor, "No. Leitor", T15_NUMLEITOR);
    Rotulado(leitor, "Nome do Leitor", T04_LEITOR, 1);
    const bool porTombo = por == TReservaPor::Tombo;
    CampoItem = CampoNumero(GroupBox1, porTombo ? "T09_TOMBO" : "T15_NUMACERVO");
    T09_TITULO = SomenteLeitura(GroupBox1, "T09_TITULO");
    T09_SUBTITULO = SomenteLeitura(GroupBox1, "T09_SUBTITULO");
    Rotulado(item, porTombo ? "No.Tombo" : "No. Item", CampoItem);
    auto* titulos = new QVBoxLayout;
    titulos->setSpacing(2);
    titulos->addWidget(new QLabel("Nome do Item do Acervo / Subtítulo", GroupBox1));
    titulos->addWidget(T09_TITULO);
    titulos->addWidget(T09_SUBTITULO);
    item->addLayout(titulos, 1);
    // Leaving a number field triggers its lookup. The combos get no such handlers, as their lists
    // already hold the readers and items that may be chosen.
    T15_NUMLEITOR->OnExit = [this] { T15_NUMLEITORExit(); };
    CampoItem->OnExit = [this] { ItemExit(); };
  }
  rows->addLayout(leitor);
  rows->addLayout(item);

  auto* datas = new QHBoxLayout;
  T15_DATA = Data(GroupBox1, "T15_DATA", "T15_Data", DataSource1);
  Rotulado(datas, "Data Reserva", T15_DATA);
  GroupBox2 = new QGroupBox(" Validade da Reserva ", GroupBox1);
  GroupBox2->setObjectName("GroupBox2");
  auto* validade = new QHBoxLayout(GroupBox2);
  T15_VALIDADE1 = Data(GroupBox2, "T15_VALIDADE1", "T15_Validade1", DataSource1);
  T15_VALIDADE2 = Data(GroupBox2, "T15_VALIDADE2", "T15_Validade2", DataSource1);
  Rotulado(validade, "De", T15_VALIDADE1);
  Rotulado(validade, "Até", T15_VALIDADE2);
  datas->addWidget(GroupBox2);
  datas->addStretch(1);
  rows->addLayout(datas);
  rows->addStretch(1);

  // Sits beside the rows in the second grid column and stays hidden until a reader's photo is to
  // be shown.
  Image1 = new TImageBox(GroupBox1);
  Image1->setObjectName("Image1");
  Image1->setToolTip("Foto do Leitor");
  Image1->setFixedSize(160, 200);
  Image1->setVisible(false);
  grid->addWidget(Image1, 0, 1, Qt::AlignTop);
}

TForm250::TForm250(QWidget* parent)
    : TReservationEntry(parent, "Inclusão das Reservas p/ Número", TReservaPor::Numero) {}

TForm252::TForm252(QWidget* parent)
    : TReservationEntry(parent, "Inclusão das Reservas p/ Tombo", TReservaPor::Tombo) {}

TForm254::TForm254(QWidget* parent)
    : TReservationEntry(parent, "Inclusão das Reservas p/ Nome", TReservaPor::Nome) {}

// Runs at every activation: the combos are filled again each time, but the list is opened and the
// first row started once.
void TReservationEntry::FormActivate() {
  TForm940::FormActivate();
  if (!DM->vProgramaAberto) return;
  if (por_ == TReservaPor::Nome) {
    THourglass hourglass;
    // The chosen item's key is taken before the combo is refilled and put back afterwards. An
    // empty display text counts as no choice and gives 0, which is not put back.
    const int32_t item = T09_NUMACERVO->DisplayText().empty() ? 0 : ChaveDoCombo(*T09_NUMACERVO);
    DM->PreencheDBlookupRX(T04_NUMLEITOR, "T04_LEIT", "Inclusão");
    DM->PreencheDBlookupRX(T09_NUMACERVO, "MOV_DEVO", "Inclusão");
    if (item > 0) T09_NUMACERVO->SetKeyValue(Variant(item));
  }
  // An open list means a reservation may be half typed, so coming back to the window must not
  // start a new row over it.
  if (ClientDS1->Active()) return;
  vCampoChave = "T15_NumReserva";
  if (!DM->AbreTabela(ClientDS1, kListaVazia, true))
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
  NovaReserva();
}

// Brings row and screen back to the starting state; used at the first activation, after a save and
// after a confirmed cancel.
void TReservationEntry::NovaReserva() {
  try {
    // A row still being inserted or edited is dropped first, so that its typed values do not go
    // into the list as a second change.
    if (ClientDS1->State() != dsBrowse) ClientDS1->Cancel();
    ClientDS1->Append();
    const TDateTime hoje = ServiceToday();
    ClientDS1->FieldByName("T15_Data")->SetAsDateTime(hoje);
    ClientDS1->FieldByName("T15_Validade1")->SetAsDateTime(hoje);
    // The period runs from today to 15 days on: opened on the 3rd, the screen offers the 3rd to
    // the 18th.
    ClientDS1->FieldByName("T15_Validade2")->SetAsDateTime(hoje + 15);
  } catch (const EDatabaseError& error) {
    LogError("TForm250: starting a new reservation", error);
  }
  // Must be cleared with the screen: by accession number it is what the save writes, and an old
  // value would reserve the previous item.
  vNumAcervo = 0;
  if (por_ == TReservaPor::Nome) {
    T04_NUMLEITOR->SetKeyValue(Variant(0));
    T09_NUMACERVO->SetKeyValue(Variant(0));
  } else {
    T15_NUMLEITOR->SetValue(0);
    CampoItem->SetValue(0);
    T04_LEITOR->SetText("");
    T09_TITULO->SetText("");
    T09_SUBTITULO->SetText("");
  }
  Image1->Clear();
  Image1->setVisible(false);
  Foca(ControleLeitor());
}

// Looks up the typed reader, then checks for open loans. An empty or zero field is left in peace,
// so the user can move about the form; the check at OK receives that number.
void TReservationEntry::T15_NUMLEITORExit() {
  const int32_t leitor = static_cast<int32_t>(T15_NUMLEITOR->Value());
  if (leitor <= 0) return;
  // DM->Query0 is shared with other code, ItemExit included, so it is closed before a new
  // statement is set and again when the result has been read.
  qdb::TQDBQuery& query = *DM->Query0;
  query.Close();
  query.SQL().Clear();
  for (const char* linha : {"Select T04_Leitor, T04_Foto from T04_LEIT ", "Where ",
                            "T04_Exclusao is null   and ", "T04_Desativado = False and ",
                            "T04_NumLeitor  = :P0       "})
    query.SQL().Add(linha);
  query.Params().Items(0)->SetAsInteger(leitor);
  query.Open();
  if (query.Eof()) {
    query.Close();
    DM->MyMessage("O leitor não existe ou está desativado. Escolha um outro.", kBotaoOK, mtError,
                  this);
    T15_NUMLEITOR->SetValue(0);
    Foca(T15_NUMLEITOR);
    return;
  }
  T04_LEITOR->SetText(query.FieldByName("T04_Leitor")->AsString());
  // Copied out before the query closes, since the row cannot be read afterwards.
  const std::string foto = query.FieldByName("T04_Foto")->AsString();
  query.Close();
  MostraFotoLeitorEm(*Image1, foto);

  query.SQL().Clear();
  for (const char* linha : {"Select * From T13_MOVM ,T11_MOVI ", "Where ",
                            "T11_Devolucao is Null        and ", "T11_Exclusao  is Null        and ",
                            "T13_NumLeitor     = :P0      and ",
                            "T13_NumEmprestimo = T11_NumEmprestimo "})
    query.SQL().Add(linha);
  query.Params().Items(0)->SetAsInteger(leitor);
  query.Open();
  // One row is enough: any line of this reader neither returned nor deleted counts as an open
  // loan.
  const bool emAberto = !query.Eof();
  query.Close();
  if (!emAberto) return;
  // Yes leads on to the item field. Any other answer clears the number and the name, and the
  // reader has to be chosen again.
  if (DM->MyMessage("Este leitor possui empréstimo em aberto. Deseja prosseguir com a reserva ?",
                    kBotaoYesNo, mtError, this) == mrYes) {
    Foca(CampoItem);
    return;
  }
  T15_NUMLEITOR->SetValue(0);
  T04_LEITOR->SetText("");
  Foca(T15_NUMLEITOR);
}

// Common end of a refused item: the number and vNumAcervo are cleared together, so that no item
// found earlier stays behind an empty field.
void TReservationEntry::RecusaItem(const char* mensagem) {
  DM->MyMessage(mensagem, kBotaoOK, mtError, this);
  CampoItem->SetValue(0);
  vNumAcervo = 0;
  Foca(CampoItem);
}

// Looks the item up by item number or accession number, as por_ says, and keeps its item number in
// vNumAcervo. An emptied field clears vNumAcervo without a query.
void TReservationEntry::ItemExit() {
  const int32_t numero = static_cast<int32_t>(CampoItem->Value());
  if (numero <= 0) {
    vNumAcervo = 0;
    return;
  }
  qdb::TQDBQuery& query = *DM->Query0;
  query.Close();
  query.SQL().Clear();
  // The search by accession number also selects T09_NumAcervo, since the typed number does not
  // give the item's key. The two variants of the column list must keep their commas in step, as
  // the next piece begins with "from".
  for (const char* linha :
       {"Select T09_Emprestado, T09_Reservado,   ", "       T09_Titulo    , T09_SubTitulo,   ",
        "       T08_QtdDias   , T09_NaoEmprestar,", "       T09_Exemplar  , T09_Volume      ,",
        "       T09_Edicao    , T09_Local       ,",
        por_ == TReservaPor::Tombo ? "       T09_AnoEdicao2, T09_NumAcervo    "
                   : "       T09_AnoEdicao2                   ",
        "from   T09_ACER, T08_TIPO ", "Where ", "T09_Exclusao is null  and ",
        "T09_Baixa    is null  and ",
        por_ == TReservaPor::Tombo ? "T09_Tombo       = :P0 and " : "T09_NumAcervo   = :P0 and ",
        "T09_NumTipoItem = T08_NumTipoItem "})
    query.SQL().Add(linha);
  query.Params().Items(0)->SetAsInteger(numero);
  query.Open();
  if (query.Eof()) {
    query.Close();
    RecusaItem("O item não existe ou está desativado. Escolha um outro.");
    return;
  }
  // Tested before the titles are filled in, so a refused item does not put its title on the
  // screen.
  if (query.FieldByName("T09_NaoEmprestar")->AsBoolean()) {
    query.Close();
    RecusaItem("Este item não está disponível para empréstimo.");
    return;
  }
  T09_TITULO->SetText(query.FieldByName("T09_Titulo")->AsString());
  T09_SUBTITULO->SetText(query.FieldByName("T09_SubTitulo")->AsString());
  // By accession number the key comes from the row found: typing 512 for the item numbered 87
  // stores 87. By item number the typed value is itself the key.
  vNumAcervo = por_ == TReservaPor::Tombo ? query.FieldByName("T09_NumAcervo")->AsInteger() : numero;
  query.Close();
}

int32_t TReservationEntry::NumeroLeitor() const {
  return por_ == TReservaPor::Nome ? ChaveDoCombo(*T04_NUMLEITOR)
                                   : static_cast<int32_t>(T15_NUMLEITOR->Value());
}

// Gives the value for T15_NumAcervo whatever the search mode. By accession number it must return
// vNumAcervo, not the field, whose number identifies the copy in another column. The case by name
// leaves the switch for the combo's key below.
int32_t TReservationEntry::NumeroItem() const {
  switch (por_) {
    case TReservaPor::Numero:
      return static_cast<int32_t>(CampoItem->Value());
    case TReservaPor::Tombo:
      return vNumAcervo;
    case TReservaPor::Nome:
      break;
  }
  return ChaveDoCombo(*T09_NUMACERVO);
}

QWidget* TReservationEntry::ControleLeitor() const {
  return por_ == TReservaPor::Nome ? static_cast<QWidget*>(T04_NUMLEITOR)
                                   : static_cast<QWidget*>(T15_NUMLEITOR);
}

QWidget* TReservationEntry::ControleItem() const {
  return por_ == TReservaPor::Nome ? static_cast<QWidget*>(T09_NUMACERVO)
                                   : static_cast<QWidget*>(CampoItem);
}

// Passes the numbers and dates as text to the checker, which answers with a message and the field
// to correct.
bool TReservationEntry::ValidaReserva() {
  TContrT15_RESE checker(ProgramRules());
  if (checker.ValidarCadastro(std::to_string(NumeroLeitor()), std::to_string(NumeroItem()),
                              T15_DATA->Text(), T15_VALIDADE1->Text(), T15_VALIDADE2->Text()))
    return true;
  DM->MyMessage(checker.MSG_Mensagem, kBotaoOK, mtError, this);
  // The order must follow the checker's focus constants, counted from kFocoLeitor: reader,
  // reservation date, item, start and end of validity. A checker answer of kFocoLeitor + 2 thus
  // lands on the item field. The range test below keeps other values from being used as an index.
  QWidget* focos[] = {ControleLeitor(), T15_DATA, ControleItem(), T15_VALIDADE1, T15_VALIDADE2};
  if (checker.MSG_Foco >= TContrT15_RESE::kFocoLeitor &&
      checker.MSG_Foco <= TContrT15_RESE::kFocoFim)
    Foca(focos[checker.MSG_Foco - TContrT15_RESE::kFocoLeitor]);
  return false;
}

void TReservationEntry::BotaoOKClick() {
  if (!ValidaReserva()) return;
  bool gravou = false;
  std::string erro = kErroGravacao;
  // Built on the list before the write starts, so that it can supply the message if the apply is
  // refused.
  TFalhaDeGravacao falha(*ClientDS1);
  try {
    // A row already posted by an attempt that failed is in browse state; Edit reopens it, so a
    // second OK corrects the same row instead of adding another.
    if (ClientDS1->State() == dsBrowse) ClientDS1->Edit();
    // The combos of the screen by name write into the row themselves.
    if (por_ != TReservaPor::Nome) {
      ClientDS1->FieldByName("T15_NumLeitor")->SetAsInteger(NumeroLeitor());
      ClientDS1->FieldByName("T15_NumAcervo")->SetAsInteger(NumeroItem());
    }
    ClientDS1->FieldByName("T15_Utilizou")->SetAsBoolean(false);
    ClientDS1->Post();
    // Exactly the new row goes to the table.
    gravou = ClientDS1->ChangeCount() == 1 && ClientDS1->ApplyUpdates(0) == 0;
    if (!gravou) erro = falha.Mensagem(kErroGravacao);
  } catch (const std::exception& error) {
    gravou = false;
    erro = MensagemDeGravacao(error, kErroGravacao);
  }
  if (!gravou) {
    DM->MyMessage(erro, kBotaoOK, mtError, this);
    return;
  }
  // Set after the write has succeeded; a refused reservation leaves the flag alone.
  DM->AtualizaFlagBancoDados("AtualizaAcervo", true);
  DM->MyMessage("Inclusão efetuada com sucesso.", kBotaoOK, mtInformation, this);
  try {
    // The reservation is already written, so a failed refresh is logged and the next entry starts
    // all the same.
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("TForm250: refreshing the list", error);
  }
  NovaReserva();
}

// Without a yes the typed values stay and the focus goes back to the reader.
void TReservationEntry::BotaoCancelaClick() {
  if (DM->MyMessage("Confirma o cancelamento da inclusão ?", kBotaoYesNo, mtConfirmation, this) !=
      mrYes) {
    Foca(ControleLeitor());
    return;
  }
  NovaReserva();
}
