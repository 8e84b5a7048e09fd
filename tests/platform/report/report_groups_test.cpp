// Groups and band heights: kept-together groups that move to a fresh page or break, counts and
// sums per group and report, a new page per group with the page header on its page's row, a band
// that shrinks when its second line is hidden, and a stretching memo.
#include "platform/report/report_text.h"
#include "tests/platform/report/report_fixture.h"

namespace {

// Flow area of the common bands on A4: from 12 + 25.1 to 297 - 15 - 10.
constexpr double kFlowTop = 37.1;

// `FindTexts` matches whole texts: counting "30" finds a footer's count but not "A autor 30".
int CountTexts(const TReportDocument& document, const std::string& text) {
  int count = 0;
  for (int page = 0; page < document.PageCount(); ++page)
    count += static_cast<int>(document.FindTexts(page, text).size());
  return count;
}

// The page of the only text `text` of the document, and the text itself.
std::pair<int, const TDrawItem*> OnlyText(const TReportDocument& document, const std::string& text) {
  // Page -1 and a null item stand for "not found". The checks below record a failure without
  // stopping the test, so a caller that reads the item relies on the text being there. The item
  // belongs to the document, which must stay alive while it is used.
  std::pair<int, const TDrawItem*> found{-1, nullptr};
  for (int page = 0; page < document.PageCount(); ++page)
    for (const TDrawItem* item : document.FindTexts(page, text)) {
      EXPECT_EQ(found.second, nullptr) << "\"" << text << "\" printed twice";
      found = {page, item};
    }
  EXPECT_NE(found.second, nullptr) << "\"" << text << "\" not printed";
  return found;
}

// Declares one report with two nested groups, CLASS outside and ITEM inside, over rows added class
// after class. Each test gets a fresh instance, so rows and report start anew, and a test only has
// to call `Prepare` and look at the pages. Heights are chosen so that the three classes meet three
// different page-break cases.
class NestedGroups : public ::testing::Test {
 protected:
  NestedGroups() : rows_({{"CLASS", ftString, 20}, {"ITEM", ftInteger}, {"AUTHOR", ftString, 30},
                          {"FINE", ftFloat}}) {
    TestApplication();
    // A: 170 mm; B: 70 mm, too tall for what A leaves but fits a fresh page; C: 320 mm, taller
    // than any page. Fines add up to 1.234,50.
    AddClass("A", 1, 30, 10.0);
    AddClass("B", 2, 10, 0.45);
    AddClass("C", 3, 60, 15.5);

    AddCommonBands(report_, "Relação dos itens do acervo - por classif. literária");
    report_.SetDataSource(rows_.Source());
    // The group added first is the outer one. Only it is kept together, so the item header and the
    // authors inside move along with their class.
    TReportGroup& classes = report_.AddGroup("CLASS", {.keep_together = true});
    classes.Header().SetHeight(8);
    auto* name = classes.Header().Add<TReportText>("T07_Classificacao", TMmRect{0, 1, 80, 5});
    name->SetDataField("CLASS");
    name->SetFont({"Courier New", 10, true, false, true});
    classes.Footer().SetHeight(6);
    classes.Footer().Add<TReportText>("label", TMmRect{0, 1, 30, 4})->SetCaption("Quantidade:");
    // Passing the group ties the count to it, so it starts again for each class: 30, 10 and 60.
    auto* count = classes.Footer().Add<TReportCalc>("count", TMmRect{30, 1, 20, 4},
                                                    TCalcKind::kCount, &classes);
    count->SetDisplayFormat("###,###");

    TReportGroup& items = report_.AddGroup("ITEM");
    items.Header().SetHeight(6);
    auto* item = items.Header().Add<TReportText>("item", TMmRect{0, 1, 80, 4});
    // The caption is built from the current record each time the band prints. It adds nothing to
    // an earlier value, so laying the same group out twice gives the same text.
    items.Header().BeforePrint = [this, item](TReportBand&) {
      item->SetCaption("Item " + rows_.DataSet().FieldByName("ITEM")->AsString());
    };

    report_.Detail().SetHeight(5);
    report_.Detail().Add<TReportText>("author", TMmRect{10, 0.5, 80, 4})->SetDataField("AUTHOR");

    report_.Summary().SetHeight(6);
    // With no group given the sum runs over the whole report: 30 * 10 + 10 * 0.45 + 60 * 15.5 =
    // 1234.5.
    auto* sum = report_.Summary().Add<TReportCalc>("sum", TMmRect{150, 1, 36, 4}, TCalcKind::kSum);
    sum->SetDataField("FINE");
    sum->SetDisplayFormat("#,##0.00");
    sum->SetAlignment(TTextAlign::kRight);
  }

