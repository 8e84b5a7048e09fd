/*
 * Adds the search controls to a screen's list page and runs the search they describe. The radio
 * group's index is the mode: it selects the SQL, the wording of the filter label and whether the
 * side panel is shown. Filtra opens the list, labels its fields, shows the panel and then calls
 * CarregaItemAtual, which fills the side lists and passes the photo to the screen's callbacks. The
 * object keeps references to the screen and the side lists, so both must outlive it.
 */
#include "app/registers/collection_search_screen.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/registers/collection_search.h"
#include "app/registers/collection_side_lists.h"
#include "app/registers/register_two_page_base.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"
#include "platform/ui/radio_group.h"

namespace {

TColumn Coluna(const char* field, const char* title = "", bool check = false, int width = 0) {
  TColumn column;
  column.field_name = field;
  column.title = title;
  column.check_box = check;
  column.width = width;
  return column;
}

}  // namespace

// Rearranges a page the template has already built: the radio group goes in above the filter, and
// the list grid moves into a row shared with the new side panel. It relies on Panel6 and TabSheet1
// already having their layouts.
TCollectionSearch::TCollectionSearch(TRegisterTwoPageTemplate& screen, TItemSideLists& listas,
                                     const char* titulo, QWidget* botao)
    : screen_(screen), listas_(listas), titulo_(titulo), botao_(botao) {
  RadioGroup1 = new TRadioGroup(screen.Panel6, " Pesquisar por: ");
  RadioGroup1->setObjectName("RadioGroup1");
  // The order of these texts must follow TModoPesquisaAcervo, because Modo returns the item's
  // index as the mode: "Índice" is the eighth text, index 7, which is mpaIndice.
  RadioGroup1->SetItems({"Título", "Número", "Livros Empr.", "Editora", "Tipo do Item",
                         "Classif.Liter.", "Palav. Chave", "Índice", "Autor", "Tombo",
                         "CDD ou CDU", "CUTTER"});
  RadioGroup1->SetColumns(4);
  // OnClick is still unset here, so choosing the first mode does not run RadioGroup1Click before
  // the panel exists.
  RadioGroup1->SetItemIndex(0);
  static_cast<QBoxLayout*>(screen.Panel6->layout())->insertWidget(0, RadioGroup1);
  // The choices take the filter panel's own text colour, as its captions do.
  RadioGroup1->setStyleSheet("QGroupBox, QRadioButton { color: " +
                             screen.Panel6->palette().color(QPalette::WindowText).name() + "; }");
  screen.frFiltro->SetText("");
  screen.Label6->setText("Filtro: Informe o texto a ser pesquisado");
  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };

  // The side panel goes beside the list grid.
  auto* page = static_cast<QVBoxLayout*>(screen.TabSheet1->layout());
  // The grid's position is read before its removal, so that the new row can be inserted in the
  // same place.
  const int place = page->indexOf(screen.DBGrid1);
  page->removeWidget(screen.DBGrid1);
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  // Stretch 3 here against 1 for the panel: a row 1204 pixels wide, less the gap of 4, gives 900
  // to the list and 300 to the panel. While the panel is hidden the list takes the full width.
  row->addWidget(screen.DBGrid1, 3);
  PanelGridConsulta = new QFrame(screen.TabSheet1);
  PanelGridConsulta->setObjectName("PanelGridConsulta");
  auto* side = new QVBoxLayout(PanelGridConsulta);
  side->setContentsMargins(0, 0, 0, 0);
  DBGrid4 = new TDBGrid(PanelGridConsulta);
  DBGrid4->setObjectName("DBGrid4");
  DBGrid5 = new TDBGrid(PanelGridConsulta);
  DBGrid5->setObjectName("DBGrid5");
  for (TDBGrid* grid : {DBGrid4, DBGrid5}) {
    grid->SetReadOnly(true);
    grid->SetRowSelect(true);
    grid->SetStretch(true);
    // A double click on a side list acts on the main list's current item, just as one on the main
    // grid does.
    grid->OnDblClick = [&screen] { screen.DBGrid1DblClick(); };
    side->addWidget(grid, 1);
  }
  DBGrid4->SetColumns({Coluna("T05_AUTOR", "Autor(es)")});
  DBGrid4->SetDataSource(listas.DataSource2);
  TColumn pagina = Coluna("T12_PAGINA", "Página");
  pagina.width = 60;
  DBGrid5->SetColumns({pagina, Coluna("T12_INDICE", "Índice")});
  // This grid shows only the topics that match the filter; the item's full topic list is behind
  // DataSource3.
  DBGrid5->SetDataSource(listas.DataSource33);
  PanelGridConsulta->setMinimumWidth(300);
  PanelGridConsulta->setVisible(false);
  row->addWidget(PanelGridConsulta, 1);
  page->insertLayout(place, row, 1);
  // Thirteen columns of very different widths: each keeps its own, the title the widest.
  screen.DBGrid1->SetStretch(false);
  MontaColunas();
}

int TCollectionSearch::Modo() const {
  return RadioGroup1->ItemIndex();
}

