// The number and date formats of a locale, read from ICU's symbols and patterns in the terms of
// the Windows locale information the engine's formats were defined with: currency format
// numbers, separators as single characters, Windows date patterns ("dd/MM/yyyy",
// "dddd, d' de 'MMMM' de 'yyyy") and the hour part of the time formats.
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <memory>

#include "engine/base/data_locales.h"
#include "engine/base/icu_text.h"
#include "engine/base/locale_identifiers.h"

namespace qdb {
namespace {

bool IsSpaceLike(UChar32 c) {
  return c == ' ' || c == 0xA0 || c == 0x202F || u_isspace(c);
}

// The first character of a symbol as an 8-bit character; a space of another kind is the
// non-breaking space, anything else the code page cannot hold gives `fallback`.
char FirstChar(const icu::UnicodeString& symbol, char fallback) {
  if (symbol.isEmpty()) return fallback;
  UChar32 c = symbol.char32At(0);
  std::string ansi;
  if (IcuToAnsi(icu::UnicodeString(c), ansi)) return ansi[0];
  return IsSpaceLike(c) ? '\xA0' : fallback;
}

void AssignText(const icu::UnicodeString& text, std::string& field) {
  std::string ansi;
  if (!text.isEmpty() && IcuToAnsi(text, ansi)) field = ansi;
}

// The shape of a currency pattern: "$" the symbol, "1" the number, with its "-", "(", ")" and
// spaces, other characters (direction marks) left out.
std::string CurrencyShape(const icu::UnicodeString& pattern) {
  std::string shape;
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    UChar c = pattern.charAt(i);
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    char next = 0;
    if (c == 0xA4) {
      next = '$';
    } else if (!quoted && (c == '#' || c == '0' || c == ',' || c == '.' || c == '@')) {
      next = '1';
    } else if (c == '-' || c == '(' || c == ')') {
      next = static_cast<char>(c);
    } else if (IsSpaceLike(c)) {
      next = ' ';
    } else {
      continue;
    }
    if (shape.empty() || shape.back() != next || next == '-') shape += next;
  }
  return shape;
}

int ShapeNumber(const std::string& shape, std::initializer_list<const char*> shapes) {
  int number = 0;
  for (const char* candidate : shapes) {
    if (shape == candidate) return number;
    ++number;
  }
  return -1;
}

void ReadCurrencyFormats(const icu::Locale& locale, TLocaleSettings& s) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(
      icu::NumberFormat::createCurrencyInstance(locale, status));
  auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
  if (U_FAILURE(status) || !decimal) return;
  s.CurrencyDecimals = decimal->getMaximumFractionDigits();
  icu::UnicodeString pattern;
  decimal->toPattern(pattern);
  int32_t semicolon = pattern.indexOf(u';');
  icu::UnicodeString positive = semicolon < 0 ? pattern : icu::UnicodeString(pattern, 0, semicolon);
  std::string positiveShape = CurrencyShape(positive);
  std::string negativeShape = semicolon < 0
                                  ? "-" + positiveShape
                                  : CurrencyShape(icu::UnicodeString(pattern, semicolon + 1));
  int number = ShapeNumber(positiveShape, {"$1", "1$", "$ 1", "1 $"});
  if (number >= 0) s.CurrencyFormat = number;
  number =
      ShapeNumber(negativeShape, {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-", "-1 $",
                                  "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"});
  if (number >= 0) s.NegCurrFormat = number;
}

// A date pattern of ICU in Windows' letters; false when it holds a field Windows' date
// patterns have no letter for or a character the code page cannot hold.
bool WindowsDatePattern(const icu::UnicodeString& pattern, std::string& out) {
  icu::UnicodeString result;
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length();) {
    UChar c = pattern.charAt(i);
    if (c == '\'') {
      quoted = !quoted;
      result.append(c);
      ++i;
      continue;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (quoted || !letter) {
      result.append(c);
      ++i;
      continue;
    }
    int32_t run = 1;
    while (i + run < pattern.length() && pattern.charAt(i + run) == c) ++run;
    i += run;
    switch (c) {
      case 'y':
        result.append(run == 2 ? u"yy" : u"yyyy");
        break;
      case 'M':
      case 'L':
        result.append(icu::UnicodeString(std::min(run, 4), u'M', std::min(run, 4)));
        break;
      case 'd':
        result.append(icu::UnicodeString(std::min(run, 2), u'd', std::min(run, 2)));
        break;
      case 'E':
      case 'c':
        result.append(run >= 4 ? u"dddd" : u"ddd");
        break;
      case 'G':
        result.append(u"gg");
        break;
      default:
        return false;
    }
  }
  return IcuToAnsi(result, out);
}

