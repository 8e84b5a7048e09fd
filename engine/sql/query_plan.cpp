#include "engine/sql/query_plan.h"

namespace qdb {

namespace {

bool IsWrapPoint(char c) {
  return c == ' ' || c == ',' || c == '-';
}

}  // namespace

std::string WrapPlanLine(std::string_view line) {
  std::string wrapped;
  wrapped.reserve(line.size() + line.size() / TQueryPlan::kWrapColumn * 2);
  size_t start = 0;  // the start of the line being laid out
  while (start < line.size()) {
    // The text up to the next existing break is laid out alone.
    const size_t end = line.find_first_of("\r\n", start);
    const size_t stop = end == std::string_view::npos ? line.size() : end;
    while (stop - start > TQueryPlan::kWrapColumn) {
      size_t cut = start + TQueryPlan::kWrapColumn;
      for (size_t i = cut; i > start; --i)
        if (IsWrapPoint(line[i - 1])) {
          cut = i;
          break;
        }
      wrapped.append(line.substr(start, cut - start));
      wrapped.append("\r\n");
      start = cut;
    }
    wrapped.append(line.substr(start, stop - start));
    if (stop == line.size()) break;
    // The existing break, CR LF as one.
    size_t next = stop + 1;
    if (line[stop] == '\r' && next < line.size() && line[next] == '\n') ++next;
    wrapped.append(line.substr(stop, next - stop));
    start = next;
  }
  return wrapped;
}

std::string PlanRule(char c) {
  return std::string(TQueryPlan::kWrapColumn, c);
}

void TQueryPlan::AddLine(std::string_view line) {
  lines_.push_back(WrapPlanLine(line));
}

std::string TQueryPlan::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text.append("\r\n");
    text.append(lines_[i]);
  }
  return text;
}

}  // namespace qdb
