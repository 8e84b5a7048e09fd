// The label and card designers and their generators: the rows they gather, the model list of
// the program folder, opening and saving models, deleting, zooming, drawing on the snap grid,
// the z-order and the preview of a model over real rows.
#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "app/core/screen_registry.h"
#include "app/reports/form490_label_generator.h"
#include "app/reports/form492_card_generator.h"
#include "app/reports/model_designer.h"
#include "app/reports/report_screens.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/data/mem_table.h"
#include "platform/ui/number_edits.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each byte as stored, so photos and model files can be compared exactly. A file
// that cannot be opened gives an empty string, the same result as an empty file.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The box is left, top, width and height in millimetres. With the default left the text covers 5
// to 45 across and 5 to 10 down, which is why tests can press at (10, 7) to hit it.
TLabelModel OneText(const std::string& field, double left = 5) {
  TLabelModel model;
  TModelObject text;
  text.box = {left, 5, 40, 5};
  text.field = field;
  model.Objects.push_back(text);
  return model;
}

class DesignerTest : public ReportFixture {
 protected:
  // Tests replace the shared runner with lambdas that capture their own locals by reference.
  // Putting the modal runner back after each test keeps a later one from calling into variables
  // that are gone.
  ~DesignerTest() override { DesignerRunner() = [](TModelDesigner& d) { d.ShowModal(); }; }
  std::string Path(const std::string& name) { return Folder() + "/" + name; }
  // Writes straight into the test's folder, without a designer. Tests call it before they open the
  // designer that is to list the model.
  void Save(const TLabelModel& model, const std::string& name,
            TModelFileKind kind = TModelFileKind::kLabel) {
    SaveModelFile(model, kind, Path(name));
  }
  // A label designer over items 1 to 5, opened and activated as the generator would.
  std::unique_ptr<TForm491B> LabelDesigner() {
    auto designer = CreateForm<TForm491B>();
    // The first listed model is loaded by the activation, not by the construction: a damaged one
    // raises here, as the test of damaged models relies on.
    designer->FormActivate();
    return designer;
  }
  // Both ends of the range belong to it: 1 to 5 adds five rows. Rows are appended to those already
  // gathered, so calls can be chained.
  static void AddItems(TForm490& screen, int start, int end) {
    screen.range.frNumInicial->SetValue(start);
    screen.range.frNumFinal->SetValue(end);
    screen.BotaoAdicionaClick();
  }
  // Starts from the first row wherever the cursor was and leaves it past the last one, so a caller
  // must position the table again before reading a single row.
  static std::vector<std::string> Column(TDataSet& data, const std::string& field) {
    std::vector<std::string> values;
    for (data.First(); !data.Eof(); data.Next()) values.push_back(data.FieldByName(field)->AsString());
    return values;
  }
};

TEST_F(DesignerTest, LabelGeneratorGathersItemsAndHandsThemToTheDesigner) {
  auto screen = CreateForm<TForm490>();
  // The answer to a message has to be ready before the click that shows it.
  service->Answer(mrOk);
  screen->BotaoVisualizaClick();
  EXPECT_EQ(service->Texts().back(),
            "Não foram escolhidos os itens do acervo para a impressão das etiquetas.");
  AddItems(*screen, 1, 5);
  // The same range is added a second time on purpose: repeated items are kept, since a user may
  // want two labels of one book. With the four left of 11 to 16 the list has 5 + 5 + 4 = 14 rows.
  AddItems(*screen, 1, 5);
  AddItems(*screen, 11, 16);  // 12 written off, 13 deleted
  EXPECT_EQ(Column(*screen->MemTable1, "NumLivro"),
            (std::vector<std::string>{"000001", "000002", "000003", "000004", "000005", "000001",
                                      "000002", "000003", "000004", "000005", "000011", "000014",
                                      "000015", "000016"}));
  // The last row is item 16, which has neither publisher nor literary class: missing data must
  // come out as empty text. The row before it, item 15, shows that the publisher is filled where
  // there is one.
  screen->MemTable1->Last();
  EXPECT_EQ(screen->MemTable1->FieldByName("Editora")->AsString(), "");
  EXPECT_EQ(screen->MemTable1->FieldByName("Clas_Literaria")->AsString(), "");
  screen->MemTable1->Prior();
  EXPECT_EQ(screen->MemTable1->FieldByName("Editora")->AsString(), "Editora Ática");

  // The count is taken while the designer runs, because the generator's table is closed by the
  // time the click returns.
  int rows_seen = 0;
  DesignerRunner() = [&](TModelDesigner& designer) {
    // A cast to a reference throws if the generator opened another kind of designer, so the test
    // cannot go on with the wrong one.
    auto& label = dynamic_cast<TForm491B&>(designer);
    rows_seen = label.ClientDS1->RecordCount();
    // The table was left on item 15 above, yet the designer has to start on the first row.
    EXPECT_EQ(label.ClientDS1->FieldByName("NumLivro")->AsString(), "000001");
  };
  screen->BotaoVisualizaClick();
  EXPECT_EQ(rows_seen, 14);
  EXPECT_FALSE(screen->MemTable1->Active());  // the next range starts a new list
}

