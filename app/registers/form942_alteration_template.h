// TForm942: the template of the alteration screens. The list page (TabSheet1 "Consulta": filter,
// notice, grid, BotaoAltera and BotaoFechar) and the edit page (TabSheet2 "Alteração": GroupBox1
// with Label1 "Nome do ...", frNome and the hidden frNumero on DataSource1; navigation, counter,
// BotaoOK, BotaoCancela, BotaoFechar2).
//
// BotaoAltera, a double click on the grid and Enter in the grid (the form's key handler) open the
// chosen row on the edit page in edit state ("Não há registro selecionado para ser alterado."
// without one). Enter-as-Tab is off while the grid has the focus. Esc closes the screen.
//
// How a screen derives: put its fields into GroupLayout() (rows from 2), override
//   FormActivate       when DM->vProgramaAberto: grid visible -> BotaoCancelaClick() and refresh
//                      ClientDS1; else TForm942::FormActivate(), BotaoCancelaClick(), focus
//                      frFiltro
//   BotaoFiltrarClick  TForm942::BotaoFiltrarClick(), then the statement: AbreLista, display
//                      labels, MostraGrade
//   BotaoOKClick       check, post, apply (exactly one row), flag, "Alteração efetuada com
//                      sucesso.", BotaoCancelaClick()
//   BotaoAlteraClick   TForm942::BotaoAlteraClick() then the screen's own part (a photo, say)
#pragma once

#include "app/registers/register_two_page_base.h"

class TDBEdit;
class TDBSpinEdit;

class TForm942 : public TRegisterTwoPageTemplate {
 public:
  explicit TForm942(QWidget* parent = nullptr);

  QPushButton* BotaoAltera = nullptr;
  QLabel* Label1 = nullptr;
  TDBEdit* frNome = nullptr;
  TDBSpinEdit* frNumero = nullptr;

  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void DBGrid1DblClick() override { BotaoAlteraClick(); }
  virtual void BotaoAlteraClick();
  virtual void DBGrid1Enter();
  virtual void DBGrid1Exit();

 protected:
  void FocaPrimeiroCampo() override;
};
