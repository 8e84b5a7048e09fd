// TChangeLog: the changes made to an in-memory dataset's rows since they were fetched (or last
// applied), one entry per changed row in the order the rows were first changed. A modified or
// deleted row keeps the image it was fetched with, which the resolver compares against; an
// inserted row has none. Inserting then deleting a row leaves no entry, and a row modified back
// to its fetched values leaves none either (the dataset tells the log so).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/data/db_types.h"

struct TChange {
  int32_t row_id;
  TUpdateKind kind;
  std::vector<uint8_t> original;  // the fetched image; empty for an insert
};

class TChangeLog {
 public:
  void NoteInsert(int32_t row_id);
  // `before` is the row's image before this modification.
  void NoteModify(int32_t row_id, const std::vector<uint8_t>& before);
  // Answers whether the row must stay in the store as a deletion to apply (false for a row
  // inserted since the fetch: its entry goes and so may the row).
  bool NoteDelete(int32_t row_id, const std::vector<uint8_t>& current);
  const TChange* Find(int32_t row_id) const;
  void Remove(int32_t row_id);
  void Clear() { changes_.clear(); }
  // Takes over the entries of another log (the row IDs already those of this log's rows).
  void Assign(std::vector<TChange> changes) { changes_ = std::move(changes); }
  int Count() const { return static_cast<int>(changes_.size()); }
  const std::vector<TChange>& Changes() const { return changes_; }

 private:
  TChange* FindMutable(int32_t row_id);
  std::vector<TChange> changes_;
};