TEST_F(DesignerTest, CardGeneratorReadsPhotosFromTheProgramFolderByBareName) {
  std::ofstream(Path("FotoLeitor/outro.jpg")) << "x";
  fs::remove(Path("FotoLeitor/outro.jpg"));
  // Reader 4 gets a photo path whose file exists nowhere, to show that a missing photo leaves the
  // field empty and does not stop the gathering.
  Run("Update T04_LEIT Set T04_Foto = '/longe/sumiu.jpg' Where T04_NumLeitor = 4");
  auto screen = CreateForm<TForm492>();
  // The columns exist as soon as the screen is created, before any reader is added.
  EXPECT_EQ(screen->ClientDS1->FieldCount(), 22);
  screen->selection.range.frNumInicial->SetValue(1);
  screen->selection.range.frNumFinal->SetValue(6);
  screen->BotaoAdiciona1Click();
  TDataSet& list = *screen->ClientDS1;
  EXPECT_EQ(Column(list, "NumLeitor"),
            (std::vector<std::string>{"000001", "000002", "000003", "000004", "000005", "000006"}));
  const std::string photo1 = Bytes(Path("FotoLeitor/leitor01.jpg"));
  const std::string photo2 = Bytes(Path("FotoLeitor/leitor02.jpg"));
  std::vector<std::string> photos;
  for (list.First(); !list.Eof(); list.Next()) {
    // The row carries the photo's content, not its path, so it is compared byte for byte with the
    // file in the program folder.
    const std::vector<uint8_t> bytes = list.FieldByName("Foto")->AsBytes();
    photos.emplace_back(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(photos[0], photo1);
  EXPECT_EQ(photos[1], photo2);  // its stored path named another folder
  // Rows are in reader order and counted from 0, so index 3 is reader 4.
  EXPECT_EQ(photos[3], "");      // no such file: skipped
  // The search goes by the numeric xNumLeitor; NumLeitor holds the same number as zero-padded
  // text, "000006".
  list.Locate("xNumLeitor", Variant(6), {});
  EXPECT_TRUE(list.FieldByName("DataNascimento")->IsNull());  // no birth date, no 30/12/1899
  list.First();
  EXPECT_EQ(list.FieldByName("DataNascimento")->AsString(), "01/05/2014");
  EXPECT_EQ(list.FieldByName("Turma")->AsString(), "1º ano A");

  // The list outlives the designer.
  DesignerRunner() = [](TModelDesigner&) {};
  // The runner does nothing, so the click returns at once. The six readers must still be there,
  // unlike the label generator's table, which closes after its designer.
  screen->BotaoVisualizaClick();
  EXPECT_EQ(screen->ClientDS1->RecordCount(), 6);
}

TEST_F(DesignerTest, ModelListHoldsTheVisibleWritableModelsInNameOrder) {
  // The files are written out of name order, so that the sorted list below cannot come from the
  // order of creation. The two models also differ in their field, which tells which of them was
  // loaded.
  Save(OneText("NumLivro"), "b.eti");
  Save(OneText("Titulo"), "a.eti");
  Save(OneText("Titulo"), "c.eti");
  Save(OneText("Titulo"), ".oculto.eti");
  Save(OneText("NomeLeitor"), "cartao.car", TModelFileKind::kCard);
  // Without write permission the model could not be saved back, and the list leaves it out along
  // with the hidden file and the card model.
  chmod(Path("c.eti").c_str(), 0444);
  auto designer = LabelDesigner();
  EXPECT_EQ(designer->Modelos(), (std::vector<std::string>{"a.eti", "b.eti"}));
  // The first listed model shows when the designer opens.
  EXPECT_EQ(designer->vEtiqueta, "a.eti");
  EXPECT_EQ(designer->PLLabel.Model().Objects.front().field, "Titulo");
  EXPECT_EQ(designer->CBZoom->currentText(), "200 %");

  // The card designer looks in the same folder but takes the .car files alone, so neither designer
  // offers the other's models.
  auto cards = CreateForm<TForm493B>(nullptr);
  EXPECT_EQ(cards->Modelos(), (std::vector<std::string>{"cartao.car"}));
  EXPECT_EQ(cards->vEtiqueta, "cartao.car");
}

TEST_F(DesignerTest, WithoutModelsSaveAsCreatesTheFileAndSaveWritesItThen) {
  auto designer = LabelDesigner();
  EXPECT_TRUE(designer->vEtiqueta.empty());
  EXPECT_TRUE(designer->PLLabel.Model() == TLabelModel{});
  EXPECT_EQ(designer->PLLabel.Model().Measure.name, "My Label");
  // An empty file answer stands for a cancelled file dialog.
  service->AnswerFile(std::nullopt);
  designer->TBSaveClick();  // no file yet: the name is asked for, and a cancel saves nothing
  // Asserted, not just expected: the next line reads the last entry, which an empty list does not
  // have.
  ASSERT_FALSE(service->Shown().empty()) << "no name asked for";
  EXPECT_EQ(service->Shown().back().text, "Salvar como ...");
  EXPECT_TRUE(designer->Modelos().empty());

  designer->PLLabel.SetModel(OneText("NumLivro"));
  // The name is given without an extension; the designer adds the one of its model kind, and the
  // list then shows primeiro.eti.
  service->AnswerFile(Path("primeiro"));
  designer->TBSaveAsClick();
  EXPECT_EQ(designer->Modelos(), (std::vector<std::string>{"primeiro.eti"}));
  EXPECT_EQ(service->Shown().back().text, "Salvar como ...");
  EXPECT_EQ(service->Shown().back().filter, "etiquetas (*.eti)|*.eti");
}

TEST_F(DesignerTest, SaveAfterSaveAsWritesTheNewFileAndKeepsTheDrawing) {
  // Both kinds run in the same folder. The second pass is not disturbed by the files of the first,
  // since each designer lists its own extension.
  for (TModelFileKind kind : {TModelFileKind::kLabel, TModelFileKind::kCard}) {
    const bool card = kind == TModelFileKind::kCard;
    const std::string ext = card ? ".car" : ".eti";
    Save(OneText("Titulo"), "antigo" + ext, kind);
    // The old file's content is kept to prove at the end that neither of the two saves touched it.
    const std::string before = Bytes(Path("antigo" + ext));
    std::unique_ptr<TModelDesigner> designer;
    if (card)
      designer = CreateForm<TForm493B>(nullptr);
    else
      designer = LabelDesigner();
    ASSERT_EQ(designer->vEtiqueta, "antigo" + ext);
    // The position takes a different value at each stage: 20 when saved under the new name, 30 at
    // the plain save. Finding 30 in the new file shows that the second save went there and wrote
    // the later state.
    designer->PLLabel.Model().Objects.front().box.left = 20;
    service->AnswerFile(Path("novo" + ext));
    designer->TBSaveAsClick();
    EXPECT_EQ(designer->Modelos(), (std::vector<std::string>{"antigo" + ext, "novo" + ext}));
    EXPECT_EQ(designer->PLLabel.Model().Objects.front().box.left, 20);  // the drawing stays
    designer->PLLabel.Model().Objects.front().box.left = 30;
    designer->TBSaveClick();
    EXPECT_EQ(LoadModelFile(Path("novo" + ext)).Objects.front().box.left, 30);
    EXPECT_EQ(Bytes(Path("antigo" + ext)), before);
  }
}

// A new drawing saved by "Salvar": the name is asked for, the file written, and the text comes
// back where it was dragged to, in a designer opened afterwards as in the one that drew it.
TEST_F(DesignerTest, SaveOfANewDrawingAsksForItsNameAndKeepsWhereTheTextWasPlaced) {
  // Label and card designers go through the same steps, since each is opened in its own way but
  // must keep a drawing alike.
  for (TModelFileKind kind : {TModelFileKind::kLabel, TModelFileKind::kCard}) {
    const bool card = kind == TModelFileKind::kCard;
    const std::string ext = card ? ".car" : ".eti";
    auto open_designer = [&]() -> std::unique_ptr<TModelDesigner> {
      if (card) return CreateForm<TForm493B>(nullptr);
      return LabelDesigner();
    };
    std::unique_ptr<TModelDesigner> designer = open_designer();
    // The steps below depend on a designer without a current file; with one, saving would not ask
    // for a name.
    ASSERT_TRUE(designer->vEtiqueta.empty());
    // The window is shown at a fixed size so that the mouse events below reach a laid-out view and
    // the millimetre points map to pixels inside it.
    designer->resize(1000, 700);
    designer->show();
    TLabelEditor& editor = *designer->PLEditor;
    QWidget* view = editor.viewport();
    designer->ToolButton(dwText)->click();
    // Press and release at two corners are enough to draw the text; no movement has to be sent in
    // between.
    QTest::mousePress(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(5, 5)));
    QTest::mouseRelease(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(30, 10)));
    ASSERT_EQ(designer->PLLabel.Model().Objects.size(), 1u);
    // Drops the selection that drawing leaves, so that the next press has to pick the text up by
    // itself. The point (10, 7) lies inside the drawn area of 5 to 30 by 5 to 10.
    editor.Select({});
    QTest::mousePress(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(10, 7)));
    QTest::mouseMove(view, editor.mapFromScene(QPointF(25, 22)));
    QTest::mouseRelease(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(25, 22)));
    const TMmRect placed = designer->PLLabel.Model().Objects.front().box;
    // Guards the comparisons that follow: had the drag moved nothing, they would pass without
    // proving that a new position is saved.
    ASSERT_NE(placed.left, 5);

    service->AnswerFile(Path("novo"));
    designer->TBSaveClick();
    ASSERT_FALSE(service->Shown().empty()) << "no name asked for";
    EXPECT_EQ(service->Shown().back().text, "Salvar como ...");
    ASSERT_TRUE(fs::exists(Path("novo" + ext)));
    EXPECT_EQ(designer->Modelos(), (std::vector<std::string>{"novo" + ext}));
    const TMmRect saved = LoadModelFile(Path("novo" + ext)).Objects.at(0).box;
    EXPECT_EQ(saved.left, placed.left);
    EXPECT_EQ(saved.top, placed.top);
    QCoreApplication::processEvents();
    // Pictures are written on request alone, when the variable names a directory; they play no
    // part in the result.
    if (const char* dir = std::getenv("QDB_REPORT_PNG_DIR"))
      designer->grab().save(QString::fromStdString(std::string(dir) + "/designer_saved" + ext + ".png"));
    designer->close();
    // The first designer is destroyed before the second opens, so the position read afterwards can
    // come from the file alone.
    designer.reset();

    std::unique_ptr<TModelDesigner> again = open_designer();
    if (card) {
      EXPECT_EQ(again->vEtiqueta, "novo" + ext);  // the card designer loads the first
    }
    // A double click in the list loads the model of the current row, here the single one saved
    // above.
    again->DBGrid1DblClick();
    ASSERT_EQ(again->PLLabel.Model().Objects.size(), 1u);
    EXPECT_EQ(again->PLLabel.Model().Objects.front().box.left, placed.left);
    EXPECT_EQ(again->PLLabel.Model().Objects.front().box.top, placed.top);
    fs::remove(Path("novo" + ext));
  }
}

