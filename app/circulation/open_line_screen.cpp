/*
 * Lists the open loan lines that match a search and gives derived screens the means to act on the
 * current one. The typed text goes from TextoDaBusca into SQLLinhasAbertas, AbreLista runs the
 * statement, and MostraLista then shows the grid or returns the focus to the input. Name screens
 * start this from the filter button, number screens from leaving frNumAcervo, which goes on to the
 * action. A name screen needs ConfiguraFiltro once after construction. The write helpers at the
 * end work on DM->Query0, apart from the list, which has to be refreshed separately.
 */
#include "app/circulation/open_line_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/circulation/grid_columns.h"
#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/registers/reader_lists.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/transaction_guard.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/message_service.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"

std::string SQLLinhasAbertas(const TListaLinhas& lista, TBuscaLinha busca,
                             const std::string& texto, bool item) {
  // The conditions below are appended as "and ...", so `inicio` must already hold a where clause
  // and end in a blank.
  std::string sql = lista.inicio;
  const int32_t numero = NumeroDoFiltro(texto);
  // A number search never goes without a condition: "125" on Tombo gives "and T09_Tombo = 125",
  // while blank or 0 compares with -1 instead of listing every open line.
  if (busca != TBuscaLinha::Nome) {
    const char* campo = busca == TBuscaLinha::Numero ? "T09_NumAcervo" : "T09_Tombo";
    sql += std::string("and ") + campo + " = " + (numero <= 0 ? "-1" : std::to_string(numero));
  } else if (!AllTrim(texto).empty()) {
    const char* nome = item ? "T09_Titulo" : "T04_Leitor";
    // A filter above 0 is taken as a number, so with `item` set "42" gives "and T09_NumAcervo =
    // 42" and a title made only of digits is not searched by name.
    if (numero > 0)
      sql += std::string("and ") + (item ? "T09_NumAcervo" : "T04_NumLeitor") + " = " +
             std::to_string(numero);
    else
      sql += std::string("and ") + (lista.maiusculas ? "Upper(" + std::string(nome) + ")" : nome) +
             " like '%" + LiteralSQL(texto) + "%'";
  }
  // The earliest due date comes first, and lines due on the same day follow by title.
  return sql + " order by T11_Previsao, T09_Titulo";
}

std::string MensagemErroGravacao(const std::string& motivo) {
  return "Ocorreu um erro na gravação do registro no banco de dados.\r" + motivo;
}

TRadioGroup* CriaFiltrarPor(QFrame* panel) {
  auto* grupo = new TRadioGroup(panel, " Filtrar por: ");
  grupo->setObjectName("RadioGroup1");
  grupo->SetColumns(2);
  // The colour is read once, here; a later change of the panel's palette does not reach the group.
  grupo->setStyleSheet("QGroupBox, QRadioButton { color: " +
                       panel->palette().color(QPalette::WindowText).name() + "; }");
  // The cast is unchecked: the panel must already have a QHBoxLayout.
  static_cast<QHBoxLayout*>(panel->layout())->addWidget(grupo);
  return grupo;
}

TOpenLineScreen::TOpenLineScreen(QWidget* parent, TBuscaLinha busca, const TListaLinhas& lista)
    : TForm944(parent), busca_(busca), lista_(lista) {
  frFiltro->SetText("");
  auto* filtro = static_cast<QHBoxLayout*>(Panel6->layout());
  if (busca_ == TBuscaLinha::Nome) {
    Label1 = Label6;
    RadioGroup1 = CriaFiltrarPor(Panel6);
    RadioGroup1->OnClick = [this] { RadioGroup1Click(); };
  } else {
    // The template's filter is of no use on a number screen, so it is hidden and disabled.
    // frNumAcervoExit calls BotaoFiltrarClick directly and does not depend on the button being
    // enabled.
    for (QWidget* escondido : {static_cast<QWidget*>(Label6), static_cast<QWidget*>(frFiltro),
                               static_cast<QWidget*>(BotaoFiltrar)}) {
      escondido->setVisible(false);
      escondido->setEnabled(false);
    }
    auto* coluna = new QVBoxLayout;
    Label1 = new QLabel(Panel6);
    Label1->setObjectName("Label1");
    frNumAcervo = new TDBSpinEdit(Panel6);
    frNumAcervo->setObjectName("frNumAcervo");
    frNumAcervo->SetMaxLength(6);
    frNumAcervo->setFixedWidth(110);
    frNumAcervo->SetValue(0);
    frNumAcervo->OnExit = [this] { frNumAcervoExit(); };
    coluna->addWidget(Label1);
    coluna->addWidget(frNumAcervo);
    filtro->insertLayout(0, coluna);
    filtro->addStretch(1);
  }
  TColumn previsao = Coluna("T11_PREVISAO", "Devolver até", 100);
  previsao.alignment = Qt::AlignCenter;
  DBGrid1->SetColumns({previsao, Coluna("T09_NUMACERVO", "No.Item", 80),
                       Coluna("T09_TOMBO", "Tombo", 80),
                       Coluna("T09_TITULO", "Título do Item do Acervo", 420),
                       Coluna("T04_LEITOR", "Nome do Leitor", 300)});
}

