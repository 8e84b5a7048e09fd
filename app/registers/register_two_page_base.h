// TRegisterTwoPageTemplate: what the alteration (TForm942) and consultation (TForm946) templates
// share beside the list page: the second page TabSheet2 (Panel3 with the centred GroupBox1 for
// the screen's fields, and Panel11 with the navigation panel PanelNavegacao, the counter
// LabelReg, BotaoOK, BotaoCancela and BotaoFechar2).
//
// The list page and the second page are two states: the second page is visible only while a row
// is open in edit state (vPonteiro keeps it). Leaving it by its tab, by BotaoCancela or after a
// save discards what was not applied and puts the list back on the row.
//
// Hooks (besides the list's): FormActivate (session, list page shown, second page hidden),
// PageControl1Change, BotaoCancelaClick, the four navigation buttons, ClientDS1AfterScroll (the
// record counter "3 de 17").
#pragma once

#include "app/registers/register_list_base.h"

class QGridLayout;

class TRegisterTwoPageTemplate : public TRegisterListTemplate {
 public:
  TRegisterTwoPageTemplate(QWidget* parent, const std::string& secondPage);

  QWidget* TabSheet2 = nullptr;
  QFrame* Panel3 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QFrame* Panel11 = nullptr;
  QFrame* PanelNavegacao = nullptr;
  QPushButton* BotaoPrimeiro = nullptr;
  QPushButton* BotaoAnterior = nullptr;
  QPushButton* BotaoProximo = nullptr;
  QPushButton* BotaoUltimo = nullptr;
  QLabel* LabelReg = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoCancela = nullptr;
  QPushButton* BotaoFechar2 = nullptr;

  void FormActivate() override;
  virtual void PageControl1Change();
  virtual void BotaoCancelaClick();
  virtual void BotaoOKClick() {}
  virtual void BotaoPrimeiroClick() { Navega("Primeiro"); }
  virtual void BotaoAnteriorClick() { Navega("Anterior"); }
  virtual void BotaoProximoClick() { Navega("Proximo"); }
  virtual void BotaoUltimoClick() { Navega("Ultimo"); }
  virtual void ClientDS1AfterScroll();

 protected:
  // Opens the chosen row on the second page (vPonteiro, page shown, ClientDS1 in edit); false,
  // after `semRegistro` is shown, when no row is chosen.
  bool AbreRegistro(const char* semRegistro);
  // Cancels the row's pending change, then moves ("Primeiro", "Anterior", "Proximo", "Ultimo";
  // empty: no move); failures are ignored.
  void Navega(const std::string& direcao);
  // Where the field gets the focus after a move on the second page (942: frNome).
  virtual void FocaPrimeiroCampo() {}
  // The grid of GroupBox1, for the screen's fields.
  QGridLayout* GroupLayout() const { return group_layout_; }
  bool SegundaPaginaAtiva() const;
  // A screen's activation once the program is open: a list on show goes back to the list page
  // (BotaoCancelaClick) and is refreshed; otherwise the template's activation runs, then
  // BotaoCancelaClick, and the filter takes the focus.
  void AtivaLista();

 private:
  QGridLayout* group_layout_ = nullptr;
  bool changing_ = false;
};
