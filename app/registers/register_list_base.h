// TRegisterListTemplate: the list page the templates TForm942, TForm944 and TForm946 share:
// TabSheet1 with the filter panel Panel6 (Label6, frFiltro, BotaoFiltrar), the notice frAviso,
// the grid DBGrid1 on DataSource1 (read-only, whole-row selection, striped, hidden until a
// filter lists rows) and the bottom bar Panel1 (the template adds its action button, then
// BotaoFechar). Esc closes the screen; Ctrl+Del in the grid is swallowed. Enter in frFiltro runs
// the filter as BotaoFiltrar does, and the list is emptied whenever what it was made by changes
// (list_criteria.h): the filter's text, a criterion the screen adds (CriterioDaLista), or a choice
// the screen reports by EsvaziaLista.
//
// Hooks a screen overrides (calling the template's version first where it adds to it):
//   Query1AfterOpen    every field of Query1 updatable, the field vCampoChave also the key
//   BotaoFiltrarClick  the template's start ("Aguarde ...", list page shown), then the screen
//                      builds its statement and calls AbreLista and MostraGrade
//   DBGrid1TitleClick  sorts by the clicked column (list_sorting.h)
//   DBGrid1KeyDown, DBGrid1DblClick, FormKeyDown
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "app/registers/register_template_base.h"
#include "platform/data/db_types.h"

struct TColumn;
class QHBoxLayout;
class QVBoxLayout;
class TDBGrid;
class TEdit;
class TListCriteria;
class QLineEdit;

class TRegisterListTemplate : public TRegisterTemplate {
 public:
  explicit TRegisterListTemplate(QWidget* parent = nullptr);
  ~TRegisterListTemplate() override;

  // The row the user chose; the screen returns to it after an action.
  TBookmark vPonteiro;

  QWidget* TabSheet1 = nullptr;
  QFrame* Panel6 = nullptr;
  QLabel* Label6 = nullptr;
  TEdit* frFiltro = nullptr;
  QPushButton* BotaoFiltrar = nullptr;
  QLabel* frAviso = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* BotaoFechar = nullptr;

  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void FormResize() override;
  virtual void Query1AfterOpen();
  virtual void BotaoFiltrarClick();
  virtual void DBGrid1TitleClick(const TColumn& column);
  virtual void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift);
  virtual void DBGrid1DblClick() {}

  // The list's statement run (steps shared by every list): shows frAviso, sets vCampoChave,
  // opens ClientDS1 on `sql` through DM->AbreTabela; on failure shows the read-error message and
  // answers false.
  bool AbreLista(const std::string& sql, const std::string& campoChave);
  // After a list opened: binds DBGrid1; an empty list hides the grid, shows the no-rows notice and
  // focuses frFiltro, otherwise shows the grid and focuses it. `botao` (may be null) follows the
  // grid's visibility.
  void MostraGrade(QWidget* botao = nullptr);
  // The filter's condition value: frFiltro's text with quotes doubled, and whether the trimmed
  // text is empty.
  std::string FiltroSQL() const;
  bool FiltroVazio() const;
  // Empties the list: ClientDS1 closed (no action finds a row in it), the grid and the button
  // that follows it hidden, no notice; then ListaEsvaziada.
  void EsvaziaLista();
  // Another control whose text the list is made by (a date of the period).
  void CriterioDaLista(QLineEdit& criterio);

 protected:
  // The layout of Panel1 (the template puts its buttons there).
  QHBoxLayout* BarLayout() const { return bar_; }
  // What the screen shows beside the list, put away when the list is emptied.
  virtual void ListaEsvaziada() {}

 private:
  QHBoxLayout* bar_ = nullptr;
  std::unique_ptr<TListCriteria> criterios_;
  // The button MostraGrade last showed with the grid.
  QPointer<QWidget> botao_lista_;
};

inline constexpr const char* kSemInformacoes =
    "Não há informações cadastradas que atendam ao filtro solicitado.";
