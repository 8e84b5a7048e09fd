/*
 * Stores a select-list item's column name and seeds its empty result name.
 */
#include "engine/sql/query_elements.h"

namespace qdb {

void TResultField::SetFieldName(const std::string& value) {
  if (value == fieldName_) return;
  fieldName_ = value;
  if (ResultName.empty() && value != "*") ResultName = value;
}

}  // namespace qdb