TEST_F(DesignerTest, DamagedModelRaisesAndChangesNothing) {
  Save(OneText("Titulo"), "a.eti");
  // The box line stops after two numbers, where a box needs left, top, width and height, so
  // reading the file raises EModelFile.
  std::ofstream(Path("b.eti")) << "QDBMODEL 1 eti\nobject text\nbox 1 2\n";
  auto designer = LabelDesigner();
  ASSERT_EQ(designer->vEtiqueta, "a.eti");
  // The list is a.eti, b.eti, so its last row is the damaged one.
  designer->MemTable1->Last();
  EXPECT_THROW(designer->DBGrid1DblClick(), EModelFile);
  // The file has to be read completely before the name or the drawing is replaced; otherwise a
  // failed load would leave the designer with the name of one model and the objects of another.
  EXPECT_EQ(designer->vEtiqueta, "a.eti");
  EXPECT_EQ(designer->PLLabel.Model().Objects.front().field, "Titulo");

  // The same file now comes in through the open dialog, the second way to load a model, and must
  // fail with the same lack of effect.
  service->AnswerFile(Path("b.eti"));
  EXPECT_THROW(designer->TBOpenClick(), EModelFile);
  EXPECT_EQ(designer->vEtiqueta, "a.eti");

  // A damaged first model is tried once, not at every activation its error message brings.
  fs::remove(Path("a.eti"));
  // With a.eti gone the damaged b.eti is the first in the list, and the activation tries to load
  // it.
  auto second = CreateForm<TForm491B>();
  EXPECT_THROW(second->FormActivate(), EModelFile);
  // The failed attempt counts as done: the second activation neither raises nor picks a current
  // model.
  EXPECT_NO_THROW(second->FormActivate());
  EXPECT_TRUE(second->vEtiqueta.empty());
}

