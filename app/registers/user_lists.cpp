/*
 * Builds, prepares and opens the user lists on a screen supplied by the caller, which runs
 * PreparaListaUsuarios once and CarregaListaUsuarios for each load.
 */
#include "app/registers/user_lists.h"

#include <QLabel>
#include <vector>

#include "app/registers/register_list_base.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"

// With the filter ANA, Beginning gives like 'ANA%' and Containing gives like '%ANA%'; an empty
// filter drops the condition and lists all live users.
std::string UserListSQL(TUserFilter kind, const TRegisterListTemplate& screen) {
  std::string sql = "Select * From T01_USUA Where T01_Exclusao is Null ";
  if (!screen.FiltroVazio()) {
    sql += "and T01_Usuario like ";
    sql += "'";
    if (kind == TUserFilter::Containing) sql += "%";
    sql += screen.FiltroSQL();
    sql += "%";
    sql += "'";
  }
  return sql + " Order By T01_Usuario ";
}

void PreparaListaUsuarios(TRegisterListTemplate& screen, const char* filtro) {
  screen.frFiltro->SetText("");
  screen.Label6->setText(QString::fromUtf8(filtro));
  TColumn name;
  name.field_name = "T01_USUARIO";
  screen.DBGrid1->SetColumns({name});
}

void CarregaListaUsuarios(TRegisterListTemplate& screen, TUserFilter kind, const char* titulo) {
  // If the list does not open, neither the title nor the grid is touched.
  if (!screen.AbreLista(UserListSQL(kind, screen), "T01_NumUsuario")) return;
  if (TField* name = screen.ClientDS1->FindField("T01_Usuario")) name->SetDisplayLabel(titulo);
  screen.MostraGrade();
}
