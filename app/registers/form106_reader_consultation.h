// TForm106 "Consulta dos Leitores": lists live readers (TForm946) and shows the chosen one
// read-only on the detail page, with its photo from the program folder's "FotoLeitor/" (a photo
// that cannot be shown is left out without a word).
#pragma once

#include <memory>

#include "app/registers/form946_consultation_template.h"
#include "app/registers/reader_fields.h"

class TDBEdit;

class TForm106 : public TForm946 {
 public:
  explicit TForm106(QWidget* parent = nullptr);

  std::unique_ptr<TReaderFields> Campos;

  void FormActivate() override;
  void BotaoFiltrarClick() override;
  void BotaoDetalhaConsultaClick() override;
  void ClientDS1AfterScroll() override;
  void DBGrid1DblClick() override { BotaoDetalhaConsultaClick(); }
  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

 private:
  QLabel* label_ = nullptr;
  TDBEdit* nome_ = nullptr;
};
