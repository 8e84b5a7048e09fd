#include "engine/sql/source_alias_list.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/locale_compare.h"

namespace qdb {

void TSourceAliasStringList::Sort() {
  // The base list keeps its items private: they are taken out, ordered and put back unsorted,
  // and turning sorting back on must not sort again.
  if (sorting_) return;
  std::vector<std::pair<std::string, intptr_t>> items;
  for (int i = 0; i < Count(); ++i) items.emplace_back(Strings(i), Objects(i));
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return CompareAnsiText(a.first, b.first) < 0;
  });
  sorting_ = true;
  const bool sorted = Sorted();
  SetSorted(false);
  Clear();
  for (size_t i = 0; i < items.size(); ++i)
    Insert(static_cast<int>(i), items[i].first, items[i].second);
  SetSorted(sorted);
  sorting_ = false;
}

bool TSourceAliasStringList::Find(std::string_view s, int& index) const {
  int low = 0;
  int high = Count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CompareAnsiText(Strings(middle), s) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  index = low;
  return low < Count() && CompareAnsiText(Strings(low), s) == 0;
}

}  // namespace qdb
