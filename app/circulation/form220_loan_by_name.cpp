/*
 * Lets a loan be put together from two lookup combos, one for the reader and one for the item.
 * Leaving the reader combo checks the reader and sets how many items may still be lent; leaving
 * the item combo fills in the due date and details; the button checks the choice and hands it to
 * the base class's list. The item steps share the cache ClientDSlook3 and its current row, so they
 * place it with NaLinha before reading fields.
 */
#include "app/circulation/form220_loan_by_name.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/circulation/loan_checker.h"
#include "app/core/data_module.h"
#include "app/core/maintenance_support.h"
#include "app/core/program_rules.h"
#include "app/core/message_buttons.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/lookup_combo.h"

namespace {

TDBLookupCombo* Combo(QWidget* parent, const char* name) {
  auto* combo = new TDBLookupCombo(parent);
  combo->setObjectName(name);
  combo->SetDropDownCount(10);
  combo->setMinimumWidth(420);
  return combo;
}

// Puts the cache on the row of `key` among the rows it shows; false when it has none.
bool NaLinha(TClientDataSet* cache, const char* field, int32_t key) {
  if (cache == nullptr || !cache->Active() || key <= 0) return false;
  // When the cache already stands on the row, the search is saved. Otherwise Locate moves the
  // cache, and callers rely on that position for the fields they read next.
  if (!cache->IsEmpty() && cache->FieldByName(field)->AsInteger() == key) return true;
  return cache->Locate(field, Variant(key), {});
}

}  // namespace

TForm220::TForm220(QWidget* parent) : TLoanInclusion(parent, "Inclusão dos Empr. p/ Nome") {
  // The base's name label and box are hidden because the combo already shows the reader by name.
  Label1->setVisible(false);
  frNome->setVisible(false);
  T04_NUMLEITOR = Combo(GroupBox1, "T04_NUMLEITOR");
  T04_NUMLEITOR->SetDataSource(DataSource1);
  T04_NUMLEITOR->SetDataField("T13_NumLeitor");
  Rotulado(LinhaLeitor(), "Nome do Leitor", T04_NUMLEITOR, 1);

  T09_NUMACERVO = Combo(GroupBox1, "T09_NUMACERVO");
  BotaoSelecionaItem =
      MakeButton(GroupBox1, "BotaoSelecionaItem", "Seleciona o item acima",
                 "Inclui o item escolhido na lista de empréstimos.");
  Rotulado(LinhaItem(), "Nome do Item do Acervo", T09_NUMACERVO, 1);
  auto* botao = new QVBoxLayout;
  botao->addStretch(1);
  botao->addWidget(BotaoSelecionaItem);
  LinhaItem()->addLayout(botao);

  setTabOrder(T04_NUMLEITOR, T09_NUMACERVO);
  setTabOrder(T09_NUMACERVO, BotaoSelecionaItem);
  setTabOrder(BotaoSelecionaItem, BotaoOK);
  // Focus given to the form itself goes on to the reader combo, the first step of a loan.
  setFocusProxy(T04_NUMLEITOR);

  T04_NUMLEITOR->OnExit = [this] { T04_NUMLEITORExit(); };
  T09_NUMACERVO->OnExit = [this] { T09_NUMACERVOExit(); };
  QObject::connect(BotaoSelecionaItem, &QPushButton::clicked, this,
                   [this] { BotaoSelecionaItemClick(); });
}

void TForm220::FormActivate() {
  if (DM->vProgramaAberto) {
    THourglass hourglass;
    // The chosen item is noted before the combos are bound again and put back afterwards, so that
    // switching to another window and back does not lose it. A combo without visible text counts
    // as no choice.
    const int32_t item = T09_NUMACERVO->DisplayText().empty() ? 0 : ChaveDoCombo(*T09_NUMACERVO);
    DM->PreencheDBlookupRX(T04_NUMLEITOR, "T04_LEIT", "Inclusão");
    DM->PreencheDBlookupRX(T09_NUMACERVO, "MOV_EMPR", "Inclusão");
    if (item > 0) T09_NUMACERVO->SetKeyValue(Variant(item));
  }
  TLoanInclusion::FormActivate();
}

void TForm220::NovoEmprestimo() {
  // A new loan starts with the full limit; the check on leaving the reader combo then takes off
  // what the reader already has out.
  vLimiteItensEmpr = TContrT13_MOVM::LimiteItens(ProgramRules());
  TLoanInclusion::NovoEmprestimo();
}

int32_t TForm220::NumeroLeitor() const {
  return ChaveDoCombo(*T04_NUMLEITOR);
}

int32_t TForm220::ItemEscolhido() const {
  return T09_NUMACERVO->DisplayText().empty() ? 0 : ChaveDoCombo(*T09_NUMACERVO);
}

void TForm220::FocaLeitor() {
  Foca(T04_NUMLEITOR);
}

void TForm220::FocaItem() {
  Foca(T09_NUMACERVO);
}

void TForm220::LimpaLeitorEItem() {
  // Key 0 stands for no choice: the handlers here treat a key of 0 or below as nothing chosen.
  T04_NUMLEITOR->SetKeyValue(Variant(0));
  LimpaItemEscolhido();
}

