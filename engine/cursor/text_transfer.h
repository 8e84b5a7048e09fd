// The format of a table's delimited-text import and export (TDataCursor::ImportTable and
// ExportTable): one record a line ending in CR LF, values separated by one delimiter byte.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"

namespace qdb {

// The columns in order: copies of the cursor's field definitions. On import an empty entry makes
// its column ignored, and under a header line the list comes empty and the header fills it.
using TTextFieldList = std::vector<std::unique_ptr<TFieldDefinition>>;

struct TTextTransferFormat {
  char Delimiter = ',';
  // Dates with DateFormat, times with TimeFormat, timestamps with both joined by a space.
  std::string DateFormat;
  std::string TimeFormat;
  // Of float and BCD values.
  char DecSeparator = '.';
  // The first line holds the field names (read on import, written on export).
  bool Headers = false;
  // Only tells a server whether to pass progress back to a remote client.
  bool SendProgress = false;
};

}  // namespace qdb
