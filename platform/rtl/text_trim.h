// Trim: a text without the blanks and control characters (every byte up to " ") around it, as
// the run-time library trims names, paths and typed values.
#pragma once

#include <string_view>

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}
