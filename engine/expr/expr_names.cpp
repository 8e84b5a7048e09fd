#include "engine/expr/expr_names.h"

#include "engine/base/locale_compare.h"

namespace qdb {

bool SameKeyword(std::string_view text, std::string_view keyword) {
  return text.size() == keyword.size() && LocaleUpperCase(0, text) == LocaleUpperCase(0, keyword);
}

bool SameName(std::string_view left, std::string_view right) {
  return SameAnsiText(left, right);
}

}  // namespace qdb
