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
#pragma once

#include <cstdint>
#include <string>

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
