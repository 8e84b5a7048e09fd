// The designers' model: its file survives a save and a load whole, a damaged file changes
// nothing, and its preview lays the rows out down the columns.
#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "app/reports/label_model.h"
#include "app/reports/label_object.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/mem_table.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

// Takes label models through their whole life: they are built in memory, written to a file, read
// back and compared, then laid out over the rows of a table. EveryKind supplies the full model,
// with a small picture made by Png, and both the round trip and the damaged texts start from it.
// TLabelObject holds the model being edited and joins it to a data source for the preview. A load
// either replaces the model or raises EModelFile.
std::vector<uint8_t> Png(QColor color) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

TLabelModel EveryKind() {
  TLabelModel model;
  // The percent sign is deliberate: the file format uses it for escapes, so a literal one has to
  // come back unchanged.
  model.Measure.name = "Lombada 100% nova";
  model.Measure.frame = true;
  model.Measure.NuHor = 5;
  model.Measure.label_width = 62.5;
  // The returned reference is used only until the next add, so a push_back that moves the objects
  // does no harm.
  auto add = [&](TModelKind kind, TMmRect box) -> TModelObject& {
    TModelObject object;
    object.kind = kind;
    object.box = box;
    model.Objects.push_back(object);
    return model.Objects.back();
  };
  TModelObject& text = add(TModelKind::kText, {5, 5, 30, 5});
  text.field = "NumLivro";
  text.font = {"Liberation Serif", 11.5, true, true};
  text.align = TTextAlign::kRight;
  add(TModelKind::kBarcode, {5, 12, 40, 10}).symbology = 58;  // QR code
  model.Objects.back().text = "fixo";
  add(TModelKind::kLine, {0, 30, 60, 0}).pen_width = 0.35;
  add(TModelKind::kRect, {1, 1, 58, 33});
  add(TModelKind::kSymbol, {50, 2, 6, 6}).text = "★";
  // Holds what a line-based format loses most easily: a line break, two spaces in a row and a
  // literal %20 that must not come back as a space.
  add(TModelKind::kParagraph, {5, 24, 50, 8}).text = "linha um\nlinha  dois %20";
  // One image carries its picture inside the model, the next takes it from a field; both forms
  // must be saved.
  add(TModelKind::kImage, {40, 5, 15, 15}).picture = Png(Qt::red);
  add(TModelKind::kImage, {40, 5, 15, 15}).field = "Foto";
  TModelObject& table = add(TModelKind::kTable, {2, 2, 40, 10});
  table.rows = 2;
  table.columns = 3;
  // The grid is sized to 2 x 3 = 6 cells before any is filled, so the indexes 0 and 4 used below
  // exist.
  table.cells.assign(6, TModelCell{});
  table.cells[0] = {"Título:", ""};
  table.cells[4] = {"", "Titulo"};
  return model;
}

class LabelModelTest : public ReportFixture {};

TEST_F(LabelModelTest, EveryObjectKindSurvivesSaveAndLoad) {
  const TLabelModel model = EveryKind();
  const std::string path = Folder() + "/lombada.eti";
  SaveModelFile(model, TModelFileKind::kLabel, path);
  EXPECT_TRUE(LoadModelFile(path) == model);
  // No temporary file may remain beside the model after a save.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // The defaults, too.
  SaveModelFile(TLabelModel{}, TModelFileKind::kCard, path);
  EXPECT_TRUE(LoadModelFile(path) == TLabelModel{});
}

