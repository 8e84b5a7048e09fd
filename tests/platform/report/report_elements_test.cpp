// Elements: Code 128 bars in whole modules as libzint lays them out, the text under them, a
// symbol scaled into a narrow box, a two-dimensional symbol; late values a page header shows;
// the check box; number and date formats; text-wide captions.
#include "platform/report/report_barcode.h"
#include "platform/rtl/exceptions.h"
#include "tests/platform/report/report_fixture.h"

namespace {

// Millimetres per module when a symbol fits its box. The 68 modules of "000045" take 68 * 0.254 =
// 17.272 mm, well inside the 33.3 mm box.
constexpr double kModule = 0.254;

// The pointers refer to elements of `items`, so they hold only until that vector is cleared or
// grows.
std::vector<const TDrawItem*> Bars(const std::vector<TDrawItem>& items) {
  std::vector<const TDrawItem*> bars;
  for (const TDrawItem& item : items)
    if (item.kind == TDrawKind::kBar) bars.push_back(&item);
  return bars;
}

TEST(Barcodes, Code128BarsAreWholeModulesOfTheSymbol) {
  TestApplication();
  // Automatic code sets choose set C for six digits: start, three pairs, check, stop.
  const TBarcodeSymbol symbol = EncodeBarcode(20, "000045");
  EXPECT_EQ(symbol.width, 11 + 3 * 11 + 11 + 13);
  EXPECT_TRUE(symbol.linear);
  EXPECT_EQ(symbol.text, "000045");

  TBarcodeStyle style;
  style.text_font = {"Courier New", 9};
  std::vector<TDrawItem> items;
  const TMmRect box{10, 20, 33.3, 14};
  DrawBarcode(style, "000045", box, items);
  const auto bars = Bars(items);
  // One bar is drawn for each entry of `modules`, in the same order. The loop indexes both by `i`,
  // so a different count must stop the test here.
  ASSERT_EQ(bars.size(), symbol.modules.size());
  double dark_modules = 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    // Dividing by the module size turns millimetres back into modules. A fraction here would mean
    // the bars were scaled although the symbol fits.
    const double modules = bars[i]->box.width / kModule;
    EXPECT_TRUE(Near(modules, std::round(modules), 1e-9)) << i;
    EXPECT_TRUE(Near(modules, symbol.modules[i].width, 1e-9)) << i;
    EXPECT_TRUE(Near(bars[i]->box.left, 10 + symbol.modules[i].x * kModule, 1e-9)) << i;
    EXPECT_TRUE(Near(bars[i]->box.top, 20));
    dark_modules += modules;
  }
  // Code 128 symbols start and end with a bar.
  EXPECT_TRUE(Near(bars.front()->box.left, 10));
  // The last bar ends at 10 + 17.272 = 27.272 mm, not at the box edge of 43.3: spare width is left
  // empty instead of being filled by stretching.
  EXPECT_TRUE(Near(bars.back()->box.Right(), 10 + symbol.width * kModule, 1e-9));
  EXPECT_LT(dark_modules, symbol.width);

  // The text sits under the bars in its own font; the bars take the rest of the height.
  ASSERT_EQ(items.back().kind, TDrawKind::kText);
  EXPECT_EQ(items.back().Text(), "000045");
  EXPECT_EQ(items.back().font.name, "Courier New");
  EXPECT_TRUE(Near(bars[0]->box.Bottom(), items.back().box.top, 1e-9));
  EXPECT_TRUE(Near(items.back().box.Bottom(), 34));

  style.show_text = false;
  items.clear();
  DrawBarcode(style, "000045", box, items);
  // Without the text every item is a bar, and the bars get the full 14 mm of the box instead of
  // sharing it.
  EXPECT_EQ(Bars(items).size(), items.size());
  EXPECT_TRUE(Near(Bars(items)[0]->box.height, 14));
}

TEST(Barcodes, TooWideIsScaledToItsBoxAndOtherSymbologiesDraw) {
  TestApplication();
  TBarcodeStyle style;
  style.show_text = false;
  std::vector<TDrawItem> items;
  // Even with the ten digits paired in set C this needs 18 * 11 + 13 = 211 modules, about 53.6 mm.
  // The bars must shrink until the last one ends exactly at 20.9 mm.
  DrawBarcode(style, "ABCDEFGHIJ0123456789", {0, 0, 20.9, 18}, items);
  ASSERT_FALSE(items.empty());
  EXPECT_TRUE(Near(Bars(items).back()->box.Right(), 20.9, 1e-9));

  // A QR code keeps square modules.
  items.clear();
  style.symbology = 58;
  DrawBarcode(style, "000045", {0, 0, 30, 30}, items);
  ASSERT_FALSE(items.empty());
  const TBarcodeSymbol qr = EncodeBarcode(58, "000045");
  EXPECT_FALSE(qr.linear);
  // The 30 mm box does not enlarge the symbol either: no bar passes the symbol's own width at
  // 0.254 mm a module. The small addition only absorbs rounding.
  for (const TDrawItem* bar : Bars(items)) EXPECT_LE(bar->box.Right(), qr.width * kModule + 1e-9);

  // Empty data gives a symbol without modules and no exception, while data the symbology cannot
  // encode throws.
  EXPECT_TRUE(EncodeBarcode(20, "").modules.empty());
  EXPECT_THROW(EncodeBarcode(13, "not digits"), Exception);  // EAN-13
}

