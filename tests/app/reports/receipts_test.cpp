// The loan and return receipts printed from the report fixture's loans, read back from their PDF.
#include <QApplication>

#include <cmath>

#include "app/core/screen_registry.h"
#include "app/reports/form385_loan_receipt.h"
#include "app/reports/form387_return_receipt.h"
#include "app/reports/receipt_sql.h"
#include "app/reports/report_screens.h"
#include "platform/report/barcode.h"
#include "platform/ui/number_edits.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

// Adds one helper to ReportFixture, which has already filled the library and replaced the screens'
// output when a test body starts.
class ReceiptTest : public ReportFixture {
 protected:
  // Drives a receipt form as a user would: loan number, line number (0 for the whole loan), then
  // the preview button. The captured document is written as a PDF whose path is returned. It
  // expects exactly one preview in total, and captured previews pile up, so a test can call it
  // only once.
  template <class T>
  std::string Preview(int loan, int line, const std::string& name) {
    auto screen = CreateForm<T>();
    screen->frNumero->SetValue(loan);
    screen->frNumMovimento->SetValue(line);
    screen->BotaoVisualizaClick();
    EXPECT_EQ(Output().previews.size(), 1u);
    // EXPECT_EQ lets the test go on after a failure, so this return keeps back() from running on
    // an empty vector.
    if (Output().previews.empty()) return {};
    const std::string pdf = WritePdf(Output().previews.back(), name);
    RenderFirstPage(pdf);
    return pdf;
  }
};

TEST_F(ReceiptTest, LoanReceiptListsTheLoansTitlesWithDueDatesAndTheReaderUnderTheSignature) {
  const std::string pdf = Preview<TForm385>(3, 0, "recibo_emprestimo_3");
  EXPECT_EQ(PdfPages(pdf), 1);
  const std::string text = PdfText(pdf);
  // InOrder looks for each text after the end of the one before, which ties 10/03/2024 to item 45
  // and 20/03/2024 to item 10.
  EXPECT_TRUE(InOrder(text, {"Biblioteca Escola Modelo", "Pradimo 1.0",
                             "Recibo de Empréstimo 000003", "03/03/2024", "Título .....: Título 45",
                             "Devolver até: 10/03/2024", "000045", "Título .....: Título 10",
                             "Devolver até: 20/03/2024", "000010", "Leitor 01", "1º ano A",
                             "Rua das Flores, 100 - Campinas/SP"}));
  EXPECT_EQ(text.find("15/03/2024"), std::string::npos) << "the print date is hidden";
}

TEST_F(ReceiptTest, TheItemBarcodeEncodesSixDigitsInCode128) {
  Preview<TForm385>(3, 0, "recibo_barras");
  const TReportDocument& document = Output().previews.back();
  // The first item's bars: those of the detail's barcode box, right of 150 mm on the first row.
  std::vector<const TDrawItem*> bars;
  const auto texts = document.FindTexts(0, "000045");
  ASSERT_EQ(texts.size(), 1u);
  // The bars stand directly above the printed number, so the top of that text marks their lower
  // edge. The second item's bars lie below it and fail the test in the loop.
  const double bottom = texts.front()->box.top;
  for (const TDrawItem& item : document.pages[0].items)
    if (item.kind == TDrawKind::kBar && item.box.Bottom() <= bottom + 0.01 &&
        item.box.top > bottom - 15)
      bars.push_back(&item);
  const TBarcodeSymbol symbol = EncodeBarcode(20, "000045");
  // An ASSERT, because the loop indexes both lists by the same i and the checks after it read the
  // first and last bar.
  ASSERT_EQ(bars.size(), symbol.modules.size());
  for (size_t i = 0; i < bars.size(); ++i) {
    // Offsets are taken from the first bar, so the place of the box on the page does not matter.
    // One module is 0.254 mm, so a bar two modules wide measures 0.508 mm.
    EXPECT_NEAR(bars[i]->box.left - bars[0]->box.left,
                (symbol.modules[i].x - symbol.modules[0].x) * 0.254, 1e-6);
    EXPECT_NEAR(bars[i]->box.width, symbol.modules[i].width * 0.254, 1e-6);
  }
  EXPECT_GE(bars[0]->box.left, 150);
  EXPECT_LT(bars.back()->box.Right(), 150 + 33.3);
}

TEST_F(ReceiptTest, ARenewedLineAloneListsOneTitle) {
  // Lines: 1 loan 1, 2 and 3 loan 3 (items 45 and 10).
  const std::string text = PdfText(Preview<TForm385>(3, 3, "recibo_renovacao"));
  EXPECT_NE(text.find("Título 10"), std::string::npos);
  EXPECT_EQ(text.find("Título 45"), std::string::npos);
}

