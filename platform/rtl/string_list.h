// TStringList: an ordered list of UTF-8 lines with change events, the shape of SQL texts, plans,
// name lists and stop-word lists.
//
// OnChanging fires before and OnChange after every change, or once around a whole update bracket
// (BeginUpdate ... EndUpdate). Text is the lines each followed by a line feed; setting it splits
// at CR, LF or CR LF. Name lookups (IndexOf) ignore case.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/persistent.h"

class TStringList : public TPersistent {
 public:
  using ChangeEvent = std::function<void(TStringList*)>;

  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

  int Count() const { return static_cast<int>(lines_.size()); }
  // Raise EListError "List index out of bounds (%d)" for a bad index.
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void Put(int index, const std::string& line);
  const std::vector<std::string>& Lines() const { return lines_; }

  int Add(const std::string& line);
  void Insert(int index, const std::string& line);
  void Delete(int index);
  void Clear();
  void AddStrings(const TStringList& other);
  int IndexOf(const std::string& line) const;

  std::string Text() const;
  void SetText(const std::string& text);
  // The lines joined by `delimiter` (no trailing one).
  std::string Join(const std::string& delimiter) const;

  void BeginUpdate();
  void EndUpdate();

  void Assign(const TPersistent* source) override;
  bool operator==(const TStringList& other) const { return lines_ == other.lines_; }

  ChangeEvent OnChange;
  ChangeEvent OnChanging;

 private:
  void Changing();
  void Changed();

  std::vector<std::string> lines_;
  int update_count_ = 0;
};

using TStrings = TStringList;
