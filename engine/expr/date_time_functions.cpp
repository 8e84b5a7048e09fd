// EXTRACT, the millisecond splits (YEARSFROMMSECS ...) and the current values: the clock
// functions and CURRENT_GUID.

#include <cmath>

#include "engine/base/date_arithmetic.h"
#include "engine/base/os_process.h"
#include "engine/expr/date_time_values.h"
#include "engine/expr/expression_functions.h"
#include "engine/expr/function_groups.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_conversion.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

// Takes a whole day without a time; an operator that is not a date part gives 0.
int32_t DatePart(TExpOperator op, TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  switch (op) {
    case eoEXTRACTYEAR:
      return year;
    case eoEXTRACTMONTH:
      return month;
    case eoEXTRACTDAY:
      return day;
    case eoEXTRACTWEEK:
      return ISOWeekNumber(date);
    case eoEXTRACTDAYOFWEEK:
      return ISODayOfWeek(date);
    case eoEXTRACTDAYOFYEAR:
      return DayOfYearNumber(date);
    default:
      return 0;
  }
}

// Each part is what remains after the larger units: 45,296,789 ms is 12:34:56.789, so the minute
// is 754 % 60 = 34 and the second 45,296 % 60 = 56. A date operator gives 0.
int32_t TimePart(TExpOperator op, int32_t msecs) {
  switch (op) {
    case eoEXTRACTHOUR:
      return msecs / 3600000;
    case eoEXTRACTMINUTE:
      return msecs / 60000 % 60;
    case eoEXTRACTSECOND:
      return msecs / 1000 % 60;
    case eoEXTRACTMSECOND:
      return msecs % 1000;
    default:
      return 0;
  }
}

// Relies on the four time operators standing together in TExpOperator, from hour to millisecond.
bool IsTimePart(TExpOperator op) {
  return op >= eoEXTRACTHOUR && op <= eoEXTRACTMSECOND;
}

// The default serves eoMSECSMSECS, the one operator left of the range the caller lets through.
int64_t SplitMSecs(TExpOperator op, int64_t msecs) {
  switch (op) {
    case eoMSECSYEARS:
      return YearsFromMSecs(msecs);
    case eoMSECSDAYS:
      return DaysFromMSecs(msecs);
    case eoMSECSHOURS:
      return HoursFromMSecs(msecs);
    case eoMSECSMINS:
      return MinsFromMSecs(msecs);
    case eoMSECSSECS:
      return SecsFromMSecs(msecs);
    default:
      return MSecsFromMSecs(msecs);
  }
}

void EvaluateMSecsSplit(const TEvaluationContext& context, TExpToken& token) {
  const TExpToken& argument = EvaluatedArgument(context, token, 0);
  if (argument.IsNull) {
    SetTokenNull(token);
    return;
  }
  // A fractional count is cut, not rounded: 1999.9 is split as 1999.
  const long double msecs = std::trunc(ValueToExtended(argument.DataType, argument.Value()));
  // The negated test also catches NaN, and it must precede the cast to int64_t, which is undefined
  // outside this range.
  if (!(msecs >= -9223372036854775808.0L && msecs < 9223372036854775808.0L))
    throw EMathError("Integer overflow in a millisecond count");
  const int64_t part = SplitMSecs(token.TokenOperator, static_cast<int64_t>(msecs));
  // The low 32 bits of the part are kept: a part of 4,294,967,297 would be stored as 1.
  StoreValue(token.Value(), static_cast<int32_t>(static_cast<uint32_t>(part)));
}

}  // namespace

// Works on a source that is already evaluated. A part the source type does not have, such as the
// hour of a date or the year of a time, gives 0 and not NULL.
void EvaluateExtract(const TExpToken& source, TExpToken& extractToken) {
  if (source.IsNull) {
    SetTokenNull(extractToken);
    return;
  }
  const TExpOperator op = extractToken.TokenOperator;
  int32_t part = 0;
  switch (source.DataType) {
    case kTypeDate:
      if (!IsTimePart(op)) part = DatePart(op, DayToDateTime(LoadValue<int32_t>(source.Value())));
      break;
    case kTypeTime:
      part = TimePart(op, LoadValue<int32_t>(source.Value()));
      break;
    case kTypeTimeStamp: {
      // The stamp is rounded to whole milliseconds before it is split, so 59,999.6 ms into a day
      // already counts as minute 1. A day outside the dialect's range raises EConvertError.
      const TTimeStamp stamp = MSecsToTimeStamp(LoadValue<double>(source.Value()));
      part = IsTimePart(op) ? TimePart(op, stamp.Time) : DatePart(op, DayToDateTime(stamp.Date));
      break;
    }
    default:
      break;
  }
  // Clears the NULL that an evaluation with a NULL source may have left in the token.
  extractToken.IsNull = false;
  StoreValue(extractToken.Value(), part);
}

// False means that the operator belongs to another group and the token was left untouched.
bool EvaluateDateTimeFunction(const TEvaluationContext& context, TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  // The range test needs the split operators to stay contiguous in TExpOperator, with years first
  // and milliseconds last.
  if (op >= eoMSECSYEARS && op <= eoMSECSMSECS) {
    EvaluateMSecsSplit(context, token);
    return true;
  }
  if (op == eoCURGUID) {
    SetTokenText(token, NewGUIDStr());
    return true;
  }
  if (op != eoCURDATE && op != eoCURTIME && op != eoCURTIMESTAMP) return false;
  // The clock is read at every evaluation.
  const TTimeStamp now = DateTimeToTimeStamp(Now());
  if (op == eoCURDATE)
    StoreValue(token.Value(), now.Date);
  else if (op == eoCURTIME)
    StoreValue(token.Value(), now.Time);
  else
    StoreValue(token.Value(), TimeStampToMSecs(now));
  return true;
}

}  // namespace qdb
