// TSessionHandles: the handles a server session gives its client for the cursors (up to 4,096)
// and SQL statements (up to 2,048) it created, and finds them by again.
//
// The tables only index: a cursor or statement belongs to its database (TDataDirectory), which
// frees it. Each entry remembers that database, so that a database freed at its last close takes
// its members' handles with it; a later request on such a handle finds nothing (11308) instead
// of reaching a freed object. A full table raises "Handle objects container capacity (4096)
// exceeded" (2048 for statements) and leaves the table unchanged.
//
// A member freed under a client that may still name it (the dead-session sweep) is retired: its
// handle stays taken and stands for nothing (11308 on use) until the client frees it, so that no
// later member answers to a handle the client still holds.
//
// The records of the handles lie in one array per table, apart from the cursors and statements:
// records made one by one between the members' own allocations would stay behind, retired, when
// the sweep frees the members, and hold the pages around them from going back to the system.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/directory_members.h"

namespace qdb {

class TDataDirectory;

class TSessionHandles {
 public:
  static constexpr int32_t kCursorCapacity = 4096;
  static constexpr int32_t kStatementCapacity = 2048;

  TSessionHandles();
  ~TSessionHandles();
  TSessionHandles(const TSessionHandles&) = delete;
  TSessionHandles& operator=(const TSessionHandles&) = delete;

  // The lowest free handle of the table, now standing for the member of `directory`.
  int32_t AddDataCursor(TDataDirectory& directory, TDirectoryCursor& cursor);
  int32_t AddQueryStatement(TDataDirectory& directory, TDirectoryStatement& statement);
  // The member of a handle; raises 11308 for a handle the session does not know.
  TDirectoryCursor& FindDataCursor(int32_t handle, TDataDirectory** directory = nullptr) const;
  TDirectoryStatement& FindQueryStatement(int32_t handle,
                                          TDataDirectory** directory = nullptr) const;
  void RemoveDataCursor(int32_t handle);
  void RemoveQueryStatement(int32_t handle);
  // Forgets the handles of every cursor and statement of `directory`.
  void ForgetDirectory(const TDataDirectory& directory);

  // Retires a handle whose member was freed; a statement's takes its result cursor's handle
  // (0: none) along.
  void RetireCursor(int32_t handle);
  void RetireStatement(int32_t handle, int32_t resultCursor);
  // Frees a retired handle (a statement's with its result cursor's); whether it was one.
  bool DropRetiredCursor(int32_t handle);
  bool DropRetiredStatement(int32_t handle);

  // Members in the table, retired handles not counted.
  int32_t CursorCount() const;
  // The handle that stands for `cursor`; 0 when none does.
  int32_t CursorHandleOf(const TDirectoryCursor& cursor) const;
  // Every cursor of the table, in handle order.
  void ForEachCursor(const std::function<void(TDirectoryCursor&)>& visit) const;
  int32_t StatementCount() const;
  // The memory a statement's result holds, as its session last measured it, kept with the
  // statement's handle (0 for a handle the session does not know); the sum over the statements
  // listed, which a handle removed, forgotten or retired leaves at once.
  void SetStatementHeld(int32_t handle, int64_t bytes);
  int64_t StatementHeld(int32_t handle) const;
  int64_t StatementsHeld() const { return statements_.HeldTotal(); }

  // One handle of a member as the table lists it (retired ones are not): the handle, its database
  // and its member.
  struct TListed {
    int32_t Handle;
    TDataDirectory* Directory;
    TDirectoryMember* Member;
  };
  std::vector<TListed> Cursors() const;
  std::vector<TListed> Statements() const;

 private:
  // One handle: the member and the database that owns it, the table owning the record and never
  // the member.
  struct TRecord {
    // Both null while retired or free.
    TDataDirectory* Directory = nullptr;
    TDirectoryMember* Member = nullptr;
    // A retired statement's result cursor handle, 0 for none.
    int32_t ResultCursor = 0;
    bool Used = false;
    // What the member holds besides its fixed charge (a statement's result), counted in the
    // table's total.
    int64_t Held = 0;
  };
  // Handles 1..capacity, the lowest free one given first.
  class TTable {
   public:
    explicit TTable(int32_t capacity) : capacity_(capacity) {}
    int32_t Add(TDataDirectory& directory, TDirectoryMember& member);
    // The record of a handle in use, or nullptr.
    TRecord* Find(int32_t handle);
    const TRecord* Find(int32_t handle) const;
    void Remove(int32_t handle);
    // The handle stays taken and stands for nothing but the result cursor's handle.
    void Retire(int32_t handle, int32_t resultCursor);
    // The next handle in use after `handle` (0 to start); false at the end.
    bool Next(int32_t& handle) const;
    void SetHeld(int32_t handle, int64_t bytes);
    int64_t HeldTotal() const { return held_; }

   private:
    int32_t capacity_;
    int64_t held_ = 0;
    // Indexed by handle - 1; no record lies at or after the end.
    std::vector<TRecord> records_;
    // No handle below this one is free.
    int32_t lowestFree_ = 1;
  };
  static std::vector<TListed> List(const TTable& table);
  static int32_t Count(const TTable& table);

  TTable cursors_{kCursorCapacity};
  TTable statements_{kStatementCapacity};
};

}  // namespace qdb
