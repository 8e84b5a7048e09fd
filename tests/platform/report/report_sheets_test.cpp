// Detail in columns: reader cards two to a row, four down (down, then across, then a new page),
// and label sheets whose leading empty rows are blank labels without text or barcode.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "platform/report/report_barcode.h"
#include "platform/report/report_image.h"
#include "tests/platform/report/report_fixture.h"

namespace {

// Where a text was drawn: the page counted from 0, and the box's corner in millimetres from the
// corner of the sheet, so the margins are included.
struct Placed {
  int page;
  double left, top;
};

// Gathers the matches of every page in page order, so a size of 1 in a test shows both that the
// text was drawn and that it was not repeated on another card or page.
std::vector<Placed> Places(const TReportDocument& document, const std::string& text) {
  std::vector<Placed> found;
  for (int page = 0; page < document.PageCount(); ++page)
    for (const TDrawItem* item : document.FindTexts(page, text))
      found.push_back({page, item->box.left, item->box.top});
  return found;
}

// A sheet of cards or labels: no page header or footer, the detail in columns.
void SheetLayout(TReport& report, const TPageSetup& setup, RowSource& rows) {
  // The setup lists width, height, then left, top, right and bottom margins, then the number of
  // columns and their width.
  report.Page() = setup;
  // With both bands hidden the first row of cards starts right at the top margin, and the expected
  // positions below count from there.
  report.PageHeader().SetVisible(false);
  report.PageFooter().SetVisible(false);
  report.SetDataSource(rows.Source());
}

// The 3 to 4 proportion matters: the card test derives the drawn width of the photo from it.
std::string MakePhoto() {
  QImage photo(300, 400, QImage::Format_RGB32);
  photo.fill(QColor(200, 220, 255));
  QPainter painter(&photo);
  painter.setBrush(QColor(120, 80, 40));
  painter.drawEllipse(75, 60, 150, 180);
  // Painting has to be finished before the image is saved.
  painter.end();
  const std::string path = OutputPath("leitor.png");
  photo.save(QString::fromStdString(path));
  return path;
}

// The reader card of the program: 95 mm columns, 65 mm cards, margins 15, 10, 12, 12.
class Cards : public ::testing::Test {
 protected:
  // The order of the fields is the order in which AddReaders and the tests give their values.
  Cards() : rows_({{"T04_NUMLEITOR", ftInteger}, {"T04_LEITOR", ftString, 40},
                   {"T04_FOTO", ftString, 100}, {"T16_TURMA", ftString, 30},
                   {"qNumLeitor", ftString, 10}}) {
    TestApplication();
    // The usable height is 297 - 12 - 12 = 273 mm, room for four cards of 65 mm (260 mm) but not
    // for a fifth. The second column starts at 15 + 95 = 110 mm, and the 84.5 mm frame in it ends
    // at 194.5 mm.
    SheetLayout(report_, {210, 297, 15, 12, 10, 12, 2, 95}, rows_);
    report_.SetJobName("Carteirinha do Leitor");

    TReportBand& card = report_.Detail();
    card.SetHeight(65);
    // Smaller than the 95 by 65 mm cell, so a gap remains between neighbouring cards. It is the
    // one solid frame of a card; the dotted one around the photo is counted apart from it.
    card.Add<TReportShape>("Shape1", TMmRect{0, 0, 84.5, 59});
    auto* title = card.Add<TReportText>("frNomeBiblioteca", TMmRect{2, 0.7, 81, 5});
    title->SetCaption("BIBLIOTECA ESCOLAR MODELO");
    title->SetFont({"Arial", 10, true});
    title->SetAlignment(TTextAlign::kCenter);
    card.Add<TReportShape>("frQuadro", TMmRect{1.7, 6.2, 40, 40}, TPenStyle::kDotted);
    auto* photo = card.Add<TReportImage>("frFoto", TMmRect{2.5, 7.1, 38, 38});
    auto* memo = card.Add<TReportMemo>("Memo1", TMmRect{42, 9.2, 42, 10});
    memo->SetCaption("Carteira de Leitor\nda Biblioteca");
    memo->SetFont({"Arial", 10, true});
    memo->SetAlignment(TTextAlign::kCenter);
    // The only object bound to qNumLeitor, so finding a padded number among the texts proves that
    // the barcode printed its caption.
    auto* barcode = card.Add<TReportBarcode>("BarCode1", TMmRect{53, 23.4, 20.9, 18});
    barcode->SetDataField("qNumLeitor");
    barcode->Style().text_font = {"Arial", 9};
    auto* name = card.Add<TReportText>("name", TMmRect{3, 49.3, 79, 4});
    name->SetDataField("T04_LEITOR");
    name->SetFont({"Arial", 8});
    name->SetAlignment(TTextAlign::kCenter);
    auto* turma = card.Add<TReportText>("class", TMmRect{3, 53.8, 79, 4});
    turma->SetDataField("T16_TURMA");
    turma->SetFont({"Arial", 8});
    turma->SetAlignment(TTextAlign::kCenter);
    // One image object serves all the cards, so it is emptied before each one; otherwise a reader
    // without a photo would get the picture of the reader before. The current record of the data
    // set supplies the path, and an empty path leaves the image cleared.
    card.BeforePrint = [this, photo](TReportBand&) {
      photo->Clear();
      const std::string path = rows_.DataSet().FieldByName("T04_FOTO")->AsString();
      if (!path.empty()) photo->SetFileName(path);
    };
  }

