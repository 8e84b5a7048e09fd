// Barcodes for reports, encoded by libzint and drawn as filled rectangles (vector, so bars keep
// their exact widths at any resolution). A linear symbol's bars fill the height left above its
// text; a two-dimensional symbol keeps square modules. A symbol wider than its box is scaled
// down to fit the box's width.
#pragma once

#include <string>
#include <vector>

#include "platform/report/report_document.h"

struct TBarcodeStyle {
  int symbology = 20;      // a libzint symbology number; 20 is Code 128 with automatic code sets
  double module_mm = 0.254;  // the narrowest bar
  bool show_text = true;   // the human-readable text under the bars
  TReportFont text_font{"Arial", 9};
};

// The symbol for `data` in module units, as libzint lays it out.
struct TBarcodeSymbol {
  struct Module {
    double x, y, width, height;
  };
  std::vector<Module> modules;
  double width = 0, height = 0;  // the whole symbol, modules
  bool linear = true;            // one row of bars
  std::string text;              // what prints under the bars
};

// Raises Exception with libzint's reason when `data` cannot be encoded in the symbology; empty
// data encodes to an empty symbol.
TBarcodeSymbol EncodeBarcode(int symbology, const std::string& data);

// Appends the bars (kBar items) and, when asked, the text of `data` placed in `box`.
void DrawBarcode(const TBarcodeStyle& style, const std::string& data, const TMmRect& box,
                 std::vector<TDrawItem>& out);