TEST_F(ReceiptTest, ReturnReceiptShowsUnpaidFinesOnlyAndTheirTotal) {
  const std::string pdf = Preview<TForm387>(4, 0, "recibo_devolucao_4");
  EXPECT_EQ(PdfPages(pdf), 1);
  const std::string text = PdfText(pdf);
  // Item 32 has a fine of 2,00 with a payment date, so it prints 0,00. The total is therefore
  // 1.234,50 and not 1.236,50.
  EXPECT_TRUE(InOrder(text, {"Recibo de Devolução do Empréstimo 000004", "Leitor 02",
                             "2º ano B", "000002", "Título 31", "Devolvido em: 12/03/2024",
                             "Multa por atraso:", "1.234,50", "Título 32", "Multa por atraso:",
                             "0,00", "Total da Multa:", "1.234,50", "Responsável pela Biblioteca"}))
      << text;
}

TEST_F(ReceiptTest, WithoutAFinePerDayNoFineTextPrintsAndA5ReceiptsAreA5) {
  // Both settings must be in the data module before the preview is generated. They replace the 0.5
  // and the bootstrap value that the fixture left there.
  dm().vMultaDia = 0;
  dm().vReciboA5 = true;
  const std::string pdf = Preview<TForm387>(4, 0, "recibo_devolucao_a5");
  const std::string text = PdfText(pdf);
  // The bare word covers both the label under each title and the one of the total.
  EXPECT_EQ(text.find("Multa"), std::string::npos) << text;
  EXPECT_EQ(text.find("1.234,50"), std::string::npos);
  const auto [width, height] = PdfPageSizeMm(pdf);
  EXPECT_NEAR(width, 216, 0.5);
  EXPECT_NEAR(height, 148, 0.5);
}

TEST_F(ReceiptTest, UnknownOrClasslessLoansAndAZeroNumberAreRefused) {
  struct Case {
    int loan;
    const char* message;
  } cases[] = {{5, "Empréstimo não encontrado."},   // reader 9's class row is missing
               {2, "Empréstimo não encontrado."},   // deleted loan
               {99, "Empréstimo não encontrado."},
               {0, "O número do empréstimo precisa ser informado."}};
  for (const Case& c : cases) {
    for (int kind = 0; kind < 2; ++kind) {
      // The reply is scripted before the click, since the message is raised and answered while the
      // click runs.
      service->Answer(mrOk);
      std::unique_ptr<TReceiptScreen> screen;
      if (kind == 0)
        screen = CreateForm<TForm385>();
      else
        screen = CreateForm<TForm387>();
      screen->frNumero->SetValue(c.loan);
      screen->BotaoVisualizaClick();
      // Stops the test before back() could read an empty list.
      ASSERT_FALSE(service->Texts().empty());
      EXPECT_EQ(service->Texts().back(), c.message) << c.loan << " kind " << kind;
    }
  }
  // Four loans on two forms make eight refusals, and none of them may reach the output.
  EXPECT_TRUE(Output().previews.empty());
}

TEST_F(ReceiptTest, NamedScreensPreviewOnceThenClose) {
  TScreenRegistry registry;
  RegisterReportScreens(registry);
  EXPECT_TRUE(registry.HasScreen("REL6_ReciboEmprestimos"));
  EXPECT_TRUE(registry.HasScreen("REL6_ReciboDevolucao"));
  // The two numbers are the loan and the line, the same pair that Preview types into the form.
  ASSERT_TRUE(registry.ShowNamedScreen("TForm385", 3, 3));
  ASSERT_EQ(Output().previews.size(), 1u);
  EXPECT_EQ(Output().previews[0].FindTexts(0, "Recibo de Empréstimo 000003").size(), 1u);
  ASSERT_TRUE(registry.ShowNamedScreen("TForm387", 4, 0));
  EXPECT_EQ(Output().previews.size(), 2u);
  // A number not found is told, and the screen still closes.
  service->Answer(mrOk);
  // Loan 3 exists, but its lines are stored without a return date, so the return receipt has
  // nothing to list.
  ASSERT_TRUE(registry.ShowNamedScreen("TForm387", 3, 0));
  EXPECT_EQ(service->Texts().back(), "Empréstimo não encontrado.");
  EXPECT_EQ(Output().previews.size(), 2u);
}

TEST_F(ReceiptTest, ReceiptStatementsRun) {
  // Titles come in the order of the loan's lines, 45 before 10, not in the order of their numbers.
  EXPECT_EQ(Rows(LoanReceiptSql(3, 0)), (std::vector<std::string>{"Título 45", "Título 10"}));
  EXPECT_EQ(Rows(ReturnReceiptSql(4)).size(), 2u);
  EXPECT_EQ(LoanReceiptSql(3, 0).lines.back(), "  and  T13_NumEmprestimo = :P0                ");
  EXPECT_EQ(LoanReceiptSql(3, 7).lines.back(), "and  T11_NumMovimento = :P1               ");
}

}  // namespace
}  // namespace report_testing
