// TLabelSheet: the base of the label-sheet screens (barcode labels TForm475, spine labels
// TForm480, address labels TForm485). The librarian adds ranges to ClientDS1, one row per label,
// says on which label of a partly used sheet printing starts (line and column), and previews or
// prints. The base form's ppReport1 becomes a sheet: header and footer hidden, the member's
// columns, column width, label height and margins (the top one replaced by the configured
// margin at each run, as on every report, but never so far down that the sheet's last row
// falls off the page), the labels running down a column and then the next.
//
// The first add opens ClientDS1 through the provider and, where the member pads a number, puts
// its six-digit text in each row; later adds append the query's rows copying the member's
// fields as text. Validacao inserts the blank labels before the first row; a blank label draws
// nothing. After a preview or a print the list is closed with its blank rows.
#pragma once

#include <string>
#include <vector>

#include "app/reports/form960_report_base.h"
#include "app/reports/selection_controls.h"

class QLabel;
class TDBGrid;

// The number n of the first label to print, counted down the columns of a sheet with
// `rows_per_column` rows: 0 for line 1 of column 1, the line alone in column 1, and
// (column - 1) x rows + line beyond it.
int PrimeiraEtiqueta(int linha, int coluna, int rows_per_column);
// The blank labels put before the first one: n - 1, none for n of 0 or 1.
int EtiquetasEmBranco(int primeira);

struct TSheetGeometry {
  int columns, rows;
  double column_width, label_height;
  double left, right, top, bottom;
  const char* stock;  // the label stock named on the screen
};

// The top margin a run uses: the configured one as long as every row of the sheet still fits
// above the sheet's bottom margin, else the largest that lets them all fit (a label stock has
// its rows where it has them; a margin that pushed the last row off would waste a whole row).
double MargemSuperiorDaFolha(double configured, const TSheetGeometry& sheet, double paper_height);

class TLabelSheet : public TForm960 {
 public:
  TLabelSheet(const std::string& caption, std::string job, const TSheetGeometry& sheet,
              TRangeOf of, std::string empty_list, QWidget* parent = nullptr);

  TRangeControls range;
  TDBSpinEdit* frLinha = nullptr;
  TDBSpinEdit* frColuna = nullptr;
  TDBGrid* DBGrid1 = nullptr;

  std::string Titulo() const override { return job_; }
  virtual void BotaoAdicionaClick();
  bool Validacao() override;
  // The paper, and the configured top margin kept within what lets every row fit.
  void ReportBeforeRun(TReport& report) override;
  void BotaoVisualizaClick() override;
  void BotaoImprimeClick() override;

 protected:
  // The member's statement for the current choices.
  virtual TReportSql Statement() const = 0;
  // The checks of an add; the base checks the range.
  virtual bool AddAllowed() { return range.Check(*this, of_); }
  // The field that receives the padded item number ("" for none) and the fields an append
  // copies as text.
  virtual std::string PaddedField() const { return "qNumAcervo"; }
  virtual std::vector<std::string> CopiedFields() const = 0;
  // After an add: numbers at 0 and the start number focused.
  virtual void AfterAdd();
  void AddGrid(std::vector<TColumn> columns);
  // The line and column group, placed where the member wants it.
  void AddPositionGroup();
  void CloseList();

  TSheetGeometry sheet_;
  TRangeOf of_;

 private:
  std::string job_;
  std::string empty_list_;
};
