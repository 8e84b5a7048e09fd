// TReportScreenOutput: where the report screens send a generated document. The program's output
// shows the preview window or runs the printer; a test puts its own in place to take the
// TReportDocument (and write it as PDF, or count the runs) without a window or a printer.
#pragma once

#include <memory>

#include "platform/report/report_output.h"

class TReportScreenOutput {
 public:
  virtual ~TReportScreenOutput() = default;
  virtual void Preview(const TReportDocument& document, const TPreviewOptions& options) = 0;
  // Answers whether the pages were sent.
  virtual bool Print(const TReportDocument& document) = 0;
};

// The current output; the preview window and the printer until another is set.
TReportScreenOutput& ReportScreenOutput();
// Puts `output` in place and hands back the one it replaces.
std::unique_ptr<TReportScreenOutput> SetReportScreenOutput(
    std::unique_ptr<TReportScreenOutput> output);
