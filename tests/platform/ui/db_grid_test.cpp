// The data grid over thirty people: the dataset moves the grid and the grid moves the dataset,
// and painting moves nothing.
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <cstdio>

#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/db_grid.h"
#include "tests/platform/data/dataset_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// Drives the grid and the dataset behind it from either side and checks that the other follows.
// The fixture fills a memory table with thirty people, opens a dataset on it, links both through a
// data source and shows a grid about eight rows high, so many records lie outside the window.
// Tests act by mouse, key, model call or dataset move, then compare record number, current row and
// cell text. Rows count from 0 and records from 1, and the two part further once the grid scrolls,
// so tests look rows up by record number.
std::vector<Person> ThirtyPeople() {
  std::vector<Person> people;
  for (int i = 1; i <= 30; ++i)
    people.push_back({i, "Pessoa " + std::to_string(i), i % 2 ? "Recife" : "Natal", i * 1.5});
  return people;
}

class DBGridTest : public UiTest {
 protected:
  DBGridTest() : table(PeopleTable()) {
    AddPeople(table, ThirtyPeople());
    ds = std::make_unique<TMemoryDataSet>(nullptr, table);
    source.SetDataSet(ds.get());
    ds->Open();
    // Eight default rows plus the header and four spare pixels: far fewer than thirty records, so
    // reaching the later ones has to scroll.
    grid.resize(400, 8 * grid.View()->verticalHeader()->defaultSectionSize() +
                         grid.View()->horizontalHeader()->sizeHint().height() + 4);
    grid.SetDataSource(&source);
    ds->AfterScroll = [this](TDataSet*) { ++scrolls; };
    ShowActive(grid);
  }
  // Answers -1 when the record is outside the window. The row holds only until the grid scrolls
  // again.
  int Row(int rec_no) const {
    for (int row = 0; row < grid.View()->model()->rowCount(); ++row)
      if (grid.RecNoOfRow(row) == rec_no) return row;
    return -1;
  }
  // The cell's rectangle is in viewport coordinates, so the click goes to the viewport and not to
  // the view.
  void Click(int row) {
    const QRect cell = grid.View()->visualRect(grid.View()->model()->index(row, 1));
    QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, {}, cell.center());
  }

  // Members are destroyed in reverse order: the grid goes before the source it is linked to, and
  // the source before its dataset.
  std::shared_ptr<MemoryTable> table;
  std::unique_ptr<TMemoryDataSet> ds;
  TDataSource source;
  TDBGrid grid;
  int scrolls = 0;
};

TEST_F(DBGridTest, ShowsTheWindowThatFits) {
  EXPECT_GE(grid.VisibleRowCount(), 6);
  EXPECT_EQ(grid.View()->model()->rowCount(), grid.VisibleRowCount());
  EXPECT_EQ(grid.CellText(0, 1), "Pessoa 1");
  EXPECT_EQ(grid.View()->model()->headerData(1, Qt::Horizontal).toString().toStdString(), "NAME");
}

TEST_F(DBGridTest, ClickMovesTheDatasetToTheRow) {
  Click(4);
  // The window still starts at record 1, so row 4 holds record 5.
  EXPECT_EQ(ds->RecNo(), 5);
  EXPECT_EQ(grid.CurrentRow(), 4);
  EXPECT_EQ(grid.View()->currentIndex().row(), 4);
}

TEST_F(DBGridTest, DatasetMovesScrollTheGrid) {
  ASSERT_TRUE(ds->Locate("ID", 20, {}));
  const int row = grid.CurrentRow();
  EXPECT_EQ(grid.RecNoOfRow(row), 20);
  EXPECT_EQ(grid.View()->currentIndex().row(), row);
  EXPECT_EQ(grid.CellText(row, 1), "Pessoa 20");
  ds->Last();
  EXPECT_EQ(grid.CellText(grid.CurrentRow(), 1), "Pessoa 30");
  // The window stops with record 30 on its bottom row; no blank rows follow it.
  EXPECT_EQ(grid.CurrentRow(), grid.VisibleRowCount() - 1);
}

TEST_F(DBGridTest, DownOnTheLastRowLeavesTheDatasetAtEof) {
  ASSERT_TRUE(ds->Locate("ID", 30, {}));
  // Standing on the last record is not yet Eof; it takes a failed move past it, which the Down key
  // makes.
  EXPECT_FALSE(ds->Eof());
  QTest::keyClick(grid.View(), Qt::Key_Down);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 30);
  QTest::keyClick(grid.View(), Qt::Key_Up);
  EXPECT_EQ(ds->RecNo(), 29);
}

TEST_F(DBGridTest, PaintingMovesNothing) {
  ds->SetRecNo(12);
  // Placing the record may itself fire AfterScroll, so the count starts after it.
  scrolls = 0;
  const int row = grid.CurrentRow();
  QPixmap picture(grid.size());
  grid.render(&picture);
  // Reads rows of other records than the current one, which must neither move the dataset nor fire
  // its scroll event.
  for (int r = 0; r < grid.View()->model()->rowCount(); ++r) grid.CellText(r, 1);
  EXPECT_EQ(ds->RecNo(), 12);
  EXPECT_EQ(grid.CurrentRow(), row);
  EXPECT_EQ(scrolls, 0);
}

