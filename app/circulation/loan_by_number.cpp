/*
 * Turns typed reader and item numbers into lines of the loan list kept by the base class.
 * T04_NUMLEITORExit resets the allowance in vLimiteItensEmpr and checks the reader; ItemExit
 * checks and shows the item, then calls IncluiItem, which passes it to IncluiNaLista. item_por_
 * decides how the number in CampoItem is read. For accession numbers, vNumAcervo carries the item
 * number found by ItemExit over to IncluiItem, so the check must come before the entry.
 */
#include "app/circulation/loan_by_number.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/circulation/loan_checker.h"
#include "app/core/data_module.h"
#include "app/core/program_rules.h"
#include "app/core/message_buttons.h"
#include "app/registers/form101_reader_picker.h"
#include "app/registers/reader_lists.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/edit.h"
#include "platform/ui/number_edits.h"

namespace {

TDBSpinEdit* CampoNumero(QWidget* parent, const char* name) {
  auto* edit = new TDBSpinEdit(parent);
  edit->setObjectName(name);
  // Six digits at most, so a typed number fits in int32_t.
  edit->SetMaxLength(6);
  edit->setFixedWidth(110);
  return edit;
}

}  // namespace

TLoanByNumber::TLoanByNumber(QWidget* parent, const std::string& caption, TItemPor itemPor)
    : TLoanInclusion(parent, caption), item_por_(itemPor) {
  T04_NUMLEITOR = CampoNumero(GroupBox1, "T04_NUMLEITOR");
  BotaoConsultaLeitor = MakeButton(GroupBox1, "BotaoConsultaLeitor", "...",
                                   "Consulta o cadastro de leitores.");
  // The picker is reached by the mouse; the keyboard goes from the reader to the item.
  BotaoConsultaLeitor->setFocusPolicy(Qt::NoFocus);
  Rotulado(LinhaLeitor(), "No. Leitor", T04_NUMLEITOR);
  auto* botao = new QVBoxLayout;
  botao->addStretch(1);
  botao->addWidget(BotaoConsultaLeitor);
  LinhaLeitor()->addLayout(botao);
  auto* nome = new QVBoxLayout;
  nome->setSpacing(2);
  nome->addWidget(Label1);
  nome->addWidget(frNome);
  LinhaLeitor()->addLayout(nome, 1);

  const bool porTombo = itemPor == TItemPor::Tombo;
  CampoItem = CampoNumero(GroupBox1, porTombo ? "T09_TOMBO" : "T09_NUMACERVO");
  T09_TITULO = CampoSomenteLeitura("T09_TITULO");
  T09_SUBTITULO = CampoSomenteLeitura("T09_SUBTITULO");
  Rotulado(LinhaItem(), porTombo ? "No. Tombo" : "No. Item", CampoItem);
  Rotulado(LinhaItem(), "Nome do Item do Acervo / Subtítulo", T09_TITULO, 3);
  Rotulado(LinhaItem(), "", T09_SUBTITULO, 2);

  setTabOrder(T04_NUMLEITOR, CampoItem);
  setTabOrder(CampoItem, BotaoExcluiLivroSelecionado);
  setFocusProxy(T04_NUMLEITOR);

  T04_NUMLEITOR->OnExit = [this] { T04_NUMLEITORExit(); };
  CampoItem->OnExit = [this] { ItemExit(); };
  QObject::connect(BotaoConsultaLeitor, &QPushButton::clicked, this,
                   [this] { BotaoConsultaLeitorClick(); });
}

int32_t TLoanByNumber::NumeroLeitor() const {
  return NumeroDoFiltro(T04_NUMLEITOR->Text());
}

int32_t TLoanByNumber::NumeroItem() const {
  return NumeroDoFiltro(CampoItem->Text());
}

void TLoanByNumber::FocaLeitor() {
  Foca(T04_NUMLEITOR);
}

void TLoanByNumber::FocaItem() {
  Foca(CampoItem);
}

void TLoanByNumber::LimpaLeitorEItem() {
  T04_NUMLEITOR->SetValue(0);
  CampoItem->SetValue(0);
  T09_TITULO->SetText("");
  T09_SUBTITULO->SetText("");
  // Forgets the item found from an accession number, so it cannot carry over into the next loan.
  vNumAcervo = 0;
}

// Leaves the focus where it is, unlike ItemRecusado, which also returns to the item field.
void TLoanByNumber::DepoisDaRecusa() {
  CampoItem->SetValue(0);
}

void TLoanByNumber::ItemRecusado() {
  CampoItem->SetValue(0);
  FocaItem();
}

void TLoanByNumber::RecusaLeitor() {
  T04_NUMLEITOR->SetValue(0);
  frNome->SetText("");
  MostraFotoLeitor("");
  FocaLeitor();
}

