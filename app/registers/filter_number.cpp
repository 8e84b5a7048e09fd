/*
 * Turns typed text into a whole number, with 0 standing both for a typed zero and for unusable
 * text.
 */
#include "app/registers/filter_number.h"

#include <charconv>

#include "app/core/shared_routines.h"

int32_t NumeroDoFiltro(const std::string& text) {
  const std::string trimmed = AllTrim(text);
  if (trimmed.empty()) return 0;
  const char* begin = trimmed.data();
  const char* end = begin + trimmed.size();
  // from_chars accepts a minus but no plus, so "+12" is read from the 1.
  if (*begin == '+') ++begin;
  int32_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end) return 0;
  return value;
}
