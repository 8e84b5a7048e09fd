// TQDBDBDataSet: the base of the engine's tables and queries: a dataset that names its database
// and session instead of holding them, and borrows an open database from its session for exactly
// as long as one of its uses (flags) needs it.
//
// Flag 0 is the open cursor, flag 6 a running provider operation; tables and queries take others
// for their own operations. The first flag set borrows the database (TQDBSession::OpenDatabase),
// the last flag cleared gives it back (TQDBSession::CloseDatabase).
//
// The cursor binding is TQDBDataSet's; a table or query makes the cursor (CreateHandle) in the
// borrowed database (DBHandle).
//
// Provider support (qdb_db_dataset_provider.cpp): the transaction calls work on the borrowed
// database under flag 6, a commit flushing the tables' files. Running a provider's statements
// needs the query component, which a query brings (PSExecuteStatement).
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/params.h"

#include "components/qdb_dataset.h"

namespace qdb {

class TDataDirectory;
class TQDBDatabase;
class TQDBSession;

class TQDBDBDataSet : public TQDBDataSet {
 public:
  static constexpr int kCursorOpenFlag = 0;
  static constexpr int kProviderFlag = 6;

  explicit TQDBDBDataSet(TComponent* owner = nullptr);
  ~TQDBDBDataSet() override;

  TQDBDatabase* Database() const { return database_; }
  TDataDirectory* DBHandle() const;
  TQDBSession* DBSession() const;
  bool DBFlag(int flag) const;

  const std::string& DatabaseName() const { return databaseName_; }
  // "\" becomes "/"; raises "Cannot perform this operation on an open database" while a
  // database is borrowed.
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);

  // Returns whether the flag was set before.
  virtual bool SetDBFlag(int flag, bool value);
  // Closes the dataset; the database calls it when it closes.
  virtual void Disconnect() { Close(); }

  // ---- Provider support ----
  bool PSIsSQLBased() override { return false; }
  std::string PSGetQuoteChar() override { return "\""; }
  // The session named by SessionName holds a database named DatabaseName in a transaction.
  bool PSInTransaction() override;
  // A transaction on every table of the database, under the provider flag.
  void PSStartTransaction() override;
  // A commit flushes the files; the provider flag is cleared whatever happens.
  void PSEndTransaction(bool commit) override;
  // OnUpdateRecord first; when it does not apply the change and the update object supplies a
  // statement for the kind, that statement runs with its parameters filled from the change, and
  // affecting no row raises "Record not found or changed by another user".
  bool PSUpdateRecord(TUpdateKind kind, TDataSet* delta) override;
  // The parameters of an update statement filled from the change: a name starting "OLD_" takes
  // the fetched value of the field named by the rest, any other the field's new value, or its
  // fetched value when the change leaves it alone. Parameters naming no field stay as they are.
  static void FillUpdateParams(TParams& params, TDataSet& delta);

 protected:
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;

 private:
  // When the dataset's session knows no database of the name but the default session holds one,
  // that database is bound to the session it names.
  void CheckDatabaseName();

  uint16_t flags_ = 0;
  TQDBDatabase* database_ = nullptr;
  std::string databaseName_;
  std::string sessionName_;
};

}  // namespace qdb
