/*
 * Runs the inclusion, alteration, exclusion and consultation of a small register from one
 * descriptor held by reference. The constructors bind titles, labels and edits; the list is opened
 * later, on activation or by the filter button, once the program is open. The three list screens
 * build their statement with ListaSQL, open it through the template's AbreLista, and only then
 * label the fields and show the grid. Inclusion and alteration go through Valida before
 * GravaRegistro, and a deletion goes through EmUso before GravaAcao. The cache flag is raised only
 * after a write has succeeded.
 */
#include "app/registers/simple_register_screens.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <exception>
#include <memory>

#include "app/core/data_module.h"
#include "app/core/program_rules.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/registers/simple_register_checker.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

namespace {

// Gives an empty name for a register without an extra field, so callers test Extra before using
// the result as a field name.
std::string ExtraCampo(const TSimpleRegister& registro) {
  switch (registro.Extra) {
    case TExtraField::LoanDays: return "T08_QtdDias";
    case TExtraField::Location: return "T06_Localizacao";
    case TExtraField::None: break;
  }
  return {};
}

// Whatever is not LoanDays gets the location title, None included; Rotula rules None out before
// calling.
const char* ExtraTitulo(const TSimpleRegister& registro) {
  return registro.Extra == TExtraField::LoanDays ? "Qtd.Dias" : "Localização";
}

// Shared by inclusion and alteration, so a text accepted by one screen has the same length limit
// and letter case on the other.
void PreparaNome(TDBEdit& nome, const TSimpleRegister& registro) {
  nome.SetDataField(registro.Campo);
  nome.SetMaxLength(registro.Tamanho);
  nome.SetCharCase(registro.Maiusculas ? ecUpperCase : ecNormal);
}

// The grid's columns: the descriptive field under `titulo`, and the extra field.
void PreparaGrade(TDBGrid& grade, const TSimpleRegister& registro) {
  // One column is there from the start because each register has a descriptive field; the extra
  // one, if any, comes second. Titles are not set here: they come from the display labels Rotula
  // gives the fields after the list opens.
  std::vector<TColumn> colunas(1);
  colunas[0].field_name = registro.Campo;
  if (registro.Extra != TExtraField::None) {
    TColumn extra;
    extra.field_name = ExtraCampo(registro);
    colunas.push_back(extra);
  }
  grade.SetColumns(colunas);
}

// The list's statement: the live rows, the filter's condition, the order.
std::string ListaSQL(const TSimpleRegister& registro, const TRegisterListTemplate& tela) {
  // The pieces are joined with no separator, so each descriptor text must carry its own spaces.
  // With the filter ABC the result is ListaSQL, FiltroLinha, '%ABC%' and OrdemLinha; with an empty
  // filter it is ListaSQL and OrdemLinha alone.
  std::string sql = registro.ListaSQL;
  if (!tela.FiltroVazio()) sql += std::string(registro.FiltroLinha) + "'%" + tela.FiltroSQL() + "%'";
  return sql + registro.OrdemLinha;
}

// The display labels of the listed fields.
void Rotula(TClientDataSet& lista, const TSimpleRegister& registro, const char* titulo) {
  // A field missing from the open list is skipped without an error.
  if (TField* field = lista.FindField(registro.Campo)) field->SetDisplayLabel(titulo);
  if (registro.Extra != TExtraField::None)
    if (TField* field = lista.FindField(ExtraCampo(registro)))
      field->SetDisplayLabel(ExtraTitulo(registro));
}

// `numero` is 0 for a new row and the row's own key for an altered one. The checker's message is
// read only after a refusal, and the focus then goes to the descriptive edit whatever the reason
// was.
bool Valida(const TSimpleRegister& registro, int32_t numero, const std::string& texto,
            TForm* tela, QWidget* nome) {
  auto checker = std::make_unique<TContrSimpleRegister>(ProgramRules(), registro);
  if (checker->ValidarCadastro(numero, texto)) return true;
  DM->MyMessage(checker->MSG_Mensagem, kBotaoOK, mtError, tela);
  tela->FocusControl(nome);
  return false;
}

void Configura(TRegisterListTemplate& tela, const TSimpleRegister& registro, const char* filtro) {
  tela.frFiltro->SetText("");
  tela.Label6->setText(QString::fromUtf8(filtro));
  PreparaGrade(*tela.DBGrid1, registro);
}

}  // namespace

