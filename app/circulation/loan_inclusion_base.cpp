/*
 * Runs the entry of one loan, from a blank form to the saved record. NovoEmprestimo sets up an
 * appended ClientDS1 row that feeds the loan date, while the items gather in Lista. Derived
 * screens check the due date with DataDevolucaoValida, add items with IncluiNaLista and supply the
 * reader through hooks. BotaoOKClick hands the list, reader and date to the rules object, and a
 * successful save or a confirmed cancel leads back to NovoEmprestimo.
 */
#include "app/circulation/loan_inclusion_base.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/circulation/loan_checker.h"
#include "app/circulation/receipt_offer.h"
#include "app/core/data_module.h"
#include "app/core/program_rules.h"
#include "app/core/message_buttons.h"
#include "app/core/screen_names.h"
#include "app/core/shared_routines.h"
#include "app/registers/photo_display.h"
#include "app/registers/reader_fields.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/data/mem_table.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/page_control.h"

namespace {

// The condition on -1 keeps the result empty while still delivering the columns, so that a row
// with T13_Data can be appended to it.
constexpr char kListaVazia[] =
    " Select T13_NumEmprestimo, T13_Data, T13_NumLeitor, T04_NumLeitor, T04_Leitor  From "
    "T13_MOVM, T04_LEIT    Where  T13_Exclusao     is Null          and  T13_NumLeitor     = "
    "T04_NumLeitor and  T13_NumEmprestimo = -1 ";

}  // namespace

TLoanInclusion::TLoanInclusion(QWidget* parent, const std::string& caption) : TForm940(parent) {
  setWindowTitle(QString::fromStdString(caption));
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2), "");

  QGridLayout* grid = GroupLayout();
  grid->removeWidget(Label1);
  grid->removeWidget(frNome);
  // Cut off from the data source, the box holds plain text, so NovoEmprestimo can clear it without
  // touching the ClientDS1 row.
  frNome->SetDataSource(nullptr);
  frNome->setEnabled(false);
  Label1->setText("Nome do Leitor");

  auto* rows = new QVBoxLayout;
  rows->setSpacing(8);
  grid->addLayout(rows, 0, 0);

  // This row and linha_item_ stay empty here; they only fix the places where the derived screen
  // puts its own controls through LinhaLeitor() and LinhaItem().
  linha_leitor_ = new QHBoxLayout;
  rows->addLayout(linha_leitor_);

  auto* datas = new QHBoxLayout;
  T13_DATA = new TDBDateEdit(GroupBox1);
  T13_DATA->setObjectName("T13_DATA");
  T13_DATA->SetDataSource(DataSource1);
  T13_DATA->SetDataField("T13_Data");
  T13_DATA->setEnabled(false);
  T13_DATA->setFixedWidth(130);
  Rotulado(datas, "Data Empréstimo", T13_DATA);
  T11_PREVISAO = new TDBDateEdit(GroupBox1);
  T11_PREVISAO->setObjectName("T11_PREVISAO");
  T11_PREVISAO->setFocusPolicy(Qt::ClickFocus);
  T11_PREVISAO->setFixedWidth(130);
  Rotulado(datas, "Devolver até", T11_PREVISAO);
  datas->addStretch(1);
  rows->addLayout(datas);

  linha_item_ = new QHBoxLayout;
  rows->addLayout(linha_item_);

  auto* dados = new QHBoxLayout;
  T09_EXEMPLAR = CampoSomenteLeitura("T09_EXEMPLAR");
  T09_VOLUME = CampoSomenteLeitura("T09_VOLUME");
  T09_EDICAO = CampoSomenteLeitura("T09_EDICAO");
  T09_LOCAL = CampoSomenteLeitura("T09_LOCAL");
  T09_ANOEDICAO2 = CampoSomenteLeitura("T09_ANOEDICAO2");
  Rotulado(dados, "Exemplar", T09_EXEMPLAR, 1);
  Rotulado(dados, "Volume", T09_VOLUME, 1);
  Rotulado(dados, "Edição", T09_EDICAO, 1);
  LabelLocal = Rotulado(dados, "Localização", T09_LOCAL, 2);
  LabelLocal->setObjectName("LabelLocal");
  Rotulado(dados, "Ano da Edição", T09_ANOEDICAO2, 1);
  rows->addLayout(dados);

  Lista = std::make_unique<TLoanEntryList>(GroupBox1);
  // Lista keeps ownership of the table, and the grid belongs to GroupBox1; these two members are
  // plain shortcuts and must not be deleted.
  MemTable1 = Lista->MemTable1;
  DBGrid2 = Lista->DBGrid2;
  DBGrid2->setMinimumHeight(150);
  rows->addWidget(DBGrid2, 1);
  BotaoExcluiLivroSelecionado = MakeButton(GroupBox1, "BotaoExcluiLivroSelecionado",
                                           "Exclui Item", "Exclui o item selecionado da lista.");
  auto* exclui = new QHBoxLayout;
  exclui->addWidget(BotaoExcluiLivroSelecionado);
  exclui->addStretch(1);
  rows->addLayout(exclui);

  Image1 = new TImageBox(GroupBox1);
  Image1->setObjectName("Image1");
  Image1->setToolTip("Foto do Leitor");
  Image1->setFixedSize(160, 200);
  Image1->setVisible(false);
  grid->addWidget(Image1, 0, 1, Qt::AlignTop);

  QObject::connect(BotaoExcluiLivroSelecionado, &QPushButton::clicked, this,
                   [this] { BotaoExcluiLivroSelecionadoClick(); });
}

