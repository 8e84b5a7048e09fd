// TQDBDBDataSet: the provider-support calls that need the database: transactions and the
// statements of an update object.
#include <string_view>

#include "components/qdb_database.h"
#include "components/qdb_db_dataset.h"
#include "components/qdb_engine.h"
#include "components/qdb_engine_instance.h"
#include "components/qdb_params.h"
#include "components/qdb_session.h"
#include "components/qdb_update_object.h"
#include "components/statement_scanner.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

constexpr std::string_view kOldValuePrefix = "OLD_";

}  // namespace

// Looks the database up by name instead of using the borrowed pointer, so it can answer while this
// dataset has borrowed nothing. Unlike DBSession, it does not fall back to the default session for
// an unknown name.
bool TQDBDBDataSet::PSInTransaction() {
  TQDBEngineInstance* holder = GetEngineInstance();
  if (!holder) return false;
  TQDBSession* session = holder->FindSession(SessionName());
  if (!session) return false;
  TQDBDatabase* database = session->FindDatabase(DatabaseName());
  return database && database->InTransaction();
}

void TQDBDBDataSet::PSStartTransaction() {
  SetDBFlag(kProviderFlag, true);
  try {
    Database()->StartTransaction();
  } catch (...) {
    // Without a transaction no PSEndTransaction need follow, so the flag is cleared here or the
    // database would stay borrowed.
    SetDBFlag(kProviderFlag, false);
    throw;
  }
}

void TQDBDBDataSet::PSEndTransaction(bool commit) {
  try {
    if (TQDBDatabase* database = Database()) {
      if (commit)
        database->Commit(true);
      else
        database->Rollback();
    }
  } catch (...) {
    // Clearing the flag may give the database back, so it comes after the commit or rollback on
    // both paths.
    SetDBFlag(kProviderFlag, false);
    throw;
  }
  SetDBFlag(kProviderFlag, false);
}

bool TQDBDBDataSet::PSUpdateRecord(TUpdateKind kind, TDataSet* delta) {
  if (TQDBDataSet::PSUpdateRecord(kind, delta)) return true;
  const auto* source = dynamic_cast<const TQDBSQLUpdateSource*>(UpdateObject());
  if (!source || !delta) return false;
  const std::string sql = source->UpdateSQL(kind);
  if (sql.empty()) return false;
  TParams params;
  TStatementScanner scanner(sql);
  while (!scanner.AtEnd()) {
    // Each statement is scanned into its own list, and the names are appended to one list in the
    // order they are scanned.
    TQDBParams scanned;
    scanner.Next(&scanned);
    for (int i = 0; i < scanned.Count(); ++i) params.CreateParam(ftUnknown, scanned.Items(i)->Name());
  }
  FillUpdateParams(params, *delta);
  if (PSExecuteStatement(sql, &params) == 0) DatabaseError(dbmsg::kRecordChanged, this);
  return true;
}

void TQDBDBDataSet::FillUpdateParams(TParams& params, TDataSet& delta) {
  for (int i = 0; i < params.Count(); ++i) {
    TParam* param = params[i];
    const std::string& name = param->Name();
    // The prefix matches in either case and must be followed by something: "old_ID" asks for the
    // fetched value of "ID", while "OLD_" alone has 4 characters, not more than 4, and is looked
    // up as a field of that name.
    const bool old = name.size() > kOldValuePrefix.size() &&
                     SameText(std::string_view(name).substr(0, kOldValuePrefix.size()),
                              kOldValuePrefix);
    TField* field = delta.FindField(old ? name.substr(kOldValuePrefix.size()) : name);
    if (!field) continue;
    if (old) {
      param->SetValue(field->OldValue());
      continue;
    }
    const Variant value = field->NewValue();
    // An empty new value means the change did not touch the field, so the statement gets the
    // fetched value instead of a blank.
    param->SetValue(value.IsEmpty() ? field->OldValue() : value);
  }
}

}  // namespace qdb
