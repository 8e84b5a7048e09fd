// TForm266 "Consulta Multas Pagas": the fines already paid (fine_list.h), with their payment
// date, on the consultation template TForm946; its detail page carries no fields of its own.
#pragma once

#include "app/registers/form946_consultation_template.h"

class TForm266 : public TForm946 {
 public:
  explicit TForm266(QWidget* parent = nullptr);

  void FormActivate() override;
  void BotaoFiltrarClick() override;
};