// For name screens only, since RadioGroup1 is null on the others. The label pointers are kept
// without a copy, so the texts must outlive the screen; string literals do.
void TOpenLineScreen::ConfiguraFiltro(const char* leitor, const char* item,
                                      const char* rotuloLeitor, const char* rotuloItem,
                                      bool itemNoInicio) {
  rotulo_leitor_ = rotuloLeitor;
  rotulo_item_ = rotuloItem;
  RadioGroup1->SetItems({leitor, item});
  RadioGroup1->SetItemIndex(itemNoInicio ? 1 : 0);
  Label1->setText(QString::fromUtf8(itemNoInicio ? rotuloItem : rotuloLeitor));
}

QWidget* TOpenLineScreen::Entrada() const {
  return busca_ == TBuscaLinha::Nome ? static_cast<QWidget*>(frFiltro)
                                     : static_cast<QWidget*>(frNumAcervo);
}

std::string TOpenLineScreen::TextoDaBusca() const {
  return busca_ == TBuscaLinha::Nome ? frFiltro->Text() : frNumAcervo->text().toStdString();
}

// Index 0 is the reader and 1 the item, the order ConfiguraFiltro gives them. Number screens have
// no group and answer false.
bool TOpenLineScreen::ItemEscolhido() const {
  return RadioGroup1 != nullptr && RadioGroup1->ItemIndex() == 1;
}

void TOpenLineScreen::FormActivate() {
  TForm944::FormActivate();
  if (!DM->vProgramaAberto) return;
  // A visible grid means a list is already standing: it is refreshed and the focus stays where it
  // is. Only without a list does the focus go to the input.
  if (DBGrid1->isVisible()) {
    try {
      ClientDS1->Refresh();
    } catch (const EDatabaseError& error) {
      LogError("Open loan lines: refreshing the list", error);
    }
    return;
  }
  Foca(Entrada());
}

void TOpenLineScreen::FormClose(TCloseAction& action) {
  TForm944::FormClose(action);
  // A failure to close the list is only logged, so it does not stop the form from closing.
  try {
    ClientDS1->Close();
  } catch (const EDatabaseError& error) {
    LogError("Open loan lines: closing the list", error);
  }
}

void TOpenLineScreen::BotaoFiltrarClick() {
  TForm944::BotaoFiltrarClick();
  ListaEmprestimos();
}

void TOpenLineScreen::ListaEmprestimos() {
  if (!AbreLista(SQLLinhasAbertas(lista_, busca_, TextoDaBusca(), ItemEscolhido()),
                 "T11_NumMovimento"))
    return;
  MostraLista();
}

