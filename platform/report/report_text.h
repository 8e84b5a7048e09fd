// The text elements of a report: a one-line text (a fixed caption or a field of the row), the
// texts the report itself knows (print date, page number, "Página n de m"), counts and sums, and
// the memo, whose lines may wrap and make its band grow.
//
// Formats: a date field with a format prints through FormatDateTime ("dd/mm/yyyy"), a number
// through FormatFloat ("###,###", "#,##0.00"), both under the report's format settings; without
// a format a field prints its display text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/report/report_element.h"

class TReportGroup;

class TReportText : public TReportElement {
 public:
  using TReportElement::TReportElement;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  // When set, the text is this field of the row instead of the caption.
  const std::string& DataField() const { return data_field_; }
  void SetDataField(std::string name) { data_field_ = std::move(name); }
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string format) { display_format_ = std::move(format); }
  TReportFont& Font() { return font_; }
  const TReportFont& Font() const { return font_; }
  void SetFont(const TReportFont& font) { font_ = font; }
  TTextAlign Alignment() const { return align_; }
  void SetAlignment(TTextAlign align) { align_ = align; }
  // A text-wide element takes the width of its text instead of its box's.
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool value) { auto_size_ = value; }

  // The text as it prints on the context's row.
  virtual std::string Value(const TEmitContext& context) const;
  void Emit(const TEmitContext& context, const TMmRect& at,
            std::vector<TDrawItem>& out) const override;

 private:
  std::string caption_;
  std::string data_field_;
  std::string display_format_;
  TReportFont font_;
  TTextAlign align_ = TTextAlign::kLeft;
  bool auto_size_ = false;
};

enum class TSystemValue { kPrintDate, kPageNumber, kPageNofM };

class TReportSystemText : public TReportText {
 public:
  TReportSystemText(std::string name, TMmRect box, TSystemValue value)
      : TReportText(std::move(name), box), value_(value) {}
  // The page number and the page count are known only once the pages are.
  bool Late() const override { return value_ != TSystemValue::kPrintDate || TReportText::Late(); }
  std::string Value(const TEmitContext& context) const override;

 private:
  TSystemValue value_;
};

enum class TCalcKind { kCount, kSum };

// A count of rows or a sum of a field over the rows of the current instance of a group (reset
// when the group's header prints) or of the whole report. A calc in a detail band shows the
// running value, one in a footer or the summary the total.
class TReportCalc : public TReportText {
 public:
  TReportCalc(std::string name, TMmRect box, TCalcKind kind, const TReportGroup* group = nullptr)
      : TReportText(std::move(name), box), kind_(kind), group_(group) {}

  TCalcKind Kind() const { return kind_; }
  // nullptr: over the whole report.
  const TReportGroup* Group() const { return group_; }
  double Total() const { return total_; }
  int64_t Count() const { return count_; }

  void Reset() { total_ = 0, count_ = 0; }
  // Adds the context's row (the sum adds the data field, a null field as 0).
  void Add(const TEmitContext& context);
  // The layout pass puts back an earlier state when it lays a group out again.
  void Restore(double total, int64_t count) { total_ = total, count_ = count; }

  std::string Value(const TEmitContext& context) const override;

 private:
  TCalcKind kind_;
  const TReportGroup* group_;
  double total_ = 0;
  int64_t count_ = 0;
};

// A block of lines: the caption (lines separated by "\n") or a field. With word wrap the lines
// also break at the box's width; a stretching memo grows to show every line and its band grows
// with it.
class TReportMemo : public TReportText {
 public:
  using TReportText::TReportText;

  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool value) { word_wrap_ = value; }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value) { stretch_ = value; }
  // Clears the caption and adds lines to it, as screens fill a memo line by line.
  void Clear() { SetCaption({}); }
  void AddLine(const std::string& line);

  double NeededHeight(const TEmitContext& context) const override;
  void Emit(const TEmitContext& context, const TMmRect& at,
            std::vector<TDrawItem>& out) const override;

 private:
  std::vector<std::string> Lines(const TEmitContext& context) const;

  bool word_wrap_ = true;
  bool stretch_ = false;
};
