// Date and time text in a format pattern, with the names and separators of a locale's formats:
// the formatting the engine's text export uses with the formats it declares.
//
// Pattern letters, in any case: d, dd (day), ddd, dddd (short and long day name), ddddd,
// dddddd (short and long date format); m, mm (month, or minutes right after an hour),
// mmm, mmmm (short and long month name); yy, yyyy (a run of one or two "y" gives two digits,
// longer runs four); h, hh (hour, 1..12 when the pattern has an AM/PM part); n, nn (minutes);
// s, ss (seconds); z, zzz (milliseconds); t, tt (short and long time format); c (the short date,
// then the long time when the value has one); am/pm, a/p (the marker in the case written),
// ampm (the locale's AM and PM strings); "/" and ":" the locale's date and time separators.
// Text in single or double quotes is written as it stands; any other character too.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/locale_settings.h"
#include "platform/rtl/date_time.h"

namespace qdb {

std::string FormatDateTimeText(std::string_view format, TDateTime value,
                               const TLocaleSettings& settings);

}  // namespace qdb
