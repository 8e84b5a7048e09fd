// TForm102 "Alteração dos Leitores": lists live readers by name or number (TForm942) and alters
// the chosen one, without a transaction; the joined class name is never written back.
#pragma once

#include <memory>

#include "app/registers/form942_alteration_template.h"
#include "app/registers/reader_fields.h"

class TForm102 : public TForm942 {
 public:
  explicit TForm102(QWidget* parent = nullptr);

  std::unique_ptr<TReaderFields> Campos;

  void FormActivate() override;
  void BotaoFiltrarClick() override;
  void BotaoAlteraClick() override;
  void BotaoOKClick() override;
  void ClientDS1AfterScroll() override;
  void Query1AfterOpen() override;
};
