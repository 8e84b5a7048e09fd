/*
 * Carries finished pages to a screen preview, a printer or a PDF file through one drawing path.
 * PaintDocument walks the pages and sets the paper size before each one starts; PaintPage turns a
 * page's items from millimetres into device units and draws them. PreviewDocument, PrintDocument
 * and ExportPdf prepare the device and handle what surrounds the painting. The device is finished
 * when PaintDocument's painter goes away, so results are read after it returns.
 */
#include "platform/report/report_output.h"

#include <algorithm>

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "platform/rtl/exceptions.h"

namespace {

constexpr double kMmPerInch = 25.4;

// The size already has the page's orientation, so Portrait means no turning: a 297 x 210 mm page
// stays wide, while Landscape would swap it to 210 x 297. Zero margins keep item positions
// measured from the paper's corner.
QPageLayout LayoutOf(const TReportPage& page) {
  // Custom sizes are given as they stand, wider than high for a landscape page.
  return QPageLayout(QPageSize(QSizeF(page.width_mm, page.height_mm), QPageSize::Millimeter),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

QString Escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

QByteArray XmpOf(const TPdfInfo& info) {
  // The three-value form of arg replaces the markers in one pass, so a title that holds "%2" stays
  // as typed; chained single calls would put the subject into it.
  const QString xmp = QString(
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt>"
      "</dc:description>\n"
      "<dc:creator><rdf:Seq><rdf:li>%3</rdf:li></rdf:Seq></dc:creator>\n"
      "<xmp:CreatorTool>%3</xmp:CreatorTool>\n"
      "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
                          .arg(Escaped(info.title), Escaped(info.subject), Escaped(info.creator));
  return xmp.toUtf8();
}

// Pages go to any QPagedPaintDevice (printer, PDF writer), each with its own size.
void PaintDocument(const TReportDocument& document, QPagedPaintDevice& device,
                   int first = 0, int last = -1) {
  if (document.pages.empty()) return;
  // The default -1, like an index past the end, means up to the last page; first is taken as given
  // and must be a valid index.
  if (last < 0 || last >= document.PageCount()) last = document.PageCount() - 1;
  device.setPageLayout(LayoutOf(document.pages[first]));
  // One painter serves all the pages. Its destructor ends the job on return, which is why
  // PrintDocument asks for the printer's state only afterwards.
  QPainter painter(&device);
  for (int i = first; i <= last; ++i) {
    if (i > first) {
      // A new layout takes effect with the next page started, so it comes before newPage; in the
      // other order each size would arrive one page late.
      device.setPageLayout(LayoutOf(document.pages[i]));
      device.newPage();
    }
    PaintPage(painter, document.pages[i]);
  }
}

}  // namespace

void PaintPage(QPainter& painter, const TReportPage& page) {
  // Device units per millimetre, taken separately for each axis. At 600 dpi this is about 23.6, so
  // a 0.2 mm pen is about 4.7 units wide.
  const double px = painter.device()->logicalDpiX() / kMmPerInch;
  const double py = painter.device()->logicalDpiY() / kMmPerInch;
  auto rect = [&](const TMmRect& box) {
    return QRectF(box.left * px, box.top * py, box.width * px, box.height * py);
  };
  auto pen = [&](const TDrawItem& item) {
    QPen result(Qt::black, item.pen_mm * px);
    result.setStyle(item.pen_style == TPenStyle::kDotted ? Qt::DotLine : Qt::SolidLine);
    // Qt's default square cap would lengthen a rule by half the pen width at both ends; a flat cap
    // stops at the box's edge.
    result.setCapStyle(Qt::FlatCap);
    return result;
  };
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const TDrawItem& item : page.items) {
    switch (item.kind) {
      case TDrawKind::kText: {
        QFont font = ToQFont(item.font);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const double line_height = LineHeightMm(item.font);
        const int flags = item.align == TTextAlign::kCenter  ? Qt::AlignHCenter
                          : item.align == TTextAlign::kRight ? Qt::AlignRight
                                                             : Qt::AlignLeft;
        for (size_t i = 0; i < item.lines.size(); ++i) {
          // Each line gets its own strip, one line height below the last: with 4 mm lines in a box
          // at 10 mm, the third line starts at 18 mm.
          TMmRect line = item.box;
          line.top += static_cast<double>(i) * line_height;
          line.height = line_height;
          // Texts may run past their box as they do on paper; only the alignment uses it.
          painter.drawText(rect(line), flags | Qt::AlignTop | Qt::TextDontClip,
                           QString::fromStdString(item.lines[i]));
        }
        break;
      }
      case TDrawKind::kLine:
        painter.setPen(pen(item));
        painter.drawLine(QPointF(item.box.left * px, item.box.top * py),
                         QPointF(item.box.Right() * px, item.box.Bottom() * py));
        break;
      case TDrawKind::kFrame:
        painter.setPen(pen(item));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect(item.box));
        break;
      case TDrawKind::kBar:
        // Filled without a pen, since an outline would widen the bar beyond its box.
        painter.fillRect(rect(item.box), Qt::black);
        break;
      case TDrawKind::kImage:
        if (item.image) painter.drawImage(rect(item.box), *item.image);
        break;
      case TDrawKind::kCheckBox: {
        painter.setPen(pen(item));
        painter.setBrush(Qt::NoBrush);
        const QRectF box = rect(item.box);
        painter.drawRect(box);
        // The tick is two strokes that meet low in the square. In a 5 mm square it runs from (1,
        // 2.5) down to (2, 4) and up to (4, 1).
        if (item.checked) {
          painter.drawLine(QPointF(box.left() + box.width() * 0.2, box.top() + box.height() * 0.5),
                           QPointF(box.left() + box.width() * 0.4, box.top() + box.height() * 0.8));
          painter.drawLine(QPointF(box.left() + box.width() * 0.4, box.top() + box.height() * 0.8),
                           QPointF(box.left() + box.width() * 0.8, box.top() + box.height() * 0.2));
        }
        break;
      }
    }
  }
  painter.restore();
}

void PreviewDocument(const TReportDocument& document, const TPreviewOptions& options) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(document.title));
  printer.setFullPage(true);
  if (!document.pages.empty()) printer.setPageLayout(LayoutOf(document.pages.front()));
  QPrintPreviewDialog dialog(&printer);
  dialog.setWindowTitle(QString::fromStdString(document.title));
  dialog.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  // The dialog asks for the pages again whenever it needs them, so this may run several times.
  // Capturing the document by reference holds because exec returns before the caller's document
  // can go.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&document](QPrinter* target) { PaintDocument(document, *target); });
  // Choosing 100 % in the dialog's own zoom box also clears its fit buttons.
  if (auto* zoom = dialog.findChild<QComboBox*>(); zoom && zoom->findText("100%") >= 0)
    zoom->setCurrentIndex(zoom->findText("100%"));
  if (auto* view = dialog.findChild<QPrintPreviewWidget*>()) {
    view->setZoomMode(QPrintPreviewWidget::CustomZoom);
    view->setZoomFactor(1.0);
  }
  if (options.pdf_export) {
    if (auto* toolbar = dialog.findChild<QToolBar*>()) {
      QAction* action = toolbar->addAction(QString::fromUtf8("Exportar para PDF"));
      action->setObjectName("ExportarPdf");
      QObject::connect(action, &QAction::triggered, &dialog, [&document, &options] {
        ExportPdfFromPreview(document, *options.pdf_export);
      });
    }
  }
  if (options.geometry) {
    dialog.setGeometry(*options.geometry);
  } else {
    // The size of the screen also where nothing maximises the window (no window manager), and
    // the size it goes back to.
    if (QScreen* screen = QGuiApplication::primaryScreen())
      dialog.setGeometry(screen->availableGeometry());
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
  }
  // The zero timer waits for the event loop that exec starts after showing the window; a direct
  // call here would come while it is still hidden.
  if (options.on_shown)
    QTimer::singleShot(0, &dialog, [&dialog, &options] { options.on_shown(dialog); });
  dialog.exec();
}

