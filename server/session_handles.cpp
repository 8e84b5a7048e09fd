#include "server/session_handles.h"

#include <memory>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

namespace {

// One handle: the member and the database that owns it. The table owns the entry, never the
// member.
struct TEntry : THandleObject {
  TEntry(TDataDirectory& directory, TDirectoryMember& member)
      : Directory(&directory), Member(&member) {}
  // Both null once retired.
  TDataDirectory* Directory;
  TDirectoryMember* Member;
  // A retired statement's result cursor handle, 0 for none.
  int32_t ResultCursor = 0;
};

TEntry* EntryOf(const THandleObjects& table, int32_t handle) {
  return static_cast<TEntry*>(table.FindObject(handle));
}

void Retire(const THandleObjects& table, int32_t handle, int32_t resultCursor) {
  if (TEntry* entry = EntryOf(table, handle)) {
    entry->Directory = nullptr;
    entry->Member = nullptr;
    entry->ResultCursor = resultCursor;
  }
}

int32_t Add(THandleObjects& table, TDataDirectory& directory, TDirectoryMember& member) {
  return table.AddObject(std::make_unique<TEntry>(directory, member), false)->Handle();
}

TEntry& Find(const THandleObjects& table, int32_t handle) {
  TEntry* entry = EntryOf(table, handle);
  if (entry == nullptr || entry->Member == nullptr) RaiseError(QDB_REMOTEINVREQUEST);
  return *entry;
}

void Remove(THandleObjects& table, int32_t handle) {
  if (THandleObject* entry = table.FindObject(handle)) table.RemoveObject(entry, false);
}

void ForgetOf(THandleObjects& table, const TDataDirectory& directory) {
  std::vector<THandleObject*> found;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (table.NextObject(handle, object))
    if (static_cast<TEntry*>(object)->Directory == &directory) found.push_back(object);
  for (THandleObject* entry : found) table.RemoveObject(entry, false);
}

std::vector<TSessionHandles::TListed> List(const THandleObjects& table) {
  std::vector<TSessionHandles::TListed> listed;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (table.NextObject(handle, object)) {
    const auto* entry = static_cast<TEntry*>(object);
    if (entry->Member != nullptr) listed.push_back({handle, entry->Directory, entry->Member});
  }
  return listed;
}

int32_t Count(const THandleObjects& table) {
  int32_t count = 0;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (table.NextObject(handle, object))
    if (static_cast<TEntry*>(object)->Member != nullptr) ++count;
  return count;
}

}  // namespace

TSessionHandles::TSessionHandles() = default;
TSessionHandles::~TSessionHandles() = default;

int32_t TSessionHandles::AddDataCursor(TDataDirectory& directory, TDirectoryCursor& cursor) {
  return Add(cursors_, directory, cursor);
}

int32_t TSessionHandles::AddQueryStatement(TDataDirectory& directory,
                                           TDirectoryStatement& statement) {
  return Add(statements_, directory, statement);
}

TDirectoryCursor& TSessionHandles::FindDataCursor(int32_t handle,
                                                  TDataDirectory** directory) const {
  TEntry& entry = Find(cursors_, handle);
  if (directory != nullptr) *directory = entry.Directory;
  return static_cast<TDirectoryCursor&>(*entry.Member);
}

TDirectoryStatement& TSessionHandles::FindQueryStatement(int32_t handle,
                                                         TDataDirectory** directory) const {
  TEntry& entry = Find(statements_, handle);
  if (directory != nullptr) *directory = entry.Directory;
  return static_cast<TDirectoryStatement&>(*entry.Member);
}

void TSessionHandles::RemoveDataCursor(int32_t handle) { Remove(cursors_, handle); }
void TSessionHandles::RemoveQueryStatement(int32_t handle) { Remove(statements_, handle); }

void TSessionHandles::ForgetDirectory(const TDataDirectory& directory) {
  ForgetOf(cursors_, directory);
  ForgetOf(statements_, directory);
}

void TSessionHandles::RetireCursor(int32_t handle) {
  Retire(cursors_, handle, 0);
}

void TSessionHandles::RetireStatement(int32_t handle, int32_t resultCursor) {
  Retire(statements_, handle, resultCursor);
  if (resultCursor != 0) Retire(cursors_, resultCursor, 0);
}

bool TSessionHandles::DropRetiredCursor(int32_t handle) {
  const TEntry* entry = EntryOf(cursors_, handle);
  if (entry == nullptr || entry->Member != nullptr) return false;
  Remove(cursors_, handle);
  return true;
}

bool TSessionHandles::DropRetiredStatement(int32_t handle) {
  const TEntry* entry = EntryOf(statements_, handle);
  if (entry == nullptr || entry->Member != nullptr) return false;
  if (entry->ResultCursor != 0) DropRetiredCursor(entry->ResultCursor);
  Remove(statements_, handle);
  return true;
}

int32_t TSessionHandles::CursorCount() const { return Count(cursors_); }
void TSessionHandles::ForEachCursor(const std::function<void(TDirectoryCursor&)>& visit) const {
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (cursors_.NextObject(handle, object))
    if (TDirectoryMember* member = static_cast<TEntry*>(object)->Member)
      visit(static_cast<TDirectoryCursor&>(*member));
}

int32_t TSessionHandles::CursorHandleOf(const TDirectoryCursor& cursor) const {
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (cursors_.NextObject(handle, object))
    if (static_cast<TEntry*>(object)->Member == &cursor) return handle;
  return 0;
}

int32_t TSessionHandles::StatementCount() const { return Count(statements_); }

std::vector<TSessionHandles::TListed> TSessionHandles::Cursors() const {
  return List(cursors_);
}
std::vector<TSessionHandles::TListed> TSessionHandles::Statements() const {
  return List(statements_);
}

}  // namespace qdb
