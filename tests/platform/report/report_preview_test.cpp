// The modal preview (maximised or over the caller's rectangle, at 100 %, only the system-menu
// and maximise buttons) and the print dialog that comes first and can be cancelled.
#include <QDialog>
#include <QPixmap>
#include <QPrintPreviewWidget>
#include <QTimer>

#include "tests/platform/report/report_fixture.h"

namespace {

// Both tests declare the rows before the report, so the report is destroyed first, while its data
// source still exists. Five records fit on one page, which the page count checked in the preview
// relies on.
void DeclareSmallReport(TReport& report, RowSource& rows) {
  for (int i = 1; i <= 5; ++i) rows.Add({"Autor " + std::to_string(i)});
  AddCommonBands(report, "Relação dos autores");
  report.SetDataSource(rows.Source());
  report.Detail().Add<TReportText>("T05_Autor", TMmRect{0, 1, 100, 4})->SetDataField("T05_Autor");
}

TEST(ReportPreview, MaximisedAtFullSizeOrOverTheCallersRectangle) {
  TestApplication();
  RowSource rows({{"T05_Autor", ftString, 40}});
  TReport report;
  DeclareSmallReport(report, rows);

  bool shown = false;
  TPreviewOptions options;
  // The preview is modal, so the checks run from this callback while the dialog is open; the
  // reject at its end closes the dialog and lets Preview return.
  options.on_shown = [&shown](QDialog& dialog) {
    shown = true;
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowState() & Qt::WindowMaximized);
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    auto* view = dialog.findChild<QPrintPreviewWidget*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->zoomMode(), QPrintPreviewWidget::CustomZoom);
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.0);
    EXPECT_EQ(view->pageCount(), 1);
    // A picture of the preview to look at; offscreen windows do not take the screen's size.
    dialog.setWindowState(Qt::WindowNoState);
    dialog.resize(900, 700);
    // Lets the new size reach the layout and the preview widget before the window is grabbed.
    QApplication::processEvents();
    dialog.grab().save(QString::fromStdString(OutputPath("preview.png")));
    dialog.reject();
  };
  report.Preview(options);
  EXPECT_TRUE(shown);

  // Cleared so that the second check cannot pass on the first run's callback.
  shown = false;
  options.geometry = QRect(40, 30, 800, 600);
  options.on_shown = [&shown](QDialog& dialog) {
    shown = true;
    EXPECT_FALSE(dialog.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(dialog.geometry().size(), QSize(800, 600));
    dialog.reject();
  };
  report.Preview(options);
  EXPECT_TRUE(shown);
}

TEST(ReportPreview, CancellingThePrintDialogPrintsNothing) {
  TestApplication();
  RowSource rows({{"T05_Autor", ftString, 40}});
  TReport report;
  DeclareSmallReport(report, rows);
  bool asked = false;
  // Set before Print, which blocks in the dialog's event loop: the timer fires inside that loop
  // and rejects the dialog from there. If the active modal widget is not a QDialog, asked stays
  // false.
  QTimer::singleShot(0, [&asked] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      asked = true;
      dialog->reject();
    }
  });
  EXPECT_FALSE(report.Print());
  EXPECT_TRUE(asked);
}

}  // namespace
