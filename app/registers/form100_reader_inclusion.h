// TForm100 "Inclusão dos Leitores": enters new readers on TForm940. Each save is one transaction
// of DM->Database1: the row is applied, the number the engine gave it is read with LastAutoInc,
// and the commit is flushed; the reader is told the number. Any failure rolls everything back,
// drops the pending row and shows the error's own text.
#pragma once

#include <memory>

#include "app/registers/form940_inclusion_template.h"
#include "app/registers/reader_fields.h"

class TForm100 : public TForm940 {
 public:
  explicit TForm100(QWidget* parent = nullptr);

  std::unique_ptr<TReaderFields> Campos;

  void FormCreate();
  void FormActivate() override;
  void BotaoOKClick() override;
  void BotaoCancelaClick() override;

 private:
  void NovoRegistro();
};
