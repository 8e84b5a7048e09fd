/*
 * Fills a TErrorNames from the settings, joins message and context, as in "Bad value in filter
 * expression", and ends in RaiseError without returning.
 */
#include "engine/expr/expression_errors.h"

#include "engine/base/engine_error.h"

namespace qdb {

void TExpressionErrorSettings::RaiseAt(const std::string& message, int32_t line,
                                       int32_t column) const {
  TErrorNames names;
  names.DatabaseName = ErrorDBName;
  names.TableName = ErrorTableName;
  names.Message = message + " in " + ErrorContext;
  names.Line = line;
  names.Column = column;
  RaiseError(ErrorCode, names);
}

}  // namespace qdb
