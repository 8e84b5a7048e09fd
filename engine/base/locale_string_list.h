// TLocaleStringList: a sorted list of 8-bit strings whose order, duplicate detection and searches
// follow an engine locale and ignore case (CompareLocaleStrings, case-insensitive). It holds the
// stop words of a full-text index; FindUsingPartials and FindPartial are the index's two
// searches, one where an item ending in "*" stands for every word with that beginning, one over
// a leading part only.
//
// Each item may carry an object, an opaque pointer-sized value the list does not own.
// A new list is empty, sorted, and ignores duplicates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TLocaleStringList {
 public:
  TLocaleStringList() = default;
  virtual ~TLocaleStringList() = default;

  int32_t GetLocaleID() const { return FLocaleID; }
  // Changing the locale of a sorted list sorts it again.
  void SetLocaleID(int32_t localeID);

  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates duplicates) { FDuplicates = duplicates; }
  bool Sorted() const { return FSorted; }
  // Turning sorting on sorts the list.
  void SetSorted(bool sorted);

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int index) const;
  intptr_t Objects(int index) const;
  void SetObject(int index, intptr_t object);

  // Adds an item: at its sorted position in a sorted list, where an item comparing equal is
  // ignored (dupIgnore, answering the existing index) or refused with EListError (dupError);
  // at the end of an unsorted list. Answers the item's index.
  int Add(std::string_view s, intptr_t object = 0);
  // Inserting at a position is refused with EListError in a sorted list.
  void Insert(int index, std::string_view s, intptr_t object = 0);
  void Delete(int index);
  void Clear();
  // The index of an item equal to s, -1 when none.
  int IndexOf(std::string_view s) const;

  virtual void Sort();
  // Binary search: true when an item equals s; index := the match or where s would go.
  virtual bool Find(std::string_view s, int& index) const;
  // As Find, where an item ending in "*" equals every s that begins with the item's text before
  // the "*".
  virtual bool FindUsingPartials(std::string_view s, int& index) const;
  // Binary search over the first partialLength characters, starting at the given index.
  virtual bool FindPartial(std::string_view s, int& index, uint16_t partialLength) const;

 protected:
  int CompareStrings(const std::string& s1, const std::string& s2, uint16_t partialLength) const;

 private:
  struct Item {
    std::string Text;
    intptr_t Object = 0;
  };
  template <typename Compare>
  bool Search(int low, Compare compare, int& index) const;
  void CheckIndex(int index) const;

  int32_t FLocaleID = 0;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = true;
  std::vector<Item> FItems;
};

}  // namespace qdb
