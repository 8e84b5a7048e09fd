/*
 * Keeps the two fines lists alike by building their query, grid columns and field labels in one
 * place. SQLMultas supplies the text to open, ColunasMultas prepares the grid, and RotulosMultas
 * works on the list once it is open, since it looks for existing fields. The column names given to
 * the grid have to match fields the query selects.
 */
#include "app/circulation/fine_list.h"

#include "app/circulation/grid_columns.h"
#include "app/core/shared_routines.h"
#include "app/registers/reader_lists.h"
#include "app/registers/register_template_base.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/data/fields_numeric.h"

namespace {

constexpr char kFormatoMulta[] = "###,##0.00";

}  // namespace

std::string SQLMultas(TMultas tipo, const std::string& filtro) {
  const bool pagas = tipo == TMultas::Pagas;
  std::string sql =
      std::string(
          "Select T13_NumEmprestimo, T13_Data  , T11_NumAcervo, T09_Titulo,        T11_PgtoMulta "
          "   , T04_NumLeitor, T04_Leitor, T11_Multa   From T13_MOVM, T11_MOVI, T09_ACER, "
          "T04_LEIT Where T11_Exclusao  is     Null and T11_Devolucao is not Null and ") +
      (pagas ? "T11_PgtoMulta is not Null" : "T11_PgtoMulta is     Null") +
      " and T11_Multa         > 0     and T13_NumEmprestimo = T11_NumEmprestimo and "
      "T13_NumLeitor     = T04_NumLeitor     and T11_NumAcervo     = T09_NumAcervo ";
  // A blank filter adds no condition, so the list is not narrowed to a reader. On the list to pay,
  // 12 adds "and T04_NumLeitor = 12" and ana adds "and T04_Leitor like '%ana%'".
  if (!AllTrim(filtro).empty()) {
    const int32_t leitor = NumeroDoFiltro(filtro);
    if (leitor > 0)
      sql += "and T04_NumLeitor = " + std::to_string(leitor);
    else
      sql += std::string(pagas ? "and Upper(T04_Leitor) like " : "and T04_Leitor like ") + "'" +
             "%" + LiteralSQL(filtro) + "%" + "'";
  }
  return sql + " Order By T04_Leitor, T04_NumLeitor, T13_NumEmprestimo, T09_Titulo ";
}

void ColunasMultas(TDBGrid& grade, TMultas tipo) {
  TColumn leitor = Coluna("T04_LEITOR", "Leitor", 280);
  leitor.alignment = Qt::AlignLeft | Qt::AlignVCenter;
  std::vector<TColumn> colunas = {leitor, Coluna("T13_NUMEMPRESTIMO", "Emprest.", 80)};
  // Unpaid lines have a null T11_PgtoMulta by the query's own condition, so the date column is
  // left to the paid list.
  if (tipo == TMultas::Pagas) colunas.push_back(Coluna("T11_PGTOMULTA", "Data", 100));
  colunas.push_back(Coluna("T11_MULTA", "Multa", 90, kFormatoMulta));
  colunas.push_back(Coluna("T09_TITULO", "Titulo", 340));
  grade.SetColumns(colunas);
}

void RotulosMultas(TClientDataSet& lista) {
  const struct {
    const char* field;
    const char* label;
  } rotulos[] = {{"T13_NumEmprestimo", "Emprest."}, {"T11_PgtoMulta", "Data"},
                 {"T09_Titulo", "Titulo"},          {"T04_Leitor", "Leitor"},
                 {"T11_Multa", "Multa"}};
  for (const auto& rotulo : rotulos)
    if (TField* field = lista.FindField(rotulo.field)) field->SetDisplayLabel(rotulo.label);
  // The cast gives null both for a missing field and for one that is not numeric, and the format
  // is then skipped.
  if (auto* multa = dynamic_cast<TNumericField*>(lista.FindField("T11_Multa")))
    multa->SetDisplayFormat(kFormatoMulta);
}