bool PrintDocument(const TReportDocument& document) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(document.title));
  printer.setFullPage(true);
  if (!document.pages.empty()) printer.setPageLayout(LayoutOf(document.pages.front()));
  printer.setFromTo(1, std::max(1, document.PageCount()));
  QPrintDialog dialog(&printer);
  dialog.setMinMax(1, std::max(1, document.PageCount()));
  if (dialog.exec() != QDialog::Accepted) return false;
  int first = 0, last = document.PageCount() - 1;
  // The dialog counts pages from 1: pages 2 to 3 of 5 become indexes 1 to 2. A range that starts
  // past the end leaves first above last and prints nothing, as does an empty document, whose last
  // is -1.
  if (printer.printRange() == QPrinter::PageRange) {
    first = std::max(0, printer.fromPage() - 1);
    last = std::min(last, printer.toPage() - 1);
  }
  if (first > last) return false;
  PaintDocument(document, printer, first, last);
  return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

void ExportPdf(const TReportDocument& document, const std::string& path, const TPdfInfo& info) {
  const QString file_name = QString::fromStdString(path);
  {
    // Opening the file first gives an error that names the cause. It also empties a file already
    // there, and the inner scope closes it before the writer opens the same path.
    QFile probe(file_name);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw EStreamError("Cannot create file \"" + path + "\". " +
                         probe.errorString().toStdString());
  }
  {
    QPdfWriter writer(file_name);
    writer.setTitle(QString::fromStdString(info.title));
    writer.setCreator(QString::fromStdString(info.creator));
    writer.setDocumentXmpMetadata(XmpOf(info));
    PaintDocument(document, writer);
    if (document.pages.empty()) {
      QPainter blank(&writer);  // a valid file of one empty page
    }
  }
  if (info.open_after) QDesktopServices::openUrl(QUrl::fromLocalFile(file_name));
}

std::optional<std::string> ExportPdfFromPreview(const TReportDocument& document,
                                                const TPdfExport& pdf_export) {
  // Calling an unset std::function would throw, so a missing name source counts as nothing chosen.
  if (!pdf_export.file_name) return std::nullopt;
  const std::optional<std::string> path = pdf_export.file_name();
  if (!path || path->empty()) return std::nullopt;
  ExportPdf(document, *path, pdf_export.info);
  return path;
}
