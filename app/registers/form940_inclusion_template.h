// TForm940: the template of the inclusion screens (new item types, authors, readers, loans...).
//
// Layout: one page TabSheet2 "INCLUSÃO" with Panel3 and the centred GroupBox1 (label "Nome do
// ...", the edit frNome on DataSource1, a hidden number edit frNumero), and the bottom bar Panel1
// with BotaoOK, BotaoCancela and BotaoFechar. frNome has the focus first. No key handler: Esc
// does not close an inclusion screen.
//
// How a screen derives: construct the template, put its own controls into GroupBox1 (through
// GroupLayout()) or more pages into PageControl1, bind them to DataSource1, and override
//   FormActivate      call TForm940::FormActivate() first; when DM->vProgramaAberto and ClientDS1
//                     is closed, open the empty list (a statement that returns no row) through
//                     DM->AbreTabela, set vCampoChave and append a blank row; when it is open,
//                     refocus the first field
//   BotaoOKClick      check, post, apply, message, blank row again
//   BotaoCancelaClick ask "Confirma o cancelamento da inclusão ?" and start a blank row
// The buttons and the form's events are already wired to these hooks.
#pragma once

#include "app/registers/register_template_base.h"

class QGridLayout;
class QLabel;
class TDBEdit;
class TDBSpinEdit;

class TForm940 : public TRegisterTemplate {
 public:
  explicit TForm940(QWidget* parent = nullptr);

  QWidget* TabSheet2 = nullptr;
  QFrame* Panel3 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  TDBEdit* frNome = nullptr;
  TDBSpinEdit* frNumero = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoCancela = nullptr;
  QPushButton* BotaoFechar = nullptr;

  void FormActivate() override;
  void FormResize() override;
  virtual void BotaoOKClick() {}
  virtual void BotaoCancelaClick() {}

 protected:
  // Asks "Confirma o cancelamento da inclusão ?": Yes cancels the new row and answers true (the
  // screen then starts a blank one); No puts the focus back on frNome.
  bool ConfirmaCancelamento();
  // The grid of GroupBox1: row 0 holds Label1, row 1 frNome; a screen adds rows below.
  QGridLayout* GroupLayout() const { return group_layout_; }

 private:
  QGridLayout* group_layout_ = nullptr;
};
