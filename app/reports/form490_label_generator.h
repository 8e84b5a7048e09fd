// TForm490: the label model generator. The librarian gathers live, not written-off items by
// number range into MemTable1 (the first range gives the table the query's fields; NumLivro
// holds the six-digit number) and opens the label designer TForm491B on a copy of the list. The
// list is closed after the designer, so the next range starts a new one.
#pragma once

#include "app/reports/form960_report_base.h"
#include "app/reports/selection_controls.h"

class QPushButton;
class TMemTable;

TReportSql Form490Sql(int32_t start, int32_t end);

class TForm490 : public TForm960 {
 public:
  explicit TForm490(QWidget* parent = nullptr);
  ~TForm490() override;

  TRangeControls range;
  TMemTable* MemTable1 = nullptr;
  TDataSource* DataSource2 = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  QPushButton* BotaoDesenhar = nullptr;

  void BotaoAdicionaClick();
  // The draw button.
  void BotaoVisualizaClick() override;
  void BotaoImprimeClick() override {}

 private:
  std::unique_ptr<TComponent> components_;
};
