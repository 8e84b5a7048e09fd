/*
 * Pure helpers that turn a proposed setting into its stored form; neither touches a
 * TEngineSettings, so the caller stores the result.
 */
#include "components/engine_settings.h"

#include "platform/data/db_errors.h"

namespace qdb {

namespace {
constexpr char kEmptyExtension[] = "A table file extension cannot be empty";
}  // namespace

std::string ExtensionRule(const std::string& value) {
  if (value.empty()) DatabaseError(kEmptyExtension);
  // "dat" becomes ".dat", while ".dat" is returned as it is.
  return value[0] == '.' ? value : "." + value;
}

int32_t AtLeast(int32_t value, int32_t minimum) {
  return value < minimum ? minimum : value;
}

}  // namespace qdb
