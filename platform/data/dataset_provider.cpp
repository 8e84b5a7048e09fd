// TDataSet: the defaults of the provider-support calls. A dataset that reaches a database
// (tables and queries) overrides what it can answer; these defaults describe a dataset that
// cannot run statements or transactions.
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/index_defs.h"

// Collects the names in the order of fields_, with the separator added only before the second and
// later ones: key fields Region and Code give "Region;Code". The result is empty when no field
// carries pfInKey.
std::string TDataSet::PSGetKeyFields() {
  std::string keys;
  for (TField* field : fields_) {
    if (!field->ProviderFlags().Contains(pfInKey)) continue;
    if (!keys.empty()) keys += ';';
    keys += field->FieldName();
  }
  return keys;
}

std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions options) {
  (void)options;
  return nullptr;
}

void TDataSet::PSSetParams(TParams* params) {
  (void)params;
}

void TDataSet::PSExecute() {
  DatabaseError(dbmsg::kProviderNotSupported, this);
}

// No return follows the call below, because DatabaseError is declared [[noreturn]]; result_set is
// left untouched.
int TDataSet::PSExecuteStatement(const std::string& sql, TParams* params,
                                 std::unique_ptr<TDataSet>* result_set) {
  (void)sql;
  (void)params;
  (void)result_set;
  DatabaseError(dbmsg::kProviderNotSupported, this);
}

void TDataSet::PSReset() {
  if (active_) CheckBrowseMode();
}

bool TDataSet::PSUpdateRecord(TUpdateKind kind, TDataSet* delta) {
  (void)kind;
  (void)delta;
  return false;
}

// Rethrowing is how the type behind the exception_ptr is found, so error must hold an exception.
std::unique_ptr<EUpdateError> TDataSet::PSGetUpdateException(std::exception_ptr error,
                                                             const EUpdateError* previous) {
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const EUpdateError& update_error) {
    // An EUpdateError is copied with its own codes and original exception, so previous is ignored
    // here.
    return std::make_unique<EUpdateError>(update_error.Message(), update_error.Context(),
                                          update_error.ErrorCode(), update_error.PreviousError(),
                                          update_error.OriginalException());
  } catch (const std::exception& other) {
    message = other.what();
  } catch (...) {
    message = "Unknown error";
  }
  // Any other exception gets an empty context and code 0, keeps the text caught above, and takes
  // its previous code from previous, or 0 without one.
  return std::make_unique<EUpdateError>(message, std::string(), 0,
                                        previous ? previous->ErrorCode() : 0, error);
}
