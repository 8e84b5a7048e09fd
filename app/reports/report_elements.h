// Report elements the screens share: a text computed from the row (a six-digit number joined to
// a name, a value only some rows have), and the builders of the common Courier texts and lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/report/report_band.h"
#include "platform/report/report_shapes.h"
#include "platform/report/report_text.h"

class TDataSet;

// A text whose value a function reads from the row; empty without data.
class TRowText : public TReportText {
 public:
  using TValue = std::function<std::string(TDataSet& row)>;
  TRowText(std::string name, TMmRect box, TValue value)
      : TReportText(std::move(name), box), value_(std::move(value)) {}
  std::string Value(const TEmitContext& context) const override;

 private:
  TValue value_;
};

// The row's field as text ("" for a null).
std::string FieldText(TDataSet& row, const std::string& field);
// The row's integer field as six-digit text with leading zeros.
std::string SixDigits(TDataSet& row, const std::string& field);

// A one-line Courier New text: a caption, or a field when `field` is given.
TReportText* AddLabel(TReportBand& band, const std::string& name, TMmRect box,
                      const std::string& caption, double size = 10, bool bold = false);
TReportText* AddField(TReportBand& band, const std::string& field, TMmRect box,
                      double size = 10, TTextAlign align = TTextAlign::kLeft,
                      const std::string& format = {});
TRowText* AddRowText(TReportBand& band, const std::string& name, TMmRect box,
                     TRowText::TValue value, double size = 10,
                     TTextAlign align = TTextAlign::kLeft);
// A column heading: the caption line and the line of dashes (or of `rule`) under it, from `top`
// in the band.
void AddHeading(TReportBand& band, double top, const std::string& caption, double size = 9,
                char rule = '-');
// A "Total ...:" line with the count of rows printed, bold, in the band.
TReportCalc* AddTotalCount(TReportBand& band, double top, const std::string& caption = "Total ...:");
// The left edge of the column that starts `chars` characters into a Courier heading of `size`
// points (Courier's characters are 0.6 em wide).
inline double Col(int chars, double size = 9) { return chars * size * 0.6 * 25.4 / 72; }
// A simple list's page: the heading under the common header, the detail's fields at the
// heading's columns (name, first character), and the count in the summary.
struct TListColumn {
  std::string field;
  int at;      // characters into the heading
  int chars;   // width in characters
  TTextAlign align = TTextAlign::kLeft;
};
void LayoutSimpleList(TReportBand& header, TReportBand& detail, TReportBand& summary,
                      const std::string& heading, const std::vector<TListColumn>& columns);
