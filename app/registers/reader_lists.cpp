/*
 * Builds the SQL and grid settings for the reader lists of the register screens.
 * PreparaListaLeitores is for the set-up, giving the grid its columns and clearing the filter.
 * CarregaListaLeitores runs at each filtering: it has the statement built from the filter, opens
 * it through the template's AbreLista, titles the fields and lets MostraGrade show the result. No
 * state is kept here; it all lives in the screen passed in.
 */
#include "app/registers/reader_lists.h"

#include <QLabel>

#include "app/core/shared_routines.h"
#include "app/registers/register_list_base.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"

std::string ReaderListSQL(TReaderList kind, const TRegisterListTemplate& screen) {
  std::string sql =
      kind == TReaderList::Live
          ? "Select T04.*, T16.T16_Turma   From T04_LEIT T04, T16_TURM T16 Where T04_Exclusao is "
            "Null and T04_NumTurma = T16_NumTurma "
          : "Select T04.*, T16.T16_Turma   From T04_LEIT T04, T16_TURM T16 Where T04_Exclusao is "
            "not null and T04_NumTurma = T16_NumTurma  ";
  // Both base statements end in a blank, so a condition starting with "and" can be appended. An
  // empty filter adds neither a condition nor an order.
  if (screen.FiltroVazio()) return sql;
  const int32_t numero = NumeroDoFiltro(screen.frFiltro->Text());
  // Typing SILVA gives like '%SILVA%', ordered by name, while 17 gives T04_NumLeitor = 17.
  if (numero <= 0)
    return sql + "and T04_Leitor like " + "'" + "%" + screen.FiltroSQL() + "%" + "'" +
           " Order By T04_Leitor ";
  return sql + "and T04_NumLeitor = " + std::to_string(numero) + " Order By T04_NumLeitor ";
}

void PreparaListaLeitores(TRegisterListTemplate& screen, TReaderList kind, const char* filtro) {
  screen.frFiltro->SetText("");
  screen.Label6->setText(QString::fromUtf8(filtro));
  std::vector<TColumn> columns;
  for (const char* name : {"T04_Leitor", "T04_NumLeitor", "T16_Turma", "T04_Telefone1"}) {
    TColumn column;
    column.field_name = name;
    columns.push_back(column);
  }
  TColumn last;
  last.field_name = kind == TReaderList::Live ? "T04_Desativado" : "T04_Exclusao";
  last.check_box = kind == TReaderList::Live;
  columns.push_back(last);
  screen.DBGrid1->SetColumns(columns);
}

void CarregaListaLeitores(TRegisterListTemplate& screen, TReaderList kind, const char* titulo,
                          QWidget* botao) {
  // Titles are set only after a successful opening, as they belong to the opened list's fields.
  if (!screen.AbreLista(ReaderListSQL(kind, screen), "T04_NumLeitor")) return;
  TClientDataSet& list = *screen.ClientDS1;
  auto label = [&](const char* field, const char* text) {
    if (TField* f = list.FindField(field)) f->SetDisplayLabel(text);
  };
  label("T04_Leitor", titulo);
  if (kind == TReaderList::Live)
    label("T04_Desativado", "Desativado");
  else
    label("T04_Exclusao", "Excluído em");
  label("T04_Telefone1", "Telefone");
  label("T16_Turma", "Turma");
  label("T04_NumLeitor", "Número");
  screen.MostraGrade(botao);
}

void ExcluiTurmaDaGravacao(TRegisterListTemplate& screen) {
  // Query1AfterOpen makes every field updatable at each opening, so this has to run after it each
  // time.
  if (TField* turma = screen.Query1->FindField("T16_Turma")) turma->SetProviderFlags({});
}
