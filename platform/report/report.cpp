/*
 * Holds a report's setup and starts each run. Preview, Print and ExportPdf all go through Prepare,
 * which builds a fresh TReportLayout for every call, so no layout state carries over between runs.
 */
#include "platform/report/report.h"

#include <algorithm>

#include "platform/report/report_layout.h"

TReport::TReport() : detail_(6.1) {}
TReport::~TReport() = default;

void TReport::SetOrientation(TPageOrientation orientation) {
  // Sorting the sides first makes repeated calls harmless: 210 x 297 turned to landscape gives 297
  // x 210 however often it is asked.
  const double long_side = std::max(page_.width, page_.height);
  const double short_side = std::min(page_.width, page_.height);
  const bool landscape = orientation == TPageOrientation::kLandscape;
  page_.width = landscape ? long_side : short_side;
  page_.height = landscape ? short_side : long_side;
}

TPageOrientation TReport::Orientation() const {
  return page_.width > page_.height ? TPageOrientation::kLandscape : TPageOrientation::kPortrait;
}

TReportGroup& TReport::AddGroup(std::string break_field, TGroupOptions options) {
  groups_.push_back(std::make_unique<TReportGroup>(std::move(break_field), options));
  return *groups_.back();
}

TReportDocument TReport::Prepare() { return TReportLayout(*this).Run(); }

void TReport::Preview(const TPreviewOptions& options) { PreviewDocument(Prepare(), options); }

bool TReport::Print() {
  // Laid out first so that the dialog offers the report's own paper.
  return PrintDocument(Prepare());
}

// The leading :: reaches the free function, which this member's name hides.
void TReport::ExportPdf(const std::string& path, const TPdfInfo& info) {
  ::ExportPdf(Prepare(), path, info);
}