// Filtra calls this again on every run, so a change of vExibirLocal takes effect at the next
// search. Without a data module the location column is left out.
void TCollectionSearch::MontaColunas() {
  const bool local = DM != nullptr && DM->vExibirLocal;
  std::vector<TColumn> columns{Coluna("T09_TITULO", "", false, 280), Coluna("T09_NUMACERVO", "", false, 60),
                               Coluna("T09_EMPRESTADO", "", true, 60), Coluna("T09_TOMBO", "", false, 60)};
  if (local) columns.push_back(Coluna("T09_LOCAL", "", false, 90));
  const struct {
    const char* field;
    int width;
  } rest[] = {{"T09_CDD", 70},      {"T09_CDU", 70},         {"T09_CUTTER", 70},
              {"T09_VOLUME", 55},   {"T09_EDICAO", 55},      {"T06_Editora", 130},
              {"T07_Classificacao", 120}, {"T08_TipoItem", 90}};
  for (const auto& column : rest) columns.push_back(Coluna(column.field, "", false, column.width));
  screen_.DBGrid1->SetColumns(columns);
}

void TCollectionSearch::ListaEsvaziada() {
  MostraPainel(false);
}

// `lista` tells whether the list has rows to show; the panel also needs the index or author mode,
// so an emptied list hides it in every mode.
void TCollectionSearch::MostraPainel(bool lista) {
  const int modo = Modo();
  PanelGridConsulta->setVisible(lista && (modo == mpaIndice || modo == mpaAutor));
}

void TCollectionSearch::RadioGroup1Click() {
  const int modo = Modo();
  // The list was made in another mode: it goes (the lent items are listed again at once).
  screen_.EsvaziaLista();
  const bool emprestados = modo == mpaEmprestados;
  if (emprestados) screen_.frFiltro->SetText("");
  screen_.frFiltro->setVisible(!emprestados);
  screen_.Label6->setVisible(!emprestados);
  screen_.BotaoFiltrar->setVisible(!emprestados);
  screen_.Label6->setText(modo == mpaNumero || modo == mpaTombo
                              ? "Filtro: Informe o número a ser pesquisado"
                              : "Filtro: Informe o texto a ser pesquisado");
  // The lent items need no filter text, so the search runs at once. In the other modes the filter
  // edit is visible again and can take the focus.
  if (emprestados)
    screen_.BotaoFiltrarClick();
  else
    screen_.FocusControl(screen_.frFiltro);
}

void TCollectionSearch::Filtra() {
  const int modo = Modo();
  MontaColunas();
  // When the list does not open, the run stops here and labels, panel and side lists are not
  // touched.
  if (!screen_.AbreLista(SqlPesquisaAcervo(modo, screen_.frFiltro->Text()), kCampoChaveAcervo))
    return;
  TClientDataSet& list = *screen_.ClientDS1;
  const struct {
    const char* field;
    const char* label;
  } labels[] = {{"T09_NumAcervo", "Número"},       {"T09_Emprestado", "Emprest."},
                {"T09_Tombo", "Tombo"},            {"T09_Local", "Local"},
                {"T09_CDD", "CDD"},                {"T09_CDU", "CDU"},
                {"T09_CUTTER", "CUTTER"},          {"T09_Volume", "Volume"},
                {"T09_Edicao", "Edição"},          {"T07_Classificacao", "Classif. Literária"},
                {"T06_Editora", "Editora"},        {"T08_TipoItem", "Tipo do Item"}};
  // A label is set only if the field is found, so a missing column is skipped.
  if (TField* f = list.FindField("T09_Titulo")) f->SetDisplayLabel(titulo_);
  for (const auto& entry : labels)
    if (TField* f = list.FindField(entry.field)) f->SetDisplayLabel(entry.label);
  screen_.MostraGrade(botao_);
  // MostraGrade decides whether the grid is shown, and its hidden state is read as an empty list.
  // isHidden is used because isVisible would also be false when only the surrounding page is not
  // on display.
  const bool vazia = screen_.DBGrid1->isHidden();
  MostraPainel(!vazia);
  // The focus moves to a side grid only while the list page is in front, so a search run from
  // another page does not pull it away.
  if (!vazia && screen_.PageControl1->ActivePage() == screen_.TabSheet1) {
    if (modo == mpaIndice)
      screen_.FocusControl(DBGrid5);
    else if (modo == mpaAutor)
      screen_.FocusControl(DBGrid4);
  }
  if (!vazia) CarregaItemAtual();
}

void TCollectionSearch::CarregaItemAtual() {
  TClientDataSet& list = *screen_.ClientDS1;
  if (!list.Active() || list.IsEmpty()) return;
  TField* numero = list.FindField("T09_NumAcervo");
  if (numero == nullptr || numero->IsNull()) return;
  const int32_t item = numero->AsInteger();
  // Each failed read is told by its own message and the next one still runs, so an error in the
  // authors does not hold back the topics or the photo.
  if (!listas_.AbreAutores(item)) DM->MyMessage(kErroLeituraAutores, kBotaoOK, mtError, &screen_);
  if (!listas_.AbreIndice(item)) DM->MyMessage(kErroLeituraIndice, kBotaoOK, mtError, &screen_);
  // The mode is tested first, so the filtered topics are queried only in the index mode.
  if (Modo() == mpaIndice &&
      !listas_.AbreIndiceFiltrado(item, screen_.frFiltro->Text()))
    DM->MyMessage(kErroLeituraIndice, kBotaoOK, mtError, &screen_);
  const std::string foto = list.FieldByName("T09_Foto")->AsString();
  try {
    if (AllTrim(foto).empty()) {
      // Both photo callbacks are optional; calling an unset one would throw
      // std::bad_function_call, which the catch below does not take.
      if (EscondeFoto) EscondeFoto();
    } else if (MostraFotoItem) {
      MostraFotoItem(foto);
    }
  } catch (const Exception&) {
    // A photo that will not load leaves the picture as it is, without a message.
  }
}
