// TReport: a banded report. A page (millimetres, portrait or landscape, margins, columns), the
// bands that print on it (page header, detail, page footer, summary) and up to a few nested
// groups, fed by a TDataSource whose dataset is read from the first row to the last.
//
// Prepare runs the layout once and gives the pages as a TReportDocument; the page count and the
// other late values are filled in after that pass, so no second pass over the data is needed.
// Preview, Print and ExportPdf prepare the document and send it on (report_output.h).
//
// A screen declares its report once (bands, elements, handlers) and runs it as often as it
// likes; each run starts from the first row with every count and sum at zero.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/report_band.h"
#include "platform/report/report_output.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

class TDataSource;

enum class TPageOrientation { kPortrait, kLandscape };

struct TPageSetup {
  double width = 210, height = 297;  // paper, millimetres
  double margin_left = 12, margin_top = 12, margin_right = 12, margin_bottom = 15;
  // The detail flows down a column, then the next column, then a new page. Columns sit side by
  // side from the left margin, `column_width` apart; 0 makes one column of the printable width.
  int columns = 1;
  double column_width = 0;
};

class TReport {
 public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  TPageSetup& Page() { return page_; }
  const TPageSetup& Page() const { return page_; }
  void SetPaperSize(double width, double height) { page_.width = width, page_.height = height; }
  // Turns the paper so that its long side runs across (landscape) or down (portrait).
  void SetOrientation(TPageOrientation orientation);
  TPageOrientation Orientation() const;
  void SetTopMargin(double mm) { page_.margin_top = mm; }

  // The print job's and the document's name.
  const std::string& JobName() const { return job_name_; }
  void SetJobName(std::string name) { job_name_ = std::move(name); }

  void SetDataSource(TDataSource* source) { source_ = source; }
  TDataSource* DataSource() const { return source_; }
  // Number and date formats of the printed values; the application's by default.
  void SetFormatSettings(const TFormatSettings& settings) { settings_ = settings; }
  // The date the print-date texts show; today's, read at each run, unless the caller sets one.
  void SetPrintDate(std::optional<TDateTime> date) { print_date_ = date; }

  TReportBand& PageHeader() { return page_header_; }
  TReportBand& Detail() { return detail_; }
  TReportBand& PageFooter() { return page_footer_; }
  TReportBand& Summary() { return summary_; }
  // Groups nest in the order they are added, the first outermost.
  TReportGroup& AddGroup(std::string break_field, TGroupOptions options = {});
  const std::vector<std::unique_ptr<TReportGroup>>& Groups() const { return groups_; }

  // Runs before each generation (the screens set the paper size here).
  std::function<void(TReport&)> BeforeRun;

  TReportDocument Prepare();
  void Preview(const TPreviewOptions& options = {});
  bool Print();
  void ExportPdf(const std::string& path, const TPdfInfo& info);

 private:
  friend class TReportLayout;
  const TFormatSettings& Settings() const { return settings_ ? *settings_ : FormatSettings(); }
  TDateTime PrintDate() const { return print_date_ ? *print_date_ : Now(); }

  TPageSetup page_;
  std::string job_name_;
  TDataSource* source_ = nullptr;
  std::optional<TFormatSettings> settings_;
  std::optional<TDateTime> print_date_;
  TReportBand page_header_, detail_, page_footer_, summary_;
  std::vector<std::unique_ptr<TReportGroup>> groups_;
};
