// TForm492: the card model generator. The librarian gathers readers by number range or by class
// into ClientDS1, a list made in memory with the 22 fields a card model can print (NumLeitor the
// six-digit number, Foto the bytes of the reader's photo from the program's "FotoLeitor" folder),
// and opens the card designer TForm493B, which prints that list directly. The list keeps its
// readers from one use of the designer to the next.
#pragma once

#include "app/reports/form960_report_base.h"
#include "app/reports/selection_controls.h"

class QPushButton;

TReportSql Form492Sql(bool by_class, int32_t turma, int32_t start, int32_t end);

class TForm492 : public TForm960 {
 public:
  explicit TForm492(QWidget* parent = nullptr);

  TReaderSelection selection;
  TDBGrid* DBGrid1 = nullptr;
  QPushButton* BitBtn1 = nullptr;

  void FormCreate();
  void FormActivate() override;
  void BotaoAdiciona1Click();
  // The draw button.
  void BotaoVisualizaClick() override;
  void BotaoImprimeClick() override {}

 private:
  void IncluiLeitores();
};
