#include "engine/base/bcd_money.h"

#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"

namespace qdb {

void CurrencyToBCD(uint8_t decimals, TBcd& bcd, Currency value) {
  if (!CurrToBCD(value, bcd, 32, decimals))
    throw EConvertError(FormatText("%s cannot be held in a BCD with %u decimals",
                                   CurrToStr(value).c_str(), decimals));
}

Currency BCDToCurrency(const TBcd& bcd) {
  if (bcd.Precision == 0) return 0;
  Currency value;
  if (!BCDToCurr(bcd, value)) throw EConvertError("BCD value is invalid or out of range");
  return value;
}

Currency OldBCDToCurrency(int64_t value) {
  std::string digits = std::to_string(value);
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const size_t decimals = static_cast<size_t>(digits.back() - '0');
  digits.pop_back();
  if (digits.size() < decimals) digits.insert(0, decimals - digits.size(), '0');
  digits.insert(digits.size() - decimals, ".");
  if (digits[0] == '.') digits.insert(0, "0");
  if (negative) digits.insert(0, "-");
  return StrToCurr(digits);
}

}  // namespace qdb
