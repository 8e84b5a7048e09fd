// TReportImage: a picture from a file, from bytes, or from a BLOB field of the row, scaled into
// its box: stretched to the box, or kept in proportion and centred (or set at the top-left).
// A picture that cannot be read (no file, a damaged or unknown format) draws nothing and the
// run goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/report_element.h"

enum class TImageFit { kKeepAspect, kStretch };

class TReportImage : public TReportElement {
 public:
  using TReportElement::TReportElement;

  void SetFileName(std::string path) { file_name_ = std::move(path), bytes_.clear(); }
  void SetBytes(std::vector<uint8_t> bytes) { bytes_ = std::move(bytes), file_name_.clear(); }
  void SetDataField(std::string name) { data_field_ = std::move(name); }
  void Clear() { file_name_.clear(), bytes_.clear(); }
  void SetFit(TImageFit fit) { fit_ = fit; }
  void SetCentered(bool value) { centered_ = value; }

  void Emit(const TEmitContext& context, const TMmRect& at,
            std::vector<TDrawItem>& out) const override;

 private:
  std::string file_name_;
  std::vector<uint8_t> bytes_;
  std::string data_field_;
  TImageFit fit_ = TImageFit::kKeepAspect;
  bool centered_ = true;
};
