/*
 * Builds printf-style text in a std::string of whatever length the result needs.
 */
#include "platform/rtl/exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatTextV(format, args);
  va_end(args);
  return result;
}

std::string FormatTextV(const char* format, va_list args) {
  // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the second pass.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  // A formatting error (negative length) gives an empty string.
  if (needed > 0) {
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    result.assign(buffer.data(), static_cast<size_t>(needed));
  }
  return result;
}
