/*
 * Plain text tests on names from a client; the file system is never consulted.
 */
#include "server/client_path.h"

namespace qdb {

bool ClientPathAllowed(std::string_view name, TClientPathPolicy policy) {
  if (policy == TClientPathPolicy::AllowAnyPath) return true;
  if (name.empty()) return false;
  if (name.find_first_of("/\\*?") != std::string_view::npos) return false;
  // Two adjacent dots anywhere refuse the name, so "a..b" fails too.
  return name.find("..") == std::string_view::npos;
}

bool IsTableName(std::string_view name) {
  return name.find_first_of("/\\:") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

}  // namespace qdb
