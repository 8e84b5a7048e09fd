// The reader cards: the readers gathered by range and class, the card layout on the page, the
// photo and frame switches, the empty list after a preview, the title's edit and the PDF export.
#include <QCheckBox>
#include <QTest>
#include <fstream>
#include <iterator>

#include "app/reports/form472_reader_card.h"
#include "app/reports/register_lists.h"
#include "platform/data/client_dataset.h"
#include "platform/ui/edit.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/radio_group.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

// Drives the reader-card screen the way a user would: Add enters a number range and presses the
// add button, and Preview or the print button turns the gathered list into a document whose drawn
// items are then checked. The fixture creates and activates one screen before each test body. A
// preview uses up the list, so a test has to Add again before its next preview or print. The
// position checks work in millimetres on a page of two columns with four cards each.
class ReaderCardTest : public ReportFixture {
 protected:
  ReaderCardTest() : screen(CreateForm<TForm472>()) { screen->FormActivate(); }

  void Add(int start, int end) {
    screen->selection.range.frNumInicial->SetValue(start);
    screen->selection.range.frNumFinal->SetValue(end);
    screen->BotaoAdiciona1Click();
  }
  // The count must grow by exactly one, or back() would hand over the document of an earlier click
  // when the screen refuses this one. The callers finish with one document before asking for the
  // next, so no returned reference is in use while the list of previews grows.
  const TReportDocument& Preview() {
    const size_t before = Output().previews.size();
    screen->BotaoVisualizaClick();
    EXPECT_EQ(Output().previews.size(), before + 1);
    return Output().previews.back();
  }
  // The pen style matters for frames only: counting images ignores it, while counting frames
  // without a style finds just the solid ones.
  static int Count(const TReportDocument& document, TDrawKind kind, TPenStyle style = TPenStyle::kSolid) {
    int count = 0;
    for (const TReportPage& page : document.pages)
      for (const TDrawItem& item : page.items)
        count += item.kind == kind && (kind != TDrawKind::kFrame || item.pen_style == style);
    return count;
  }

  std::unique_ptr<TForm472> screen;
};

TEST_F(ReaderCardTest, FiveReadersFillTheLeftColumnThenTopTheRight) {
  screen->frTitulo->setText("BIBLIOTECA ESCOLA MODELO");
  Add(1, 12);  // 7 deactivated, 8 deleted, 9 without its class: never listed
  // Twelve numbers less the three readers named above leave nine rows.
  EXPECT_EQ(screen->ClientDS1->RecordCount(), 9);
  // A successful add clears the starting number, ready for the next range.
  EXPECT_EQ(screen->selection.range.frNumInicial->Value(), 0);
  const TReportDocument& all = Preview();
  ASSERT_EQ(all.PageCount(), 2);  // eight cards a page
  for (const char* absent : {"Leitor 07", "Leitor 08", "Leitor 09"})
    for (int page = 0; page < 2; ++page) EXPECT_TRUE(all.FindTexts(page, absent).empty()) << absent;
  EXPECT_FALSE(screen->ClientDS1->Active());  // the preview empties the list

  // The list starts again from nothing here, so exactly these five readers are on the next
  // document.
  Add(1, 5);
  const TReportDocument& five = Preview();
  ASSERT_EQ(five.PageCount(), 1);
  // Takes the first match on the first page. front() needs at least one, so a name that was not
  // printed must not be asked for.
  auto at = [&](const char* name) { return five.FindTexts(0, name).front()->box; };
  for (int n = 1; n <= 4; ++n) {
    const TMmRect box = at(("Leitor 0" + std::to_string(n)).c_str());
    EXPECT_NEAR(box.left, 15 + 3, 0.01) << n;
    // Cards are 65 mm apart and the name lies 49.3 mm below the card's top: reader 1 at 12 + 49.3
    // = 61.3, reader 4 at 12 + 195 + 49.3 = 256.3.
    EXPECT_NEAR(box.top, 12 + 65 * (n - 1) + 49.3, 0.01) << n;
  }
  // The fifth card opens the second column, 95 mm to the right: 15 + 95 + 3 = 113, at the same
  // height as reader 1.
  EXPECT_NEAR(at("Leitor 05").left, 15 + 95 + 3, 0.01);
  EXPECT_NEAR(at("Leitor 05").top, 12 + 49.3, 0.01);
  EXPECT_EQ(five.FindTexts(0, "BIBLIOTECA ESCOLA MODELO").size(), 5u);

  // The PDF is read back as text, which shows that the card's lines also keep their order once
  // written to a file.
  const std::string pdf = WritePdf(five, "form472_carteirinhas");
  RenderFirstPage(pdf);
  const std::string text = PdfText(pdf);
  EXPECT_TRUE(InOrder(text, {"BIBLIOTECA ESCOLA MODELO", "Carteira de Leitor", "da Biblioteca",
                             "000001", "Leitor 01", "1º ano A"}))
      << text;
}

