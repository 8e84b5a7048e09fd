/*
 * Builds the texts, headings and totals that report bands are made of, in Courier New so that a
 * character count converts to millimetres through Col. The Add functions create an element in the
 * band, style it and return its pointer, which lets a caller adjust it further, as TForm302 does
 * to make the class name bold. LayoutSimpleList combines them into a whole page for one-line rows.
 */
#include "app/reports/report_elements.h"

#include "app/core/shared_routines.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

// The check lets value_ take the row by reference. value_ must hold a callable, since calling an
// empty std::function throws.
std::string TRowText::Value(const TEmitContext& context) const {
  if (!context.dataset) return {};
  return value_(*context.dataset);
}

std::string FieldText(TDataSet& row, const std::string& field) {
  TField* value = row.FieldByName(field);
  return value->IsNull() ? std::string() : value->AsString();
}

// Reader number 42 becomes "000042". Unlike FieldText, this does not test for null first.
std::string SixDigits(TDataSet& row, const std::string& field) {
  return StrZero(6, 0, row.FieldByName(field)->AsInteger());
}

namespace {
TReportFont Courier(double size, bool bold = false) {
  TReportFont font;
  font.name = "Courier New";
  font.size = size;
  font.bold = bold;
  return font;
}
}  // namespace

TReportText* AddLabel(TReportBand& band, const std::string& name, TMmRect box,
                      const std::string& caption, double size, bool bold) {
  auto* text = band.Add<TReportText>(name, box);
  text->SetCaption(caption);
  text->SetFont(Courier(size, bold));
  return text;
}

// The field name doubles as the element's name in the band.
TReportText* AddField(TReportBand& band, const std::string& field, TMmRect box, double size,
                      TTextAlign align, const std::string& format) {
  auto* text = band.Add<TReportText>(field, box);
  text->SetDataField(field);
  text->SetFont(Courier(size));
  text->SetAlignment(align);
  text->SetDisplayFormat(format);
  return text;
}

TRowText* AddRowText(TReportBand& band, const std::string& name, TMmRect box,
                     TRowText::TValue value, double size, TTextAlign align) {
  auto* text = band.Add<TRowText>(name, box, std::move(value));
  text->SetFont(Courier(size));
  text->SetAlignment(align);
  return text;
}

void AddHeading(TReportBand& band, double top, const std::string& caption, double size,
                char rule) {
  AddLabel(band, "ppCabecalho", {0, top, 186, 4.2}, caption, size);
  // The dashes follow the caption's runs: a blank in the caption stays a blank between columns
  // only where two blanks or more part the words.
  std::string dashes;
  for (size_t i = 0; i < caption.size();) {
    const unsigned char c = static_cast<unsigned char>(caption[i]);
    // The lead byte gives the length of the UTF-8 character, so "ú" takes two bytes but gets one
    // dash and the rule stays aligned with the caption.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A single blank is part of a title: "Nome do Autor" gets 13 unbroken dashes, while "Dia
    // Email" gives "---  -----".
    const bool blank = caption[i] == ' ';
    const bool gap = blank && ((i + 1 < caption.size() && caption[i + 1] == ' ') ||
                               (i > 0 && caption[i - 1] == ' '));
    dashes += gap ? ' ' : rule;
    i += len;
  }
  AddLabel(band, "ppTracos", {0, top + 3.7, 186, 4.2}, dashes, size);
}

TReportCalc* AddTotalCount(TReportBand& band, double top, const std::string& caption) {
  AddLabel(band, "ppTotalTexto", {0, top, 30, 4.5}, caption, 10, true);
  auto* count = band.Add<TReportCalc>("ppTotal", TMmRect{30, top, 30, 4.5}, TCalcKind::kCount);
  count->SetFont(Courier(10, true));
  count->SetDisplayFormat("###,###");
  return count;
}

void LayoutSimpleList(TReportBand& header, TReportBand& detail, TReportBand& summary,
                      const std::string& heading, const std::vector<TListColumn>& columns) {
  AddHeading(header, 15.5, heading);
  detail.SetHeight(4.6);
  // A column at 48 with 30 characters starts at 91.44 mm and is 57.15 mm wide, at the 9 points
  // that Col and AddHeading both default to.
  for (const TListColumn& column : columns)
    AddField(detail, column.field, {Col(column.at), 0.3, Col(column.chars), 4.2}, 9,
             column.align);
  summary.SetHeight(8);
  summary.Add<TReportLine>("ppLinhaTotal", TMmRect{0, 1, 186, 0.2});
  AddTotalCount(summary, 2);
}
