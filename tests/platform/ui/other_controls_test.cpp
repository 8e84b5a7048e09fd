// The smaller controls: radio group, page control, image box, file and folder choosers, the
// folder tree with its file list; and a picture of a whole form for the eye.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QGridLayout>
#include <QPainter>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstdlib>

#include "platform/data/data_source.h"
#include "platform/ui/caption_panel.h"
#include "platform/ui/check_box.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/file_controls.h"
#include "platform/ui/form.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"
#include "platform/ui/radio_group.h"
#include "tests/platform/data/dataset_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using OtherControlsTest = UiTest;

TEST_F(OtherControlsTest, RadioGroupChoosesOneItem) {
  TRadioGroup group(nullptr, " Classificado por ");
  group.SetItems({"Nome", "Número", "Turma"});
  group.SetColumns(3);
  int clicks = 0;
  group.OnClick = [&] { ++clicks; };
  EXPECT_EQ(group.ItemIndex(), -1);
  group.SetItemIndex(1);
  EXPECT_EQ(group.ItemIndex(), 1);
  group.findChildren<QRadioButton*>()[2]->click();
  EXPECT_EQ(group.ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  group.SetItemIndex(-1);
  EXPECT_EQ(group.ItemIndex(), -1);
}

TEST_F(OtherControlsTest, PageControlHidesPages) {
  TPageControl pages;
  QWidget* list = pages.AddPage("Consulta");
  QWidget* edit = pages.AddPage("Alteração");
  pages.SetButtonTabs(true);
  pages.SetPageVisible(edit, false);
  EXPECT_FALSE(pages.SetActivePage(edit));
  EXPECT_EQ(pages.ActivePage(), list);
  pages.SetPageVisible(edit, true);
  EXPECT_TRUE(pages.SetActivePage(edit));
  EXPECT_EQ(pages.ActivePage(), edit);
}

// An edit counting how often it is asked to let the focus go, refusing when told to.
class TCheckedEdit : public TEdit {
 public:
  using TEdit::TEdit;
  bool CanExit() override {
    ++asked;
    return !refuse;
  }
  bool refuse = false;
  int asked = 0;
};

// The wheel on the tabs and Ctrl+Tab turn to the next shown page the tabs choose, passing over
// hidden and disabled ones; where there is none (the wheel past the first or the last page, no
// other page shown or enabled) nothing turns, and the control with the focus is not asked to let
// it go: a refused value says nothing then. Where there is one, the control is asked once: a
// value taken lets the page turn, a value refused keeps it up.
TEST_F(OtherControlsTest, PageControlTurnsByTheWheelAndCtrlTabOnlyToAShownPage) {
  enum How { kWheelUp, kWheelDown, kCtrlTab, kCtrlShiftTab };
  struct Case {
    const char* name;
    int from;      // the page with the focus, of three
    int hidden;    // a page hidden first, or -1
    int disabled;  // a page disabled first, or -1
    How how;
    int to;        // the page turned to when the value is taken
  };
  const Case cases[] = {
      {"wheel up on the first page", 0, -1, -1, kWheelUp, 0},
      {"wheel down on the last page", 2, -1, -1, kWheelDown, 2},
      {"wheel down, the next pages hidden and disabled", 0, 1, 2, kWheelDown, 0},
      {"wheel down, the last page hidden", 1, 2, -1, kWheelDown, 1},
      {"Ctrl+Tab, the other pages hidden and disabled", 0, 1, 2, kCtrlTab, 0},
      {"Ctrl+Shift+Tab, the other pages hidden and disabled", 0, 2, 1, kCtrlShiftTab, 0},
      {"wheel down on the first page", 0, -1, -1, kWheelDown, 1},
      {"wheel up over a hidden page", 2, 1, -1, kWheelUp, 0},
      {"wheel down over a hidden page", 0, 1, -1, kWheelDown, 2},
      {"Ctrl+Tab over a hidden page", 0, 1, -1, kCtrlTab, 2},
      {"Ctrl+Tab on the last page", 2, -1, -1, kCtrlTab, 0},
      {"Ctrl+Shift+Tab over a hidden page, round", 0, 2, -1, kCtrlShiftTab, 1},
  };
  for (const Case& c : cases) {
    for (const bool refuse : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (refuse ? ", refused" : ", taken"));
      TForm form;
      auto* layout = new QVBoxLayout(&form);
      auto* pages = new TPageControl(&form);
      layout->addWidget(pages);
      TCheckedEdit* edits[3];
      for (int i = 0; i < 3; ++i) {
        QWidget* page = pages->AddPage("Página " + std::to_string(i + 1));
        edits[i] = new TCheckedEdit(page);
        (new QVBoxLayout(page))->addWidget(edits[i]);
      }
      pages->setCurrentIndex(c.from);
      if (c.hidden >= 0) pages->SetPageVisible(pages->widget(c.hidden), false);
      if (c.disabled >= 0) pages->setTabEnabled(c.disabled, false);
      ShowActive(form);
      form.Activate();
      TCheckedEdit& edit = *edits[c.from];
      edit.refuse = refuse;
      edit.setFocus();
      ASSERT_TRUE(edit.hasFocus());
      QTabBar* tabs = pages->tabBar();
      switch (c.how) {
        case kWheelUp:
        case kWheelDown: {
          const QPointF at = tabs->tabRect(c.from).center();
          QWheelEvent wheel(at, tabs->mapToGlobal(at), {}, {0, c.how == kWheelUp ? 120 : -120},
                            Qt::NoButton, {}, Qt::NoScrollPhase, false);
          QApplication::sendEvent(tabs, &wheel);
          break;
        }
        case kCtrlTab:
          QTest::keyClick(&edit, Qt::Key_Tab, Qt::ControlModifier);
          break;
        case kCtrlShiftTab:
          QTest::keyClick(&edit, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
          break;
      }
      EXPECT_EQ(edit.asked, c.to == c.from ? 0 : 1);
      const int shown = refuse ? c.from : c.to;
      EXPECT_EQ(pages->currentIndex(), shown);
      EXPECT_EQ(pages->currentWidget(), pages->widget(shown));
      EXPECT_TRUE(edits[shown]->hasFocus());
    }
  }
}

// The program's turns from the page with the focus, with the row of tabs shown or not (no page
// captioned): the control with the focus is asked once; a value taken lets the page turn and the
// focus goes into the page turned to, a value refused keeps the page and the focus.
TEST_F(OtherControlsTest, PageControlTurnsByTheProgramWithOrWithoutItsTabs) {
  for (const bool captioned : {true, false}) {
    for (const bool hide : {false, true}) {
      for (const bool refuse : {false, true}) {
        SCOPED_TRACE(std::string(captioned ? "tabs shown" : "no tabs") +
                     (hide ? ", page hidden" : ", other page made active") +
                     (refuse ? ", refused" : ", taken"));
        TForm form;
        auto* layout = new QVBoxLayout(&form);
        auto* pages = new TPageControl(&form);
        layout->addWidget(pages);
        TCheckedEdit* edits[2];
        for (TCheckedEdit*& edit : edits) {
          QWidget* page = pages->AddPage(captioned ? "Página" : "");
          edit = new TCheckedEdit(page);
          (new QVBoxLayout(page))->addWidget(edit);
        }
        ShowActive(form);
        form.Activate();
        ASSERT_EQ(pages->tabBar()->isVisible(), captioned);
        edits[0]->refuse = refuse;
        edits[0]->setFocus();
        ASSERT_TRUE(edits[0]->hasFocus());
        const bool turned = hide ? pages->SetPageVisible(pages->widget(0), false)
                                 : pages->SetActivePage(pages->widget(1));
        EXPECT_EQ(turned, !refuse);
        EXPECT_EQ(edits[0]->asked, 1);
        EXPECT_EQ(pages->currentIndex(), refuse ? 0 : 1);
        EXPECT_EQ(pages->PageVisible(pages->widget(0)), !(hide && !refuse));
        EXPECT_TRUE(edits[refuse ? 0 : 1]->hasFocus());
      }
    }
  }
}

TEST_F(OtherControlsTest, ImageBoxCentresProportionallyAndFailsSilently) {
  QTemporaryDir dir;
  const QString path = dir.filePath("foto1.png");
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  ASSERT_TRUE(wide.save(path));
  TImageBox box;
  box.resize(200, 200);
  ASSERT_TRUE(box.LoadFromFile(path.toStdString()));
  EXPECT_EQ(box.PictureRect(), QRect(0, 75, 200, 50));
  QFile junk(dir.filePath("junk.jpg"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  EXPECT_FALSE(box.LoadFromFile(dir.filePath("junk.jpg").toStdString()));
  EXPECT_TRUE(box.Empty());
  EXPECT_FALSE(box.LoadFromFile(dir.filePath("missing.jpg").toStdString()));
  // A small picture is centred, not enlarged.
  QPixmap small(20, 10);
  box.SetPicture(small);
  EXPECT_EQ(box.PictureRect(), QRect(90, 95, 20, 10));
}

TEST_F(OtherControlsTest, FileNameEditAsksTheServiceAndMayBeRefused) {
  TFileNameEdit edit;
  edit.SetFilter("Backup|*.bkp|All files (*.*)|*.*");
  service->AnswerFile("/backup/b8QV-2018-11-22.bkp").AnswerFile("/x/other.bkp").AnswerFile(
      std::nullopt);
  edit.Choose();
  EXPECT_EQ(edit.Text(), "/backup/b8QV-2018-11-22.bkp");
  EXPECT_EQ(service->Shown()[0].filter, "Backup|*.bkp|All files (*.*)|*.*");
  edit.OnAfterDialog = [](std::string&, bool& accept) { accept = false; };
  edit.Choose();
  EXPECT_EQ(edit.Text(), "/backup/b8QV-2018-11-22.bkp");
  edit.Choose();  // cancelled
  EXPECT_EQ(edit.Text(), "/backup/b8QV-2018-11-22.bkp");

  TFolderEdit folder;
  service->AnswerFile("/dados/backup");
  folder.Choose();
  EXPECT_EQ(folder.Text(), "/dados/backup");
}

TEST_F(OtherControlsTest, FolderTreeFeedsItsFileList) {
  QTemporaryDir dir;
  for (const char* name : {"b1.bkp", "b2.bkp", "notes.txt"}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  TFolderTree tree;
  TFileList list;
  list.SetMask("*.bkp");
  tree.SetFileList(&list);
  tree.SetFolder(dir.path().toStdString());
  EXPECT_EQ(list.Folder(), dir.path().toStdString());
  EXPECT_EQ(list.FileNames(), (std::vector<std::string>{"b1.bkp", "b2.bkp"}));
}

// A register screen's look: a caption panel with edits over a striped grid, rendered offscreen.
TEST_F(OtherControlsTest, FormRendersToAPicture) {
  auto table = PeopleTable();
  AddPeople(table, FivePeople());
  TMemoryDataSet ds(nullptr, table);
  TDataSource source;
  source.SetDataSet(&ds);
  ds.Open();

  TForm form;
  form.resize(640, 420);
  auto* layout = new QVBoxLayout(&form);
  auto* panel = new TCaptionPanel(&form, "Alteração de Leitores");
  auto* fields = new QGridLayout(panel->Content());
  auto* name = new TDBEdit(panel->Content());
  name->SetDataSource(&source);
  name->SetDataField("NAME");
  auto* born = new TDBDateEdit(panel->Content());
  born->SetDataSource(&source);
  born->SetDataField("BORN");
  auto* amount = new TDBCalcEdit(panel->Content());
  amount->SetDataSource(&source);
  amount->SetDataField("AMOUNT");
  auto* active = new TDBCheckBox(panel->Content());
  active->setText("Ativo");
  active->SetDataSource(&source);
  active->SetDataField("ACTIVE");
  fields->addWidget(new QLabel("Nome do Leitor"), 0, 0);
  fields->addWidget(name, 0, 1);
  fields->addWidget(new QLabel("Nascimento"), 1, 0);
  fields->addWidget(born, 1, 1);
  fields->addWidget(new QLabel("Multa"), 2, 0);
  fields->addWidget(amount, 2, 1);
  fields->addWidget(active, 3, 1);
  layout->addWidget(panel);
  auto* grid = new TDBGrid(&form);
  grid->SetStripeColor(ColorFromBgr(14477020));
  grid->SetDataSource(&source);
  layout->addWidget(grid, 1);
  ShowActive(form);
  ds.Next();

  QImage picture(form.size(), QImage::Format_ARGB32);
  picture.fill(Qt::white);
  form.render(&picture);
  ASSERT_TRUE(SaveSnapshot(picture, "form.png"));
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(name->Text(), "Bruno");
}

}  // namespace
