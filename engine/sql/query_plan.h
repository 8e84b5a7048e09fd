// TQueryPlan: the query plan text a statement writes while it runs, when its caller asks for one
// (TQueryStatement::GeneratePlan). It is a list of entries, one per AddLine; an entry longer than
// 80 columns holds CR LF breaks of its own. The statement clears it before each execution and
// hands it to the caller as one text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qdb {

class TQueryPlan {
 public:
  static constexpr size_t kWrapColumn = 80;

  // Appends one entry: `line` wrapped at 80 columns (WrapPlanLine); no line adds an empty entry.
  void AddLine(std::string_view line = {});
  void Clear() { lines_.clear(); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // The entries joined by CR LF.
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

// `line` with CR LF inserted so that no line of it is longer than 80 characters: each break
// falls after the last blank, comma or hyphen that still fits, and a run without one is cut at
// 80. CR and LF already in the text end a line as they stand and are kept.
std::string WrapPlanLine(std::string_view line);

// A line of 80 "=" (the frame of the outermost statement) or of 80 "-" (of a nested query).
std::string PlanRule(char c);

}  // namespace qdb
