// TSourceAliasStringList: a set of table correlation names, used to compare which tables an
// expression touches. Names are ordered and found with the case-insensitive comparison of the
// user's locale (CompareAnsiText), whatever locale the list was given.
#pragma once

#include <string_view>

#include "engine/base/locale_string_list.h"

namespace qdb {

class TSourceAliasStringList : public TLocaleStringList {
 public:
  void Sort() override;
  // Binary search; among equal names the first is found.
  bool Find(std::string_view s, int& index) const override;

 private:
  bool sorting_ = false;
};

}  // namespace qdb
