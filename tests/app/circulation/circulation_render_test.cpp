// The circulation screens as the librarian sees them, saved where UI_SNAPSHOT names (to be looked
// at): a loan by number with the reader's photo and two items, a loan by name, the loan deletion
// with a loan and its lines, and the fines to pay.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <filesystem>

#include "app/circulation/form200_loan_by_item_number.h"
#include "app/circulation/form204_loan_deletion.h"
#include "app/circulation/form220_loan_by_name.h"
#include "app/circulation/form230_returns.h"
#include "app/circulation/form236_returns_query.h"
#include "app/circulation/form240_renewals.h"
#include "app/circulation/form250_reservation_entry.h"
#include "app/circulation/form256_reservation_lists.h"
#include "app/circulation/form265_fines_to_pay.h"
#include "platform/data/mem_table.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/style_manager.h"
#include "tests/app/circulation/circulation_test_support.h"
#include "tests/platform/ui/drawn_controls.h"
#include "tests/platform/ui/ui_fixture.h"

namespace circulation_testing {
namespace {

// Draws the screens over seeded readers, items and loans. The style and the format settings belong
// to the whole process, so the constructor changes them for the pictures and the destructor puts
// them back; a new setting changed here needs the same treatment.
class CirculationRenderTest : public CirculationTest {
 protected:
  // The settings are copied before the separators change below, so the destructor can assign the
  // old ones back.
  CirculationRenderTest() : previous_formats_(FormatSettings()) {
    previous_style_ = TStyleManager::ActiveStyle();
    TStyleManager::SetStyle("Cyan Night");
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().ThousandSeparator = '.';
    DM->vExibirLocal = true;
    // The insert gives no item number, so the order of this list decides it: the tests speak of
    // these items as 1 to 4.
    const char* titles[] = {"DOM CASMURRO", "O CORTIÇO", "MEMÓRIAS PÓSTUMAS DE BRÁS CUBAS",
                            "VIDAS SECAS"};
    for (const char* title : titles)
      Exec(std::string("Insert Into T09_ACER (T09_Titulo, T09_SubTitulo, T09_Tombo, "
                       "T09_NumTipoItem, T09_Emprestado, T09_Reservado, T09_NaoEmprestar, "
                       "T09_Exemplar, T09_Volume, T09_Edicao, T09_Local, T09_AnoEdicao2, "
                       "T09_CDD, T09_Cutter) Values ('") +
           title + "', 'ROMANCE', 2000, 1, False, False, False, '1', '1', '3ª', 'ESTANTE B2', "
                   "'2015', '869.3', 'A474d')");
    // The folder must exist before the photo is saved: QImage::save creates no directories and
    // would only return false.
    std::filesystem::create_directories(Folder() + "/FotoLeitor");
    QImage photo(120, 150, QImage::Format_RGB32);
    photo.fill(QColor(70, 120, 160));
    // A light square of 50 by 50 pixels on the blue ground, so that the photo is easy to recognise
    // in the picture.
    for (int y = 30; y < 80; ++y)
      for (int x = 35; x < 85; ++x) photo.setPixelColor(x, y, QColor(230, 190, 150));
    photo.save(QString::fromStdString(Folder() + "/FotoLeitor/ana.jpg"), "JPG");
    // The row holds a Windows path while the file was written under Folder(); the two agree only
    // in the last folder and the file name.
    ana = Reader("ANA CAROLINA DOS SANTOS", "False", "Null", "C:\\Pradimo\\FotoLeitor\\ana.jpg");
  }
  ~CirculationRenderTest() override {
    TStyleManager::SetStyle(previous_style_);
    FormatSettings() = previous_formats_;
  }
  // Builds a screen at one fixed size, so that its pictures can be compared, and shows it before
  // making it the active window. FormActivate is called here directly. The caller owns the screen,
  // which closes when the pointer goes.
  template <typename Screen>
  std::unique_ptr<Screen> Make() {
    auto screen = CreateForm<Screen>();
    screen->resize(1100, 720);
    screen->show();
    QApplication::setActiveWindow(screen.get());
    screen->FormActivate();
    return screen;
  }
  // The number Reader gave her. The first test also types it as "1", so she must stay the first
  // reader added.
  int ana = 0;

 private:
  std::string previous_style_;
  TFormatSettings previous_formats_;
};

// Rows are added between the pictures: a screen shows only what was stored when it was filled, so
// moving a block of rows changes the pictures after it.
TEST_F(CirculationRenderTest, LoanScreensListingAndFines) {
  auto loan = Make<TForm200>();
  // Three steps: the reader, then items 1 and 3. Setting the text alone does not take the entry
  // over; leaving the field does, so each step focuses the field, fills it and moves the focus on,
  // to the item field after the reader and to the OK button after an item.
  for (auto [field, text] : {std::pair<QWidget*, std::string>{loan->T04_NUMLEITOR, "1"},
                             {loan->T09_NUMACERVO, "1"},
                             {loan->T09_NUMACERVO, "3"}}) {
    loan->FocusControl(field);
    static_cast<TEdit*>(field)->SetText(text);
    loan->FocusControl(field == loan->T04_NUMLEITOR ? static_cast<QWidget*>(loan->T09_NUMACERVO)
                                                    : static_cast<QWidget*>(loan->BotaoOK));
  }
  EXPECT_EQ(loan->MemTable1->RecordCount(), 2);
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*loan, "form200_loan_by_number.png"));