void TForm220::LimpaItemEscolhido() {
  T09_NUMACERVO->SetKeyValue(Variant(0));
}

void TForm220::RecusaLeitor() {
  T04_NUMLEITOR->SetKeyValue(Variant(0));
  MostraFotoLeitor("");
  FocaLeitor();
}

// The reader check has three outcomes: accepted, accepted if the user says yes to a question, or
// refused. A refusal clears the combo and the photo and brings the focus back; an empty combo is
// left alone so that the user can move away.
void TForm220::T04_NUMLEITORExit() {
  const int32_t leitor = NumeroLeitor();
  if (leitor <= 0) return;
  std::string foto;
  if (NaLinha(DM->ClientDSlook77, "T04_NumLeitor", leitor))
    foto = DM->ClientDSlook77->FieldByName("T04_Foto")->AsString();
  MostraFotoLeitor(foto);

  TContrT13_MOVM regras(ProgramRules());
  std::string nome, fotoLida;
  int32_t abertos = 0;
  if (regras.ValidarLeitor(leitor, nome, fotoLida, abertos)) {
    // With a limit of 5 and 2 items still out, 3 more may be lent.
    vLimiteItensEmpr = TContrT13_MOVM::LimiteItens(ProgramRules()) - abertos;
    return;
  }
  // MSG_Foco tells a question from a refusal. Any answer but No keeps the reader, with the same
  // allowance as a reader accepted outright.
  if (regras.MSG_Foco == TContrT13_MOVM::kFocoPerguntaLeitor) {
    if (DM->MyMessage(regras.MSG_Mensagem, kBotaoYesNo, mtConfirmation, this) == mrNo) {
      RecusaLeitor();
      return;
    }
    vLimiteItensEmpr = TContrT13_MOVM::LimiteItens(ProgramRules()) - abertos;
    FocaItem();
    return;
  }
  DM->MyMessage(regras.MSG_Mensagem, kBotaoOK, mtError, this);
  RecusaLeitor();
}

void TForm220::T09_NUMACERVOExit() {
  try {
    TClientDataSet* cache = DM->ClientDSlook3;
    // Without a cached row the due date and the details stay as they are. With one, the cache now
    // stands on it and the reads below are of the chosen item.
    if (!NaLinha(cache, "T09_NumAcervo", ItemEscolhido())) return;
    // Dates count in days, so a loan on 10 March of a type with 7 days proposes 17 March.
    T11_PREVISAO->SetDate(DataEmprestimo() + cache->FieldByName("T08_QtdDias")->AsInteger());
    MostraDadosItem(cache->FieldByName("T09_Exemplar")->AsString(),
                    cache->FieldByName("T09_Volume")->AsString(),
                    cache->FieldByName("T09_Edicao")->AsString(),
                    cache->FieldByName("T09_Local")->AsString(),
                    cache->FieldByName("T09_AnoEdicao2")->AsString());
  } catch (const EDatabaseError& error) {
    LogError("TForm220: reading the item's details", error);
  }
}

void TForm220::RecusaItem(const std::string& mensagem) {
  DM->MyMessage(mensagem, kBotaoOK, mtError, this);
  LimpaItemEscolhido();
  FocaItem();
}

void TForm220::BotaoSelecionaItemClick() {
  // Both the key and the visible text are required, so a key left in a combo that shows nothing is
  // not taken as a reader.
  if (NumeroLeitor() <= 0 || T04_NUMLEITOR->DisplayText().empty()) {
    DM->MyMessage("O nome do leitor precisa ser informado.", kBotaoOK, mtError, this);
    FocaLeitor();
    return;
  }
  const int32_t item = ItemEscolhido();
  if (item <= 0) {
    DM->MyMessage("O item do acervo precisa ser informado.", kBotaoOK, mtError, this);
    FocaItem();
    return;
  }
  if (!DataDevolucaoValida()) return;
  TClientDataSet* cache = DM->ClientDSlook3;
  // The lent and reserved flags are looked at when the cache has the row; the reservation query
  // below runs in either case, because it depends on the reader and the period.
  if (NaLinha(cache, "T09_NumAcervo", item)) {
    if (cache->FieldByName("T09_Emprestado")->AsBoolean()) {
      RecusaItem("O item já se encontra emprestado. Escolha um outro.");
      return;
    }
    if (cache->FieldByName("T09_Reservado")->AsBoolean()) {
      RecusaItem("O item se encontra reservado. Escolha um outro.");
      return;
    }
  }
  if (!DM->ConsultaReserva(item, NumeroLeitor(), DataEmprestimo(), T11_PREVISAO->Date())) {
    RecusaItem("Já existe uma reserva deste livro para o período informado.");
    return;
  }
  // When the base refuses the item, the combo keeps it. After a successful entry the combo is
  // emptied and focused, ready for the next item.
  if (!IncluiNaLista(item, T09_NUMACERVO->DisplayText())) return;
  LimpaItemEscolhido();
  FocaItem();
}
