/*
 * Converts values between field types and assigns them from token to token. ConvertValue sets the
 * source aside, ConvertPair treats texts, dates and times directly and turns the rest into a
 * TNumber, and TextTo or NumberTo fills a TResult that reaches the buffer only on success. A false
 * result or an exception leaves zeroes, or the zero date-time for a text. AssignConvertedValue
 * sits on top: it checks date ranges, handles NULLs, plain texts and BLOBs itself, and sends the
 * remaining pairs through ConvertValue in a work buffer.
 */
#include "engine/expr/value_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/canonical_text.h"
#include "engine/base/locale_settings.h"
#include "engine/base/rounding.h"
#include "engine/base/string_routines.h"
#include "engine/base/text_parsing.h"
#include "engine/expr/date_time_values.h"
#include "engine/expr/value_access.h"
#include "platform/rtl/integer_text.h"

namespace qdb {

namespace {

// Relies on the codes from kTypeString to kTypeWord forming one unbroken range of field types; the
// two outside it are named singly.
bool IsFieldType(uint8_t type) {
  return (type >= kTypeString && type <= kTypeWord) || type == kTypeVarBytes ||
         type == kTypeLargeInt;
}

bool IsBytesType(uint8_t type) {
  return type == kTypeBytes || type == kTypeVarBytes;
}

// A numeric source (Boolean, the integer family, FLOAT or BCD) on its way to another type.
struct TNumber {
  // Kind tells which of Integer, Float and Money carries the value; the other two must not be read
  // as the number.
  enum TKind { kInteger, kFloat, kMoney } Kind = kInteger;
  int64_t Integer = 0;
  double Float = 0;
  Currency Money;
  uint8_t Decimals = 0;  // of a BCD source: the digits its text shows
};

// A value that fits in 64 bits after truncation toward zero.
bool TruncateToInt64(double value, int64_t& result) {
  const double whole = std::trunc(value);
  // The upper bound is exclusive because 2^63 is a double but does not fit in int64_t. Negating
  // the whole condition also refuses NaN, for which both comparisons are false.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return false;
  result = static_cast<int64_t>(whole);
  return true;
}

// value x 10,000 rounded to the nearest image, ties to even; false outside the money range.
bool FloatToCurrency(double value, Currency& result) {
  int64_t image;
  // nearbyint follows the current rounding mode, by default ties to even: 2.5 becomes 2 and 3.5
  // becomes 4. An infinity or NaN passes through it and is refused by the range test.
  if (!TruncateToInt64(std::nearbyint(value * Currency::kScale), image)) return false;
  result = Currency::FromImage(image);
  return true;
}

bool IntegerToCurrency(int64_t value, Currency& result) {
  // False when value x 10,000 leaves 64 bits: 922,337,203,685,477 is the largest whole number that
  // passes.
  return !__builtin_mul_overflow(value, Currency::kScale, &result.Image);
}

// Money as fixed-point text with `decimals` digits after the current decimal separator.
std::string MoneyToText(Currency value, uint8_t decimals) {
  const Currency rounded = RoundCurrency(decimals, value);
  // The magnitude is taken in unsigned arithmetic, since negating the smallest 64-bit image as a
  // signed number would overflow.
  const uint64_t magnitude = rounded.Image < 0 ? 0 - static_cast<uint64_t>(rounded.Image)
                                               : static_cast<uint64_t>(rounded.Image);
  std::string text = rounded.Image < 0 ? "-" : "";
  text += std::to_string(magnitude / Currency::kScale);
  if (decimals > 0) {
    // Adding the scale keeps leading zeros: 1.05 has image 10,500 and remainder 500, so "10500"
    // without its first digit is "0500", cut to "05" for two decimals. More than four decimals are
    // padded with zeros.
    std::string fraction =
        std::to_string(magnitude % Currency::kScale + Currency::kScale).substr(1);
    fraction.resize(decimals, '0');
    text += CurrentDecimalSeparator();
    text += fraction;
  }
  return text;
}

// The converted value: typed bytes, or a text.
class TResult {
 public:
  // Holds at least a whole TBcd, so a typed value can be stored in full even for a shorter
  // destination; WriteTo then copies destSize bytes only.
  explicit TResult(uint16_t size) : bytes_(std::max<size_t>(size, sizeof(TBcd))) {}

