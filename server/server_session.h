// TServerSession: the main port's session of one remote client, kept across its connections so
// that it can reconnect. It owns the client's engine session, started through the engine and
// closed through it, and answers the engine's questions on the client's behalf: where a database
// name lives for this user, which rights the user holds on it, and whether a right is held. The
// engine session's password and procedure-progress callbacks go to the client over the connection
// serving the session; while none does, they take their failure answers.
//
// The connect, reconnect, login, logout and disconnect notifications go to the engine's server
// hooks with the host's object for this session.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "server/base_session.h"
#include "server/config_objects.h"
#include "server/session_handles.h"

namespace qdb {

class TDataDirectory;
class TDataEngine;
class TDataSession;

class TServerSession : public TBaseSession {
 public:
  explicit TServerSession(TDataServer& server);
  ~TServerSession() override;

  TDataSession& DataSession() const { return *dataSession_; }
  // The handles of the client's cursors and statements.
  TSessionHandles& Handles() { return handles_; }
  bool IncludeInScans() const override { return true; }

  // Also points the engine session's callbacks at the connection (at a reconnection, the new
  // one); Disconnect leaves them without one.
  void Connect(TBaseThread& thread) override;
  void Disconnect(TDetachConnection how = TDetachConnection::Close) override;
  void DisplayConnect() override;
  void DisplayReconnect() override;
  void DisplayLogin() override;
  void DisplayLogout() override;
  void DisplayDisconnect() override;
  // The engine session's callbacks answer to the connection now serving the session, if any.
  void CheckCallbacks();
  // Once a disconnection: rolls back the open transaction of every database of the session,
  // gives back every lock it holds and frees its cursors and statements (with their results),
  // whose handles a reconnected client then finds gone (11308), and closes the tables its
  // databases kept open; the in-memory tables go unless a live session shares them. The
  // databases stay open. True when it did so now; a connection makes it due again at the next
  // disconnection.
  bool AbandonTransactionsAndLocks();

  // A transaction the server rolled back for want of a connection stays lost for the client
  // until the client rolls it back: every write, start and commit in that database raises 11317
  // meanwhile, and so does a request on a handle freed with it.
  void CheckTransactionHeld(const TDataDirectory& directory) const;
  bool TransactionLost() const { return !lostTransactions_.empty(); }
  // Ends the lost transaction of the database; whether there was one.
  bool EndLostTransaction(const TDataDirectory& directory);
  // A database freed at its last close: its handles and its lost transaction go with it.
  void ForgetDatabase(const TDataDirectory& directory);
  // The member of a handle, as Handles() finds it; while a transaction is lost, a handle the
  // session does not know (the sweep freed it with the transaction) raises 11317, not 11308.
  TDirectoryCursor& FindDataCursor(int32_t handle, TDataDirectory** directory) const;
  TDirectoryStatement& FindQueryStatement(int32_t handle, TDataDirectory** directory) const;
  // The in-memory folders the session has used ("Memory" of each process text it connected
  // with), whose tables stay while any live session of the same user and process text remains:
  // one connected, or dropped and not yet abandoned by the sweep. LeaveMemoryFolders marks this
  // session as no longer live (the sweep has abandoned it, or it goes) and answers the folders
  // (those it used and its own user and process text's) no other live session shares; all
  // sessions leave under one lock, so that two leaving at once never each count the other.
  // DeleteMemoryFolders deletes the tables of those folders once the session's own cursors are
  // closed, unless a session of the folder has logged in since (the folder then leaves the set),
  // leaving in the set the folders with a file still open somewhere (their bytes still counted
  // for the user); whether any file went. A session opening its folder meanwhile waits for it.
  std::set<std::string> LeaveMemoryFolders();
  // The user whose in-memory folders the session shares (kept after a logout).
  std::string MemoryUser() const { return Sharing().User; }
  static bool DeleteMemoryFolders(TDataServer& server, const std::string& user,
                                  std::set<std::string>& folders);
  // The mask of every file of an in-memory folder.
  static std::string MemoryFolderMask(const std::string& folder);

  // The memory a client holds on the server through its session, as the budget counts it: each
  // cursor and statement at a fixed charge (about what one holds, a statement with its result),
  // and the bytes of every BLOB its cursors hold open; besides, the bytes of the in-memory
  // folders it has used, counted once for the user. NoteMemoryHeld measures them afresh and
  // reports the change to the server's ledger of each user's sessions (after every request of the
  // session, and once the sweep has freed what a dropped session held; the session's end takes
  // its share back). CheckMemoryBudget, before a request that can make the session hold more,
  // raises 11016 when the session holds more than the server's SessionMemoryBudget, or the user
  // more than its UserMemoryBudget; the first refusal of a session is logged with its user.
  // A statement's canned result counts besides at the memory its files' cached blocks take (its
  // index is kept whole): MeasureResult walks those blocks and keeps the figure with the
  // statement's handle, after each request that makes, prepares or runs one (a result grows only
  // while its statement runs), so that measuring the session after every request walks nothing.
  static constexpr int64_t kCursorCharge = int64_t{16} << 10;
  static constexpr int64_t kStatementCharge = int64_t{64} << 10;
  int64_t MeasureHeldBytes() const;
  void NoteMemoryHeld();
  void CheckMemoryBudget();
  // The refusal CheckMemoryBudget raises, for work the budget stopped midway.
  [[noreturn]] void RefuseMemory();
  void MeasureResult(int32_t handle, const TDirectoryMember& statement);
  // Whether what the session holds now, the running statement's result measured afresh, takes it
  // or its user past a budget; the ledger is not told.
  bool PastMemoryBudget(int32_t handle, const TDirectoryMember& running);

