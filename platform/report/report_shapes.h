// Drawn elements of a report: rules (thin or thick, across or down), rectangles with a solid or
// dotted outline, and the check box that shows a Boolean as a ticked or empty square.
#pragma once

#include "platform/report/report_element.h"

enum class TLineWeight { kThin, kThick };
enum class TLineDirection { kAcross, kDown };

// Pen widths of the two weights, millimetres.
constexpr double kThinPenMm = 0.2;
constexpr double kThickPenMm = 0.6;

// A rule along the top edge (across) or the left edge (down) of its box.
class TReportLine : public TReportElement {
 public:
  TReportLine(std::string name, TMmRect box, TLineWeight weight = TLineWeight::kThin,
              TLineDirection direction = TLineDirection::kAcross)
      : TReportElement(std::move(name), box), weight_(weight), direction_(direction) {}
  void Emit(const TEmitContext& context, const TMmRect& at,
            std::vector<TDrawItem>& out) const override;

 private:
  TLineWeight weight_;
  TLineDirection direction_;
};

class TReportShape : public TReportElement {
 public:
  TReportShape(std::string name, TMmRect box, TPenStyle style = TPenStyle::kSolid,
               TLineWeight weight = TLineWeight::kThin)
      : TReportElement(std::move(name), box), style_(style), weight_(weight) {}
  void Emit(const TEmitContext& context, const TMmRect& at,
            std::vector<TDrawItem>& out) const override;

 private:
  TPenStyle style_;
  TLineWeight weight_;
};

// Ticked when its Boolean field is True (or, without a field, when set checked).
class TReportCheckBox : public TReportElement {
 public:
  using TReportElement::TReportElement;
  void SetDataField(std::string name) { data_field_ = std::move(name); }
  void SetChecked(bool value) { checked_ = value; }
  void Emit(const TEmitContext& context, const TMmRect& at,
            std::vector<TDrawItem>& out) const override;

 private:
  std::string data_field_;
  bool checked_ = false;
};
