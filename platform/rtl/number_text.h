// Number texts of the run-time library: reading and writing integers, floating-point and money
// values as decimal text, with the decimal separator given by the caller (the engine's canonical
// texts use ".", locale-dependent texts pass their locale's separator).
//
// Readers accept leading and trailing blanks around the number, an optional sign, and for
// floating-point and money values an optional exponent ("1.5E3"). The Try* forms report bad text
// by returning false; the others raise EConvertError naming the text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"

bool TryStrToInt(const std::string& text, int32_t& value);
int32_t StrToInt(const std::string& text);
bool TryStrToInt64(const std::string& text, int64_t& value);
int64_t StrToInt64(const std::string& text);

// General format with 15 significant digits: fixed notation when the value is at least 0.00001
// and has at most 15 integral digits, otherwise scientific ("1.5E-7", "1E20"); no trailing zeros.
std::string FloatToStr(double value, char decimalSeparator = '.');
bool TryStrToFloat(const std::string& text, double& value, char decimalSeparator = '.');
double StrToFloat(const std::string& text, char decimalSeparator = '.');

// Up to four decimals without trailing zeros ("1.5", "-0.0001", "12").
std::string CurrToStr(Currency value, char decimalSeparator = '.');
// Digits beyond the fourth decimal round to the nearest image, ties to even.
bool TryStrToCurr(const std::string& text, Currency& value, char decimalSeparator = '.');
Currency StrToCurr(const std::string& text, char decimalSeparator = '.');