TEST(LateValues, PageHeaderShowsWhatTheSummaryLearnt) {
  TestApplication();
  RowSource rows({{"TITLE", ftString, 40}, {"READER", ftInteger}});
  for (int i = 1; i <= 50; ++i) rows.Add({"Título " + std::to_string(i), 45});
  TReport report;
  AddCommonBands(report, "Recibo de Devolução do Empréstimo 000012");
  report.SetDataSource(rows.Source());
  TReportBand& header = report.PageHeader();
  header.SetHeight(29.6);
  auto* reader = header.Add<TReportBarcode>("reader", TMmRect{0, 17, 33.3, 12});
  // The header of page 1 is laid out before the summary has run. A late element takes its value
  // afterwards, so what the summary sets reaches the earlier page too.
  reader->SetLate(true);
  auto* reader_name = header.Add<TReportText>("readerName", TMmRect{40, 20, 80, 4});
  reader_name->SetLate(true);
  report.Detail().Add<TReportText>("title", TMmRect{0, 1, 100, 4})->SetDataField("TITLE");
  report.Summary().SetHeight(10);
  // Every row carries reader 45, so the result does not depend on which row the dataset stands on
  // when the summary prints. The format pads it to "000045", which with its terminator fits the
  // 8-byte buffer.
  report.Summary().BeforePrint = [&rows, reader, reader_name](TReportBand&) {
    char padded[8];
    std::snprintf(padded, sizeof padded, "%06d", rows.DataSet().FieldByName("READER")->AsInteger());
    reader->SetData(padded);
    reader_name->SetCaption("Leitor Tardio");
  };

  const TReportDocument document = report.Prepare();
  ASSERT_EQ(document.PageCount(), 2);
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(document.FindTexts(page, "000045").size(), 1u);
    EXPECT_EQ(document.FindTexts(page, "Leitor Tardio").size(), 1u);
    EXPECT_FALSE(Bars(document.pages[page].items).empty());
  }
  report.ExportPdf(OutputPath("late_values.pdf"), {"Recibo", "tests", "late"});
}

TEST(TextElements, FormatsCheckBoxesAndTextWideCaptions) {
  TestApplication();
  RowSource rows({{"COUNT", ftInteger}, {"FINE", ftFloat}, {"WHEN", ftDate}, {"OFF", ftBoolean}});
  rows.Add({1234567, 1234.5, Variant::FromDate(EncodeDate(2026, 3, 9)), true});
  TEmitContext context;
  const TFormatSettings brazil = BrazilianFormats();
  // The context holds plain pointers, so `brazil` and `rows` must outlive every use of it.
  context.format = &brazil;
  context.dataset = &rows.DataSet();
  rows.DataSet().First();

  // Format strings are written with a comma for thousands and a point for decimals; the printed
  // separators come from the settings. So "#,##0.00" turns 1234.5 into "1.234,50".
  struct Case {
    const char* field;
    const char* format;
    const char* expected;
  } cases[] = {
      {"COUNT", "###,###", "1.234.567"},  {"FINE", "#,##0.00", "1.234,50"},
      {"FINE", "###,##0.00", "1.234,50"}, {"WHEN", "dd/mm/yyyy", "09/03/2026"},
      {"OFF", "", "True"},
  };
  for (const Case& c : cases) {
    TReportText text("t", {0, 0, 30, 4});
    text.SetDataField(c.field);
    text.SetDisplayFormat(c.format);
    EXPECT_EQ(text.Value(context), c.expected) << c.field << " " << c.format;
  }

  TReportCheckBox box("T04_Desativado", {100, 0, 6, 4});
  box.SetDataField("OFF");
  std::vector<TDrawItem> items;
  box.Emit(context, box.Box(), items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].checked);
  // The box drawn is a square of the smaller side, centred in the 6 by 4 mm element: 4 mm wide,
  // starting at 100 + (6 - 4) / 2 = 101.
  EXPECT_TRUE(Near(items[0].box.width, 4) && Near(items[0].box.left, 101));

  TReportText wide("wide", {10, 0, 100, 4});
  wide.SetCaption("Total ...:");
  // Auto size replaces the declared 100 mm with the width of the caption, about 21.2 mm here.
  wide.SetAutoSize(true);
  items.clear();
  wide.Emit(context, wide.Box(), items);
  EXPECT_TRUE(Near(items[0].box.width, TextWidthMm(wide.Font(), "Total ...:")));
  // Liberation Mono keeps Courier New's 0.6 em advance: ten characters of 10 points.
  EXPECT_TRUE(Near(items[0].box.width, 10 * 0.6 * 10 * 25.4 / 72, 0.05));

  TReportText unknown("t", {0, 0, 30, 4});
  // Naming a field that does not exist is accepted at this point; the error comes only when the
  // value is read from the dataset.
  unknown.SetDataField("NO_SUCH_FIELD");
  EXPECT_THROW(unknown.Value(context), EDatabaseError);
}

}  // namespace
