/*
 * Builds one settings object on first use and returns it by reference.
 */
#include "platform/rtl/format_settings.h"

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}