  void AddReaders(int count, const std::string& photo) {
    for (int i = 1; i <= count; ++i) {
      // Twelve bytes hold the longest int, eleven characters with its sign, and the terminator.
      // Reader 7 becomes "000007".
      char padded[12];
      std::snprintf(padded, sizeof padded, "%06d", i);
      rows_.Add({i, "Leitor Número " + std::to_string(i), photo, "5º ano B", std::string(padded)});
    }
  }

  // Declared before the report so that it is built first and destroyed last; the report draws its
  // data from it.
  RowSource rows_;
  TReport report_;
};

TEST_F(Cards, FiveCardsFillTheLeftColumnThenTheTopOfTheRight) {
  AddReaders(5, MakePhoto());
  const TReportDocument document = report_.Prepare();
  ASSERT_EQ(document.PageCount(), 1);
  for (int i = 1; i <= 5; ++i) {
    const auto places = Places(document, "Leitor Número " + std::to_string(i));
    ASSERT_EQ(places.size(), 1u);
    // Readers 1 to 4 go down column 0 and reader 5 opens column 1. Reader 4 is expected at 12 + 3
    // * 65 + 49.3 = 256.3 mm from the top, reader 5 at 15 + 95 + 3 = 113 mm from the left and 61.3
    // mm from the top.
    const int column = i <= 4 ? 0 : 1, row = i <= 4 ? i - 1 : 0;
    EXPECT_TRUE(Near(places[0].left, 15 + column * 95 + 3)) << i;
    EXPECT_TRUE(Near(places[0].top, 12 + row * 65 + 49.3)) << i;
  }
  int frames = 0, dotted = 0, images = 0;
  for (const TDrawItem& item : document.pages[0].items) {
    // The conditional picks which counter is incremented, so each frame is counted once, as dotted
    // or as solid.
    if (item.kind == TDrawKind::kFrame) ++(item.pen_style == TPenStyle::kDotted ? dotted : frames);
    if (item.kind == TDrawKind::kImage) {
      ++images;
      // 3 x 4 photo in a 38 mm square: 28.5 mm wide, centred.
      EXPECT_TRUE(Near(item.box.height, 38));
      EXPECT_TRUE(Near(item.box.width, 28.5));
    }
  }
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(dotted, 5);
  EXPECT_EQ(images, 5);
  const std::string pdf_path = OutputPath("cards.pdf");
  // The second text given here is looked for as the creator tool of the PDF's XMP metadata and the
  // third as its description. The search runs over the raw bytes, so it finds them only while the
  // metadata is stored uncompressed.
  report_.ExportPdf(pdf_path, {"Pradimo", "Vantrel Softwares Ltda.", "Carteirinha do Leitor"});
  std::ifstream in(pdf_path, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(pdf.find("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Carteirinha do "
                     "Leitor</rdf:li>"),
            std::string::npos);
  EXPECT_NE(pdf.find("<xmp:CreatorTool>Vantrel Softwares Ltda.</xmp:CreatorTool>"),
            std::string::npos);
  EXPECT_EQ(PdfPageCount(pdf_path), 1);
}

TEST_F(Cards, NineCardsNeedASecondPage) {
  // Two columns of four make eight cards a page, so the ninth opens page index 1 at the top of its
  // left column. The empty path gives cards without a photo.
  AddReaders(9, "");
  const TReportDocument document = report_.Prepare();
  ASSERT_EQ(document.PageCount(), 2);
  const auto ninth = Places(document, "Leitor Número 9");
  ASSERT_EQ(ninth.size(), 1u);
  EXPECT_EQ(ninth[0].page, 1);
  EXPECT_TRUE(Near(ninth[0].top, 12 + 49.3));
  EXPECT_EQ(Places(document, "Leitor Número 8")[0].page, 0);
}

TEST_F(Cards, AnUnreadablePhotoDrawsNothingAndTheRunGoesOn) {
  const std::string broken = OutputPath("quebrada.jpg");
  {
    QFile file(QString::fromStdString(broken));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes start like a JPEG but no picture follows, so the file exists and opens, and the
    // failure comes only in decoding. The space after \xD8 also ends the hex escape.
    file.write("\xFF\xD8 not really a picture");
  }
  AddReaders(2, broken);
  // The other way to fail: a path to a file that is not there. The third card must still print its
  // name and number.
  rows_.Add({3, "Sem Arquivo", OutputPath("nao_existe.png"), "5º ano B", "000003"});
  const TReportDocument document = report_.Prepare();
  ASSERT_EQ(document.PageCount(), 1);
  for (const TDrawItem& item : document.pages[0].items) EXPECT_NE(item.kind, TDrawKind::kImage);
  EXPECT_EQ(Places(document, "Sem Arquivo").size(), 1u);
  EXPECT_EQ(Places(document, "000003").size(), 1u);  // the barcode's text still prints
}

// A sheet of 5 x 13 labels, 42 x 21.2 mm, margins 0, 0, 10, 10; rows with every field empty are
// the blank labels before the chosen start.
TEST(LabelSheets, BlankLabelsBeforeTheStartPrintNothing) {
  TestApplication();
  RowSource rows({{"qNumAcervo", ftString, 10}, {"qTitulo", ftString, 20}});
  // The usable height, 297 - 10 - 10 = 277 mm, holds thirteen labels of 21.2 mm, so thirteen blank
  // rows fill column 1 exactly and the first real label opens column 2.
  for (int i = 0; i < 13; ++i) rows.Add({Variant(), Variant()});
  for (int i = 1; i <= 3; ++i) rows.Add({"00004" + std::to_string(i), "Título " + std::to_string(i)});

  TReport report;
  report.SetJobName("Etiquetas com Código de Barras");
  // Five columns of 42 mm take the whole 210 mm width, which is why the side margins are 0.
  SheetLayout(report, {210, 297, 0, 10, 0, 10, 5, 42}, rows);
  TReportBand& label = report.Detail();
  label.SetHeight(21.2);
  auto* barcode = label.Add<TReportBarcode>("barcode", TMmRect{11.4, 2.1, 27, 8.7});
  barcode->SetDataField("qNumAcervo");
  // The number has its own text object below the bars. With the barcode's caption on, each number
  // would be found twice and the count of texts would not be 6.
  barcode->Style().show_text = false;
  auto* number = label.Add<TReportText>("number", TMmRect{5.6, 11.1, 30.2, 3.4});
  number->SetDataField("qNumAcervo");
  number->SetFont({"Arial", 8, true});
  number->SetAlignment(TTextAlign::kCenter);
  auto* text = label.Add<TReportText>("text", TMmRect{2.1, 14.8, 36, 2.9});
  text->SetDataField("qTitulo");
  text->SetFont({"Arial", 7, true});
  text->SetAlignment(TTextAlign::kCenter);

  const TReportDocument document = report.Prepare();
  ASSERT_EQ(document.PageCount(), 1);
  // Line 1, column 2, then down the column.
  for (int i = 1; i <= 3; ++i) {
    const auto places = Places(document, "00004" + std::to_string(i));
    ASSERT_EQ(places.size(), 1u);
    // Column 2 starts at 42 mm, so the numbers stand at 47.6 mm from the left, with tops at 21.1,
    // 42.3 and 63.5 mm.
    EXPECT_TRUE(Near(places[0].left, 42 + 5.6));
    EXPECT_TRUE(Near(places[0].top, 10 + (i - 1) * 21.2 + 11.1));
  }
  // Only the three real labels drew anything: their texts and their bars, all in column 2.
  int texts = 0;
  for (const TDrawItem& item : document.pages[0].items) {
    EXPECT_GE(item.box.left, 42) << static_cast<int>(item.kind);
    EXPECT_LT(item.box.left, 84);
    if (item.kind == TDrawKind::kText) ++texts;
  }
  // Two texts for each of the three labels. Blank rows must not even leave empty text items
  // behind, since those would be counted here.
  EXPECT_EQ(texts, 6);
  report.ExportPdf(OutputPath("labels.pdf"), {"Etiquetas", "tests", "labels"});
}

// The address labels: 2 x 8 labels of 100 x 33.9 mm, margins 5, 5, 12.9, 12.
TEST(LabelSheets, AddressLabelsRunDownEightThenAcross) {
  TestApplication();
  RowSource rows({{"T04_LEITOR", ftString, 40}});
  // Sixteen labels fill a sheet: 297 - 12.9 - 12 = 272.1 mm holds eight of 33.9 mm, in two
  // columns. The seventeenth therefore goes to the second page.
  for (int i = 1; i <= 17; ++i) rows.Add({"Leitor " + std::to_string(i)});
  TReport report;
  SheetLayout(report, {210, 297, 5, 12.9, 5, 12, 2, 100}, rows);
  report.Detail().SetHeight(33.9);
  auto* name = report.Detail().Add<TReportText>("name", TMmRect{6.6, 6.4, 85.7, 3.7});
  name->SetDataField("T04_LEITOR");
  name->SetFont({"Arial", 9, true});

  const TReportDocument document = report.Prepare();
  ASSERT_EQ(document.PageCount(), 2);
  const auto eighth = Places(document, "Leitor 8"), ninth = Places(document, "Leitor 9");
  // The eighth label is the last of column 1, at 12.9 + 237.3 + 6.4 = 256.6 mm; the ninth returns
  // to the top, 100 mm further right.
  EXPECT_TRUE(Near(eighth[0].top, 12.9 + 7 * 33.9 + 6.4));
  EXPECT_TRUE(Near(ninth[0].left, 5 + 100 + 6.6));
  EXPECT_TRUE(Near(ninth[0].top, 12.9 + 6.4));
  EXPECT_EQ(Places(document, "Leitor 17")[0].page, 1);
}

}  // namespace
