// The label sheets: where the first label goes, what each label prints, which rows are never
// labelled, and the list that a preview uses up.
#include <QCheckBox>

#include "app/reports/label_sheets.h"
#include "platform/data/client_dataset.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

// Runs the barcode, spine and address label screens through the base class they share. Add puts a
// number range on the screen's list, the line and column fields choose the label to start from,
// and Preview lays the list out and empties it, so each preview needs a fresh Add. Positions run
// down the columns, and those before the starting one stay blank. The top margin comes from the
// shared configuration in dm(), which has to be set before the sheet is laid out.
class LabelSheetTest : public ReportFixture {
 protected:
  // The 65-label sheet has 13 rows of 21.2 mm, which fit under a top margin of 10 mm.
  LabelSheetTest() { dm().vMargemSuperior = 10; }

  static void Add(TLabelSheet& screen, int start, int end) {
    screen.range.frNumInicial->SetValue(start);
    screen.range.frNumFinal->SetValue(end);
    screen.BotaoAdicionaClick();
  }
  // The size check makes sure that back() is the document of this click; a refused preview would
  // otherwise pass off the previous one.
  const TReportDocument& Preview(TLabelSheet& screen) {
    const size_t before = Output().previews.size();
    screen.BotaoVisualizaClick();
    EXPECT_EQ(Output().previews.size(), before + 1);
    return Output().previews.back();
  }
  // The labels' texts of the first page in drawing order.
  static std::vector<std::string> Texts(const TReportDocument& document) {
    std::vector<std::string> texts;
    for (const TDrawItem* item : document.Texts(0)) texts.push_back(item->Text());
    return texts;
  }
};

TEST(LabelPosition, FirstLabelAndBlanksCountDownTheColumns) {
  struct Case {
    int linha, coluna, rows, blanks;
  } cases[] = {
      {1, 1, 13, 0}, {4, 1, 13, 3}, {1, 2, 13, 13}, {13, 5, 13, 64}, {2, 1, 13, 1},
      {1, 2, 8, 8},  {8, 2, 8, 15}, {1, 1, 8, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EtiquetasEmBranco(PrimeiraEtiqueta(c.linha, c.coluna, c.rows)), c.blanks)
        << c.linha << "/" << c.coluna << " of " << c.rows;
}

TEST_F(LabelSheetTest, BarcodeLabelsSkipWrittenOffAndDeletedItemsAndStartWhereAsked) {
  auto screen = CreateForm<TForm475>();
  screen->FormActivate();
  Add(*screen, 10, 15);  // 12 written off, 13 deleted
  // Six numbers less the two that are never labelled.
  EXPECT_EQ(screen->ClientDS1->RecordCount(), 4);
  screen->frLinha->SetValue(13);
  screen->frColuna->SetValue(5);
  const TReportDocument& sheet = Preview(*screen);
  EXPECT_FALSE(screen->ClientDS1->Active());
  // 64 blanks and 4 items make 68 positions: 65 on the first sheet and 3 on the second.
  ASSERT_EQ(sheet.PageCount(), 2);
  // The first item takes the sheet's last label; the others go on the next sheet.
  const auto first = sheet.pages[0].items;
  std::vector<std::string> numbers;
  for (const TDrawItem* item : sheet.Texts(0)) numbers.push_back(item->Text());
  ASSERT_EQ(numbers.size(), 2u) << "one label: its number and its title";
  const TDrawItem* number = sheet.Texts(0).front();
  EXPECT_EQ(number->Text(), "000010");
  // Columns are 42 mm apart, so the fifth starts its number at 4 x 42 + 5.6 = 173.6.
  EXPECT_NEAR(number->box.left, 4 * 42 + 5.6, 0.01);
  // Twelve rows of 21.2 mm lie above: 10 + 254.4 + 11.1 = 275.5.
  EXPECT_NEAR(number->box.top, 10 + 12 * 21.2 + 11.1, 0.01);
  for (const char* never : {"000012", "000013"}) {
    EXPECT_TRUE(sheet.FindTexts(1, never).empty());
    EXPECT_TRUE(sheet.FindTexts(0, never).empty());
  }
  // The last item of the range is on the second sheet, so the run goes on after the page break.
  EXPECT_EQ(sheet.FindTexts(1, "000015").size(), 1u);
  int bars = 0;
  for (const TDrawItem& item : first) bars += item.kind == TDrawKind::kBar;
  EXPECT_GT(bars, 10);  // one barcode; the 64 blank labels draw nothing

  // Preview, then Print: the list went with the preview.
  service->Answer(mrOk);
  screen->BotaoImprimeClick();
  EXPECT_EQ(service->Texts().back(),
            "Não foram escolhidos os itens do acervo para a impressão das etiquetas.");
}

TEST_F(LabelSheetTest, BarcodeLabelTextLineFollowsTheChoiceAndTheLocationFlag) {
  // Gives the item a title too long for the label before the screen reads it. The cut goes by
  // characters, not bytes: the 20 that are kept include accented letters, which take two bytes
  // each in UTF-8.
  Run("Update T09_ACER Set T09_Titulo = 'Memórias Póstumas de Brás Cubas - II' Where T09_NumAcervo = 14");
  auto screen = CreateForm<TForm475>();
  struct Case {
    int choice;
    bool location;
    const char* line;
  } cases[] = {
      {0, true, "Memórias Póstumas de"},  // 20 of the title's 35 characters
      {1, true, "Estante 3"},
      {1, false, "869.4"},
  };
  for (const Case& c : cases) {
    screen->RadioGroup1->SetItemIndex(c.choice);
    // The location flag decides only what choice 1 prints: the shelf when it is on, the
    // classification number when it is off. It is set before the item is added and previewed.
    dm().vExibirLocal = c.location;
    Add(*screen, 14, 14);
    const auto texts = Texts(Preview(*screen));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "000014");
    EXPECT_EQ(texts[1], c.line) << c.choice << c.location;
  }
  screen->RadioGroup1->SetItemIndex(0);
  Add(*screen, 1, 5);
  Add(*screen, 1, 5);  // twice: ten labels
  const TReportDocument& ten = Preview(*screen);
  // Both copies are on the first page, as ten labels fit well within the 65.
  EXPECT_EQ(ten.FindTexts(0, "000003").size(), 2u);
  const std::string pdf = WritePdf(ten, "form475_etiquetas");
  RenderFirstPage(pdf);
  EXPECT_TRUE(InOrder(PdfText(pdf), {"000001", "Título 01"}));
}

