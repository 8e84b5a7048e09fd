/*
 * Lists the loans that had items returned in a period, with the returned items beneath. It reuses
 * the loan listing by replacing the master's SQL, the labels and the detail columns, and hides the
 * action button because nothing is changed here. The dates and the filter are read from the screen
 * whenever SQLMestre is called.
 */
#include "app/circulation/form236_returns_query.h"

#include <QLabel>
#include <QPushButton>

#include "app/circulation/grid_columns.h"
#include "app/core/shared_routines.h"
#include "app/registers/reader_lists.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"

std::string SQLDevolucoesDoPeriodo(TDateTime inicio, TDateTime fim, const std::string& filtro) {
  // The distinct folds lines of one loan returned on the same day into one row: two items back on
  // the 5th and one on the 8th give two rows. Both ends of the period are included.
  std::string sql =
      std::string(
          "Select distinct T13_NumEmprestimo, T11_Devolucao, T13_Data, T04_NumLeitor, T04_Leitor "
          "From T13_MOVM, T04_LEIT, T11_MOVI Where T13_NumLeitor     = T04_NumLeitor     and "
          "T11_Exclusao     is Null              and T13_NumEmprestimo = T11_NumEmprestimo and "
          "T11_Devolucao >= '") +
      FormataDataAMD("-", inicio) + "'" + " and " + "T11_Devolucao <= " + "'" +
      FormataDataAMD("-", fim) + "'";
  // Text that is not a number above 0 is searched within the name; an empty filter becomes like
  // '%%', which matches any name.
  const int32_t leitor = NumeroDoFiltro(filtro);
  if (leitor > 0)
    sql += "and T04_NumLeitor = " + std::to_string(leitor);
  else
    sql += "and T04_Leitor like '%" + LiteralSQL(filtro) + "%'";
  return sql + " order by T11_Devolucao Desc, T13_NumEmprestimo Desc";
}

TForm236::TForm236(QWidget* parent)
    : TLoanListing(parent, "Consulta Devoluções", " Informe o período da devolução ", "Título") {
  BotaoExclui->setVisible(false);
  Label6->setText(QString::fromUtf8("Filtro: Informe o número ou o nome do leitor"));
  XDBGrid2->SetColumns({Coluna("T11_DEVOLUCAO", "Devolvido em", 100),
                        Coluna("T09_TITULO", "Título", 400),
                        Coluna("T09_NUMACERVO", "No.Livro", 80), Coluna("T09_TOMBO", "Tombo", 80),
                        Coluna("T09_CDD", "CDD", 90), Coluna("T09_CUTTER", "Cutter", 90)});
}

std::string TForm236::SQLMestre() const {
  return SQLDevolucoesDoPeriodo(frData1->Date(), frData2->Date(), frFiltro->Text());
}

void TForm236::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  // Calls the list template's handler by name, so that TLoanListing's own key handling does not
  // run on this viewing screen.
  TRegisterListTemplate::DBGrid1KeyDown(key, shift);
}