TEST_F(ReaderCardTest, RangesAndClassesAccumulateWithDuplicates) {
  Add(1, 5);
  // The same range again is not merged with the first: 5 + 5 rows give ten cards, and each reader
  // gets two.
  Add(1, 5);
  EXPECT_EQ(screen->ClientDS1->RecordCount(), 10);
  EXPECT_EQ(screen->ClientDS1->FieldByName("qNumLeitor")->AsString(), "000001");
  const TReportDocument& ten = Preview();
  EXPECT_EQ(ten.PageCount(), 2);
  // Ten cards spill over onto a second page, so both pages are summed; the test does not fix which
  // page holds which copy.
  EXPECT_EQ(ten.FindTexts(1, "Leitor 05").size() + ten.FindTexts(0, "Leitor 05").size(), 2u);
  EXPECT_EQ(ten.FindTexts(1, "000005").size() + ten.FindTexts(0, "000005").size(), 2u);

  // By class: the class must be chosen; class 2 brings its live, active readers.
  screen->selection.RadioGroup1->SetItemIndex(1);
  // The click handler is called by hand after the index is set; it enables the class group and
  // disables the number range.
  screen->selection.RadioGroup1Click(*screen);
  EXPECT_TRUE(screen->selection.GroupBox2->isEnabled());
  EXPECT_FALSE(screen->selection.range.group->isEnabled());
  // The reply is queued before the click that raises the message, so the message finds its answer
  // waiting.
  service->Answer(mrOk);
  screen->BotaoAdiciona1Click();
  EXPECT_EQ(service->Texts().back(), "A turma precisa ser informada.");
  screen->selection.T16_NUMTURMA->SetKeyValue(2);
  screen->BotaoAdiciona1Click();
  std::vector<std::string> numbers;
  for (screen->ClientDS1->First(); !screen->ClientDS1->Eof(); screen->ClientDS1->Next())
    numbers.push_back(screen->ClientDS1->FieldByName("qNumLeitor")->AsString());
  // The preview above emptied the ten earlier rows, so the list holds the class's readers alone,
  // in number order.
  EXPECT_EQ(numbers, (std::vector<std::string>{"000002", "000004", "000006", "000010", "000012"}));
}

TEST_F(ReaderCardTest, RangeChecksRefuseBeforeAnyQuery) {
  struct Case {
    int start, end;
    const char* message;
  } cases[] = {
      {0, 5, "O número do leitor (inicial) precisa ser informado."},
      {3, 0, "O número do leitor (final) precisa ser informado."},
      {5, 3, "O número final não pode ser anterior ao inicial."},
  };
  for (const Case& c : cases) {
    service->Answer(mrOk);
    Add(c.start, c.end);
    EXPECT_EQ(service->Texts().back(), c.message);
  }
  // Had one of the three refused ranges reached the loading step, the dataset would be open by
  // now.
  EXPECT_FALSE(screen->ClientDS1->Active());
}

TEST_F(ReaderCardTest, PhotoAndFrameFollowTheirSwitches) {
  // Reader 1's photo loads; 2's stored path names another folder, 3's file is damaged: their
  // boxes stay empty and the cards go on.
  screen->CheckBox1->setChecked(true);
  Add(1, 4);
  const TReportDocument& with = Preview();
  // Four cards but one image: a photo that cannot be used is left out without stopping the run,
  // while each card still draws its dotted box.
  ASSERT_EQ(Count(with, TDrawKind::kImage), 1);
  EXPECT_EQ(Count(with, TDrawKind::kFrame, TPenStyle::kDotted), 4);
  EXPECT_EQ(with.FindTexts(0, "Leitor 03").size(), 1u);
  for (const TDrawItem& item : with.pages[0].items)
    if (item.kind == TDrawKind::kImage) {
      // Reader 1's card starts at 15 mm across and 12 mm down, so the image has to stay between
      // 18.2 and 58.2 mm down the page and begin left of 57 mm.
      EXPECT_GT(item.box.top, 12 + 6.2);
      EXPECT_LT(item.box.Bottom(), 12 + 46.2);
      EXPECT_LT(item.box.left, 15 + 42);
    }
  RenderFirstPage(WritePdf(with, "form472_com_foto"));

  screen->CheckBox1->setChecked(false);
  screen->CheckBox2->setChecked(false);
  // The list has to be filled again, because the preview with photos emptied it.
  Add(1, 4);
  const TReportDocument& without = Preview();
  EXPECT_EQ(Count(without, TDrawKind::kImage), 0);
  EXPECT_EQ(Count(without, TDrawKind::kFrame, TPenStyle::kDotted), 0);
  // Count without a style looks for solid frames, which is what tells the border from the dotted
  // photo box.
  EXPECT_EQ(Count(without, TDrawKind::kFrame), 4);  // the card's border stays
}

