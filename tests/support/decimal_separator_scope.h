// Installs a decimal separator, with the other of point and comma as the thousand separator, for
// one scope, and puts the saved locale formats back when the scope ends.
#pragma once

#include "engine/base/locale_settings.h"

namespace qdb::test_support {

class DecimalSeparatorScope {
 public:
  explicit DecimalSeparatorScope(char separator) {
    GetLocaleSettings(saved_);
    TLocaleSettings settings = saved_;
    settings.DecimalSeparator = separator;
    settings.ThousandSeparator = separator == ',' ? '.' : ',';
    SetLocaleSettings(settings);
  }
  ~DecimalSeparatorScope() { SetLocaleSettings(saved_); }
  DecimalSeparatorScope(const DecimalSeparatorScope&) = delete;
  DecimalSeparatorScope& operator=(const DecimalSeparatorScope&) = delete;

 private:
  TLocaleSettings saved_;
};

}  // namespace qdb::test_support
