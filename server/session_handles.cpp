/*
 * Gives numbers to a session's cursors and statements and resolves them again, through two tables
 * that work alike. A handle is an array index plus one; it is free, in use, or retired, when it is
 * still taken but has no member. Walking with Next meets retired entries too, so each loop tests
 * Member or Directory itself. Nothing here locks, so calls that change a table must not overlap
 * others on the same object.
 */
#include "server/session_handles.h"

#include <algorithm>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

// The search starts at lowestFree_, below which no handle is free, and stops at the first gap or
// one past the end. With handles 1, 2 and 4 in use and lowestFree_ at 3, it gives 3 and moves the
// mark to 4; the next call steps over 4 and gives 5.
int32_t TSessionHandles::TTable::Add(TDataDirectory& directory, TDirectoryMember& member) {
  int32_t handle = lowestFree_;
  while (handle <= static_cast<int32_t>(records_.size()) && records_[handle - 1].Used) ++handle;
  // Checked before anything changes, so a full table keeps its records and its mark.
  if (handle > capacity_)
    throw Exception(FormatText("Handle objects container capacity (%d) exceeded", capacity_));
  if (handle > static_cast<int32_t>(records_.size())) records_.resize(handle);
  records_[handle - 1] = {.Directory = &directory, .Member = &member, .Used = true};
  lowestFree_ = handle + 1;
  return handle;
}

TSessionHandles::TRecord* TSessionHandles::TTable::Find(int32_t handle) {
  if (handle < 1 || handle > static_cast<int32_t>(records_.size())) return nullptr;
  TRecord& record = records_[handle - 1];
  return record.Used ? &record : nullptr;
}

const TSessionHandles::TRecord* TSessionHandles::TTable::Find(int32_t handle) const {
  return const_cast<TTable*>(this)->Find(handle);
}

// The array shrinks to the highest handle in use, so that a session whose client freed its
// members keeps no large array.
void TSessionHandles::TTable::Remove(int32_t handle) {
  TRecord* record = Find(handle);
  if (record == nullptr) return;
  held_ -= record->Held;
  *record = {};
  lowestFree_ = std::min(lowestFree_, handle);
  while (!records_.empty() && !records_.back().Used) records_.pop_back();
  // Memory is given back only below a quarter of the capacity, so that small changes in size don't
  // reallocate: with room for 64 records, 16 left keep it and 15 ask for a smaller array.
  if (records_.size() < records_.capacity() / 4) records_.shrink_to_fit();
}

bool TSessionHandles::TTable::Next(int32_t& handle) const {
  for (int32_t next = handle + 1; next <= static_cast<int32_t>(records_.size()); ++next)
    if (records_[next - 1].Used) {
      handle = next;
      return true;
    }
  return false;
}

// Directory becomes null too, so ForgetDirectory no longer matches the entry and the handle stays
// taken even when its database goes.
void TSessionHandles::TTable::Retire(int32_t handle, int32_t resultCursor) {
  if (TRecord* record = Find(handle)) {
    held_ -= record->Held;
    *record = {.ResultCursor = resultCursor, .Used = true};
  }
}

void TSessionHandles::TTable::SetHeld(int32_t handle, int64_t bytes) {
  TRecord* record = Find(handle);
  if (record == nullptr || record->Member == nullptr) return;
  // Only the difference goes into the total: at a total of 500, a statement going from 200 to 300
  // makes it 600.
  held_ += bytes - record->Held;
  record->Held = bytes;
}

std::vector<TSessionHandles::TListed> TSessionHandles::List(const TTable& table) {
  std::vector<TListed> listed;
  for (int32_t handle = 0; table.Next(handle);) {
    const TRecord& record = *table.Find(handle);
    if (record.Member != nullptr) listed.push_back({handle, record.Directory, record.Member});
  }
  return listed;
}

int32_t TSessionHandles::Count(const TTable& table) {
  int32_t count = 0;
  for (int32_t handle = 0; table.Next(handle);)
    if (table.Find(handle)->Member != nullptr) ++count;
  return count;
}

