/*
 * Keeps one replaceable output for the report screens, created on first use as the preview and
 * printer one.
 */
#include "app/reports/report_screen_output.h"

namespace {

class TDeviceOutput : public TReportScreenOutput {
 public:
  void Preview(const TReportDocument& document, const TPreviewOptions& options) override {
    PreviewDocument(document, options);
  }
  bool Print(const TReportDocument& document) override { return PrintDocument(document); }
};

std::unique_ptr<TReportScreenOutput>& Current() {
  static std::unique_ptr<TReportScreenOutput> output = std::make_unique<TDeviceOutput>();
  return output;
}

}  // namespace

TReportScreenOutput& ReportScreenOutput() { return *Current(); }

std::unique_ptr<TReportScreenOutput> SetReportScreenOutput(
    std::unique_ptr<TReportScreenOutput> output) {
  // Null restores the device output, so Current() keeps an object for ReportScreenOutput to
  // dereference.
  if (!output) output = std::make_unique<TDeviceOutput>();
  return std::exchange(Current(), std::move(output));
}