  template <typename T>
  bool Set(T value) {
    StoreValue(bytes_.data(), value);
    return true;
  }
  bool SetText(std::string text) {
    text_ = std::move(text);
    isText_ = true;
    return true;
  }
  bool SetMoney(uint8_t decimals, Currency value) {
    StoreCurrency(bytes_.data(), decimals, value);
    return true;
  }
  bool SetRaw(const uint8_t* source, uint16_t sourceSize, uint16_t destSize) {
    std::copy_n(source, std::min(sourceSize, destSize), bytes_.data());
    return true;
  }

  // Size 0 returns first, as there is no room even for a terminator. A text is cut to leave one
  // zero and the rest is zero-filled: "abc" into 3 bytes becomes "ab" and a zero.
  void WriteTo(uint8_t* buffer, uint16_t destSize) const {
    if (destSize == 0) return;
    if (isText_) {
      const size_t length = std::min<size_t>(text_.size(), destSize - 1);
      std::copy_n(text_.data(), length, buffer);
      std::fill_n(buffer + length, destSize - length, 0);
    } else {
      std::copy_n(bytes_.data(), destSize, buffer);
    }
  }

 private:
  TScratchBuffer bytes_;
  std::string text_;
  bool isText_ = false;
};

bool NumberTo(const TNumber& number, uint8_t destType, uint8_t destDecimals, TResult& result) {
  int64_t whole = number.Integer;
  // Only an integer destination needs the float to fit in 64 bits; 1e300 can still become a text
  // or a Boolean.
  if (number.Kind == TNumber::kFloat && IsIntegerType(destType) &&
      !TruncateToInt64(number.Float, whole))
    return false;
  // Integer division cuts toward zero: -1.5 has image -15,000 and gives -1.
  if (number.Kind == TNumber::kMoney) whole = number.Money.Image / Currency::kScale;
  switch (destType) {
    case kTypeString:
      if (number.Kind == TNumber::kFloat) return result.SetText(FloatToAnsiStr(number.Float));
      if (number.Kind == TNumber::kMoney)
        return result.SetText(MoneyToText(number.Money, number.Decimals));
      return result.SetText(LargeIntToStr(number.Integer));
    case kTypeBoolean: {
      const bool value = number.Kind == TNumber::kFloat   ? number.Float != 0
                         : number.Kind == TNumber::kMoney ? number.Money.Image != 0
                                                          : number.Integer != 0;
      // True is 0xFFFF here but 1 when it comes from a text; AssignConvertedValue passes either
      // through NormalizeBoolean.
      return result.Set<uint16_t>(value ? 0xFFFF : 0);
    }
    case kTypeSmallInt:
      // Narrower integers keep the low bits instead of failing: 70,000 gives 70,000 - 65,536 =
      // 4,464.
      return result.Set(static_cast<int16_t>(static_cast<uint16_t>(whole)));
    case kTypeWord:
      return result.Set(static_cast<uint16_t>(whole));
    case kTypeInteger:
      return result.Set(static_cast<int32_t>(static_cast<uint32_t>(whole)));
    case kTypeLargeInt:
      return result.Set(whole);
    case kTypeFloat:
      if (number.Kind == TNumber::kMoney) return result.Set(number.Money.ToDouble());
      return result.Set(number.Kind == TNumber::kFloat ? number.Float
                                                       : static_cast<double>(number.Integer));
    case kTypeBcd: {
      Currency money = number.Money;
      if (number.Kind == TNumber::kFloat && !FloatToCurrency(number.Float, money)) return false;
      if (number.Kind == TNumber::kInteger && !IntegerToCurrency(number.Integer, money))
        return false;
      return result.SetMoney(destDecimals, money);
    }
    default:
      return false;
  }
}

// A std::exception thrown while parsing is caught in ConvertValue and counts as a failed
// conversion, like a false result.
bool TextTo(const std::string& text, uint8_t destType, uint8_t destDecimals, TResult& result) {
  switch (destType) {
    case kTypeDate:
      return result.Set<int32_t>(DateTimeToTimeStamp(AnsiStrToDate(text)).Date);
    case kTypeTime:
      return result.Set<int32_t>(DateTimeToTimeStamp(AnsiStrToTime(text)).Time);
    case kTypeTimeStamp:
      return result.Set(TimeStampToMSecs(DateTimeToTimeStamp(AnsiStrToDateTime(text))));
    case kTypeBoolean:
      return result.Set<uint16_t>(AnsiStrToBoolean(text) ? 1 : 0);
    case kTypeSmallInt:
    case kTypeWord:
      // One case serves both 16-bit types, because the stored bits are the same: -1 is 0xFFFF in
      // either.
      return result.Set(static_cast<uint16_t>(StrToInteger(text)));
    case kTypeInteger:
      return result.Set(StrToInteger(text));
    case kTypeLargeInt: {
      int64_t value;
      return TryStrToInt64(text, value) && result.Set(value);
    }
    case kTypeFloat: {
      const double value = AnsiStrToFloat(text);
      return std::isfinite(value) && result.Set(value);
    }
    case kTypeBcd: {
      Currency value;
      return TryTextToCurr(text, value) && result.SetMoney(destDecimals, value);
    }
    default:
      return false;
  }
}

bool ConvertPair(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals,
                 const uint8_t* source, uint8_t destType, uint16_t destSize, uint8_t destDecimals,
                 TResult& result) {
  // A bytes destination takes the stored bytes of the source unchanged, so this comes before the
  // source type is looked at. Destination bytes past the source stay zero from the scratch buffer.
  if (IsBytesType(destType)) return result.SetRaw(source, sourceSize, destSize);
  TNumber number;
  switch (sourceType) {
    case kTypeString: {
      const char* text = reinterpret_cast<const char*>(source);
      return TextTo(std::string(text, strnlen(text, sourceSize)), destType, destDecimals, result);
    }
    case kTypeDate: {
      const int32_t day = LoadValue<int32_t>(source);
      if (destType == kTypeString) return result.SetText(DateToAnsiStr(DayToDateTime(day)));
      if (destType == kTypeTimeStamp) return result.Set(day * kMSecsPerDay);
      return false;
    }
    case kTypeTime: {
      const int32_t msecs = LoadValue<int32_t>(source);
      // The quotient is the time as a fraction of a day: noon, 43,200,000 milliseconds, is 0.5.
      if (destType == kTypeString) return result.SetText(TimeToAnsiStr(msecs / kMSecsPerDay, true));
      // A time carries no date, so today's is added and the result depends on the day of
      // evaluation.
      if (destType == kTypeTimeStamp)
        return result.Set(DateTimeToTimeStamp(Today()).Date * kMSecsPerDay + msecs);
      return false;
    }
    case kTypeTimeStamp: {
      const TTimeStamp stamp = MSecsToTimeStamp(LoadValue<double>(source));
      if (destType == kTypeString)
        return result.SetText(DateTimeToAnsiStr(TimeStampToDateTime(stamp), true));
      if (destType == kTypeDate) return result.Set(stamp.Date);
      if (destType == kTypeTime) return result.Set(stamp.Time);
      return false;
    }
    case kTypeBoolean:
      if (destType == kTypeString)
        return result.SetText(BooleanToAnsiStr(LoadValue<uint16_t>(source) != 0));
      // Whatever nonzero pattern is stored, True becomes the number 1.
      number.Integer = LoadValue<uint16_t>(source) != 0 ? 1 : 0;
      break;
    case kTypeFloat:
      number.Kind = TNumber::kFloat;
      number.Float = LoadValue<double>(source);
      break;
    case kTypeBcd:
      number.Kind = TNumber::kMoney;
      number.Money = LoadCurrency(source);
      number.Decimals = sourceDecimals;
      break;
    default:
      number.Integer = LoadInteger(sourceType, source);
      break;
  }
  return NumberTo(number, destType, destDecimals, result);
}

// What a failed text-to-date, -time or -timestamp conversion leaves: the zero date-time.
void WriteZeroDateTime(uint8_t destType, uint8_t* buffer) {
  // Runs after the destination has been zero-filled, so a time, whose zero is all zero bytes,
  // needs no line here.
  if (destType == kTypeDate) StoreValue<int32_t>(buffer, kDateDelta);
  if (destType == kTypeTimeStamp) StoreValue(buffer, kDateDelta * kMSecsPerDay);
}

}  // namespace

// Works in place: `buffer` holds the source on entry and the result on return, so it must have
// room for the larger of the two sizes. True also covers the pairs that are left as they are.
bool ConvertValue(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals, uint8_t destType,
                  uint16_t destSize, uint8_t destDecimals, uint8_t* buffer) {
  if (sourceType == destType) {
    // Cutting a string of size 10 to size 4 puts the zero in the fourth byte and keeps three
    // characters.
    if (sourceType == kTypeString && destSize > 0 && destSize < sourceSize)
      buffer[destSize - 1] = 0;
    return true;
  }
  if (sourceType == kTypeBlob || !IsFieldType(sourceType)) return true;
  if (IsBytesType(sourceType) && destType != kTypeBlob) {
    if (destSize > 0 && destSize < sourceSize) buffer[destSize - 1] = 0;
    return true;
  }
  // The source is copied out because the result, or the zeroes of a failure, go over the same
  // bytes.
  TScratchBuffer source(sourceSize);
  std::copy_n(buffer, sourceSize, source.data());
  TResult result(destSize);
  bool converted = false;
  try {
    converted =
        destType != kTypeBlob && ConvertPair(sourceType, sourceSize, sourceDecimals, source.data(),
                                             destType, destSize, destDecimals, result);
  } catch (const std::exception&) {
    converted = false;
  }
  if (converted) {
    result.WriteTo(buffer, destSize);
    return true;
  }
  std::fill_n(buffer, destSize, 0);
  if (sourceType == kTypeString) WriteZeroDateTime(destType, buffer);
  return false;
}

namespace {

// A text into a string destination, cut to the destination's size. Only the text and its
// terminator are written, so a destination declared large (a CASE over a long REPEAT) costs what
// the value needs.
void AssignText(TExpToken& dest, std::string_view text) {
  if (dest.DataSize() <= 0) return;
  const size_t length = std::min<size_t>(text.size(), dest.DataSize() - 1);
  // memmove, because the text may lie in the destination's own buffer.
  std::memmove(dest.Value(), text.data(), length);
  dest.Value()[length] = 0;
}

}  // namespace

bool DateTimeValueInRange(uint8_t type, const uint8_t* value) {
  if (type == kTypeDate) {
    const int32_t day = LoadValue<int32_t>(value);
    return day >= kFirstDay && day <= kLastDay;
  }
  if (type == kTypeTimeStamp) {
    // Rounding comes first, so a value less than half a millisecond short of midnight belongs to
    // the next day. The floor drops the time of day, which keeps every moment of kLastDay in
    // range, and NaN fails both comparisons.
    const double day = std::floor(std::round(LoadValue<double>(value)) / kMSecsPerDay);
    return day >= kFirstDay && day <= kLastDay;
  }
  return true;
}

void AssignConvertedValue(TExpToken& dest, const TExpToken& source) {
  // The range is checked only when the type changes; between equal types a value is copied as it
  // stands.
  if (!source.IsNull && dest.DataType != source.DataType &&
      !DateTimeValueInRange(source.DataType, source.Value()))
    RaiseDateRangeError();
  if (source.IsNull) {
    dest.IsNull = true;
    // Shrinking a BLOB to one byte first means SetTokenNull clears no more than that.
    if (dest.DataType == kTypeBlob) dest.SetDataSize(1);
    SetTokenNull(dest);
  } else if (dest.DataType == kTypeString && source.DataType == kTypeString) {
    AssignText(dest, TokenText(source));
  } else if (dest.DataType != kTypeBlob && source.DataType != kTypeBlob) {
    const int32_t sourceSize = std::min(source.DataSize(), source.ValueBufferSize());
    // A number or date written as text is short: the conversion writes no more than the usual
    // work buffer of a string destination declared larger.
    const int32_t destSize = dest.DataType == kTypeString
                                 ? std::min(dest.DataSize(), kConversionBufferSize)
                                 : dest.DataSize();
    // Sized for the largest of the three because ConvertValue reads the source from this buffer
    // and writes the result back into it.
    TScratchBuffer work(std::max({kConversionBufferSize, sourceSize, destSize}));
    std::copy_n(source.Value(), std::max(sourceSize, 0), work.data());
    if (!ConvertValue(source.DataType, static_cast<uint16_t>(sourceSize), source.DataDecimals,
                      dest.DataType, static_cast<uint16_t>(destSize), dest.DataDecimals,
                      work.data())) {
      // A failed conversion becomes NULL, so the zero date-time ConvertValue leaves in the work
      // buffer is not used.
      SetTokenNull(dest);
    } else if (dest.DataType == kTypeString) {
      const char* text = reinterpret_cast<const char*>(work.data());
      AssignText(dest, std::string_view(text, strnlen(text, std::max(destSize, 0))));
    } else {
      std::copy_n(work.data(), dest.DataSize(), dest.Value());
    }
  } else if (dest.DataType == kTypeString) {
    const int32_t count = std::min(source.DataSize(), dest.DataSize());
    std::copy_n(source.Value(), std::max(count, 0), dest.Value());
    // The last byte goes to the terminator, so a DataSize of 5 keeps at most four characters of a
    // BLOB.
    if (dest.DataSize() > 0) dest.Value()[dest.DataSize() - 1] = 0;
  } else {
    // A BLOB takes on the source's size. A memo filled from something that is neither a string nor
    // a memo gets one byte more for its terminator: 10 bytes give size 11. From a string or memo
    // the size stays, and the last byte is set to zero below.
    int32_t size = source.DataSize();
    if (dest.SubType == kSubTypeMemo && source.DataType != kTypeString &&
        dest.SubType != source.SubType)
      ++size;
    dest.SetDataSize(size);
    std::copy_n(source.Value(), std::min(source.DataSize(), source.ValueBufferSize()),
                dest.Value());
    if (dest.SubType == kSubTypeMemo && size > 0) dest.Value()[size - 1] = 0;
  }
  // Runs last, over whichever branch wrote the value, so a Boolean is stored in the form
  // NormalizeBoolean gives.
  if (dest.DataType == kTypeBoolean)
    StoreValue(dest.Value(), NormalizeBoolean(LoadValue<uint16_t>(dest.Value())));
}

long double ValueToExtended(uint8_t type, const uint8_t* buffer) {
  switch (type) {
    case kTypeFloat:
      return LoadValue<double>(buffer);
    case kTypeBcd:
      return static_cast<long double>(LoadCurrency(buffer).Image) / Currency::kScale;
    default:
      return static_cast<long double>(LoadInteger(type, buffer));
  }
}

// A LARGEINT keeps its low 32 bits: 4,294,967,297 gives 1. FLOAT and BCD give 0, not their whole
// part, so a caller that wants one must convert first.
int32_t ValueToInteger(uint8_t type, const uint8_t* buffer) {
  return IsIntegerType(type)
             ? static_cast<int32_t>(static_cast<uint32_t>(LoadInteger(type, buffer)))
             : 0;
}

}  // namespace qdb
