// TReportBarcode: a barcode of a fixed text or of a field of the row, drawn by DrawBarcode
// (barcode.h). An empty text (a blank label) draws nothing.
#pragma once

#include <string>

#include "platform/report/barcode.h"
#include "platform/report/report_element.h"

class TReportBarcode : public TReportElement {
 public:
  using TReportElement::TReportElement;

  TBarcodeStyle& Style() { return style_; }
  const std::string& Data() const { return data_; }
  void SetData(std::string data) { data_ = std::move(data); }
  void SetDataField(std::string name) { data_field_ = std::move(name); }

  void Emit(const TEmitContext& context, const TMmRect& at,
            std::vector<TDrawItem>& out) const override;

 private:
  TBarcodeStyle style_;
  std::string data_;
  std::string data_field_;
};