// Expects vLimiteItensEmpr to have just been reset to the configured limit, as T04_NUMLEITORExit
// does; a second call without the reset would subtract the open lines twice. With a limit of 5 and
// 2 open lines, 3 items may still be entered.
void TLoanByNumber::AceitaLeitor(const std::string& nome, const std::string& foto,
                                 int32_t abertos) {
  vLimiteItensEmpr -= abertos;
  frNome->SetText(nome);
  MostraFotoLeitor(foto);
}

void TLoanByNumber::T04_NUMLEITORExit() {
  vLimiteItensEmpr = TContrT13_MOVM::LimiteItens(ProgramRules());
  const int32_t leitor = NumeroLeitor();
  if (leitor < 0) return;
  TContrT13_MOVM regras(ProgramRules());
  std::string nome, foto;
  int32_t abertos = 0;
  if (regras.ValidarLeitor(leitor, nome, foto, abertos)) {
    AceitaLeitor(nome, foto, abertos);
    return;
  }
  // ValidarLeitor returns false for a question as well as for a refusal, and MSG_Foco tells them
  // apart. Name and open count are already filled in when it asks, so a Yes can accept the reader
  // without another check.
  if (regras.MSG_Foco == TContrT13_MOVM::kFocoPerguntaLeitor) {
    if (DM->MyMessage(regras.MSG_Mensagem, kBotaoYesNo, mtConfirmation, this) == mrNo) {
      RecusaLeitor();
      return;
    }
    AceitaLeitor(nome, foto, abertos);
    FocaItem();
    return;
  }
  DM->MyMessage(regras.MSG_Mensagem, kBotaoOK, mtError, this);
  RecusaLeitor();
}

// Fills in number and name without checking them; the focus goes to the number field so that
// leaving it runs T04_NUMLEITORExit.
void TLoanByNumber::BotaoConsultaLeitorClick() {
  const auto leitor = TForm101::EscolheLeitor();
  if (!leitor) return;
  T04_NUMLEITOR->SetValue(leitor->Numero);
  frNome->SetText(leitor->Nome);
  FocaLeitor();
}

void TLoanByNumber::RecusaItem(const std::string& mensagem) {
  DM->MyMessage(mensagem, kBotaoOK, mtError, this);
  ItemRecusado();
}

void TLoanByNumber::ItemExit() {
  const int32_t digitado = NumeroItem();
  if (digitado <= 0) return;
  TContrT13_MOVM regras(ProgramRules());
  int32_t numAcervo = digitado;
  const bool porTombo = item_por_ == TItemPor::Tombo;
  // numAcervo goes in as typed and comes back as the item number. With accession number 57 on item
  // 1203, it starts as 57 and ends as 1203. Passing 0 as the second argument selects the search by
  // item number.
  if (!regras.ValidarAcervo(numAcervo, porTombo ? digitado : 0)) {
    RecusaItem(regras.MSG_Mensagem);
    return;
  }
  if (porTombo) vNumAcervo = numAcervo;
  T09_TITULO->SetText(regras.vArray[TContrT13_MOVM::kTitulo].AsString());
  T09_SUBTITULO->SetText(regras.vArray[TContrT13_MOVM::kSubTitulo].AsString());
  MostraDadosItem(regras.vArray[TContrT13_MOVM::kExemplar].AsString(),
                  regras.vArray[TContrT13_MOVM::kVolume].AsString(),
                  regras.vArray[TContrT13_MOVM::kEdicao].AsString(),
                  regras.vArray[TContrT13_MOVM::kLocal].AsString(),
                  regras.vArray[TContrT13_MOVM::kAnoEdicao].AsString());
  try {
    if (T11_PREVISAO->IsNull())
      T11_PREVISAO->SetDate(DataEmprestimo() + regras.vArray[TContrT13_MOVM::kQtdDias].AsInteger());
  } catch (const Exception&) {
    // A loan period that is not a number leaves the due date for the user to type.
  }
  // Runs after the due date was proposed, because the reservation is checked for the period up to
  // that date.
  if (!DM->ConsultaReserva(numAcervo, NumeroLeitor(), DataEmprestimo(), T11_PREVISAO->Date())) {
    RecusaItem("Já existe uma reserva deste item do acervo para a data informada.");
    return;
  }
  IncluiItem();
}

void TLoanByNumber::IncluiItem() {
  const int32_t digitado = NumeroItem();
  if (digitado <= 0) return;
  if (!DataDevolucaoValida()) return;
  const bool porTombo = item_por_ == TItemPor::Tombo;
  // A refusal by the list keeps the fields as they are; they are cleared below once the line was
  // entered.
  if (!IncluiNaLista(porTombo ? vNumAcervo : digitado, T09_TITULO->Text(), porTombo ? digitado : 0))
    return;
  if (porTombo) vNumAcervo = 0;
  T09_TITULO->SetText("");
  T09_SUBTITULO->SetText("");
  CampoItem->SetValue(0);
  // Emptied so that the next item gets a due date from its own type's loan days, since ItemExit
  // proposes one only into an empty field.
  T11_PREVISAO->Clear();
  FocaItem();
}