  auto byName = Make<TForm220>();
  // SetKeyValue moves no focus, so the exit handlers are called by hand, the reader's before the
  // items'. Item 2 is then taken with the select button, while item 4 is only looked up and is
  // pictured still waiting.
  byName->T04_NUMLEITOR->SetKeyValue(Variant(ana));
  byName->T04_NUMLEITORExit();
  byName->T09_NUMACERVO->SetKeyValue(Variant(2));
  byName->T09_NUMACERVOExit();
  byName->BotaoSelecionaItemClick();
  byName->T09_NUMACERVO->SetKeyValue(Variant(4));
  byName->T09_NUMACERVOExit();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*byName, "form220_loan_by_name.png"));

  // One loan with two lines, item 1 open and item 3 already returned, and a second loan with item
  // 2 alone.
  const int first = Line(ana, 1, "'2024-03-08'", "Null", "0", "Null", "Null", "'2024-03-01'");
  AddLine(first, 3, "'2024-03-08'", "'2024-03-06'", "0");
  Line(ana, 2, "'2024-03-20'", "Null", "0", "Null", "Null", "'2024-03-13'");
  auto deletion = Make<TForm204>();
  deletion->BotaoFiltrarClick();
  // Steps off the first loan, so that the picture shows the lines following the selected row.
  deletion->ClientDS1->Next();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*deletion, "form204_loan_deletion.png"));

  // Three fines on two loans: 1234.5 is large enough to need the thousands separator, and the
  // second reader's name carries an apostrophe.
  const int fined = Line(ana, 4, "'2024-03-01'", "'2024-03-10'", "1234.5");
  AddLine(fined, 2, "'2024-03-01'", "'2024-03-12'", "5.5");
  Line(Reader("BRUNO D'AVILA"), 3, "'2024-03-01'", "'2024-03-02'", "0.5");
  // Made without Make, so this form keeps its own size and FormActivate is not called by hand.
  auto fines = CreateForm<TForm265>();
  fines->show();
  fines->BotaoFiltrarClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*fines, "form265_fines_to_pay.png"));
}

TEST_F(CirculationRenderTest, ReturnRenewalAndReservationScreens) {
  DM->vMultaDia = 0.5;
  const int bruno = Reader("BRUNO D'AVILA");
  // Two open lines of one loan with different due dates, and below an open line of another reader,
  // give the return and renewal screens something to show.
  const int first = Line(ana, 1, "'2024-03-14'", "Null", "0", "Null", "Null", "'2024-03-07'");
  AddLine(first, 2, "'2024-03-20'");
  Line(bruno, 3, "'2024-03-18'", "Null", "0", "Null", "Null", "'2024-03-11'");
  // Lines already returned, for the returns query: item 4 came back a day early and owes nothing;
  // item 2 came back on 14/03, two days after 12/03, so its fine is 2 x 0.5 = 1, paid the same
  // day.
  const int back = Line(bruno, 4, "'2024-03-12'", "'2024-03-11'", "0", "Null", "Null",
                        "'2024-03-05'");
  AddLine(back, 2, "'2024-03-12'", "'2024-03-14'", "1", "'2024-03-14'");

  auto byNumber = Make<TForm230>();
  byNumber->FocusControl(byNumber->BotaoFechar);
  byNumber->frNumAcervo->SetValue(1);
  byNumber->BotaoFiltrarClick();
  // Item 1 is on loan, so the filter finds its open line and the grid appears.
  EXPECT_TRUE(byNumber->DBGrid1->isVisible());
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*byNumber, "form230_return_by_number.png"));

  auto byName = Make<TForm234>();
  byName->BotaoFiltrarClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*byName, "form234_return_by_name.png"));

  auto query = Make<TForm236>();
  query->BotaoFiltrarClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*query, "form236_returns_query.png"));

  // No filter is clicked here: the picture shows the screen as it stands after opening.
  auto renewal = Make<TForm244>();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*renewal, "form244_renewal_by_name.png"));

  auto entry = Make<TForm250>();
  entry->FocusControl(entry->T15_NUMLEITOR);
  entry->T15_NUMLEITOR->SetText(std::to_string(ana));
  // Queued before the focus leaves the reader field, because that move is what brings up the
  // question.
  service->Answer(mrYes);  // her open loan
  entry->FocusControl(entry->CampoItem);
  entry->CampoItem->SetText("4");
  // The button only receives the focus, which makes the item field take its entry; it is not
  // pressed, so no reservation is stored.
  entry->FocusControl(entry->BotaoOK);
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*entry, "form250_reservation_by_number.png"));

  Reservation(ana, 2, "'2024-03-25'", "'2024-04-05'");
  Reservation(bruno, 1, "'2024-03-20'", "'2024-03-30'");
  // Without a Where this marks both reservations as not used.
  Exec("Update T15_RESE Set T15_Utilizou = False");
  auto list = Make<TForm256>();
  list->BotaoFiltrarClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*list, "form256_reservation_deletion.png"));
}

}  // namespace
}  // namespace circulation_testing
