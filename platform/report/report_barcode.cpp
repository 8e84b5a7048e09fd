/*
 * Draws the bound field's text when FieldOf finds a field, and the fixed text only when it gives
 * nullptr.
 */
#include "platform/report/report_barcode.h"

#include "platform/data/field.h"

void TReportBarcode::Emit(const TEmitContext& context, const TMmRect& at,
                          std::vector<TDrawItem>& out) const {
  const TField* field = FieldOf(context, data_field_);
  const std::string data = field ? field->AsString() : data_;
  DrawBarcode(style_, data, at, out);
}