TEST_F(DBGridTest, KeyDownHandlerSwallowsKeys) {
  std::vector<int> seen;
  grid.OnKeyDown = [&](int& key, Qt::KeyboardModifiers shift) {
    // QTest sends a press of Control itself before Ctrl+Delete, so that key is left out of the
    // list.
    if (key != Qt::Key_Control) seen.push_back(key);
    // The key arrives by reference; setting it to 0 stops the grid from acting on it.
    if (key == Qt::Key_Delete && shift == Qt::ControlModifier) key = 0;
    if (key == Qt::Key_Down) key = 0;
  };
  ds->SetRecNo(3);
  QTest::keyClick(grid.View(), Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClick(grid.View(), Qt::Key_Down);
  // Both keys were swallowed: no record was deleted and Down did not leave record 3.
  EXPECT_EQ(ds->RecordCount(), 30);
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(seen, (std::vector<int>{Qt::Key_Delete, Qt::Key_Down}));
}

TEST_F(DBGridTest, TitleClickIsReportedAndNothingSorts) {
  std::string clicked;
  grid.OnTitleClick = [&](const TColumn& column) { clicked = column.field_name; };
  const QHeaderView* header = grid.View()->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
  EXPECT_EQ(clicked, "NAME");
  EXPECT_EQ(grid.CellText(0, 1), "Pessoa 1");
}

TEST_F(DBGridTest, RowColoursByRecordNumber) {
  grid.SetStripeColor(ColorFromBgr(14477020));
  // 14477020 is 220 * 65536 + 230 * 256 + 220: blue in the high byte, green in the middle, red in
  // the low one.
  EXPECT_EQ(ColorFromBgr(14477020), QColor(220, 230, 220));
  const auto background = [&](int row) {
    return grid.View()->model()->index(row, 0).data(Qt::BackgroundRole).value<QColor>();
  };
  EXPECT_FALSE(background(0).isValid());  // record 1
  // Row 1 holds record 2, which gets the stripe, while record 1 has no colour of its own.
  EXPECT_EQ(background(1), QColor(220, 230, 220));
  grid.OnGetRowColor = [](int rec_no, QColor& color) {
    if (rec_no == 3) color = Qt::yellow;
  };
  // Row 2 holds record 3, the one the handler paints.
  EXPECT_EQ(background(2), QColor(Qt::yellow));
}

TEST_F(DBGridTest, ColumnsAndFormats) {
  TColumn amount;
  amount.field_name = "AMOUNT";
  amount.title = "Valor";
  amount.display_format = "#,##0.00";
  TColumn active;
  active.field_name = "ACTIVE";
  active.check_box = true;
  grid.SetColumns({amount, active});
  ASSERT_EQ(grid.ColumnCount(), 2);
  EXPECT_EQ(grid.View()->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "Valor");
  // The first person's amount is 1 * 1.5; the expected text comes from the same formatter the
  // display format is written for.
  EXPECT_EQ(grid.CellText(0, 0), FormatFloat("#,##0.00", 1.5));
  EXPECT_EQ(grid.View()->model()->index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  // Read-only by default: the check box cannot be changed.
  EXPECT_FALSE(grid.View()->model()->flags(grid.View()->model()->index(0, 1)) &
               Qt::ItemIsUserCheckable);
  grid.SetReadOnly(false);
  EXPECT_TRUE(grid.View()->model()->setData(grid.View()->model()->index(0, 1), Qt::Unchecked,
                                            Qt::CheckStateRole));
  // Changing the box puts the dataset in edit state and sets the field, but posts nothing.
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_FALSE(ds->FieldByName("ACTIVE")->AsBoolean());
}

TEST_F(DBGridTest, AnEditOfAnotherRowThanTheCurrentOneWritesNothing) {
  grid.SetReadOnly(false);
  ASSERT_EQ(ds->RecNo(), 1);
  QAbstractItemModel& model = *grid.View()->model();
  const int row = Row(3);
  ASSERT_GE(row, 0);
  // Record 1 is current, so an edit aimed at record 3 is refused; accepting it could write the
  // text into the wrong person.
  EXPECT_FALSE(model.setData(model.index(row, 1), QString("Pessoa nova"), Qt::EditRole));
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(grid.CellText(Row(1), 1), "Pessoa 1");
  EXPECT_EQ(grid.CellText(row, 1), "Pessoa 3");
  // The current row takes the edit.
  EXPECT_TRUE(model.setData(model.index(Row(1), 1), QString("Pessoa nova"), Qt::EditRole));
  ds->Post();
  EXPECT_EQ(grid.CellText(Row(1), 1), "Pessoa nova");
}

TEST_F(DBGridTest, LayoutIsSavedAndLoaded) {
  // Widths go by logical column, which moving a section does not change, so 2 means CITY here and
  // in the next call.
  grid.View()->setColumnWidth(2, 123);
  grid.View()->horizontalHeader()->moveSection(2, 0);  // CITY first
  const std::string path = ::testing::TempDir() + "grid_layout.txt";
  ASSERT_TRUE(grid.SaveLayout(path));
  TDBGrid other;
  other.SetDataSource(&source);
  ASSERT_TRUE(other.LoadLayout(path));
  // The loaded grid takes the saved visual order as its column order, so CITY is column 0 and
  // brings its width of 123 along.
  EXPECT_EQ(other.Column(0).field_name, "CITY");
  EXPECT_EQ(other.View()->columnWidth(0), 123);
  EXPECT_FALSE(other.LoadLayout(path + ".missing"));
  std::remove(path.c_str());
}

}  // namespace
