// ReportFixture: the library every report test prints from. A bootstrapped program folder filled
// by code, "today" 15/03/2024 (the scripted message service), DM pointing at its data module, and
// the report screens' output replaced by one that keeps each generated document.
//
// The data module's copies of the configuration: vCliente "Biblioteca Escola Modelo",
// vCabecalho "Pradimo 1.0", vRodape "Rua das Flores, 100 - Campinas/SP", vMargemSuperior 12,
// vMultaDia 0,50; the rest as the bootstrap leaves them (no A5 receipts, previews maximised).
//
// The library:
//   classes   1 "1º ano A", 2 "2º ano B"
//   readers   1..12 "Leitor 01".."Leitor 12", odd numbers in class 1, even in class 2; 7
//             deactivated, 8 deleted, 9 in class 3 (no such row); 2 and 5 born in February
//             (days 20 and 3), 6 without a birth date, the others born in May; 3 without city or
//             state, 4 with the state "SP" only, the others "Campinas"/"SP"
//   authors   1 "Machado de Assis", 2 "Clarice Lispector", 3 "Jorge Amado", 4 "Autor Excluído"
//             (deleted)
//   publishers 1 "Editora Ática" ("São Paulo"), 2 "Companhia das Letras" ("Rio de Janeiro")
//   classifications 1 "Romance", 2 "Poesia"; item types 1 "Livro", 2 "Revista"
//   items     1..45 "Título 01".."Título 45", tombo 1000 + number; odd numbers type 1 and
//             publisher 1, even ones 2; multiples of 3 classification 2, the others 1; a
//             subtitle on multiples of 5, a volume on multiples of 4, a Cutter on odd numbers;
//             each with author (number mod 3) + 1,
//             except 10 (authors 1 and 2) and 11 (none); 12 written off 01/02/2024, 13 deleted;
//             20..24 five copies of "Dom Casmurro" (publisher 1); 5 with three index topics
//   photos    (FillCards) readers 1 and 2 have a JPEG in FotoLeitor, 2's stored path naming
//             another folder; reader 3's file there is damaged; item 16 has no publisher nor
//             classification
//   loans     1 (reader 3): item 30 returned 01/02, no fine; 2 (reader 4): deleted;
//             3 (reader 1): items 45 and 10, open, due 10/03/2024 and 20/03/2024;
//             4 (reader 2): items 31 and 32 returned 12/03/2024, fines 1.234,50 unpaid and 2,00
//             paid; 5 (reader 9): item 33, open
//   circulation (report_fixture_circulation.cpp): more loans, fines, a reservation, a language,
//             the letter's lines; item 5's topics on pages 30, 10, 20 (inserted in that order)
//
// Helpers write a document as PDF, read it back with pdftotext, count its pages and render its
// first page to PNG (pdftoppm), so a test can say what a librarian would see.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/reports/report_screen_output.h"
#include "app/reports/report_sql.h"
#include "platform/report/report_document.h"
#include "tests/app/core/app_core_test_support.h"

namespace report_testing {

// The output the screens generate into: documents kept, nothing shown or printed.
class TCapturedOutput : public TReportScreenOutput {
 public:
  void Preview(const TReportDocument& document, const TPreviewOptions& options) override;
  bool Print(const TReportDocument& document) override;

  std::vector<TReportDocument> previews;
  std::vector<TReportDocument> prints;
  std::vector<TPreviewOptions> options;
};

class ReportFixture : public app_testing::AppCoreTest {
 protected:
  ReportFixture();
  ~ReportFixture() override;

  TDM& dm() { return *module_; }
  TCapturedOutput& Output() { return *output_; }

  // Runs a statement with date parameters :D0, :D1 ... given as dd, mm, yyyy triples.
  void Run(const std::string& sql, const std::vector<TDateTime>& dates = {});

  // The rows the statement gives through TDM.Query0 (the first column of each as text).
  std::vector<std::string> Rows(const TReportSql& sql);

  // The document written as a PDF in the program folder under `name`; its path.
  std::string WritePdf(const TReportDocument& document, const std::string& name);
  // pdftotext -layout of the file, and its page count and first page's size in millimetres.
  static std::string PdfText(const std::string& pdf);
  static int PdfPages(const std::string& pdf);
  static std::pair<double, double> PdfPageSizeMm(const std::string& pdf);
  // The first page as PNG beside the PDF (or in QDB_REPORT_PNG_DIR when set); its path.
  static std::string RenderFirstPage(const std::string& pdf);
  // The lines of the text that hold any non-blank character, trimmed.
  static std::vector<std::string> Lines(const std::string& text);

 private:
  void FillLibrary();
  void FillCirculation();
  void FillCards();

  TDM* module_ = nullptr;
  TCapturedOutput* output_ = nullptr;
  std::unique_ptr<TReportScreenOutput> previous_output_;
};

// Whether `needles` occur in `text` in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& needles);

}  // namespace report_testing