TEST_F(DesignerTest, ModelOpenedElsewhereIsCopiedHereAndLoadsAfterItsOriginalGoes) {
  // The model lies in a subfolder, which the list does not show, so it can be reached through the
  // open dialog alone.
  fs::create_directories(Path("outra"));
  SaveModelFile(OneText("Cutter"), TModelFileKind::kLabel, Path("outra/de_fora.eti"));
  auto designer = LabelDesigner();
  service->AnswerFile(Path("outra/de_fora.eti"));
  designer->TBOpenClick();
  EXPECT_EQ(service->Shown().back().text, "Abrir Modelo de Etiqueta");
  EXPECT_TRUE(fs::exists(Path("de_fora.eti")));
  // After the dialog the current name is the full path of the copy, not that of the chosen file; a
  // load from the list further down gives the bare name.
  EXPECT_EQ(designer->vEtiqueta, ProgramFolder() + "de_fora.eti");
  EXPECT_EQ(designer->Modelos(), (std::vector<std::string>{"de_fora.eti"}));

  fs::remove(Path("outra/de_fora.eti"));
  // The drawing is emptied so that the field found after the double click must have been read from
  // the copy.
  designer->PLLabel.SetModel(TLabelModel{});
  designer->MemTable1->First();
  designer->DBGrid1DblClick();
  EXPECT_EQ(designer->vEtiqueta, "de_fora.eti");
  EXPECT_EQ(designer->PLLabel.Model().Objects.front().field, "Cutter");
}

