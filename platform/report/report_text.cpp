/*
 * Works out what each text element prints on a row and appends it as one text item.
 * TReportText::Emit asks the virtual Value for the text, so system texts and calcs override only
 * that; the memo replaces Emit instead, to split its value into lines. Calcs carry state from row
 * to row and need Add called once for each row they cover.
 */
#include "platform/report/report_text.h"

#include <algorithm>

#include "platform/data/field.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/number_text.h"

namespace {

bool IsDateType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool IsNumberType(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// The pointer must not be null; a null value gives an empty text. A format set on a field that is
// neither date nor number is ignored.
std::string FieldText(const TField* field, const std::string& format,
                      const TFormatSettings& settings) {
  if (field->IsNull()) return {};
  if (format.empty()) return field->DisplayText();
  if (IsDateType(field->DataType())) return FormatDateTime(format, field->AsDateTime(), settings);
  if (IsNumberType(field->DataType())) return FormatFloat(format, field->AsFloat(), settings);
  return field->DisplayText();
}

const TFormatSettings& SettingsOf(const TEmitContext& context) {
  return context.format ? *context.format : FormatSettings();
}

}  // namespace

// A field that is found wins even when its value is null, so the caption does not stand in for
// missing data.
std::string TReportText::Value(const TEmitContext& context) const {
  if (const TField* field = FieldOf(context, data_field_))
    return FieldText(field, display_format_, SettingsOf(context));
  return caption_;
}

void TReportText::Emit(const TEmitContext& context, const TMmRect& at,
                       std::vector<TDrawItem>& out) const {
  std::string text = Value(context);
  if (text.empty()) return;  // an empty field (a blank label) leaves no trace
  TDrawItem item;
  item.kind = TDrawKind::kText;
  item.lines = {std::move(text)};
  item.font = font_;
  item.align = align_;
  item.box = at;
  if (auto_size_) item.box.width = TextWidthMm(font_, item.lines[0]);
  out.push_back(std::move(item));
}

std::string TReportSystemText::Value(const TEmitContext& context) const {
  switch (value_) {
    case TSystemValue::kPrintDate:
      return FormatDateTime(DisplayFormat().empty() ? "dd/mm/yyyy" : DisplayFormat(),
                            context.print_date, SettingsOf(context));
    case TSystemValue::kPageNumber:
      return std::to_string(context.page_number);
    case TSystemValue::kPageNofM:
      return "Página " + std::to_string(context.page_number) + " de " +
             std::to_string(context.page_count);
  }
  return {};
}

void TReportCalc::Add(const TEmitContext& context) {
  // Rows with a null field count too: for 10, null and 5 the count is 3 and the sum 15.
  ++count_;
  if (kind_ == TCalcKind::kSum)
    if (const TField* field = FieldOf(context, DataField()); field && !field->IsNull())
      total_ += field->AsFloat();
}

std::string TReportCalc::Value(const TEmitContext& context) const {
  const double value = kind_ == TCalcKind::kCount ? static_cast<double>(count_) : total_;
  if (DisplayFormat().empty()) {
    if (kind_ == TCalcKind::kCount) return std::to_string(count_);
    return FloatToStr(value, SettingsOf(context));
  }
  return FormatFloat(DisplayFormat(), value, SettingsOf(context));
}

void TReportMemo::AddLine(const std::string& line) {
  SetCaption(Caption().empty() ? line : Caption() + "\n" + line);
}

std::vector<std::string> TReportMemo::Lines(const TEmitContext& context) const {
  const std::string text = Value(context);
  if (word_wrap_) return WrapText(Font(), text, Box().width);
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // With no break left, npos takes the rest of the text. "a\n\nb" gives three lines, the middle
    // one empty, and an empty text gives one empty line.
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

double TReportMemo::NeededHeight(const TEmitContext& context) const {
  if (!stretch_) return Box().height;
  // Uses the same Lines as Emit, so the height matches what is drawn. Five lines of 4 mm in a 12
  // mm box need 20 mm; two lines keep the 12.
  const double needed = static_cast<double>(Lines(context).size()) * LineHeightMm(Font());
  return std::max(Box().height, needed);
}

void TReportMemo::Emit(const TEmitContext& context, const TMmRect& at,
                       std::vector<TDrawItem>& out) const {
  TDrawItem item;
  item.kind = TDrawKind::kText;
  item.lines = Lines(context);
  // Blank lines between others are kept because they hold the spacing; only a memo with nothing
  // but blank lines is dropped.
  if (std::all_of(item.lines.begin(), item.lines.end(),
                  [](const std::string& line) { return line.empty(); }))
    return;
  item.font = Font();
  item.align = Alignment();
  item.box = at;
  out.push_back(std::move(item));
}
