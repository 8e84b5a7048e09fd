// TForm944: the template of the exclusion screens and of every screen that lists rows and acts
// on one of them (undo of a deletion, returns, renewals, loan and reservation deletion). One
// list page (TabSheet1: filter with the focus first, notice, grid, BotaoExclui and BotaoFechar).
//
// BotaoExcluiClick is the action's start: vExclui := False; without a chosen row it shows "Não
// há registro selecionado para ser excluído." and focuses frFiltro; with one it keeps the row in
// vPonteiro and sets vExclui. BotaoExclui, a double click on the grid and Del in the grid run
// the screen's BotaoExcluiClick; Ctrl+Del is swallowed; Esc closes the screen.
//
// How a screen derives: override
//   FormActivate       when DM->vProgramaAberto and DBGrid1 is visible: refresh ClientDS1
//   BotaoFiltrarClick  TForm944::BotaoFiltrarClick(), then AbreLista, labels, MostraGrade
//   BotaoExcluiClick   TForm944::BotaoExcluiClick(); only when vExclui and DBGrid1 is visible,
//                      the action; after a successful one DepoisDaAcao(); finally (also after a
//                      refusal or No) PosicionaRegistroDBgrid()
#pragma once

#include <functional>

#include "app/registers/register_list_base.h"

class TForm944 : public TRegisterListTemplate {
 public:
  explicit TForm944(QWidget* parent = nullptr);

  // Set by the action's start when a row is chosen.
  bool vExclui = false;
  QPushButton* BotaoExclui = nullptr;

  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void DBGrid1DblClick() override { BotaoExcluiClick(); }
  virtual void BotaoExcluiClick();
  // Focuses DBGrid1 and returns ClientDS1 to vPonteiro while that bookmark is valid.
  void PosicionaRegistroDBgrid();
  // After a successful action on a row: the filter runs again when the list stood past its last
  // row or held only that row (`naUltimaPosicao`, `umaLinha` taken before the write), otherwise
  // the list is refreshed.
  void DepoisDaAcao(bool naUltimaPosicao, bool umaLinha);
  // The write of an action on the chosen row (a deletion's date, say): `muda` changes the row,
  // put in edit state first, which is then posted and applied. A failure drops the change, shows
  // `padrao` (or the engine's words naming a file of the table that refused the write) and
  // focuses the grid; answers whether the row was written.
  bool GravaAcao(const std::function<void(TClientDataSet&)>& muda, const char* padrao);
  // After GravaAcao wrote: the filter runs again when the list stands past its end or holds only
  // one row; otherwise the list is refreshed and goes back to the chosen row.
  void AposGravacao();
};