TEST_F(DesignerTest, DeleteAsksAndNoKeepsTheObjects) {
  auto designer = LabelDesigner();
  designer->PLLabel.SetModel(OneText("NumLivro"));
  designer->TBDeleteClick();  // nothing selected: no question
  designer->PLEditor->Select({0});
  service->Answer(mrNo);
  // The Delete key takes the same path as the button, with the same question.
  int key = Qt::Key_Delete;
  designer->FormKeyDown(key, {});
  EXPECT_EQ(service->Texts().back(), "Exclui objeto selecionado ?");
  EXPECT_EQ(designer->PLLabel.Model().Objects.size(), 1u);
  service->Answer(mrYes);
  designer->TBDeleteClick();
  EXPECT_TRUE(designer->PLLabel.Model().Objects.empty());
  // Three deletions were requested but two questions asked, which proves that the first request,
  // without a selection, stayed silent.
  EXPECT_EQ(service->Texts().size(), 2u);
}

TEST_F(DesignerTest, EachZoomPositionGivesItsLevel) {
  auto designer = LabelDesigner();
  designer->resize(1000, 700);
  designer->show();
  TLabelEditor& editor = *designer->PLEditor;
  // The scale is in screen dots per millimetre: at 96 dots per inch 100 % is 96 / 25.4 = 3.78, and
  // 200 % twice that.
  const double dots_per_mm = editor.logicalDpiX() / 25.4;
  const auto& steps = TLabelEditor::ZoomSteps();
  for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
    designer->CBZoom->setCurrentIndex(i);
    EXPECT_EQ(editor.Zoom(), i);
    EXPECT_NEAR(editor.Scale(), steps[static_cast<size_t>(i)] / 100.0 * dots_per_mm, 1e-9)
        << designer->CBZoom->currentText().toStdString();
  }
  // Both fitting zooms leave 20 dots free in each direction. The 60 and 35 below are the width and
  // height in millimetres of a new model's label. In a view of 620 by 300 dots WIDTH gives 600 /
  // 60 = 10, while FIT ALL takes the smaller of 10 and 280 / 35 = 8, so that the whole label stays
  // visible.
  const double width = editor.viewport()->width() - 20.0, height = editor.viewport()->height() - 20.0;
  designer->CBZoom->setCurrentIndex(13);  // WIDTH
  EXPECT_NEAR(editor.Scale() * 60, width, 1e-6);
  designer->CBZoom->setCurrentIndex(14);  // FIT ALL
  EXPECT_NEAR(editor.Scale(), std::min(width / 60, height / 35), 1e-6);
}