TEST_F(ReaderCardTest, PreviewEmptiesTheListSoPrintHasNothing) {
  Add(1, 2);
  Preview();
  service->Answer(mrOk);
  screen->BotaoImprimeClick();
  EXPECT_EQ(service->Texts().back(),
            "Não foram escolhidos os leitores para a impressão das carteirinhas.");
  EXPECT_TRUE(Output().prints.empty());

  // Filling the list again is enough to make printing work; the refused print leaves nothing
  // behind that blocks it.
  Add(1, 2);
  screen->BotaoImprimeClick();
  ASSERT_EQ(Output().prints.size(), 1u);
  EXPECT_EQ(Output().prints.back().FindTexts(0, "Leitor 02").size(), 1u);
}

TEST_F(ReaderCardTest, TitleIsUpperCaseAndAtMost37Characters) {
  screen->show();
  // The letters are sent as key events, the path a user's typing takes through the edit.
  QTest::keyClicks(screen->frTitulo, "abc");
  EXPECT_EQ(screen->frTitulo->Text(), "ABC");
  // The field is emptied first, or the three letters already there would count towards the limit.
  screen->frTitulo->clear();
  // One character more than fits: the 38th is dropped and 37 remain.
  QTest::keyClicks(screen->frTitulo, QString(38, 'x'));
  EXPECT_EQ(screen->frTitulo->Text(), std::string(37, 'X'));
}

TEST_F(ReaderCardTest, PreviewExportsPdfWithTheCardsDocumentFacts) {
  Add(1, 1);
  Preview();
  const TPreviewOptions& options = Output().options.back();
  ASSERT_TRUE(options.pdf_export);
  EXPECT_FALSE(options.geometry);  // maximised
  EXPECT_TRUE(options.pdf_export->info.open_after);
  // Works on a copy, so that switching off the viewer does not alter the recorded options.
  TPdfExport pdf = *options.pdf_export;
  pdf.info.open_after = false;  // no desktop viewer in a test
  const std::string path = Folder() + "/carteirinhas.pdf";
  service->AnswerFile(path);
  EXPECT_EQ(ExportPdfFromPreview(Output().previews.back(), pdf), path);
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The facts are searched in the raw bytes, so they must stand in the file as plain, uncompressed
  // text.
  for (const char* fact : {"Pradimo", "Carteirinha do Leitor", "Vantrel Softwares Ltda."})
    EXPECT_NE(bytes.find(fact), std::string::npos) << fact;
  EXPECT_NE(PdfText(path).find("Leitor 01"), std::string::npos);
  // An empty answer stands for a cancelled file choice; the export then returns no path.
  service->AnswerFile(std::nullopt);
  EXPECT_FALSE(ExportPdfFromPreview(Output().previews.back(), pdf));
}

TEST_F(ReaderCardTest, PickersFillTheirNumbers) {
  // The picker is a replaceable function, so the test supplies the chosen number without opening a
  // window.
  ReaderPicker() = [](QWidget*) { return std::optional<int32_t>(4); };
  PickReaderInto(*screen, screen->selection.range.frNumFinal);
  // A picker that returns nothing means no choice was made, and the field must keep its 0.
  ReaderPicker() = [](QWidget*) { return std::optional<int32_t>(); };
  PickReaderInto(*screen, screen->selection.range.frNumInicial);
  EXPECT_EQ(screen->selection.range.frNumFinal->Value(), 4);
  EXPECT_EQ(screen->selection.range.frNumInicial->Value(), 0);
}

}  // namespace
}  // namespace report_testing