TEST_F(LabelSheetTest, SpineLabelsPrintTheNumberOnlyWhenTicked) {
  auto screen = CreateForm<TForm480>();
  EXPECT_EQ(screen->Titulo(), "Eitquetas com CDD");
  service->Answer(mrOk);
  // A final number of 0 counts as not filled in and adds nothing, which is why the next list holds
  // item 1 alone.
  Add(*screen, 5, 0);
  EXPECT_EQ(service->Texts().back(), "O número do item do acervo (final) precisa ser informado.");
  Add(*screen, 1, 1);
  auto texts = Texts(Preview(*screen));
  // The number prints without the box being touched, so it is ticked from the start.
  EXPECT_EQ(texts, (std::vector<std::string>{"000001", "869.1", "M101"}));
  screen->CheckBox1->setChecked(false);
  Add(*screen, 1, 1);
  texts = Texts(Preview(*screen));
  EXPECT_EQ(texts, (std::vector<std::string>{"869.1", "M101"}));
}

TEST_F(LabelSheetTest, AddressLabelsByBirthdayMonthAndTheirCityLine) {
  auto screen = CreateForm<TForm485>();
  screen->RadioGroup1->SetItemIndex(1);
  // Calling the handler after setting the index is what switches the filter; choosing by month
  // disables the number range.
  screen->RadioGroup1Click();
  EXPECT_FALSE(screen->range.group->isEnabled());
  // From 11 to 2 would run over the turn of the year. The screen does not wrap round but refuses
  // it.
  screen->frMes1->SetValue(11);
  screen->frMes2->SetValue(2);
  service->Answer(mrOk);
  screen->BotaoAdicionaClick();
  EXPECT_EQ(service->Texts().back(), "O mês final tem que ser igual ou posterior ao inicial.");
  EXPECT_FALSE(screen->ClientDS1->Active());

  // The first month is now 2 as well: equal months are accepted and mean that one month.
  screen->frMes1->SetValue(2);
  screen->BotaoAdicionaClick();
  std::vector<std::string> names;
  for (screen->ClientDS1->First(); !screen->ClientDS1->Eof(); screen->ClientDS1->Next())
    names.push_back(screen->ClientDS1->FieldByName("T04_Leitor")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Leitor 02", "Leitor 05"}));

  // By number, from line 1 of column 2: eight blank labels first, none of them with " - ".
  screen->RadioGroup1->SetItemIndex(0);
  screen->RadioGroup1Click();
  // Changing the filter does not clear the list, so readers 3 and 4 follow the two found by
  // birthday.
  Add(*screen, 3, 4);
  screen->frColuna->SetValue(2);
  const TReportDocument& sheet = Preview(*screen);
  const auto texts = Texts(sheet);
  // Empty parts of an address take no line. The city line goes only when both city and state are
  // empty: reader 4 has a state alone and keeps the separator, as " - SP".
  EXPECT_EQ(texts, (std::vector<std::string>{"Leitor 02", "Rua 2", "Campinas - SP",
                                             "Leitor 05", "Rua 5", "Campinas - SP", "Leitor 03",
                                             "Rua 3", "Bairro 03", "13000-003", "Leitor 04",
                                             "Rua 4", "Bairro 04", " - SP", "13000-004"}))
      << "reader 3 has neither city nor state";
  // The second column lies 100 mm to the right: 5 + 100 + 6.6 = 111.6. The eight blanks fill the
  // first column, so this is also the top row.
  EXPECT_NEAR(sheet.FindTexts(0, "Leitor 02").front()->box.left, 5 + 100 + 6.6, 0.01);
  EXPECT_NEAR(sheet.FindTexts(0, "Leitor 02").front()->box.top, 10 + 6.4, 0.01);
  RenderFirstPage(WritePdf(sheet, "form485_etiquetas"));
}

TEST_F(LabelSheetTest, AConfiguredTopMarginMovesASheetOnlyWhileItsLastRowStillFits) {
  // The last label of the sheet, and where its first text lands for a configured margin: the
  // margin itself while the rows fit, else the one that puts the last row on the bottom margin.
  const double lowest65 = 297 - 10 - 13 * 21.2, lowest16 = 297 - 12 - 8 * 33.9;
  struct Case {
    bool readers;
    int margin;
    double top;
  } cases[] = {
      {false, 10, 10}, {false, 11, 11}, {false, 12, lowest65}, {false, 25, lowest65},
      {false, 90, lowest65}, {true, 10, 10}, {true, 13, 13}, {true, 20, lowest16},
  };
  for (const Case& c : cases) {
    // Set before the screen is created, and again for each case, because the fixture's own value
    // of 10 would otherwise apply.
    dm().vMargemSuperior = c.margin;
    std::unique_ptr<TLabelSheet> screen;
    if (c.readers)
      screen = CreateForm<TForm485>();
    else
      screen = CreateForm<TForm475>();
    screen->FormActivate();
    Add(*screen, 2, 2);
    screen->frLinha->SetValue(c.readers ? 8 : 13);
    screen->frColuna->SetValue(c.readers ? 2 : 5);
    const TReportDocument& sheet = Preview(*screen);
    // The single label must stay on the sheet; a last row pushed off it would not end on this
    // page.
    EXPECT_EQ(sheet.PageCount(), 1) << c.margin;
    const auto first = Texts(sheet);
    ASSERT_FALSE(first.empty()) << c.margin;
    const TDrawItem* text = sheet.FindTexts(0, first.front()).front();
    // With a margin of 25 the item's number is expected at 11.4 + 254.4 + 11.1 = 276.9, and with a
    // margin of 20 the reader's name at 13.8 + 237.3 + 6.4 = 257.5.
    const double expected =
        c.readers ? c.top + 7 * 33.9 + 6.4 : c.top + 12 * 21.2 + 11.1;  // name; number
    EXPECT_NEAR(text->box.top, expected, 0.01) << c.margin << (c.readers ? " readers" : " items");
  }
}

}  // namespace
}  // namespace report_testing