TEST_F(DesignerTest, DrawingSnapsToTheGridAndTheToolComesBack) {
  auto designer = LabelDesigner();
  designer->resize(1000, 700);
  designer->show();
  TLabelEditor& editor = *designer->PLEditor;
  designer->ToolButton(dwText)->click();
  EXPECT_EQ(editor.DrawTool(), dwText);
  QWidget* view = editor.viewport();
  // The points are off the 5 mm grid on purpose, so that the result shows the rounding.
  QTest::mousePress(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(12.3, 12.3)));
  QTest::mouseMove(view, editor.mapFromScene(QPointF(38.0, 19.0)));
  QTest::mouseRelease(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(38.0, 19.0)));
  ASSERT_EQ(designer->PLLabel.Model().Objects.size(), 1u);
  TModelObject& text = designer->PLLabel.Model().Objects.front();
  // Position and size are rounded separately to the nearest 5 mm: 12.3 becomes 10, the width 38.0
  // - 12.3 = 25.7 becomes 25 and the height 6.7 becomes 5. Rounding both corners instead would put
  // the right edge at 40 and make the text 30 wide.
  EXPECT_EQ(text.box.left, 10);
  EXPECT_EQ(text.box.top, 10);
  EXPECT_EQ(text.box.width, 25);
  EXPECT_EQ(text.box.height, 5);
  // A tool serves for one object, then the selection tool returns and the new object is selected.
  // That is why each further object below needs its own click on a tool button.
  EXPECT_EQ(editor.DrawTool(), dwSelection);
  EXPECT_TRUE(designer->TBDrawSelection->isChecked());
  EXPECT_EQ(editor.SelectedCount(), 1);
  // The field is set directly in the model, so the editor has to be refreshed. The reference
  // points into the object list and must not be used once another object is added, as the list may
  // move its elements.
  text.field = "NumLivro";
  editor.Refresh();

  // An image comes 50 x 50 mm; a line runs across or down.
  designer->ToolButton(dwImage)->click();
  // A click without a drag gives no size, so the image takes its default one; its corner goes from
  // (1, 1) to (0, 0).
  QTest::mouseClick(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(1.0, 1.0)));
  designer->ToolButton(dwLine)->click();
  QTest::mousePress(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(5, 30)));
  // The longer direction decides: 39 mm across against 2 mm down makes a horizontal line, with 39
  // rounded to 40 and the height forced to 0.
  QTest::mouseRelease(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(44, 32)));
  const auto& objects = designer->PLLabel.Model().Objects;
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[1].box.width, 50);
  EXPECT_EQ(objects[1].box.height, 50);
  EXPECT_EQ(objects[2].box.width, 40);
  EXPECT_EQ(objects[2].box.height, 0);

  // Moving drags the object under the pointer (the image, drawn over the text) on the grid.
  editor.SetZoom(6);
  editor.Select({});
  // The point lies in the text (10 to 35 by 10 to 15) as well as in the image (0 to 50 both ways).
  // The later object lies on top, so index 1 is picked.
  QTest::mousePress(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(20, 12)));
  QTest::mouseMove(view, editor.mapFromScene(QPointF(27.6, 13)));
  QTest::mouseRelease(view, Qt::LeftButton, {}, editor.mapFromScene(QPointF(27.6, 13)));
  EXPECT_EQ(editor.Selected(), (std::vector<int>{1}));
  // The image moves by 7.6 mm from 0, just past the half step of 7.5, and lands on 10; the 1 mm
  // downwards rounds back to 0.
  EXPECT_EQ(objects[1].box.left, 10);
  EXPECT_EQ(objects[1].box.top, 0);
  EXPECT_EQ(objects[0].box.left, 10);

  // The property grid edits the pen between 0 and 1 mm by hundredths.
  editor.Select({2});
  auto* pen = dynamic_cast<QDoubleSpinBox*>(designer->PLInspector->Editor("PenWidth"));
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(pen->singleStep(), 0.01);
  EXPECT_EQ(pen->minimum(), 0);
  EXPECT_EQ(pen->maximum(), 1);
  auto* left = dynamic_cast<QDoubleSpinBox*>(designer->PLInspector->Editor("Left"));
  ASSERT_NE(left, nullptr);
  // Typed positions move by 1 mm, finer than the 5 mm steps of the mouse.
  EXPECT_EQ(left->singleStep(), 1);

  QCoreApplication::processEvents();
  if (const char* dir = std::getenv("QDB_REPORT_PNG_DIR"))
    designer->grab().save(QString::fromStdString(std::string(dir) + "/designer_editor.png"));
}

