/*
 * Builds an item list for designing label models. Each add runs Form490Sql for one number range
 * through the shared query DM->Query0 and puts the rows in MemTable1, which the grid shows.
 * Whether MemTable1 is active decides how: a closed table takes its structure and rows from the
 * query, an open one gets the rows appended field by field. The draw button hands a copy of the
 * list to TForm491B and closes MemTable1 afterwards, which brings the next add back to the first
 * path.
 */
#include "app/reports/form490_label_generator.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/reports/model_designer.h"
#include "components/qdb_query.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/mem_table.h"
#include "platform/rtl/component.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/ui_errors.h"

namespace {

// The query's aliases that an append copies by name. NumLivro is the one left out, since it is
// computed from NumAcervo; an alias added to Form490Sql must be added here too, or rows of later
// ranges would lack it.
const char* const kCopied[] = {"Titulo", "Local",    "CDD",      "ISBN",    "Cutter",    "CDU",
                               "Tombo",  "Volume",   "Edicao",   "AnoEdicao", "Exemplar", "Paginas",
                               "SubTitulo", "NumAcervo", "Editora", "Clas_Literaria"};

void PadNumber(TDataSet& list) {
  // Item 42 becomes "000042", overwriting the value the query delivered in NumLivro.
  list.FieldByName("NumLivro")->SetAsString(StrZero(6, 0, list.FieldByName("NumAcervo")->AsInteger()));
}

}  // namespace

// NumLivro is selected from T09_CDD just to give the list a column of that name;
// BotaoAdicionaClick replaces its value with the padded item number. The outer joins keep items
// that have no matching class or publisher, and both ends of the range are included.
TReportSql Form490Sql(int32_t start, int32_t end) {
  TReportSql sql;
  sql.Add({"Select T09_AnoEdicao2 as AnoEdicao, T09_CDD       as CDD      ,",
           "       T09_CDU        as CDU      , T09_Cutter    as Cutter   ,",
           "       T09_Edicao     as Edicao   , T09_Exemplar  as Exemplar ,",
           "       T09_ISBN       as ISBN     , T09_Local     as Local    ,",
           "       T09_CDD        as NumLivro , T09_Paginas   as Paginas  ,",
           "       T09_Titulo     as Titulo   , T09_SubTitulo as SubTitulo,",
           "       T09_Tombo      as Tombo    , T09_Volume    as Volume   ,",
           "       T09_NumAcervo  as NumAcervo, T06_Editora   as Editora  ,",
           "       T07_Classificacao as Clas_Literaria                     ",
           "From   T09_ACER ",
           "Left Outer Join T07_CLAS on T09_NumClassific = T07_NumClassific",
           "Left Outer Join T06_EDIT on T09_NumEditora   = T06_NumEditora  ",
           "Where ", "T09_Exclusao is Null and ", "T09_Baixa    is Null     ",
           "and T09_NumAcervo >= :P0 ", "and T09_NumAcervo <= :P1 "})
      .Integer("P0", start)
      .Integer("P1", end);
  return sql;
}

TForm490::TForm490(QWidget* parent) : TForm960(parent), components_(std::make_unique<TComponent>()) {
  setWindowTitle("Gerador de novos modelos de etiquetas");
  resize(560, 460);
  range = AddRangeControls(*this, Filtros, FiltrosLayout, " Informe os itens do acervo ",
                           TRangeOf::kItems);
  MemTable1 = new TMemTable(components_.get());
  DataSource2 = new TDataSource(components_.get());
  DataSource2->SetDataSet(MemTable1);
  DBGrid1 = AddListGrid(Filtros, FiltrosLayout, DataSource2,
                        {GridColumn("NumLivro", "Número", 60), GridColumn("Titulo", "Título", 300)});
  // The base's preview and print buttons have no use here; the draw button takes their place and
  // runs the overridden BotaoVisualizaClick.
  for (QPushButton* button : {BotaoVisualiza, BotaoImprime}) {
    button->setVisible(false);
    button->setEnabled(false);
  }
  BotaoDesenhar = new QPushButton("Desenhar", Panel1);
  BotaoDesenhar->setObjectName("BotaoDesenhar");
  BotaoDesenhar->setMinimumHeight(36);
  static_cast<QHBoxLayout*>(Panel1->layout())->insertWidget(0, BotaoDesenhar);
  connect(range.BotaoAdiciona, &QPushButton::clicked, this,
          [this] { FireEvent([this] { BotaoAdicionaClick(); }); });
  connect(BotaoDesenhar, &QPushButton::clicked, this,
          [this] { FireEvent([this] { BotaoVisualizaClick(); }); });
}

// The grid is a child widget, deleted by the base destructors after components_ has already
// destroyed DataSource2, so it must let go of the source first.
TForm490::~TForm490() { DBGrid1->SetDataSource(nullptr); }

void TForm490::BotaoAdicionaClick() {
  if (!range.Check(*this, TRangeOf::kItems)) return;
  {
    THourglass hourglass;
    qdb::TQDBQuery& query = *DM->Query0;
    FillQuery(query, Form490Sql(range.Start(), range.End()));
    query.Open();
    // A later range joins the open list, with no check for items already there: adding 1 to 5 and
    // then 4 to 6 lists items 4 and 5 twice.
    if (MemTable1->Active()) {
      for (query.First(); !query.Eof(); query.Next()) {
        MemTable1->Append();
        MemTable1->FieldByName("NumLivro")->SetAsString(
            StrZero(6, 0, query.FieldByName("NumAcervo")->AsInteger()));
        for (const char* name : kCopied)
          MemTable1->FieldByName(name)->SetAsString(query.FieldByName(name)->DisplayText());
        MemTable1->Post();
      }
    } else {
      // The first range creates the fields from the query's structure, so the number is padded
      // afterwards, row by row.
      MemTable1->LoadFromDataSet(query, {mtcpoStructure, mtcpoIgnoreErrors});
      for (MemTable1->First(); !MemTable1->Eof(); MemTable1->Next()) {
        MemTable1->Edit();
        PadNumber(*MemTable1);
        MemTable1->Post();
      }
    }
    query.Close();
    MemTable1->First();
  }
  range.Clear();
  FocusControl(range.frNumInicial);
}

void TForm490::BotaoVisualizaClick() {
  if (!MemTable1->Active() || MemTable1->IsEmpty()) {
    DM->MyMessage("Não foram escolhidos os itens do acervo para a impressão das etiquetas.",
                  kBotaoOK, mtError, this);
    FocusControl(range.frNumInicial);
    return;
  }
  MemTable1->First();
  MudaParaPastaPrograma();
  {
    auto designer = CreateForm<TForm491B>();
    // The designer works on its own ClientDS1, so nothing it does to its rows reaches MemTable1.
    designer->ClientDS1->LoadFromDataSet(*MemTable1, {mtcpoStructure, mtcpoIgnoreErrors});
    designer->ClientDS1->First();
    DesignerRunner()(*designer);
  }
  // Closing makes Active() false, so the next add rebuilds the table instead of appending to this
  // list.
  MemTable1->Close();
  FocusControl(range.frNumInicial);
}
