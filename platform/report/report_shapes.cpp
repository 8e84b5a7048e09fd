/*
 * Turns rules, frames and check boxes into draw items that carry a millimetre box and a pen width;
 * the painting happens later, from those items alone. Each Emit appends one item at the position
 * it is given, and only the check box reads the row.
 */
#include "platform/report/report_shapes.h"

#include <algorithm>

#include "platform/data/field.h"

namespace {

double PenOf(TLineWeight weight) { return weight == TLineWeight::kThick ? kThickPenMm : kThinPenMm; }

}  // namespace

void TReportLine::Emit(const TEmitContext& context, const TMmRect& at,
                       std::vector<TDrawItem>& out) const {
  (void)context;
  TDrawItem item;
  item.kind = TDrawKind::kLine;
  item.pen_mm = PenOf(weight_);
  item.box = direction_ == TLineDirection::kAcross ? TMmRect{at.left, at.top, at.width, 0}
                                                   : TMmRect{at.left, at.top, 0, at.height};
  out.push_back(std::move(item));
}

void TReportShape::Emit(const TEmitContext& context, const TMmRect& at,
                        std::vector<TDrawItem>& out) const {
  (void)context;
  TDrawItem item;
  item.kind = TDrawKind::kFrame;
  item.pen_mm = PenOf(weight_);
  item.pen_style = style_;
  item.box = at;
  out.push_back(std::move(item));
}

void TReportCheckBox::Emit(const TEmitContext& context, const TMmRect& at,
                           std::vector<TDrawItem>& out) const {
  TDrawItem item;
  item.kind = TDrawKind::kCheckBox;
  item.pen_mm = kThinPenMm;
  const TField* field = FieldOf(context, data_field_);
  // A null field shows unticked; the fixed state counts only when no field is found.
  item.checked = field ? !field->IsNull() && field->AsBoolean() : checked_;
  // A square centred in the box.
  const double side = std::min(at.width, at.height);
  // A 10 x 4 mm box gives a 4 mm square starting 3 mm in from the left.
  item.box = {at.left + (at.width - side) / 2, at.top + (at.height - side) / 2, side, side};
  out.push_back(std::move(item));
}
