// TForm946: the template of the consultation screens. The list page as in TForm942 with
// BotaoDetalhaConsulta (hidden until rows are listed) in place of BotaoAltera, and the detail
// page TabSheet2 "Detalhamento da Consulta" with an empty centred GroupBox1 for the screen's
// read-only fields, the navigation, BotaoFechar2 and a hidden BotaoCancela.
//
// BotaoDetalhaConsultaClick opens the chosen row on the detail page ("Não há registro
// selecionado para ser consultado." without one). The grid layout is kept per screen. Esc closes.
//
// How a screen derives: as for TForm942 (FormActivate, BotaoFiltrarClick with
// MostraGrade(BotaoDetalhaConsulta)), and BotaoDetalhaConsultaClick calling the template's first.
#pragma once

#include "app/registers/register_two_page_base.h"

class TForm946 : public TRegisterTwoPageTemplate {
 public:
  explicit TForm946(QWidget* parent = nullptr);

  QPushButton* BotaoDetalhaConsulta = nullptr;

  virtual void BotaoDetalhaConsultaClick();
};