namespace {

template <typename Record>
Record& Found(Record* record) {
  // An unknown handle and a retired one raise the same error, so callers get a record with a
  // member or no return at all.
  if (record == nullptr || record->Member == nullptr) RaiseError(QDB_REMOTEINVREQUEST);
  return *record;
}

}  // namespace

TSessionHandles::TSessionHandles() = default;
TSessionHandles::~TSessionHandles() = default;

int32_t TSessionHandles::AddDataCursor(TDataDirectory& directory, TDirectoryCursor& cursor) {
  return cursors_.Add(directory, cursor);
}

int32_t TSessionHandles::AddQueryStatement(TDataDirectory& directory,
                                           TDirectoryStatement& statement) {
  return statements_.Add(directory, statement);
}

TDirectoryCursor& TSessionHandles::FindDataCursor(int32_t handle,
                                                  TDataDirectory** directory) const {
  const TRecord& record = Found(cursors_.Find(handle));
  if (directory != nullptr) *directory = record.Directory;
  // The cast holds because only AddDataCursor puts members into this table.
  return static_cast<TDirectoryCursor&>(*record.Member);
}

TDirectoryStatement& TSessionHandles::FindQueryStatement(int32_t handle,
                                                         TDataDirectory** directory) const {
  const TRecord& record = Found(statements_.Find(handle));
  if (directory != nullptr) *directory = record.Directory;
  return static_cast<TDirectoryStatement&>(*record.Member);
}

void TSessionHandles::RemoveDataCursor(int32_t handle) { cursors_.Remove(handle); }
void TSessionHandles::RemoveQueryStatement(int32_t handle) { statements_.Remove(handle); }

// Removing during the walk works because Next reads the array's size afresh on each call, after
// Remove may have shortened it.
void TSessionHandles::ForgetDirectory(const TDataDirectory& directory) {
  for (TTable* table : {&cursors_, &statements_})
    for (int32_t handle = 0; table->Next(handle);)
      if (table->Find(handle)->Directory == &directory) table->Remove(handle);
}

void TSessionHandles::RetireCursor(int32_t handle) {
  cursors_.Retire(handle, 0);
}

void TSessionHandles::RetireStatement(int32_t handle, int32_t resultCursor) {
  statements_.Retire(handle, resultCursor);
  if (resultCursor != 0) cursors_.Retire(resultCursor, 0);
}

bool TSessionHandles::DropRetiredCursor(int32_t handle) {
  const TRecord* record = cursors_.Find(handle);
  if (record == nullptr || record->Member != nullptr) return false;
  cursors_.Remove(handle);
  return true;
}

bool TSessionHandles::DropRetiredStatement(int32_t handle) {
  const TRecord* record = statements_.Find(handle);
  if (record == nullptr || record->Member != nullptr) return false;
  // Read before Remove clears the record. The cursor's handle goes only if still retired: had the
  // client freed it and a new cursor taken the number, that one has a member and stays.
  if (record->ResultCursor != 0) DropRetiredCursor(record->ResultCursor);
  statements_.Remove(handle);
  return true;
}

int32_t TSessionHandles::CursorCount() const { return Count(cursors_); }

void TSessionHandles::ForEachCursor(const std::function<void(TDirectoryCursor&)>& visit) const {
  for (int32_t handle = 0; cursors_.Next(handle);)
    if (TDirectoryMember* member = cursors_.Find(handle)->Member)
      visit(static_cast<TDirectoryCursor&>(*member));
}

int32_t TSessionHandles::CursorHandleOf(const TDirectoryCursor& cursor) const {
  for (int32_t handle = 0; cursors_.Next(handle);)
    if (cursors_.Find(handle)->Member == &cursor) return handle;
  return 0;
}

int32_t TSessionHandles::StatementCount() const { return Count(statements_); }

void TSessionHandles::SetStatementHeld(int32_t handle, int64_t bytes) {
  statements_.SetHeld(handle, bytes);
}

int64_t TSessionHandles::StatementHeld(int32_t handle) const {
  const TRecord* record = statements_.Find(handle);
  return record != nullptr ? record->Held : 0;
}

std::vector<TSessionHandles::TListed> TSessionHandles::Cursors() const { return List(cursors_); }
std::vector<TSessionHandles::TListed> TSessionHandles::Statements() const {
  return List(statements_);
}

}  // namespace qdb
