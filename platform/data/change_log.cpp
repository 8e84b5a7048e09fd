// TChangeLog: one entry per changed row, against the values the row was fetched with.
#include "platform/data/change_log.h"

#include <algorithm>

TChange* TChangeLog::FindMutable(int32_t row_id) {
  for (TChange& change : changes_)
    if (change.row_id == row_id) return &change;
  return nullptr;
}

const TChange* TChangeLog::Find(int32_t row_id) const {
  return const_cast<TChangeLog*>(this)->FindMutable(row_id);
}

void TChangeLog::NoteInsert(int32_t row_id) {
  if (FindMutable(row_id) == nullptr) changes_.push_back({row_id, ukInsert, {}});
}

void TChangeLog::NoteModify(int32_t row_id, const std::vector<uint8_t>& before) {
  // A row already logged keeps its first entry: an insert stays an insert, and a modification
  // keeps the image it was fetched with.
  if (FindMutable(row_id) == nullptr) changes_.push_back({row_id, ukModify, before});
}

bool TChangeLog::NoteDelete(int32_t row_id, const std::vector<uint8_t>& current) {
  TChange* change = FindMutable(row_id);
  if (change == nullptr) {
    changes_.push_back({row_id, ukDelete, current});
    return true;
  }
  if (change->kind == ukInsert) {
    Remove(row_id);
    return false;
  }
  change->kind = ukDelete;
  return true;
}

void TChangeLog::Remove(int32_t row_id) {
  changes_.erase(std::remove_if(changes_.begin(), changes_.end(),
                                [row_id](const TChange& c) { return c.row_id == row_id; }),
                 changes_.end());
}
