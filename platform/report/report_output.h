// Where a prepared document goes: the modal preview, the printer (after the system's print
// dialog, which also offers a PDF file), or a PDF file written directly. Pages are drawn by
// PaintPage in the device's own resolution, so text keeps its point sizes and bars their
// millimetres on every device.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QRect>

#include "platform/report/report_document.h"

class QDialog;
class QPainter;

// Draws one page; the painter's device is the page, its origin the paper's top-left corner.
void PaintPage(QPainter& painter, const TReportPage& page);


bool PrintDocument(const TReportDocument& document);

struct TPdfInfo {
  std::string title;
  std::string creator;
  std::string subject;
  bool open_after = false;  // open the file with the desktop's PDF viewer afterwards
};

// Writes the document as a PDF file, the document facts in its XMP metadata. Raises
// EStreamError when the file cannot be written.
void ExportPdf(const TReportDocument& document, const std::string& path, const TPdfInfo& info);

// The preview's PDF export: the document facts and where the file's name comes from (the
// caller's file dialog; nothing chosen, nothing written).
struct TPdfExport {
  TPdfInfo info;
  std::function<std::optional<std::string>()> file_name;
};

struct TPreviewOptions {
  // The window's place on the screen; maximised when empty.
  std::optional<QRect> geometry;
  // Called once the dialog is shown, before it runs (tests close it from here).
  std::function<void(QDialog&)> on_shown;
  // When set, the preview's toolbar offers "Exportar para PDF".
  std::optional<TPdfExport> pdf_export;
};

// What the preview's export action does: asks for the name and writes the PDF there. Answers
// the file written, or nothing when no name was chosen.
std::optional<std::string> ExportPdfFromPreview(const TReportDocument& document,
                                                const TPdfExport& pdf_export);

// Shows the document in a modal preview at 100 %, with only the system-menu and maximise
// buttons in its title bar; returns when the user closes it. The preview's print button prints.
void PreviewDocument(const TReportDocument& document, const TPreviewOptions& options = {});

// Runs the system's print dialog first; answers whether the pages were sent.
