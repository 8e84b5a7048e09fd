/*
 * Trims, cuts and pads text, takes dates apart, checks e-mail addresses and waits while the
 * screens stay responsive. The functions build on each other: ValidaEmail trims through AllTrim,
 * and FormataDataAMD pads its numbers through StrZero. StrRight respects UTF-8 character
 * boundaries, while StrZero follows the decimal separator of the number settings, so its output
 * changes with them.
 */
#include "app/core/shared_routines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>

#include "app/core/terminate_request.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

namespace {

// Byte offset of the character `chars` characters from the end (0 when the text is shorter).
size_t OffsetFromEnd(const std::string& text, size_t chars) {
  // For the last 2 characters of "ação" the offset starts at 6 bytes, passes "o" to reach 5, then
  // both bytes of "ã" to reach 3, which leaves "ão".
  size_t offset = text.size();
  while (chars > 0 && offset > 0) {
    --offset;
    // Continuation bytes belong to the character that starts before them.
    if ((static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80) --chars;
  }
  return offset;
}

}  // namespace

std::string StrRight(const std::string& text, int count) {
  if (count <= 0) return {};
  return text.substr(OffsetFromEnd(text, static_cast<size_t>(count)));
}

std::string LTrim(const std::string& text) {
  // The trimmed view starts at the first character that is not blank; all of it blank leaves
  // nothing.
  const std::string_view kept = Trim(text);
  if (kept.empty()) return {};
  // The subtraction relies on Trim returning a view into text itself. Cutting the original from
  // there keeps its trailing blanks.
  return text.substr(static_cast<size_t>(kept.data() - text.data()));
}

std::string RTrim(const std::string& text) { return std::string(TrimRight(text)); }

std::string AllTrim(const std::string& text) { return std::string(Trim(text)); }

std::string Replicate(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

std::string StrZero(int width, int decimals, double value) {
  const char separator = FormatSettings().DecimalSeparator;
  const std::string text = FloatToStr(value);
  std::string integer = text;
  std::string fraction;
  const size_t at = text.find(separator);
  if (at != std::string::npos) {
    integer = text.substr(0, at);
    // With a point as separator, StrZero(8, 2, 3.14159) keeps "14" here and ends as "00003.14".
    // The cut leaves at most decimals digits, so the padding length below cannot go under zero.
    fraction = text.substr(at + 1, decimals > 0 ? static_cast<size_t>(decimals) : 0);
  }
  if (decimals > 0) fraction += std::string(static_cast<size_t>(decimals) - fraction.size(), '0');
  std::string result = decimals <= 0 ? integer : integer + separator + fraction;
  if (static_cast<int>(result.size()) < width)
    result.insert(0, static_cast<size_t>(width) - result.size(), '0');
  return result;
}

int YearOfDate(TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  return year;
}

int MonthOfDate(TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  return month;
}

int DayOfDate(TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  return day;
}

int64_t DaysDiff(TDateTime first, TDateTime second) {
  // nearbyint under the default rounding mode takes a half to the even neighbour.
  return static_cast<int64_t>(std::nearbyint(second - first));
}

void DelayMs(uint32_t milliseconds) {
  QElapsedTimer elapsed;
  elapsed.start();
  // Event handlers run inside this wait, so a caller must expect the state of its screen to change
  // before the call returns.
  while (!TerminateRequested() && elapsed.elapsed() < static_cast<qint64>(milliseconds)) {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

bool ValidaEmail(const std::string& text) {
  const std::string address = AllTrim(UpperCase(text));
  const size_t at = address.find('@');
  if (at == std::string::npos || at == 0) return false;
  const std::string rest = address.substr(at + 1);
  if (rest.empty()) return false;
  const size_t dot = rest.find('.');
  return dot != std::string::npos && dot >= 2;
}

std::string FormataDataAMD(const std::string& separator, TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  return StrZero(4, 0, year) + separator + StrZero(2, 0, month) + separator + StrZero(2, 0, day);
}
