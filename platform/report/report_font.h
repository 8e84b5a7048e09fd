// TReportFont: the font of a report text, named as the layouts name it ("Courier New", "Arial"),
// and the measuring the layout pass needs. Layouts are measured and drawn with metric-compatible
// faces ("Courier New" is Liberation Mono, "Arial" Liberation Sans), without hinting, so a text
// is as wide in the layout as on a PDF page, a printer or the preview.
//
// Measuring needs a running QGuiApplication (or QApplication).
#pragma once

#include <string>
#include <vector>

#include <QFont>

struct TReportFont {
  std::string name = "Courier New";
  double size = 10;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// The Qt font that draws `font`; its point size holds on any paint device.
QFont ToQFont(const TReportFont& font);

// Widths and heights in millimetres.
double TextWidthMm(const TReportFont& font, const std::string& text);
double LineHeightMm(const TReportFont& font);
double AscentMm(const TReportFont& font);

// Splits `text` at its line breaks, then breaks each line between words so that no line is
// wider than `width_mm`; a word wider than the width is cut between characters.
std::vector<std::string> WrapText(const TReportFont& font, const std::string& text,
                                  double width_mm);
