/*
 * Keeps lines in a vector and reports changes through two events. Methods that modify the lines do
 * so between Changing and Changed, which stay silent while update_count_ is above zero;
 * BeginUpdate and EndUpdate then fire the events once for the outermost bracket.
 */
#include "platform/rtl/string_list.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"

const std::string& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(FormatText("List index out of bounds (%d)", index));
  return lines_[index];
}

void TStringList::Put(int index, const std::string& line) {
  // The check comes before Changing, so a bad index raises without firing an event.
  Strings(index);  // bounds check
  Changing();
  lines_[index] = line;
  Changed();
}

int TStringList::Add(const std::string& line) {
  Insert(Count(), line);
  return Count() - 1;
}

void TStringList::Insert(int index, const std::string& line) {
  // An index equal to Count() is allowed and appends, which Add relies on.
  if (index < 0 || index > Count())
    throw EListError(FormatText("List index out of bounds (%d)", index));
  Changing();
  lines_.insert(lines_.begin() + index, line);
  Changed();
}

void TStringList::Delete(int index) {
  Strings(index);
  Changing();
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (lines_.empty()) return;
  Changing();
  lines_.clear();
  Changed();
}

void TStringList::AddStrings(const TStringList& other) {
  BeginUpdate();
  // The loop runs over a copy because other may be this very list, whose vector grows during the
  // loop.
  for (const std::string& line : std::vector<std::string>(other.lines_)) Add(line);
  EndUpdate();
}

int TStringList::IndexOf(const std::string& line) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(lines_[i], line)) return i;
  return -1;
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

void TStringList::SetText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF counts as one break. A break at the very end adds no empty line, but two in a row give
    // one between them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  Changing();
  lines_ = std::move(lines);
  Changed();
}

std::string TStringList::Join(const std::string& delimiter) const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += delimiter;
    text += lines_[i];
  }
  return text;
}

void TStringList::BeginUpdate() {
  if (update_count_++ == 0 && OnChanging) OnChanging(this);
}

void TStringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count cannot go negative.
  if (update_count_ > 0 && --update_count_ == 0 && OnChange) OnChange(this);
}

void TStringList::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TStringList*>(source);
  // A null source also arrives here, and the base class then raises the error.
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  Changing();
  lines_ = other->lines_;
  Changed();
}

void TStringList::Changing() {
  if (update_count_ == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (update_count_ == 0 && OnChange) OnChange(this);
}