TLoanInclusion::~TLoanInclusion() {
  // The list's grid goes with the group box; the table it shows goes with the list.
  if (DBGrid2 != nullptr) DBGrid2->SetDataSource(nullptr);
}

// The label takes the control's parent, so the control must be created with its parent before the
// call. The label is returned so that a caller can hide it together with the control, as
// FormActivate does with LabelLocal.
QLabel* TLoanInclusion::Rotulado(QHBoxLayout* row, const std::string& caption, QWidget* control,
                                 int stretch) {
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* label = new QLabel(QString::fromStdString(caption), control->parentWidget());
  column->addWidget(label);
  column->addWidget(control);
  row->addLayout(column, stretch);
  return label;
}

TEdit* TLoanInclusion::CampoSomenteLeitura(const char* name) {
  auto* edit = new TEdit(GroupBox1);
  edit->setObjectName(name);
  edit->setEnabled(false);
  return edit;
}

void TLoanInclusion::FormActivate() {
  if (!DM->vProgramaAberto) return;
  TForm940::FormActivate();
  LabelLocal->setVisible(DM->vExibirLocal);
  T09_LOCAL->setVisible(DM->vExibirLocal);
  // On a return to the tab the loan in progress is kept. DataEmprestimo is called only for its
  // side effect of moving the date of a still empty loan to today; its result is not used.
  if (ClientDS1->Active()) {
    DataEmprestimo();
    return;
  }
  vCampoChave = "T13_NumEmprestimo";
  // When the opening fails, the form stays without a loan row; as long as ClientDS1 is not active,
  // the next activation tries again.
  if (!DM->AbreTabela(ClientDS1, kListaVazia, true)) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return;
  }
  NovoEmprestimo();
}

void TLoanInclusion::NovoEmprestimo() {
  // Closing and opening throws away the row of the previous loan, so exactly one fresh row is
  // appended. This class never posts that row: the record is written by GravaEmprestimo.
  ClientDS1->Close();
  ClientDS1->Open();
  ClientDS1->Append();
  Lista->Esvazia();
  ClientDS1->FieldByName("T13_Data")->SetAsDateTime(ServiceToday());
  T11_PREVISAO->Clear();
  frNome->SetText("");
  LimpaDadosItem();
  Image1->Clear();
  Image1->setVisible(false);
  // The screen clears its own controls before the focus moves, so the reader control is already
  // blank when the user lands on it.
  LimpaLeitorEItem();
  FocaLeitor();
}

// While the loan holds no item yet it is made today: a blank loan left on a screen since an
// earlier day lends on the day it is filled in (and shows that day once its tab comes back).
TDateTime TLoanInclusion::DataEmprestimo() const {
  const TDateTime hoje = ServiceToday();
  if (!ClientDS1->Active()) return hoje;
  TField* data = ClientDS1->FindField("T13_Data");
  if (data == nullptr) return hoje;
  // The method is const but may write to the row. A loan left empty on the 3rd and taken up on the
  // 4th becomes one of the 4th; with one item already listed it keeps the 3rd, against which that
  // item's due date was checked.
  if (Lista->Quantidade() == 0 && (data->IsNull() || DateOf(data->AsDateTime()) != hoje))
    data->SetAsDateTime(hoje);
  return data->IsNull() ? hoje : DateOf(data->AsDateTime());
}

void TLoanInclusion::MostraDadosItem(const std::string& exemplar, const std::string& volume,
                                     const std::string& edicao, const std::string& local,
                                     const std::string& ano) {
  T09_EXEMPLAR->SetText(exemplar);
  T09_VOLUME->SetText(volume);
  T09_EDICAO->SetText(edicao);
  T09_LOCAL->SetText(local);
  T09_ANOEDICAO2->SetText(ano);
}

void TLoanInclusion::LimpaDadosItem() {
  MostraDadosItem("", "", "", "", "");
}

