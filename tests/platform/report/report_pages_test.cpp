// Pages of a plain list: rows per page between the common header and footer, "Página n de m",
// millimetre positions, the count in the summary, the paper sizes and the PDF.
#include <QImage>
#include <QPainter>

#include "platform/rtl/exceptions.h"
#include "tests/platform/report/report_fixture.h"

// Under the leak checker: fontconfig keeps a cache it never frees, whoever measures text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so"; }

namespace {

// `FillReaders` adds its values by position, so both lists must keep the same order.
std::vector<MemoryColumn> ReaderColumns() {
  return {{"NUM", ftInteger}, {"NAME", ftString, 40}, {"FINE", ftFloat}, {"BORN", ftDate}};
}

// Row i is "Leitor i", with a fine of 1.5 * i and a birth date i days after 1 January 2010. The
// numbered names let a test find each single row on its page.
void FillReaders(RowSource& rows, int count) {
  for (int i = 1; i <= count; ++i)
    rows.Add({i, "Leitor " + std::to_string(i), i * 1.5, Variant::FromDate(EncodeDate(2010, 1, 1) + i)});
}

// A list of readers: one 6.1 mm line per row and a summary with the count.
void DeclareList(TReport& report, RowSource& rows) {
  // Needs no rows yet: asking for the source opens the dataset even when it is empty, and rows can
  // be added before or after this call.
  AddCommonBands(report, "Relação dos leitores");
  report.SetDataSource(rows.Source());
  TReportBand& detail = report.Detail();
  detail.SetHeight(6.1);
  auto* number = detail.Add<TReportText>("NUM", TMmRect{0, 1, 15, 4});
  number->SetDataField("NUM");
  number->SetAlignment(TTextAlign::kRight);
  detail.Add<TReportText>("NAME", TMmRect{20, 1, 80, 4})->SetDataField("NAME");
  auto* born = detail.Add<TReportText>("BORN", TMmRect{110, 1, 30, 4});
  born->SetDataField("BORN");
  born->SetDisplayFormat("dd/mm/yyyy");
  TReportBand& summary = report.Summary();
  summary.SetHeight(8);
  auto* label = summary.Add<TReportText>("label", TMmRect{0, 2, 30, 4});
  label->SetCaption("Total ...:");
  label->Font().bold = true;
  // No group is passed, so this counts the rows of the whole report.
  auto* count = summary.Add<TReportCalc>("count", TMmRect{30, 2, 20, 4}, TCalcKind::kCount);
  count->SetDisplayFormat("###,###");
  count->Font().bold = true;
}

TEST(ReportPages, HundredRowsMakeThreePagesOfThirtyEight) {
  TestApplication();
  RowSource rows(ReaderColumns());
  FillReaders(rows, 100);
  TReport report;
  DeclareList(report, rows);
  const TReportDocument document = report.Prepare();

  ASSERT_EQ(document.PageCount(), 3);
  EXPECT_EQ(document.title, "Relação dos leitores");
  // Between the header's end at 37.1 mm and the footer at 272 there are 234.9 mm, room for 38 rows
  // of 6.1 mm (231.8) but not 39 (237.9). The last 24 of the hundred go to page 3.
  const int expected_rows[] = {38, 38, 24};
  int first_number = 1;
  for (int page = 0; page < 3; ++page) {
    const std::string label = "Página " + std::to_string(page + 1) + " de 3";
    // Stops the test if the label is missing, because the next line takes element 0 of the result.
    ASSERT_EQ(document.FindTexts(page, label).size(), 1u) << label;
    const TDrawItem* page_text = document.FindTexts(page, label)[0];
    EXPECT_TRUE(Near(page_text->box.top, 12 + 6.5));
    EXPECT_EQ(page_text->align, TTextAlign::kRight);
    EXPECT_EQ(document.FindTexts(page, "09/03/2026").size(), 1u);
    EXPECT_EQ(document.FindTexts(page, "Rua das Flores, 100 - Recife - PE").size(), 1u);

    // Each row of the page one 6.1 mm step below the last, starting under the 25.1 mm header.
    for (int k = 0; k < expected_rows[page]; ++k) {
      const std::string name = "Leitor " + std::to_string(first_number + k);
      const auto found = document.FindTexts(page, name);
      ASSERT_EQ(found.size(), 1u) << name << " on page " << page + 1;
      EXPECT_TRUE(Near(found[0]->box.top, 12 + 25.1 + k * 6.1 + 1)) << name;
      EXPECT_TRUE(Near(found[0]->box.left, 12 + 20));
    }
    // The row after a page's last one must not be on that page as well; page 1 ends with "Leitor
    // 38" and has no "Leitor 39". The last page has no following row to look for.
    EXPECT_TRUE(document.FindTexts(page, "Leitor " + std::to_string(first_number +
                                                                       expected_rows[page]))
                    .empty() ||
                page == 2);
    first_number += expected_rows[page];
  }
  // The footer sits on the bottom margin: 297 - 15 - 10.
  EXPECT_TRUE(Near(document.FindTexts(1, "Rua das Flores, 100 - Recife - PE")[0]->box.top,
                   272 + 2.5));
  // The count only on the last page, under the last row (row 100's number is the other "100").
  const auto count = document.FindTexts(2, "100");
  ASSERT_EQ(count.size(), 2u);
  // Texts come back in print order: row 100's number first, then the summary's count, whose
  // element starts 30 mm inside the left margin.
  EXPECT_TRUE(Near(count[1]->box.left, 12 + 30));
  // After 24 rows the summary begins at 37.1 + 146.4 = 183.5 mm, and its count sits 2 mm lower, at
  // 185.5.
  EXPECT_TRUE(Near(count[1]->box.top, 12 + 25.1 + 24 * 6.1 + 2));
  EXPECT_TRUE(document.FindTexts(2, "Total ...:").size() == 1 &&
              document.FindTexts(1, "Total ...:").empty());
  EXPECT_EQ(document.FindTexts(0, "02/01/2010").size(), 1u);  // row 1 was born a day after 01/01

  report.ExportPdf(OutputPath("hundred_rows.pdf"), {"Relação dos leitores", "tests", "list"});
  EXPECT_EQ(PdfPageCount(OutputPath("hundred_rows.pdf")), 3);
}

TEST(ReportPages, PaperSizesAndOrientation) {
  TestApplication();
  RowSource rows(ReaderColumns());
  FillReaders(rows, 3);
  TReport report;
  DeclareList(report, rows);

  // The handler runs at the start of `Prepare`, early enough for the paper size to decide the
  // layout. The footer follows the shorter page: its text sits at 148 - 15 - 10 + 2.5 = 125.5 mm.
  report.BeforeRun = [](TReport& r) { r.SetPaperSize(216, 148); };
  TReportDocument receipt = report.Prepare();
  ASSERT_EQ(receipt.PageCount(), 1);
  EXPECT_EQ(receipt.pages[0].width_mm, 216);
  EXPECT_EQ(receipt.pages[0].height_mm, 148);
  EXPECT_TRUE(Near(receipt.FindTexts(0, "Rua das Flores, 100 - Recife - PE")[0]->box.top,
                   148 - 15 - 10 + 2.5));
  report.ExportPdf(OutputPath("receipt_a5.pdf"), {"Recibo", "tests", "receipt"});

  // Replaces the earlier handler, so the A4 size has to be set here again. It is given upright,
  // and the landscape orientation swaps it to 297 by 210.
  report.BeforeRun = [](TReport& r) {
    r.SetPaperSize(210, 297);
    r.SetOrientation(TPageOrientation::kLandscape);
  };
  TReportDocument wide = report.Prepare();
  EXPECT_EQ(wide.pages[0].width_mm, 297);
  EXPECT_EQ(wide.pages[0].height_mm, 210);
  EXPECT_EQ(report.Orientation(), TPageOrientation::kLandscape);
  report.ExportPdf(OutputPath("landscape.pdf"), {"Lista", "tests", "landscape"});
}

TEST(ReportPages, TopMarginMovesEveryPageAndNoRowsStillPrintsTheFrame) {
  TestApplication();
  RowSource rows(ReaderColumns());
  TReport report;
  DeclareList(report, rows);
  // The header's elements are placed relative to the margin, so the page number moves from 18.5 to
  // 20 + 6.5 = 26.5 mm.
  report.SetTopMargin(20);
  const TReportDocument empty = report.Prepare();
  ASSERT_EQ(empty.PageCount(), 1);
  EXPECT_EQ(empty.FindTexts(0, "Página 1 de 1").size(), 1u);
  EXPECT_TRUE(Near(empty.FindTexts(0, "Página 1 de 1")[0]->box.top, 20 + 6.5));
  ASSERT_EQ(empty.FindTexts(0, "0").size(), 0u);  // "###,###" prints nothing for zero

  // `OutputPath` creates only the common folder, not "no_such_folder", so the file cannot be
  // opened. The export must report that by throwing.
  EXPECT_THROW(report.ExportPdf(OutputPath("no_such_folder") + "/x.pdf", {}), EStreamError);
}

TEST(ReportPages, AnEmptyDatasetPrintsNoDetailBand) {
  TestApplication();
  RowSource rows(ReaderColumns());
  TReport report;
  DeclareList(report, rows);
  // A fixed caption prints whenever its band does. Elements bound to fields could come out blank
  // without a record, and would not tell whether the band was printed.
  report.Detail().Add<TReportText>("mark", TMmRect{150, 1, 20, 4})->SetCaption("linha");
  EXPECT_EQ(report.Prepare().FindTexts(0, "linha").size(), 0u);
  // Rows added after a run are seen by the next one: the same report and source now print the band
  // twice.
  FillReaders(rows, 2);
  EXPECT_EQ(report.Prepare().FindTexts(0, "linha").size(), 2u);
}

}  // namespace
