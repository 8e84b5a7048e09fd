// A grid column of the circulation screens: the field, its heading and, where it matters, its
// width in pixels and display format.
#pragma once

#include <string>

#include "platform/ui/db_grid.h"

inline TColumn Coluna(const std::string& field, const std::string& title, int width = 0,
                      const std::string& format = {}) {
  TColumn column;
  column.field_name = field;
  column.title = title;
  column.width = width;
  column.display_format = format;
  return column;
}
