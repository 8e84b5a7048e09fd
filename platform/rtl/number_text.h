// Text forms of numbers: integer, floating-point and money values to and from text with the
// separators of a TFormatSettings, and FormatFloat's picture formats ("###,##0.00", ",0"). The
// integer readers (TryStrToInt & co.) are those of integer_text.h.
// Conversions are independent of the C library's locale.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/integer_text.h"

std::string IntToStr(int64_t value);

// General form with 15 significant digits ("0.1", "1E20", "-2.5E-5"); zero of either sign is "0".
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());
std::string FloatToStr(double value, char decimalSeparator);
// Accepts an optional sign, digits with the settings' decimal separator and an exponent.
bool TryStrToFloat(const std::string& text, double& value,
                   const TFormatSettings& settings = FormatSettings());
// Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(const std::string& text, const TFormatSettings& settings = FormatSettings());

// At most four decimals, trailing zeros dropped ("12.5", "-0.0001").
std::string CurrToStr(Currency value, const TFormatSettings& settings = FormatSettings());
std::string CurrToStr(Currency value, char decimalSeparator);
bool TryStrToCurr(const std::string& text, Currency& value,
                  const TFormatSettings& settings = FormatSettings());
Currency StrToCurr(const std::string& text, const TFormatSettings& settings = FormatSettings());

// Picture formats: up to three sections "positive;negative;zero"; in a section "0" is a digit
// always shown, "#" a digit shown when significant, the first "." the decimal point, a "," in
// the integer part asks for thousand separators, and quoted text or other characters are copied.
// An empty format gives FloatToStr. Rounding is half away from zero.
std::string FormatFloat(const std::string& format, double value,
                        const TFormatSettings& settings = FormatSettings());

// "True" / "False".
std::string BoolToStr(bool value);
// "True"/"False" in any case, or an integer (non-zero is True).
bool TryStrToBool(const std::string& text, bool& value);