TEST_F(DesignerTest, PopupChangesTheZOrderOfTheSelection) {
  auto designer = LabelDesigner();
  designer->show();
  TLabelModel model = OneText("NumLivro");
  // Both texts share one box, so the second covers the first completely and the order of the list
  // decides which is on top.
  model.Objects.push_back(OneText("Titulo").Objects.front());
  designer->PLLabel.SetModel(model);
  TLabelEditor& editor = *designer->PLEditor;
  editor.Select({});
  // The handler that runs when the menu opens sets which entries are enabled; it is called
  // directly here because nothing is selected.
  designer->PopupMenuSelectedPopup();
  EXPECT_FALSE(designer->MenuBringToFront->isEnabled());
  editor.Select({0});
  // The click falls on both texts, with Titulo on top, but the selected NumLivro is the one moved
  // below: a right click on a selected object keeps the selection.
  QTest::mouseClick(editor.viewport(), Qt::RightButton, {}, editor.mapFromScene(QPointF(10, 7)));
  EXPECT_TRUE(designer->PopupMenu->isVisible());
  EXPECT_TRUE(designer->MenuBringToFront->isEnabled());
  designer->MenuBringToFront->trigger();
  designer->PopupMenu->close();
  // The end of the list is the front of the drawing. The selection follows the object to its new
  // index, so the next command still acts on NumLivro without selecting again.
  EXPECT_EQ(designer->PLLabel.Model().Objects.back().field, "NumLivro");
  EXPECT_EQ(editor.Selected(), (std::vector<int>{1}));
  designer->MenuSendToBack->trigger();
  EXPECT_EQ(designer->PLLabel.Model().Objects.front().field, "NumLivro");
}