int32_t ChaveDoCombo(const TDBLookupCombo& combo) {
  const Variant& key = combo.KeyValue();
  if (key.IsClear()) return 0;
  // A key that does not convert to a whole number counts as no choice, so callers need to test for
  // 0 only.
  try {
    return key.AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

void MostraFotoLeitorEm(TImageBox& image, const std::string& foto) {
  const std::string nome = NomeArquivoFoto(AllTrim(foto));
  // A blank name must pass an empty path; joined to the folder it would give the folder itself as
  // the picture to load.
  MostraFotoEm(image, nome.empty() ? std::string() : PastaFotoLeitor() + nome);
}

void TLoanInclusion::MostraFotoLeitor(const std::string& foto) { MostraFotoLeitorEm(*Image1, foto); }

bool TLoanInclusion::DataDevolucaoValida() {
  if (T11_PREVISAO->IsNull() || !T11_PREVISAO->IsValid()) {
    DM->MyMessage("A data da devolução precisa ser informada.", kBotaoOK, mtError, this);
    Foca(T11_PREVISAO);
    return false;
  }
  // Both sides are whole days, so an item may fall due on the day it is lent: for a loan of the
  // 10th, the 10th passes and the 9th is refused.
  if (DataEmprestimo() > DateOf(T11_PREVISAO->Date())) {
    DM->MyMessage("A data da devolução não pode ser anterior a data do empréstimo.", kBotaoOK,
                  mtError, this);
    Foca(T11_PREVISAO);
    return false;
  }
  return true;
}

bool TLoanInclusion::IncluiNaLista(int32_t numAcervo, const std::string& titulo, int32_t tombo) {
  // Expects DataDevolucaoValida to have passed, since the due date is read here without a check.
  // The allowance covers this list alone: with a configured limit of 5 and 2 lines open,
  // vLimiteItensEmpr is 3 and the fourth item is refused.
  switch (Lista->Inclui(vLimiteItensEmpr, numAcervo, titulo, T11_PREVISAO->Date(), tombo)) {
    case TLoanEntryList::TEntrada::Incluido:
      return true;
    case TLoanEntryList::TEntrada::Limite:
      DM->MyMessage(kLimiteItensNota, kBotaoOK, mtError, this);
      break;
    case TLoanEntryList::TEntrada::Repetido:
      DM->MyMessage(kItemRepetidoNaNota, kBotaoOK, mtError, this);
      break;
    case TLoanEntryList::TEntrada::Erro:
      DM->MyMessage(kErroItemNaNota, kBotaoOK, mtError, this);
      // A failed write only returns the focus and skips ItemRecusado, which a screen may override
      // to reset its item control. The two refusals above leave the switch and do reach it.
      FocaItem();
      return false;
  }
  ItemRecusado();
  return false;
}

void TLoanInclusion::BotaoExcluiLivroSelecionadoClick() {
  Lista->ExcluiAtual();
}

void TLoanInclusion::BotaoOKClick() {
  TContrT13_MOVM regras(ProgramRules());
  int32_t numero = 0;
  bool gravou = false;
  try {
    gravou = regras.GravaEmprestimo(*MemTable1, NumeroLeitor(), DataEmprestimo(), numero);
  } catch (const std::exception& error) {
    MessageService().ShowException(error);
    return;
  }
  if (!gravou) {
    DM->MyMessage(regras.MSG_Mensagem, kBotaoOK, mtError, this);
    // The codes are those of GravaEmprestimo; any other value leaves the focus where it is. The
    // form is not cleared after a refusal, so the remaining items can be saved once the cause is
    // dealt with.
    if (regras.MSG_Foco == TContrT13_MOVM::kFocoLeitor) FocaLeitor();
    if (regras.MSG_Foco == TContrT13_MOVM::kFocoItem) FocaItem();
    DepoisDaRecusa();
    return;
  }
  // The receipt question already carries the success text, so it takes the place of the plain
  // message. Both branches go on to a new loan, whatever the user answers.
  if (DM->vEmiteRecibo) {
    const std::string texto = std::to_string(numero);
    OfereceRecibo("Empréstimo " + texto + " realizado com sucesso.\r\rDeseja imprimir o recibo ?",
                  screen_name::TForm385, numero, 0, this);
  } else {
    DM->MyMessage(regras.MSG_Mensagem, kBotaoOK, mtInformation, this);
  }
  NovoEmprestimo();
}

void TLoanInclusion::BotaoCancelaClick() {
  if (DM->MyMessage("Confirma o cancelamento da inclusão ?", kBotaoYesNo, mtConfirmation, this) ==
      mrYes) {
    // The appended row is dropped first, then NovoEmprestimo builds the next one. Answering
    // anything but Yes keeps the whole entry.
    if (ClientDS1->Active()) ClientDS1->Cancel();
    NovoEmprestimo();
  } else {
    FocaLeitor();
  }
}
