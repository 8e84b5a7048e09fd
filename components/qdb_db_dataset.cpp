/*
 * Keeps a database borrowed for a dataset while a 16-bit flag word is non-zero. Opening the cursor
 * sets a flag before the base class opens, and closing clears it after the base class closes, so
 * the cursor has its database throughout. Borrowing and giving back both happen in SetDBFlag,
 * which the destructor uses too. The two names are read when the first flag is set, so they change
 * only on an inactive dataset.
 */
#include "components/qdb_db_dataset.h"

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_session.h"
#include "platform/data/db_errors.h"

namespace qdb {

TQDBDBDataSet::TQDBDBDataSet(TComponent* owner) : TQDBDataSet(owner) {}

TQDBDBDataSet::~TQDBDBDataSet() {
  // The cursor lives in the borrowed database: it goes before the database is given back.
  try {
    Close();
  } catch (...) {
    // The dataset is going; the database is given back below whatever closing raised.
  }
  if (!database_) return;
  // Whatever flags remain, such as 0x41 (cursor and provider), become the cursor bit alone, so the
  // single call below brings the word to 0 and gives the database back.
  flags_ = 1u << kCursorOpenFlag;  // every use ends with the dataset
  try {
    SetDBFlag(kCursorOpenFlag, false);
  } catch (...) {
    // The borrowed database is given back whatever closing it raised.
  }
}

TDataDirectory* TQDBDBDataSet::DBHandle() const {
  return database_ ? database_->Handle() : nullptr;
}

TQDBSession* TQDBDBDataSet::DBSession() const {
  if (database_) return database_->Session();
  TQDBEngineInstance* holder = GetEngineInstance();
  if (!holder) return nullptr;
  if (TQDBSession* session = holder->FindSession(sessionName_)) return session;
  return holder->DefaultSession();
}

bool TQDBDBDataSet::DBFlag(int flag) const {
  return flag >= 0 && flag < 16 && (flags_ & (1u << flag)) != 0;
}

void TQDBDBDataSet::SetDatabaseName(const std::string& value) {
  const std::string name = NormalizedPath(value);
  if (name == databaseName_) return;
  CheckInactive();
  // An inactive dataset can still hold a database through another flag, such as the provider's,
  // which CheckInactive does not cover.
  if (database_) DatabaseError(msg::kDatabaseOpen);
  databaseName_ = name;
  DataEvent(dePropertyChange);
}

void TQDBDBDataSet::SetSessionName(const std::string& value) {
  if (value == sessionName_) return;
  CheckInactive();
  sessionName_ = value;
  DataEvent(dePropertyChange);
}

void TQDBDBDataSet::CheckDatabaseName() {
  TQDBEngineInstance* holder = GetEngineInstance();
  if (!holder || databaseName_.empty() || sessionName_.empty()) return;
  TQDBSession* session = holder->FindSession(sessionName_);
  TQDBSession* defaultSession = holder->DefaultSession();
  if (!session || session == defaultSession || session->FindDatabase(databaseName_)) return;
  TQDBDatabase* stray = defaultSession ? defaultSession->FindDatabase(databaseName_) : nullptr;
  // A database that names the default session belongs there and stays; one that names another
  // session is moved.
  if (!stray || stray->SessionName() == defaultSession->SessionName()) return;
  stray->BindToNamedSession();
}

bool TQDBDBDataSet::SetDBFlag(int flag, bool value) {
  if (flag < 0 || flag >= 16) return false;
  const uint16_t bit = static_cast<uint16_t>(1u << flag);
  const bool wasSet = (flags_ & bit) != 0;
  if (value == wasSet) return wasSet;
  if (value) {
    // Setting flag 0 and then 6 takes the word from 0 to 0x01 to 0x41, and only the first step
    // borrows. The bit is set last, so if OpenDatabase raises, the word stays 0 and a later call
    // tries again.
    if (flags_ == 0) {
      CheckDatabaseName();
      TQDBSession* session = GetEngineInstance()->GetSessionByName(sessionName_);
      database_ = session->OpenDatabase(databaseName_);
      database_->RegisterClient(this);
    }
    flags_ |= bit;
    return wasSet;
  }
  flags_ &= static_cast<uint16_t>(~bit);
  if (flags_ == 0 && database_) {
    TQDBDatabase* database = database_;
    // The word and the pointer are cleared before the calls out, so a call back into this dataset
    // finds nothing left to give back.
    database_ = nullptr;
    database->UnRegisterClient(this);
    if (TQDBSession* session = database->Session()) session->CloseDatabase(database);
  }
  return wasSet;
}

void TQDBDBDataSet::OpenCursor(bool infoQuery) {
  SetDBFlag(kCursorOpenFlag, true);
  TQDBDataSet::OpenCursor(infoQuery);
}

void TQDBDBDataSet::CloseCursor() {
  TQDBDataSet::CloseCursor();
  SetDBFlag(kCursorOpenFlag, false);
}

}  // namespace qdb
