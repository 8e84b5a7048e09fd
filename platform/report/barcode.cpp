/*
 * Encodes barcode data with libzint and turns the result into draw items for a report.
 * EncodeBarcode copies the library's rectangles into a TBarcodeSymbol measured in modules,
 * independent of any print size. DrawBarcode then picks the scale in millimetres that fits the box
 * and appends the bars, followed by the optional text line.
 */
#include "platform/report/barcode.h"

#include <zint.h>

#include <algorithm>
#include <memory>

#include "platform/rtl/exceptions.h"

namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

}  // namespace

TBarcodeSymbol EncodeBarcode(int symbology, const std::string& data) {
  TBarcodeSymbol result;
  // Empty data gives a symbol without modules, for which DrawBarcode draws nothing, not even the
  // text.
  if (data.empty()) return result;
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol) throw EOutOfResources("Out of memory encoding a barcode");
  symbol->symbology = symbology;
  symbol->input_mode = UNICODE_MODE;
  symbol->show_hrt = 0;  // the report draws the text in its own font
  const int status = ZBarcode_Encode_and_Buffer_Vector(
      symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
      static_cast<int>(data.size()), 0);
  // Statuses below ZINT_ERROR are warnings, and the symbol is still used.
  if (status >= ZINT_ERROR || !symbol->vector)
    throw Exception("Barcode \"" + data + "\" cannot be encoded: " + symbol->errtxt);
  // The vector's unit is a module times libzint's scale.
  const double unit = symbol->width > 0 ? symbol->vector->width / symbol->width : 1.0;
  for (const zint_vector_rect* rect = symbol->vector->rectangles; rect; rect = rect->next)
    result.modules.push_back({rect->x / unit, rect->y / unit, rect->width / unit,
                              rect->height / unit});
  result.width = symbol->vector->width / unit;
  result.height = symbol->vector->height / unit;
  result.linear = symbol->rows <= 1;
  result.text = reinterpret_cast<const char*>(symbol->text);
  if (result.text.empty()) result.text = data;
  return result;
}

void DrawBarcode(const TBarcodeStyle& style, const std::string& data, const TMmRect& box,
                 std::vector<TDrawItem>& out) {
  const TBarcodeSymbol symbol = EncodeBarcode(style.symbology, data);
  if (symbol.modules.empty() || symbol.width <= 0 || symbol.height <= 0) return;
  double module = style.module_mm;
  // Only ever shrinks: 100 modules at 0.5 mm in a 40 mm box become 0.4 mm each, while a narrower
  // symbol keeps its module size and starts at the left edge.
  if (symbol.width * module > box.width) module = box.width / symbol.width;
  const double text_height = style.show_text ? LineHeightMm(style.text_font) : 0;
  const double bar_area = std::max(0.0, box.height - text_height);
  double x_scale = module, y_scale = bar_area / symbol.height;
  // Linear bars stretch to fill the height left above the text. Other symbols need the same scale
  // both ways to keep their proportions, so the tighter of width and height decides.
  if (!symbol.linear) {
    x_scale = y_scale = std::min(module, bar_area / symbol.height);
  }
  for (const TBarcodeSymbol::Module& m : symbol.modules) {
    TDrawItem bar;
    bar.kind = TDrawKind::kBar;
    bar.box = {box.left + m.x * x_scale, box.top + m.y * y_scale, m.width * x_scale,
               m.height * y_scale};
    out.push_back(std::move(bar));
  }
  if (style.show_text) {
    TDrawItem text;
    text.kind = TDrawKind::kText;
    text.font = style.text_font;
    text.align = TTextAlign::kCenter;
    text.lines = {symbol.text};
    // The text sits directly under the bars and is centred on the drawn symbol, not on the whole
    // box.
    text.box = {box.left, box.top + symbol.height * y_scale, symbol.width * x_scale, text_height};
    out.push_back(std::move(text));
  }
}