TEST_F(DesignerTest, CardModelPreviewShowsTheReadersPhoto) {
  auto screen = CreateForm<TForm492>();
  screen->selection.range.frNumInicial->SetValue(1);
  screen->selection.range.frNumFinal->SetValue(1);
  screen->BotaoAdiciona1Click();
  // The text begins at 25 mm to leave the left side to the photo, which ends at 22.
  TLabelModel model = OneText("NomeLeitor", 25);
  TModelObject photo;
  photo.kind = TModelKind::kImage;
  photo.box = {2, 2, 20, 25};
  photo.field = "Foto";
  model.Objects.push_back(photo);
  TModelObject barcode;
  barcode.kind = TModelKind::kBarcode;
  barcode.box = {25, 12, 30, 12};
  barcode.field = "NumLeitor";
  model.Objects.push_back(barcode);
  model.Measure.frame = true;
  Save(model, "cartao.car", TModelFileKind::kCard);
  // The checks inside the runner do not run if the designer never opens, so the flag is asserted
  // before the preview is read.
  bool previewed = false;
  DesignerRunner() = [&](TModelDesigner& designer) {
    EXPECT_EQ(designer.vEtiqueta, "cartao.car");
    // The preview is taken from within the runner, while the generator has its designer open over
    // the gathered reader.
    designer.TBPreviewClick();
    previewed = true;
  };
  screen->BotaoVisualizaClick();
  ASSERT_TRUE(previewed);
  const TReportDocument& cards = Output().previews.back();
  int images = 0;
  for (const TDrawItem& item : cards.pages[0].items) images += item.kind == TDrawKind::kImage;
  EXPECT_EQ(images, 1);
  EXPECT_EQ(cards.FindTexts(0, "Leitor 01").size(), 1u);
  // No text object shows the number, so the one hit is the caption that the barcode prints.
  EXPECT_EQ(cards.FindTexts(0, "000001").size(), 1u);
  RenderFirstPage(WritePdf(cards, "modelo_carteirinha"));
}

TEST_F(DesignerTest, MeasuresDialogChangesTheLabelAndCancelKeepsIt) {
  auto designer = LabelDesigner();
  // The hook receives the dialog once it is shown and plays the user: it fills in the edits, found
  // by their object names, and closes the dialog.
  designer->PLLabel.OnPropShown = [](QDialog& dialog) {
    dialog.findChild<QDoubleSpinBox*>("LarguraEtiqueta")->setValue(50);
    dialog.findChild<QSpinBox*>("NuHor")->setValue(5);
    dialog.findChild<QCheckBox*>("Moldura")->setChecked(true);
    dialog.accept();
  };
  designer->TBSettingsClick();
  const TModelMeasure& m = designer->PLLabel.Model().Measure;
  EXPECT_EQ(m.label_width, 50);
  EXPECT_EQ(m.NuHor, 5);
  EXPECT_TRUE(m.frame);
  // The value is changed before the dialog is rejected, to show that edits reach the model on
  // acceptance and not while typing; NuVer keeps its initial 3.
  designer->PLLabel.OnPropShown = [](QDialog& dialog) {
    dialog.findChild<QSpinBox*>("NuVer")->setValue(1);
    dialog.reject();
  };
  designer->TBSettingsClick();
  EXPECT_EQ(designer->PLLabel.Model().Measure.NuVer, 3);
}

TEST_F(DesignerTest, CardsLabelsAndDesignersAreRegisteredUnderTheirActions) {
  TScreenRegistry registry;
  RegisterReportScreens(registry);
  for (const char* action : {"REL6_CarteirinhaLeitor", "REL6_EtiquetaCodBarras", "REL6_EtiquetaCDD",
                             "REL4_EtiquetaLeitores", "REL6_GeradorEtiquetas",
                             "REL6_GeradorCarteirinha"}) {
    // The registry gives a pointer to the maker, null for an action it does not know, so it is
    // asserted before the call.
    const TScreenMaker* maker = registry.Maker(action);
    ASSERT_NE(maker, nullptr) << action;
    // The maker builds a real screen, which lives until the end of this statement. All six must
    // derive from TForm960.
    EXPECT_NE(dynamic_cast<TForm960*>((*maker)().get()), nullptr) << action;
  }
}

}  // namespace
}  // namespace report_testing
