// The small text, number and date routines every screen shares, and DelayMs. They keep no state.
//
// "Blank" means any character whose code is 32 or less (space, tab, line breaks and the other
// control characters). Texts are UTF-8; counts (StrRight, Replicate's result) are in characters,
// not bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

// The last `count` characters of the text (all of it when shorter; none for a count of 0 or less).
std::string StrRight(const std::string& text, int count);
std::string LTrim(const std::string& text);
std::string RTrim(const std::string& text);
std::string AllTrim(const std::string& text);
// The text `count` times; empty for a count of 0 or less.
std::string Replicate(const std::string& text, int count);

// The value as zero-padded text: the integer part and, for decimals above 0, the decimal
// separator of the number settings and the fraction cut (not rounded) or padded to `decimals`
// digits; then "0" put in front up to `width` characters. A wider text is returned whole; a
// negative value's zeros come before its minus sign. StrZero(6, 0, 42) is "000042".
std::string StrZero(int width, int decimals, double value);

int YearOfDate(TDateTime date);
int MonthOfDate(TDateTime date);
int DayOfDate(TDateTime date);
// `second` minus `first` in days, rounded to the nearest whole day, a half to the even one
// (2.5 gives 2, 3.5 gives 4). Due date first and today second give the days late.
int64_t DaysDiff(TDateTime first, TDateTime second);

// Waits `milliseconds` (less than a day) while processing window messages, and returns at once
// when the program has been asked to end (terminate_request.h).
void DelayMs(uint32_t milliseconds);

// Whether the text is a plausible e-mail address: upper-cased and trimmed, it has an "@" that is
// not its first character and is followed by something whose first "." comes at the third
// character or later.
bool ValidaEmail(const std::string& text);
// Year (4 digits), separator, month (2), separator, day (2): "2019-11-19" with "-".
std::string FormataDataAMD(const std::string& separator, TDateTime date);
