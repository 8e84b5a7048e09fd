/*
 * Measures and wraps text by taking Qt font metrics on a 1200 dpi image and converting its pixels
 * to millimetres. The measuring functions all build their font through ToQFont, so a drawer that
 * uses it too gets the same widths.
 */
#include "platform/report/report_font.h"

#include <QFontMetricsF>
#include <QImage>
#include <QString>

namespace {

// Metrics are taken on a 1200 dpi image, the resolution the PDF writer uses.
constexpr int kMeasureDpi = 1200;
constexpr double kMmPerInch = 25.4;

// One pixel is enough, as only the resolution matters; the image is built on first use and then
// shared.
const QImage& MeasureDevice() {
  static const QImage image = [] {
    QImage device(1, 1, QImage::Format_Mono);
    // 1200 / 25.4 * 1000 is 47244.09, rounded to the whole number Qt takes.
    const int dots_per_metre = static_cast<int>(kMeasureDpi / kMmPerInch * 1000.0 + 0.5);
    device.setDotsPerMeterX(dots_per_metre);
    device.setDotsPerMeterY(dots_per_metre);
    return device;
  }();
  return image;
}

QFontMetricsF Metrics(const TReportFont& font) {
  return QFontMetricsF(ToQFont(font), &MeasureDevice());
}

// At 1200 dpi, 600 pixels come to 12.7 mm.
double PixelsToMm(double pixels) { return pixels / MeasureDevice().logicalDpiX() * kMmPerInch; }

}  // namespace

QFont ToQFont(const TReportFont& font) {
  QString family = QString::fromStdString(font.name);
  if (family.compare("Courier New", Qt::CaseInsensitive) == 0) family = "Liberation Mono";
  if (family.compare("Arial", Qt::CaseInsensitive) == 0) family = "Liberation Sans";
  QFont result(family);
  // Qt refuses point sizes of zero or less, so these become 1.
  result.setPointSizeF(font.size > 0 ? font.size : 1);
  result.setBold(font.bold);
  result.setItalic(font.italic);
  result.setUnderline(font.underline);
  result.setHintingPreference(QFont::PreferNoHinting);
  result.setKerning(false);
  return result;
}

double TextWidthMm(const TReportFont& font, const std::string& text) {
  return PixelsToMm(Metrics(font).horizontalAdvance(QString::fromStdString(text)));
}

double LineHeightMm(const TReportFont& font) { return PixelsToMm(Metrics(font).lineSpacing()); }

double AscentMm(const TReportFont& font) { return PixelsToMm(Metrics(font).ascent()); }

std::vector<std::string> WrapText(const TReportFont& font, const std::string& text,
                                  double width_mm) {
  const QFontMetricsF metrics = Metrics(font);
  const double width = width_mm / kMmPerInch * MeasureDevice().logicalDpiX();
  std::vector<std::string> lines;
  const QStringList paragraphs = QString::fromStdString(text).split('\n');
  for (QString paragraph : paragraphs) {
    if (paragraph.endsWith('\r')) paragraph.chop(1);
    QString line;
    auto flush = [&] {
      // Trimming also drops a paragraph's leading spaces.
      lines.push_back(line.trimmed().toStdString());
      line.clear();
    };
    const QStringList words = paragraph.split(' ');
    for (qsizetype w = 0; w < words.size(); ++w) {
      QString word = words[w];
      const QString candidate = line.isEmpty() ? word : line + ' ' + word;
      if (metrics.horizontalAdvance(candidate) <= width) {
        line = candidate;
        continue;
      }
      if (!line.isEmpty()) flush();
      // A word wider than the line is cut where it no longer fits.
      while (metrics.horizontalAdvance(word) > width && word.size() > 1) {
        // The cut starts at one character so that the loop advances even when none fits. With room
        // for 4 characters, a word of 10 gives 4, 4 and a rest of 2, which the next word may join.
        qsizetype cut = 1;
        while (cut < word.size() && metrics.horizontalAdvance(word.left(cut + 1)) <= width) ++cut;
        line = word.left(cut);
        flush();
        word = word.mid(cut);
      }
      line = word;
    }
    // Runs for blank paragraphs too, so an empty text still yields one line.
    flush();
  }
  return lines;
}
