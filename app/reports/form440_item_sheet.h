// TForm440: the item record sheet ("Ficha do Livro"), one page per item of a range of item
// numbers: the page header names the item of its page (number, "TOMBO:", title), the item's
// group header holds its catalogue data and keywords, and a detail line per index topic follows.
// Unlike the other report screens it loads through a query of its own (Query1 on
// TDM.Database1) given the statement as ClientDS1's command text.
#pragma once

#include <memory>

#include "app/reports/form960_report_base.h"

namespace qdb {
class TQDBQuery;
}
class TDBSpinEdit;

class TForm440 : public TForm960 {
 public:
  explicit TForm440(QWidget* parent = nullptr);
  ~TForm440() override;

  TDBSpinEdit* frNumInicial = nullptr;
  TDBSpinEdit* frNumFinal = nullptr;
  std::unique_ptr<qdb::TQDBQuery> Query1;

  bool Validacao() override;
  std::string Titulo() const override { return "Ficha do Livro "; }

 private:
  TReportText* local_label_ = nullptr;
  TReportText* local_value_ = nullptr;
};
