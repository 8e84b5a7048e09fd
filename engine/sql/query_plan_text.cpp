// The query plan's lines that frame a run, written through TDataQuery::AddPlanLine into the
// statement's plan.
#include "engine/base/text_parsing.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace qdb {

bool TDataQuery::PlanWanted() const {
  return QueryStatement->GeneratePlan;
}

// Adds without testing PlanWanted; the head and tail writers test it first.
void TDataQuery::AddPlanLine(std::string_view line) {
  QueryStatement->Plan.AddLine(line);
}

// ExecuteQuery calls this before it runs nested and merged queries, so their sections fall between
// this statement's head and tail.
void TDataQuery::WritePlanHead() {
  if (!PlanWanted()) return;
  const bool outermost = SubSelectType == stNone && MergeType == mtNone;
  const char rule = outermost ? '=' : '-';
  AddPlanLine(PlanRule(rule));
  // A merged query is named by its set operation even when SubSelectType is set as well.
  if (outermost)
    AddPlanLine("SQL statement (Executed with 4.43 Build 1)");
  else if (MergeType != mtNone)
    AddPlanLine(MergeTypeToStr(MergeType) + " query");
  else
    AddPlanLine("Sub-query");
  AddPlanLine(PlanRule(rule));
  AddPlanLine();
  // Trailing blanks and line ends go.
  std::string_view text = StatementText;
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  AddPlanLine(text);
  AddPlanLine();
}

void TDataQuery::WritePlanTail() {
  if (!PlanWanted()) return;
  // Only the outermost statement reports rows and time.
  if (SubSelectType != stNone || MergeType != mtNone) {
    AddPlanLine(PlanRule('-'));
    AddPlanLine();
    return;
  }
  AddPlanLine(PlanRule('='));
  // ExecutionTime is set just before this call and includes the nested and merged queries; 250
  // elapsed ticks give 0.25.
  AddPlanLine(">>>>> " + std::to_string(RowsAffected) + " rows affected in " +
              FloatToLocalStr(ExecutionTime) + " seconds");
  AddPlanLine(PlanRule('='));
}

}  // namespace qdb
