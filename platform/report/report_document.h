// TReportDocument: what one run of a report produces, the display list the preview, the printer
// and the PDF writer draw. Pages hold draw items placed in millimetres from the page's top-left
// corner; nothing here refers back to the report, its bands or its data, so a document can be
// kept, drawn again or inspected by tests after the run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "platform/report/report_font.h"

struct TMmRect {
  double left = 0, top = 0, width = 0, height = 0;
  double Right() const { return left + width; }
  double Bottom() const { return top + height; }
};

enum class TTextAlign { kLeft, kCenter, kRight };
enum class TPenStyle { kSolid, kDotted };

enum class TDrawKind {
  kText,      // lines of text in a box
  kLine,      // from the box's top-left to its bottom-right (a horizontal or vertical rule)
  kFrame,     // the outline of the box
  kBar,       // a filled box: a barcode bar or module
  kImage,     // a picture scaled into the box
  kCheckBox,  // a square, ticked when checked
};

struct TDrawItem {
  TDrawKind kind = TDrawKind::kText;
  TMmRect box;
  // kText
  std::vector<std::string> lines;
  TReportFont font;
  TTextAlign align = TTextAlign::kLeft;
  // kLine, kFrame, kCheckBox
  double pen_mm = 0.2;
  TPenStyle pen_style = TPenStyle::kSolid;
  // kImage
  std::shared_ptr<const QImage> image;
  // kCheckBox
  bool checked = false;

  // The text's lines joined by line breaks.
  std::string Text() const;
};

struct TReportPage {
  double width_mm = 210, height_mm = 297;
  std::vector<TDrawItem> items;
};

struct TReportDocument {
  std::string title;  // the print job's name
  std::vector<TReportPage> pages;

  int PageCount() const { return static_cast<int>(pages.size()); }
  // The text items of a page whose text equals `text`, in drawing order.
  std::vector<const TDrawItem*> FindTexts(int page, const std::string& text) const;
  // Every text item of a page.
  std::vector<const TDrawItem*> Texts(int page) const;
};