icu::UnicodeString DatePattern(const icu::Locale& locale, icu::DateFormat::EStyle style,
                               bool time) {
  std::unique_ptr<icu::DateFormat> format(time
                                              ? icu::DateFormat::createTimeInstance(style, locale)
                                              : icu::DateFormat::createDateInstance(style, locale));
  icu::UnicodeString pattern;
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) simple->toPattern(pattern);
  return pattern;
}

// The first character of a pattern outside its letters, quotes and spaces.
char PatternSeparator(const icu::UnicodeString& pattern, char fallback) {
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    UChar c = pattern.charAt(i);
    if (c == '\'') quoted = !quoted;
    if (quoted || c == '\'' || IsSpaceLike(c) || u_isalpha(c) || u_charType(c) == U_FORMAT_CHAR)
      continue;
    return FirstChar(icu::UnicodeString(c), fallback);
  }
  return fallback;
}

void ReadDateFormats(const icu::Locale& locale, TLocaleSettings& s) {
  icu::UnicodeString shortDate = DatePattern(locale, icu::DateFormat::kShort, false);
  s.DateSeparator = PatternSeparator(shortDate, '/');
  std::string converted;
  if (WindowsDatePattern(shortDate, converted)) s.ShortDateFormat = converted;
  if (WindowsDatePattern(DatePattern(locale, icu::DateFormat::kFull, false), converted))
    s.LongDateFormat = converted;

  icu::UnicodeString shortTime = DatePattern(locale, icu::DateFormat::kShort, true);
  s.TimeSeparator = PatternSeparator(shortTime, ':');
  bool leadingZero = false, twentyFourHour = false;
  for (int32_t i = 0; i < shortTime.length(); ++i) {
    UChar c = shortTime.charAt(i);
    if (c == 'H' || c == 'h' || c == 'K' || c == 'k') {
      twentyFourHour = c == 'H' || c == 'k';
      leadingZero = i + 1 < shortTime.length() && shortTime.charAt(i + 1) == c;
      break;
    }
  }
  std::string hour = leadingZero ? "hh" : "h";
  std::string suffix = twentyFourHour ? "" : " AMPM";
  s.ShortTimeFormat = hour + ":mm" + suffix;
  s.LongTimeFormat = hour + ":mm:ss" + suffix;

  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return;
  int32_t count = 0;
  const icu::UnicodeString* texts = symbols.getAmPmStrings(count);
  if (count >= 2) {
    AssignText(texts[0], s.TimeAMString);
    AssignText(texts[1], s.TimePMString);
  }
  texts = symbols.getShortMonths(count);
  for (int32_t i = 0; i < 12 && i < count; ++i) AssignText(texts[i], s.ShortMonthNames[i]);
  texts = symbols.getMonths(count);
  for (int32_t i = 0; i < 12 && i < count; ++i) AssignText(texts[i], s.LongMonthNames[i]);
  // ICU numbers the days 1 = Sunday .. 7 = Saturday, as the record does.
  texts = symbols.getShortWeekdays(count);
  for (int32_t i = 1; i <= 7 && i < count; ++i) AssignText(texts[i], s.ShortDayNames[i - 1]);
  texts = symbols.getWeekdays(count);
  for (int32_t i = 1; i <= 7 && i < count; ++i) AssignText(texts[i], s.LongDayNames[i - 1]);
}

}  // namespace

void TDataLocales::GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& settings) {
  settings = AnsiStandardLocaleSettings();
  if (localeID == 0) return;
  // What a locale does not give falls back to these.
  settings.CurrencyString = "$";
  settings.DateSeparator = '/';
  settings.ShortDateFormat = "M/d/yyyy";
  settings.LongDateFormat = "dddd, MMMM dd, yyyy";

  const TLocaleIdentifier* entry = FindLocaleIdentifier(localeID);
  if (!entry) return;
  icu::Locale locale(entry->IcuName);
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(locale, status);
  if (U_SUCCESS(status)) {
    std::string currency;
    if (IcuToAnsi(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol), currency) ||
        IcuToAnsi(symbols.getSymbol(icu::DecimalFormatSymbols::kIntlCurrencySymbol), currency))
      if (!currency.empty()) settings.CurrencyString = currency;
    settings.ThousandSeparator =
        FirstChar(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), ',');
    settings.DecimalSeparator =
        FirstChar(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), '.');
  }
  ReadCurrencyFormats(locale, settings);
  ReadDateFormats(locale, settings);
}

}  // namespace qdb
