// Result column names: the AS name, or the field name with the calculation's prefix, made unique.
#include <string>

#include "engine/base/locale_compare.h"
#include "engine/sql/data_query.h"

namespace qdb {

namespace {


// Each prefix ends in a space because the field name is joined straight onto it; a calculation
// without one gives an empty string, which leaves the field name as it is.
const char* CalculationPrefix(TResultCalculation calculation) {
  switch (calculation) {
    case rcSum:
      return "Sum Of ";
    case rcRunSum:
      return "Running Sum Of ";
    case rcMin:
      return "Min Of ";
    case rcMax:
      return "Max Of ";
    case rcAvg:
      return "Average Of ";
    case rcStdDev:
      return "StdDev Of ";
    case rcCount:
      return "Count Of ";
    case rcList:
      return "List Of ";
    default:
      return "";
  }
}

const char* UnnamedExpression(TResultCalculation calculation) {
  switch (calculation) {
    case rcSum:
      return "Sum Of Expr";
    case rcRunSum:
      return "Running Sum Of Expr";
    case rcMin:
      return "Min Of Expr";
    case rcMax:
      return "Max Of Expr";
    case rcAvg:
      return "Average Of Expr";
    case rcStdDev:
      return "StdDev Of Expr";
    case rcCount:
      return "Count Of Expr";
    case rcList:
      return "List of Expr";
    default:
      return "Expression";
  }
}

// Drops characters from the front, so a long name keeps its end.
std::string Rightmost(const std::string& text, size_t length) {
  return text.size() > length ? text.substr(text.size() - length) : text;
}

bool Reserved(const std::string& name) {
  return SameAnsiText(name, "RecordID") || SameAnsiText(name, "RecordHash");
}

}  // namespace

// Fields have to be named in list order: a name is checked only against the fields before this
// one, whose ResultName must already be final.
void TDataQuery::MakeResultName(TResultField& field) {
  std::string base;
  if (!field.AutoResultName && !field.ResultName.empty())
    base = Rightmost(field.ResultName, TDataQuery::kMaxResultNameLength);
  else if (field.CountAll)
    base = std::string(CalculationPrefix(rcCount)) + "*";
  else if (!field.FieldName().empty() && !field.IsExpression)
    base = Rightmost(CalculationPrefix(field.CalculationType) + field.FieldName(),
                     TDataQuery::kMaxResultNameLength);
  else
    base = UnnamedExpression(field.CalculationType);
  std::string name = base;
  int32_t n = 0;
  bool clash = true;
  // Each try starts again from base, so suffixes never pile up: if Total and Total_1 are taken,
  // the third field becomes Total_2. A reserved name is handled as a clash too, even for the first
  // field.
  while (clash) {
    clash = Reserved(name);
    for (const auto& earlier : ResultFields) {
      if (clash || earlier.get() == &field) break;
      clash = SameAnsiText(earlier->ResultName, name);
    }
    if (!clash) break;
    const std::string suffix = "_" + std::to_string(++n);
    // The base is cut by the suffix's length, so the number always survives: a base of the full
    // length loses its first two characters to _1.
    name = Rightmost(base, TDataQuery::kMaxResultNameLength - suffix.size()) + suffix;
  }
  field.ResultName = name;
}

}  // namespace qdb
