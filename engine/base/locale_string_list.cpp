/*
 * Keeps strings with their objects in one vector, ordered by a case-insensitive locale comparison
 * while the sorted flag is set. The finds share one binary search and differ in how much of each
 * text they compare; Add inserts at the position Find reports. The searches rely on the items
 * already being in the current locale's order.
 */
#include "engine/base/locale_string_list.h"

#include <algorithm>

#include "engine/base/locale_compare.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

void TLocaleStringList::SetLocaleID(int32_t localeID) {
  FLocaleID = localeID;
  // The old order may not hold under the new locale. Items that become equal under it all stay.
  if (FSorted) Sort();
}

void TLocaleStringList::SetSorted(bool sorted) {
  if (sorted && !FSorted) {
    FSorted = true;
    Sort();
  }
  FSorted = sorted;
}

void TLocaleStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(FormatText("List index out of bounds (%d)", index));
}

const std::string& TLocaleStringList::Strings(int index) const {
  CheckIndex(index);
  return FItems[index].Text;
}

intptr_t TLocaleStringList::Objects(int index) const {
  CheckIndex(index);
  return FItems[index].Object;
}

void TLocaleStringList::SetObject(int index, intptr_t object) {
  CheckIndex(index);
  FItems[index].Object = object;
}

int TLocaleStringList::Add(std::string_view s, intptr_t object) {
  int index = Count();
  // Without a match, Find has set index to the insertion point. Under dupAccept a match is the
  // first equal item, and the new one goes in front of it.
  if (FSorted && Find(s, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
  }
  FItems.insert(FItems.begin() + index, Item{std::string(s), object});
  return index;
}

void TLocaleStringList::Insert(int index, std::string_view s, intptr_t object) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count())
    throw EListError(FormatText("List index out of bounds (%d)", index));
  FItems.insert(FItems.begin() + index, Item{std::string(s), object});
}

void TLocaleStringList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TLocaleStringList::Clear() {
  FItems.clear();
}

int TLocaleStringList::IndexOf(std::string_view s) const {
  int index;
  if (FSorted) return Find(s, index) ? index : -1;
  std::string text(s);
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[i].Text, text, 0) == 0) return i;
  return -1;
}

int TLocaleStringList::CompareStrings(const std::string& s1, const std::string& s2,
                                      uint16_t partialLength) const {
  return CompareLocaleStrings(FLocaleID, s1.c_str(), s2.c_str(), partialLength, true);
}

void TLocaleStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.Text, b.Text, 0) < 0;
  });
}

// The binary search all three finds share; `compare` compares the item at an index with the
// text looked for.
template <typename Compare>
bool TLocaleStringList::Search(int low, Compare compare, int& index) const {
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = compare(middle);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // Setting low above high ends the loop on this match. With dupAccept the search goes on to
        // the left instead: among three equal items it tries 1, then 0, and ends with index 0.
        if (FDuplicates != dupAccept) low = middle;
      }
    }
  }
  index = low;
  return found;
}

bool TLocaleStringList::Find(std::string_view s, int& index) const {
  // The comparison takes zero-terminated text, which a string_view need not be; one copy serves
  // the whole search.
  std::string text(s);
  return Search(
      0, [&](int i) { return CompareStrings(FItems[i].Text, text, 0); }, index);
}

bool TLocaleStringList::FindUsingPartials(std::string_view s, int& index) const {
  std::string text(s);
  return Search(
      0,
      [&](int i) {
        const std::string& item = FItems[i].Text;
        // For "data*" this is 4, so the item equals "database"; an item without the star is
        // compared whole.
        uint16_t partial =
            !item.empty() && item.back() == '*' ? static_cast<uint16_t>(item.size() - 1) : 0;
        return CompareStrings(item, text, partial);
      },
      index);
}

bool TLocaleStringList::FindPartial(std::string_view s, int& index, uint16_t partialLength) const {
  std::string text(s);
  // The incoming index is the lower bound: a negative one counts as 0, and one past the last item
  // gives false and stays unchanged.
  return Search(
      std::max(index, 0),
      [&](int i) { return CompareStrings(FItems[i].Text, text, partialLength); }, index);
}

}  // namespace qdb