  // All rows of one call share class and item, so a call makes one class group with a single item
  // group in it. Its height is 8 + 6 + 5 * authors + 6: 170 mm for 30 authors, 70 for 10 and 320
  // for 60.
  void AddClass(const std::string& name, int item, int authors, double fine) {
    for (int i = 1; i <= authors; ++i)
      rows_.Add({name, item, name + " autor " + std::to_string(i), fine});
  }

  // Declared before the report, and so destroyed after it, because the report reads through this
  // object's data source.
  RowSource rows_;
  TReport report_;
};

TEST_F(NestedGroups, KeptGroupMovesWholeWhenItFitsAFreshPageElseBreaksWhereItStarts) {
  const TReportDocument document = report_.Prepare();
  // The flow area ends at 297 - 15 - 10 = 272 mm, which leaves 234.9 mm a page. A ends at 37.1 +
  // 170 = 207.1, so B's 70 mm no longer fit below it.
  ASSERT_EQ(document.PageCount(), 3);

  const auto [page_a, header_a] = OnlyText(document, "A");
  EXPECT_EQ(page_a, 0);
  EXPECT_TRUE(Near(header_a->box.top, kFlowTop + 1));

  // B would end at 277.1 mm on page 1: it moves whole to the top of page 2.
  const auto [page_b, header_b] = OnlyText(document, "B");
  EXPECT_EQ(page_b, 1);
  EXPECT_TRUE(Near(header_b->box.top, kFlowTop + 1));
  EXPECT_EQ(OnlyText(document, "B autor 10").first, 1);
  // The inner item header must not stay behind on page 1 when its class moves.
  EXPECT_TRUE(document.FindTexts(0, "Item 2").empty());

  // C is taller than a page: it starts right under B (107.1 mm) and breaks after 30 authors.
  const auto [page_c, header_c] = OnlyText(document, "C");
  EXPECT_EQ(page_c, 1);
  EXPECT_TRUE(Near(header_c->box.top, kFlowTop + 70 + 1));
  // C's two headers end at 107.1 + 8 + 6 = 121.1 mm, and thirty authors of 5 mm reach 271.1. One
  // more would end at 276.1, past 272.
  EXPECT_EQ(OnlyText(document, "C autor 30").first, 1);
  const auto [page_c31, author_c31] = OnlyText(document, "C autor 31");
  EXPECT_EQ(page_c31, 2);
  // The author sits at the very top of the flow area, which shows that the class and item headers
  // are not repeated on the page where a group continues.
  EXPECT_TRUE(Near(author_c31->box.top, kFlowTop + 0.5));

  // Laying a group out again left no trace: every row once, each footer with its own count.
  for (const char* name : {"A autor 1", "B autor 1", "B autor 7", "C autor 60"})
    OnlyText(document, name);
  EXPECT_EQ(CountTexts(document, "Quantidade:"), 3);
  EXPECT_EQ(CountTexts(document, "30"), 1);
  EXPECT_EQ(CountTexts(document, "10"), 1);
  EXPECT_EQ(OnlyText(document, "60").first, 2);
  const auto [sum_page, sum] = OnlyText(document, "1.234,50");
  EXPECT_EQ(sum_page, 2);
  EXPECT_EQ(sum->align, TTextAlign::kRight);
  for (int page = 0; page < 3; ++page)
    EXPECT_EQ(document.FindTexts(page, "Página " + std::to_string(page + 1) + " de 3").size(), 1u);

  report_.ExportPdf(OutputPath("nested_groups.pdf"), {"Grupos", "tests", "groups"});
  EXPECT_EQ(PdfPageCount(OutputPath("nested_groups.pdf")), 3);
}

TEST_F(NestedGroups, ARunStartsAgainFromZero) {
  const TReportDocument first = report_.Prepare();
  // The same report runs again with nothing reset by the test. Totals carried over from the first
  // run would print "2.469,00" and a count of 120 for C.
  const TReportDocument second = report_.Prepare();
  EXPECT_EQ(second.PageCount(), first.PageCount());
  EXPECT_EQ(CountTexts(second, "1.234,50"), 1);
  EXPECT_EQ(CountTexts(second, "60"), 1);
}

TEST(ReportGroups, NewPagePerGroupWithTheHeaderOnItsPagesRow) {
  TestApplication();
  RowSource rows({{"READER", ftString, 30}, {"TITLE", ftString, 40}});
  auto add = [&](const std::string& reader, int count) {
    for (int i = 1; i <= count; ++i) rows.Add({reader, reader + " título " + std::to_string(i)});
  };
  add("Ana", 2);
  add("Bia", 50);  // two pages
  add("Caio", 1);

  TReport report;
  AddCommonBands(report, "Aviso de atraso na devolução");
  report.SetDataSource(rows.Source());
  auto* dear = report.PageHeader().Add<TReportText>("ppPrezado", TMmRect{0, 19, 120, 4});
  // The header reads whichever record is current when it prints. The dataset must already stand on
  // the new page's first row by then, or Bia's first page would still greet Ana.
  report.PageHeader().BeforePrint = [&rows, dear](TReportBand&) {
    dear->SetCaption("Prezado(a) " + rows.DataSet().FieldByName("READER")->AsString());
  };
  TReportGroup& readers = report.AddGroup("READER", {.new_page = true});
  readers.Header().SetHeight(6);
  readers.Header().Add<TReportText>("heading", TMmRect{0, 1, 80, 4})->SetCaption("Itens em atraso");
  readers.Footer().SetHeight(10);
  readers.Footer().Add<TReportText>("bye", TMmRect{0, 2, 186, 4})->SetCaption("Atenciosamente,");
  report.Detail().Add<TReportText>("title", TMmRect{0, 1, 120, 4})->SetDataField("TITLE");

  const TReportDocument document = report.Prepare();
  // One page for Ana, two for Bia and one for Caio: the page break before a group adds no blank
  // page ahead of the first.
  ASSERT_EQ(document.PageCount(), 4);
  const char* expected[] = {"Prezado(a) Ana", "Prezado(a) Bia", "Prezado(a) Bia", "Prezado(a) Caio"};
  for (int page = 0; page < 4; ++page) {
    EXPECT_EQ(document.FindTexts(page, expected[page]).size(), 1u) << page;
    // The group's header starts its first page only.
    EXPECT_EQ(document.FindTexts(page, "Itens em atraso").size(), page == 2 ? 0u : 1u) << page;
    // The group footer closes the last page of a group, so it is absent from index 1, the first of
    // Bia's two pages.
    EXPECT_EQ(document.FindTexts(page, "Atenciosamente,").size(), page == 1 ? 0u : 1u) << page;
  }
  EXPECT_EQ(OnlyText(document, "Bia título 50").first, 2);
  EXPECT_EQ(OnlyText(document, "Caio título 1").first, 3);
}

TEST(ReportBands, HiddenSecondLineMovesTheSeparatorUpAndTheBandShrinks) {
  TestApplication();
  RowSource rows({{"TITLE", ftString, 40}, {"SUBTITLE", ftString, 40}});
  rows.Add({"Primeiro", "Com subtítulo"});
  rows.Add({"Segundo", Variant()});
  rows.Add({"Terceiro", "Outro subtítulo"});

  TReport report;
  AddCommonBands(report, "Relação dos Itens do Acervo - Geral");
  report.SetDataSource(rows.Source());
  TReportBand& detail = report.Detail();
  // The band takes its height from the elements that are visible: 7.938 + 0.5 = 8.438 mm with the
  // subtitle, 3.969 + 0.5 = 4.469 without it.
  detail.SetShrinkToElements(true);
  detail.Add<TReportText>("title", TMmRect{0, 0, 100, 3.969})->SetDataField("TITLE");
  auto* subtitle = detail.Add<TReportText>("T09_SubTitulo", TMmRect{0, 3.969, 100, 3.969});
  subtitle->SetDataField("SUBTITLE");
  auto* separator = detail.Add<TReportLine>("separator", TMmRect{0, 7.938, 186, 0.5});
  // The same elements serve every row, so visibility and position are set in both cases. Setting
  // them only for a missing subtitle would leave the third row as the second had it.
  detail.BeforePrint = [&rows, subtitle, separator](TReportBand&) {
    const bool second_line = !rows.DataSet().FieldByName("SUBTITLE")->AsString().empty();
    subtitle->SetVisible(second_line);
    separator->SetTop(second_line ? 7.938 : 3.969);
  };

  const TReportDocument document = report.Prepare();
  const double first = OnlyText(document, "Primeiro").second->box.top;
  const double second = OnlyText(document, "Segundo").second->box.top;
  const double third = OnlyText(document, "Terceiro").second->box.top;
  EXPECT_TRUE(Near(first, kFlowTop));
  EXPECT_TRUE(Near(second - first, 7.938 + 0.5));
  EXPECT_TRUE(Near(third - second, 3.969 + 0.5));
  std::vector<double> rules;
  for (const TDrawItem& item : document.pages[0].items)
    if (item.kind == TDrawKind::kLine && item.box.width == 186 && item.pen_mm == kThinPenMm)
      rules.push_back(item.box.top);
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_TRUE(Near(rules[1], second + 3.969));
  EXPECT_EQ(CountTexts(document, ""), 0);  // the hidden subtitle printed nothing
}

TEST(ReportBands, StretchingMemoGrowsItsBandAndPushesWhatIsBelow) {
  TestApplication();
  RowSource rows({{"NAME", ftString, 40}, {"CLASS", ftString, 30}});
  rows.Add({"Maria", "5º ano"});
  rows.Add({"José", "6º ano"});

  TReport report;
  AddCommonBands(report, "Multas a Receber");
  report.SetDataSource(rows.Source());
  TReportBand& detail = report.Detail();
  detail.SetHeight(8);
  auto* memo = detail.Add<TReportMemo>("ppMemo1", TMmRect{0, 1, 100, 4});
  memo->SetStretch(true);
  memo->SetFont({"Courier New", 10, true});
  auto* rule = detail.Add<TReportLine>("rule", TMmRect{0, 6, 186, 0});
  // The memo keeps its lines from row to row, so without `Clear` José's memo would also hold
  // Maria's. Only the first row gets a second line, which gives one band that needs two lines and
  // one that needs a single line.
  detail.BeforePrint = [&rows, memo](TReportBand&) {
    memo->Clear();
    memo->AddLine(rows.DataSet().FieldByName("NAME")->AsString() + " (000001)");
    if (rows.DataSet().RecNo() == 1) memo->AddLine(rows.DataSet().FieldByName("CLASS")->AsString());
  };
  (void)rule;

  const TReportDocument document = report.Prepare();
  // Must be the same font as the memo's, since all the expected heights below are derived from it.
  const double line = LineHeightMm({"Courier New", 10, true});
  // A memo of several lines is found as one text, its lines joined by line breaks.
  const auto [page, first] = OnlyText(document, "Maria (000001)\n5º ano");
  EXPECT_EQ(page, 0);
  EXPECT_TRUE(Near(first->box.height, 2 * line));
  // The memo already has 4 mm, so only the height beyond that is added to the band.
  const double growth = 2 * line - 4;
  const double second = OnlyText(document, "José (000001)").second->box.top;
  // Both memos start 1 mm below the top of their band, so the distance between them is the height
  // of the first band: 8 mm plus its growth.
  EXPECT_TRUE(Near(second - first->box.top, 8 + growth));
  std::vector<double> rules;
  for (const TDrawItem& item : document.pages[0].items)
    if (item.kind == TDrawKind::kLine && item.pen_mm == kThinPenMm) rules.push_back(item.box.top);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_TRUE(Near(rules[0], kFlowTop + 6 + growth));
  // Stretching only adds: a line lower than 4 mm leaves the band at its declared height, hence the
  // floor of zero.
  const double one_line_growth = std::max(0.0, line - 4);
  // The second rule adds up the whole first band, the rule's own 6 mm offset and the growth of the
  // second memo.
  EXPECT_TRUE(Near(rules[1], kFlowTop + 8 + growth + 6 + one_line_growth));

  // Word wrap breaks a long line at the memo's width.
  TEmitContext context;
  // Emitted directly, without a report: a memo with a fixed caption needs no dataset or formats in
  // the context.
  TReportMemo wrapped("wrapped", TMmRect{0, 0, 30, 4});
  wrapped.SetCaption("uma linha longa que não cabe em trinta milímetros");
  std::vector<TDrawItem> items;
  wrapped.Emit(context, wrapped.Box(), items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_GT(items[0].lines.size(), 1u);
  for (const std::string& text : items[0].lines) EXPECT_LE(TextWidthMm(wrapped.Font(), text), 30);
}

}  // namespace