void TOpenLineScreen::MostraLista() {
  const struct {
    const char* field;
    const char* label;
  } rotulos[] = {{"T11_Previsao", "Devolver até"},
                 {"T09_NumAcervo", "No.Item"},
                 {"T09_Tombo", "Tombo"},
                 {"T09_Titulo", "Título do Item do Acervo"},
                 {"T04_Leitor", "Nome do Leitor"}};
  for (const auto& rotulo : rotulos)
    if (TField* field = ClientDS1->FindField(rotulo.field)) field->SetDisplayLabel(rotulo.label);
  try {
    MostraGrade();
  } catch (const std::exception&) {
    DM->MyMessage(erro_segunda_tabela_, kBotaoOK, mtError, this);
    return;
  }
  // The grid stays hidden when there is nothing to show. For a number of 0 the notice is cleared
  // as well, because that search was empty by construction.
  if (DBGrid1->isHidden()) {
    if (busca_ != TBuscaLinha::Nome && frNumAcervo->Value() <= 0) frAviso->setText("");
    Foca(Entrada());
    return;
  }
  // Lets the grid be painted before frNumAcervoExit goes on to the action. Handlers of other
  // pending events can run inside this call too.
  if (busca_ != TBuscaLinha::Nome) QApplication::processEvents();
}

void TOpenLineScreen::frNumAcervoExit() {
  if (NumeroDoFiltro(frNumAcervo->text().toStdString()) != 0)
    BotaoFiltrarClick();
  else
    ZeraNumero();
  // Reached after a listing or a reset: the action starts only if the grid is showing and the
  // number is above 0, so a search without rows or a field set back to 0 ends here.
  if (DBGrid1->isVisible() && frNumAcervo->Value() > 0) {
    Foca(DBGrid1);
    BotaoExcluiClick();
  }
}

void TOpenLineScreen::RadioGroup1Click() {
  // A list of the reader's lines does not stand under a search of items, nor the other way.
  EsvaziaLista();
  Label1->setText(QString::fromUtf8(ItemEscolhido() ? rotulo_item_ : rotulo_leitor_));
  Foca(frFiltro);
}

// At either end the cursor may stand outside the rows; First or Last brings it back onto one. In
// an empty list there is no row to reach.
void TOpenLineScreen::PosicionaLinha() {
  if (ClientDS1->Bof())
    ClientDS1->First();
  else if (ClientDS1->Eof())
    ClientDS1->Last();
}

// Answers 0 for a closed or empty list, so a caller cannot tell that from a stored 0.
int32_t TOpenLineScreen::Inteiro(const char* campo) const {
  if (!ClientDS1->Active() || ClientDS1->IsEmpty()) return 0;
  return ClientDS1->FieldByName(campo)->AsInteger();
}

// Needs an open list with a current row; unlike Inteiro, it does not test for one.
TAtraso TOpenLineScreen::AtrasoDaLinha() const {
  return CalculaAtraso(ClientDS1->FieldByName("T11_Previsao")->AsDateTime(), ServiceToday(),
                       DM->vMultaDia);
}

void TOpenLineScreen::ZeraNumero() {
  if (frNumAcervo != nullptr) frNumAcervo->SetValue(0);
}

bool TOpenLineScreen::AtualizaNoFim() {
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    // The rows on screen may be gone already: the list is read anew rather than trusted.
    LogError("Open loan lines: refreshing the list", error);
    // This reads the input again, so it must still hold the search: after ZeraNumero it would list
    // for 0.
    ListaEmprestimos();
  }
  // A list that could not be reopened counts as being at its end.
  return !ClientDS1->Active() || ClientDS1->Eof();
}

void PreparaComando(qdb::TQDBQuery& query, std::initializer_list<const char*> linhas) {
  query.Close();
  query.SQL().Clear();
  for (const char* linha : linhas) query.SQL().Add(linha);
}

TGravacaoLinha GravaEmTransacao(const std::function<bool(qdb::TQDBQuery&)>& escreve,
                                std::string& erro) {
  try {
    // The guard lives inside the try, so an exception destroys it, and ends the transaction,
    // before the handler runs. Gravada is answered only after Commit has returned, and `erro` is
    // written only for Falhou.
    qdb::TTransactionGuard transaction(*DM->Database1);
    if (!escreve(*DM->Query0)) {
      transaction.Rollback();
      return TGravacaoLinha::JaDevolvida;
    }
    transaction.Commit();
    return TGravacaoLinha::Gravada;
  } catch (const std::exception& e) {
    erro = e.what();
    return TGravacaoLinha::Falhou;
  }
}
