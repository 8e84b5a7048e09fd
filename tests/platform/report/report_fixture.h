// Shared by the report tests: an offscreen application for fonts and painting, a table of rows
// read through the in-memory dataset, the Brazilian number and date formats the program uses,
// and the 7-row common page header and footer of the program's reports.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "platform/data/data_source.h"
#include "platform/report/report.h"
#include "platform/report/report_shapes.h"
#include "platform/report/report_text.h"
#include "platform/rtl/date_time.h"
#include "tests/platform/data/memory_dataset.h"

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "report_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

inline TFormatSettings BrazilianFormats() {
  TFormatSettings settings;
  settings.ThousandSeparator = '.';
  settings.DecimalSeparator = ',';
  settings.ShortDateFormat = "dd/mm/yyyy";
  return settings;
}

// Rows of an in-memory table behind a data source.
class RowSource {
 public:
  explicit RowSource(std::vector<MemoryColumn> columns)
      : table_(std::make_shared<MemoryTable>(std::move(columns))) {}
  ~RowSource() {
    if (dataset_) dataset_->Close();
  }

  void Add(const std::vector<Variant>& values) {
    Open();
    dataset_->AppendRecord(values);
  }
  TDataSource* Source() {
    Open();
    return &source_;
  }
  TMemoryDataSet& DataSet() {
    Open();
    return *dataset_;
  }

 private:
  void Open() {
    if (dataset_) return;
    dataset_ = std::make_unique<TMemoryDataSet>(nullptr, table_);
    dataset_->Open();
    source_.SetDataSet(dataset_.get());
  }
  std::shared_ptr<MemoryTable> table_;
  std::unique_ptr<TMemoryDataSet> dataset_;
  TDataSource source_;
};

// The folder test PDFs and pictures are written to, kept for viewing after the run.
inline std::string OutputPath(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / "report_tests";
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

// The pages of a PDF file as its page objects count them.
inline int PdfPageCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos;
       at = pdf.find("/Type /Page", at + 1))
    if (at + 11 >= pdf.size() || pdf[at + 11] != 's') ++pages;
  return pages;
}

inline bool Near(double a, double b, double tolerance = 1e-6) {
  return std::fabs(a - b) <= tolerance;
}

// The common page header (25.1 mm) and footer (10 mm) of the program's A4 reports, with the
// page's margins 12, 12, 12, 15.
inline void AddCommonBands(TReport& report, const std::string& title) {
  report.SetJobName(title);
  report.SetFormatSettings(BrazilianFormats());
  report.SetPrintDate(EncodeDate(2026, 3, 9));
  TReportBand& header = report.PageHeader();
  header.SetHeight(25.1);
  header.Add<TReportLine>("lineTop", TMmRect{0, 0, 186, 0}, TLineWeight::kThick);
  auto* client = header.Add<TReportText>("ppCliente", TMmRect{0, 1.5, 120, 4});
  client->SetFont({"Courier New", 9});
  client->SetCaption("Biblioteca Escolar Modelo");
  auto* system = header.Add<TReportText>("ppSistema", TMmRect{0, 6, 120, 4});
  system->SetFont({"Courier New", 9});
  system->SetCaption("Sistema de Biblioteca 8.0");
  auto* title_text = header.Add<TReportText>("ppRelator", TMmRect{0, 10.5, 120, 4});
  title_text->SetFont({"Courier New", 9, true});
  title_text->SetCaption(title);
  auto* date = header.Add<TReportSystemText>("ppData", TMmRect{136, 1.5, 50, 4.5},
                                             TSystemValue::kPrintDate);
  date->SetFont({"Courier New", 10});
  date->SetAlignment(TTextAlign::kRight);
  auto* page = header.Add<TReportSystemText>("ppPagina", TMmRect{136, 6.5, 50, 4.5},
                                             TSystemValue::kPageNofM);
  page->SetFont({"Courier New", 10});
  page->SetAlignment(TTextAlign::kRight);
  header.Add<TReportLine>("lineUnder", TMmRect{0, 16, 186, 0}, TLineWeight::kThick);

  TReportBand& footer = report.PageFooter();
  footer.SetHeight(10);
  footer.Add<TReportLine>("lineFooter", TMmRect{0, 1, 186, 0}, TLineWeight::kThick);
  auto* footer_text = footer.Add<TReportText>("ppRodape", TMmRect{0, 2.5, 186, 4});
  footer_text->SetFont({"Courier New", 9});
  footer_text->SetAlignment(TTextAlign::kCenter);
  footer_text->SetCaption("Rua das Flores, 100 - Recife - PE");
}
