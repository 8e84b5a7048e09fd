/*
 * Orders the configuration's names and looks up the rights a user name gets.
 */
#include "server/config_objects.h"

#include "engine/base/locale_compare.h"
#include "engine/base/pattern_match.h"

namespace qdb {

bool TConfigNameLess::operator()(std::string_view a, std::string_view b) const {
  return CompareAnsiText(a, b) < 0;
}

uint32_t TConfigGrants::Authorize(std::string_view userName) const {
  for (const auto& [pattern, grant] : AuthorizedUsers) {
    // Rights of further matching grants are not added to these.
    if (WildcardMatch(userName, pattern, false, '\0', false)) return grant->Rights;
  }
  return 0;
}

}  // namespace qdb