TEST_F(LabelModelTest, DamagedFilesRaiseAndLeaveTheModelAsItWas) {
  const std::string good = WriteModelText(EveryKind(), TModelFileKind::kLabel);
  // Changes the first match only. The searched text must occur in the file: otherwise find returns
  // npos and replace throws out_of_range, so a change in the written format shows up here.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"no last line", replaced("end-of-model\n", "")},
      {"not a model", "Hello\n"},
      {"empty", ""},
      {"newer format", replaced("QDBMODEL 1", "QDBMODEL 2")},
      {"bad number", replaced("box 5 5 30 5", "box 5 5 3x0 5")},
      {"negative size", replaced("box 5 5 30 5", "box 5 -5 30 5")},
      {"huge size", replaced("box 5 5 30 5", "box 5 5 1e300 5")},
      {"unknown key", replaced("pen 0.35", "colour 0.35")},
      {"unknown kind", replaced("object rect", "object circle")},
      {"bad picture", replaced("picture ", "picture !!")},
      {"cell outside the table", replaced("cell 1 1", "cell 5 1")},
      {"bad escape", replaced("Lombada", "Lomb%Zada")},
      {"zero labels down", replaced(" 5 3 1\n", " 0 3 1\n")},
  };
  TLabelObject label(TModelFileKind::kLabel);
  // The name marks the model being edited; it and the empty object list are what a failed load has
  // to leave alone.
  label.Model().Measure.name = "Em edição";
  const std::string path = Folder() + "/danificado.eti";
  for (const Case& c : cases) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the load. Truncating keeps a longer earlier case from showing through.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    try {
      label.LoadLabel(path, false);
      // Records the failure and goes on, so one run reports each damaged text that was accepted.
      ADD_FAILURE() << c.name << " was read";
    } catch (const EModelFile& error) {
      EXPECT_NE(std::string(error.what()).find("danificado"), std::string::npos)
          << c.name << ": " << error.what();
    }
    EXPECT_EQ(label.Model().Measure.name, "Em edição") << c.name;
    // Several cases break only after valid objects have been read, so a load that filled the model
    // as it went would leave some here.
    EXPECT_TRUE(label.Model().Objects.empty()) << c.name;
  }
  // A file that does not exist raises the same exception type as a damaged one.
  EXPECT_THROW(label.LoadLabel(Folder() + "/nao-existe.eti", false), EModelFile);
}

TEST_F(LabelModelTest, PreviewPutsFiveRowsDownTheFirstColumnInRowOrder) {
  TMemTable rows;
  rows.FieldDefs().Add("NumLivro", ftString, 10);
  rows.FieldDefs().Add("Titulo", ftString, 40);
  rows.Open();
  // The rows go in from 5 down to 1, so labels sorted by number instead of by row order would be
  // caught.
  for (int n = 5; n >= 1; --n) rows.AppendRecord({Variant("00000" + std::to_string(n)), Variant("Título " + std::to_string(n))});
  TDataSource source;
  source.SetDataSet(&rows);

  TLabelObject label(TModelFileKind::kLabel);
  // The label is declared after the table and the source it uses, so it is destroyed before them.
  label.SetDataSource(&source);
  TModelObject text;
  text.box = {2, 3, 50, 5};
  text.field = "NumLivro";
  label.Model().Objects.push_back(text);
  TModelObject missing = text;
  missing.field = "NaoExiste";  // prints nothing
  label.Model().Objects.push_back(missing);
  label.Model().Measure.frame = true;
  label.Preview();
  const TReportDocument& document = Output().previews.back();
  ASSERT_EQ(document.PageCount(), 1);
  const auto texts = document.Texts(0);
  // Ten objects are laid out, two on each of five labels, but the unknown field draws no text and
  // five remain.
  ASSERT_EQ(texts.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(texts[i]->Text(), "00000" + std::to_string(5 - i));
    EXPECT_NEAR(texts[i]->box.left, 5 + 2, 0.01);
    // Labels are 39 mm apart: the first text is at 10 + 3 = 13 and the fifth at 10 + 156 + 3 =
    // 169.
    EXPECT_NEAR(texts[i]->box.top, 10 + i * 39 + 3, 0.01);
  }
  RenderFirstPage(WritePdf(document, "modelo_etiquetas"));

  // Eight rows: seven down the first column, the eighth atop the second.
  rows.AppendRecord({Variant("000006"), Variant("")});
  rows.AppendRecord({Variant("000007"), Variant("")});
  rows.AppendRecord({Variant("000008"), Variant("")});
  label.Preview();
  const TReportDocument& eight = Output().previews.back();
  const TDrawItem* last = eight.FindTexts(0, "000008").front();
  // One column further is 64 mm to the right: 5 + 64 + 2 = 71, back at the height of the first
  // label.
  EXPECT_NEAR(last->box.left, 5 + 64 + 2, 0.01);
  EXPECT_NEAR(last->box.top, 10 + 3, 0.01);
}

}  // namespace
}  // namespace report_testing