// Takes two grid rows, the label in `row` and the edit in the next. Inclusion passes 2 and fills
// rows 2 and 3; alteration passes 3, because row 2 holds its visible number, and fills 3 and 4.
QWidget* ColocaCampoExtra(const TSimpleRegister& registro, QGridLayout& grid, int row,
                          TDataSource* source) {
  if (registro.Extra == TExtraField::None) return nullptr;
  auto* label = new QLabel(QString::fromUtf8(registro.RotuloExtra));
  QWidget* edit = nullptr;
  if (registro.Extra == TExtraField::LoanDays) {
    auto* days = new TDBSpinEdit;
    days->setObjectName("T08_QTDDIAS");
    // Three characters are just enough for the maximum of 999; the minimum of 1 keeps zero days
    // out.
    days->SetMaxLength(3);
    days->SetMinValue(1);
    days->SetMaxValue(999);
    days->setMaximumWidth(90);
    days->SetDataSource(source);
    days->SetDataField("T08_QtdDias");
    edit = days;
  } else {
    auto* location = new TDBEdit;
    location->setObjectName("T06_LOCALIZACAO");
    location->SetMaxLength(20);
    location->SetCharCase(ecUpperCase);
    location->setMaximumWidth(240);
    location->SetDataSource(source);
    location->SetDataField("T06_Localizacao");
    edit = location;
  }
  grid.addWidget(label, row, 0, 1, 2);
  grid.addWidget(edit, row + 1, 0, 1, 1, Qt::AlignLeft);
  return edit;
}

// ---- Inclusion ----

TSimpleInclusion::TSimpleInclusion(const TSimpleRegister& registro, QWidget* parent)
    : TForm940(parent), registro_(registro) {
  setWindowTitle(QString::fromUtf8(registro.TituloInclusao));
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2), "");
  Label1->setText(QString::fromUtf8(registro.RotuloCampo));
  PreparaNome(*frNome, registro);
  frNumero->SetDataField(registro.Chave);
  CampoExtra = ColocaCampoExtra(registro, *GroupLayout(), 2, DataSource1);
}

void TSimpleInclusion::FormActivate() {
  if (!DM->vProgramaAberto) return;
  TForm940::FormActivate();
  // On a return to the screen the list is already open, so the row being typed is kept and only
  // the focus is set.
  if (ClientDS1->Active()) {
    Foca(frNome);
    return;
  }
  vCampoChave = registro_.Chave;
  if (!DM->AbreTabela(ClientDS1, registro_.ListaVaziaSQL, true)) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    // Without its list the screen cannot start a row: nothing can be typed or saved.
    BotaoOK->setEnabled(false);
    return;
  }
  // Undoes the disabling by an earlier failed activation: while the list is not active, each
  // activation tries to open it again.
  BotaoOK->setEnabled(true);
  NovoRegistro();
}

// Starts the blank row after the first opening, after a save and after a confirmed cancel. The
// default of 7 days must follow Append, since it is written into the new row.
void TSimpleInclusion::NovoRegistro() {
  ClientDS1->Append();
  if (registro_.Extra == TExtraField::LoanDays)
    ClientDS1->FieldByName("T08_QtdDias")->SetAsInteger(7);
  Foca(frNome);
}

bool TSimpleInclusion::ValidaDados() {
  return Valida(registro_, 0, frNome->Text(), this, frNome);
}

void TSimpleInclusion::BotaoOKClick() {
  if (!ClientDS1->Active()) return;
  if (!ValidaDados()) return;
  std::string erro;
  // On failure the row stays on the screen for another try, and neither the flag nor the success
  // message is reached.
  if (!GravaRegistro(*ClientDS1, kErroGravacao, erro)) {
    DM->MyMessage(erro, kBotaoOK, mtError, this);
    Foca(frNome);
    return;
  }
  DM->AtualizaFlagBancoDados(registro_.Flag, true);
  DM->MyMessage("Inclusão efetuada com sucesso.", kBotaoOK, mtInformation, this);
  // The row is already saved here, so a failed refresh is only logged and the next row still
  // starts. Exceptions of other types are not caught.
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("Register: refreshing the list", error);
  }
  NovoRegistro();
}

void TSimpleInclusion::BotaoCancelaClick() {
  // A blank description counts as nothing entered, so no confirmation is asked.
  if (!ClientDS1->Active() || AllTrim(frNome->Text()).empty()) return;
  if (ConfirmaCancelamento()) NovoRegistro();
}

// ---- Alteration ----

TSimpleAlteration::TSimpleAlteration(const TSimpleRegister& registro, QWidget* parent)
    : TForm942(parent), registro_(registro) {
  setWindowTitle(QString::fromUtf8(registro.TituloAlteracao));
  Configura(*this, registro, registro.FiltroAlteracao);
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2),
                           QString::fromUtf8(registro.PaginaAlteracao));
  Label1->setText(QString::fromUtf8(registro.RotuloCampo));
  PreparaNome(*frNome, registro);
  frNumero->SetDataField(registro.Chave);
  // The number shows the engine's key and serves ValidaDados as the row's identity, so it must not
  // be edited.
  frNumero->SetReadOnly(true);
  frNumero->setVisible(true);
  frNumero->setMaximumWidth(120);
  GroupLayout()->addWidget(frNumero, 2, 0, 1, 1, Qt::AlignLeft);
  CampoExtra = ColocaCampoExtra(registro, *GroupLayout(), 3, DataSource1);
}

void TSimpleAlteration::FormActivate() {
  if (!DM->vProgramaAberto) return;
  AtivaLista();
}

// The template's own handling runs first; the list is then rebuilt from the filter now on the
// screen.
void TSimpleAlteration::BotaoFiltrarClick() {
  TForm942::BotaoFiltrarClick();
  CarregaLista();
}

