#include "engine/expr/expr_names.h"

namespace qdb {

// TODO(expr): switch to the engine's Windows-1252 case mapping once engine/base has it.
std::string UpperName(const std::string& name) {
  std::string result = name;
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

bool SameName(const std::string& left, const std::string& right) {
  return left.size() == right.size() && UpperName(left) == UpperName(right);
}

}  // namespace qdb