  // The engine session takes the user's name with the session's handle, and the user.
  void NameEngineSession();

  // The folder of a database name: "Memory" (any case) is the private in-memory area of the
  // client's process text and the user (MemoryFolder), the process text a plain name unless the
  // server allows any path; any other name must be a configured database the user may read.
  // Raises 11294 otherwise.
  std::string GetPath(const std::string& databaseName);
  // The in-memory folder of a process text for this session's user: the text, the mark and the
  // user name's bytes in hexadecimal (lower case, as names are compared), so that a client that
  // sends another's process text, which travels in clear, does not reach that user's tables.
  static constexpr char kMemoryUserMark = '@';
  std::string MemoryFolder(const std::string& process) const;
  static std::string MemoryFolderOf(const std::string& process, const std::string& user);
  // All rights on "Memory"; the configured rights of the user elsewhere (none once the user or
  // the database is gone).
  uint32_t GetRights(const std::string& databaseName) const;
  // The rights the user holds on an open database as they stand now: a grant taken away or
  // narrowed since the database was opened counts at once. A database the server made for the
  // session itself (no name: a canned result's) keeps the rights the server gave it.
  uint32_t RightsNow(const TDataDirectory& directory) const;

  // Each raises 11288 with the user and the database's name when the user's rights now
  // (RightsNow) lack its right; a right to change anything also needs the database's
  // transaction held (CheckTransactionHeld).
  void CheckRight(const TDataDirectory& directory, TDatabaseRight right) const;
  void CheckRead(const TDataDirectory& directory) const { CheckRight(directory, drRead); }
  void CheckInsert(const TDataDirectory& directory) const { CheckRight(directory, drInsert); }
  void CheckUpdate(const TDataDirectory& directory) const { CheckRight(directory, drUpdate); }
  void CheckDelete(const TDataDirectory& directory) const { CheckRight(directory, drDelete); }
  void CheckCreate(const TDataDirectory& directory) const { CheckRight(directory, drCreate); }
  void CheckAlter(const TDataDirectory& directory) const { CheckRight(directory, drAlter); }
  void CheckDrop(const TDataDirectory& directory) const { CheckRight(directory, drDrop); }
  void CheckRename(const TDataDirectory& directory) const { CheckRight(directory, drRename); }
  void CheckMaintain(const TDataDirectory& directory) const { CheckRight(directory, drMaintain); }
  void CheckBackup(const TDataDirectory& directory) const { CheckRight(directory, drBackup); }
  void CheckRestore(const TDataDirectory& directory) const { CheckRight(directory, drRestore); }
  // Replacing a table that exists (a create over it, a restore of it) removes it: it needs what
  // deleting it needs, the drop right. A name that is no table needs nothing more.
  void CheckReplace(TDataDirectory& directory, const std::string& table,
                    bool temporary = false) const;
  // A lock that holds writers off needs a right to write: insert, update or delete.
  void CheckWrite(const TDataDirectory& directory) const {
    CheckRight(directory, static_cast<TDatabaseRight>(drInsert | drUpdate | drDelete));
  }
  // A transaction holds every writer of its tables off until it ends, so starting one needs a
  // right to write too (by request or by SQL).
  void CheckTransactionStart(const TDataDirectory& directory) const { CheckWrite(directory); }
  // The right of that number (0 drRead to 10 drRestore; 11 any right to write, as CheckWrite);
  // any other number checks nothing.
  void CheckRightNumber(const TDataDirectory& directory, uint8_t rightToCheck) const;

 private:
  template <typename Attempt>
  void FreeCursorsAndStatements(const Attempt& attempt);
  template <typename Attempt>
  void CloseKeptTables(const Attempt& attempt);

  TDataSession* dataSession_ = nullptr;
  // Before the engine session goes, the handles of its members are forgotten.
  TSessionHandles handles_;
  // The host's object for this session, from its connect notification.
  void* userData_ = nullptr;
  // Read by other sessions' LeaveMemoryFolders without this session's lock; set under that
  // function's lock when this one leaves.
  std::atomic<bool> abandoned_{false};
  std::set<std::string> memoryFolders_;
  // The last NoteMemoryHeld, reported to the server's ledger under the user who held it.
  int64_t heldBytes_ = 0;
  std::string heldBy_;
  bool budgetRefusalLogged_ = false;
  bool PastMemoryBudget(int64_t held);
  // Whether a session of the server other than `except` that is live (connected, or dropped
  // and not yet abandoned) has the in-memory folder as its user and process text's.
  static bool FolderShared(TDataServer& owner, const std::string& folder,
                           const TServerSession* except);
  // Who may share the session's in-memory tables, which other sessions' LeaveMemoryFolders
  // read without this session's lock while a login or a connection of this one changes them: the
  // user logged in (kept when a logout clears UserName) and the process text of the connection.
  struct TSharing {
    std::string User;
    std::string Process;
  };
  TSharing Sharing() const;
  mutable std::mutex sharingLock_;
  std::string loginName_;
  std::string sharingProcess_;
  // The databases whose transaction the server rolled back while the session had no connection.
  std::set<const TDataDirectory*> lostTransactions_;
};

}  // namespace qdb