void TSimpleAlteration::CarregaLista() {
  if (AbreLista(ListaSQL(registro_, *this), registro_.Chave)) ConfiguraGrade();
}

void TSimpleAlteration::ConfiguraGrade() {
  Rotula(*ClientDS1, registro_, registro_.ColunaAlteracao);
  MostraGrade();
}

// Passes the row's own key, which lets the duplicate check tell this row from the others.
bool TSimpleAlteration::ValidaDados() {
  return Valida(registro_, static_cast<int32_t>(frNumero->Value()), frNome->Text(), this, frNome);
}

void TSimpleAlteration::BotaoOKClick() {
  // The button acts only on the edit page; on the list page no row is being altered.
  if (!ClientDS1->Active() || PageControl1->ActivePage() != TabSheet2) return;
  if (!ValidaDados()) return;
  std::string erro;
  if (!GravaRegistro(*ClientDS1, kErroGravacao, erro)) {
    DM->MyMessage(erro, kBotaoOK, mtError, this);
    return;
  }
  DM->AtualizaFlagBancoDados(registro_.Flag, true);
  DM->MyMessage("Alteração efetuada com sucesso.", kBotaoOK, mtInformation, this);
  BotaoCancelaClick();
}

// ---- Exclusion ----

TSimpleExclusion::TSimpleExclusion(const TSimpleRegister& registro, QWidget* parent)
    : TForm944(parent), registro_(registro) {
  setWindowTitle(QString::fromUtf8(registro.TituloExclusao));
  Configura(*this, registro, registro.FiltroExclusao);
}

void TSimpleExclusion::FormActivate() {
  // A hidden grid means no list is on show yet. Unlike alteration and consultation, this screen
  // does not open its list on activation but only refreshes one already shown.
  if (!DM->vProgramaAberto || DBGrid1->isHidden()) return;
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("Register deletion: refreshing the list", error);
  }
}

void TSimpleExclusion::BotaoFiltrarClick() {
  TForm944::BotaoFiltrarClick();
  CarregaLista();
}

void TSimpleExclusion::CarregaLista() {
  if (AbreLista(ListaSQL(registro_, *this), registro_.Chave)) ConfiguraGrade();
}

void TSimpleExclusion::ConfiguraGrade() {
  Rotula(*ClientDS1, registro_, registro_.ColunaExclusao);
  MostraGrade();
}

// Any row returned by the dependency query means the key is in use. The query must have the key as
// its first parameter, and its errors pass to BotaoExcluiClick.
bool TSimpleExclusion::EmUso() {
  Query0->Close();
  Query0->SQL().Clear();
  for (const char* line : registro_.Dependencia) Query0->SQL().Add(line);
  Query0->Params().Items(0)->SetAsInteger(ClientDS1->FieldByName(registro_.Chave)->AsInteger());
  Query0->Open();
  const bool used = !Query0->Eof();
  Query0->Close();
  if (used) DM->MyMessage(registro_.MsgEmUso, kBotaoOK, mtError, this);
  return used;
}

void TSimpleExclusion::BotaoExcluiClick() {
  TForm944::BotaoExcluiClick();
  if (!vExclui || DBGrid1->isHidden()) return;
  // Starts as true so that a failed look-up blocks the deletion: the error is shown, the question
  // is skipped and control falls to PosicionaRegistroDBgrid.
  bool used = true;
  try {
    used = EmUso();
  } catch (const std::exception&) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
  }
  if (!used && DM->MyMessage("Confirma a exclusão ?", kBotaoYesNo, mtConfirmation, this) != mrNo) {
    const char* campo = registro_.Exclusao;
    if (!GravaAcao(
            [campo](TClientDataSet& list) {
              // A deletion only stamps the date field; the row itself stays in the table. The
              // lambda copies the field name's pointer, so it needs nothing from the screen.
              list.FieldByName(campo)->SetAsDateTime(MessageService().Today());
            },
            "Ocorreu um erro na exclusão do registro. Tente novamente."))
      return;
    DM->AtualizaFlagBancoDados(registro_.Flag, true);
    AposGravacao();
    return;
  }
  PosicionaRegistroDBgrid();
}

// ---- Consultation ----

TSimpleConsultation::TSimpleConsultation(const TSimpleRegister& registro, QWidget* parent)
    : TForm946(parent), registro_(registro) {
  setWindowTitle(QString::fromUtf8(registro.TituloConsulta));
  Configura(*this, registro, registro.FiltroConsulta);
}

void TSimpleConsultation::FormActivate() {
  if (!DM->vProgramaAberto) return;
  AtivaLista();
}

void TSimpleConsultation::BotaoFiltrarClick() {
  TForm946::BotaoFiltrarClick();
  CarregaLista();
}

void TSimpleConsultation::CarregaLista() {
  if (AbreLista(ListaSQL(registro_, *this), registro_.Chave)) ConfiguraGrade();
}

// Runs only after AbreLista succeeds, since the labels belong to the open list's fields.
void TSimpleConsultation::ConfiguraGrade() {
  Rotula(*ClientDS1, registro_, registro_.ColunaConsulta);
  // The consultation only lists: its detail button stays hidden.
  MostraGrade();
}
