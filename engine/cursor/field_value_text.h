// The value a field's Default, Minimum or Maximum text stands for.
//
// The texts are stored with the field definition and are read in the engine's canonical forms
// (canonical_text.h) whatever the locale; a default and a limit of the same type read alike. The
// words CURRENT_GUID (strings), CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP (dates, times and
// timestamps as they fit), in any letter case, read the clock or make a new GUID at each reading.
// A timestamp's CURRENT_TIME is the time of day on 1899-12-30, the day of date-time 0.
//
// The bytes types and BLOBs have no reading: their texts stand for no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/field_definition.h"
#include "platform/rtl/currency.h"

namespace qdb {

// One reading; only the member of the field's type is set.
struct TFieldTextValue {
  std::string Text;     // strings: 8-bit text
  int64_t Integer = 0;  // dates (day number), times (ms since midnight), Booleans (0 or 1),
                        // 16-, 32- and 64-bit integers and words
  double Float = 0;     // floats; timestamps (ms: day number x 86,400,000 + ms of the day)
  Currency Money{};     // BCD values, as fixed point with four decimals
};

// Nothing for a type without a reading. A text that does not read raises its parser's
// EConvertError; an integer outside its type's range raises it too.
std::optional<TFieldTextValue> ReadFieldValueText(const std::string& text, uint8_t dataType);

}  // namespace qdb
