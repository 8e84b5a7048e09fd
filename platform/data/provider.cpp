// TDataSetProvider: fetching from the source dataset and applying changes within its
// transaction.
#include "platform/data/provider.h"

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/delta_dataset.h"
#include "platform/data/params.h"
#include "platform/data/provider_resolver.h"

TDataSetProvider::TDataSetProvider(TComponent* owner) : TComponent(owner) {}

// Unregisters from the source, which would otherwise keep this provider in its free-notification
// list and could notify a destroyed object.
TDataSetProvider::~TDataSetProvider() {
  SetDataSet(nullptr);
}

void TDataSetProvider::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_ != nullptr) dataset_->RemoveFreeNotification(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->FreeNotification(this);
}

// Drops the pointer when the source is destroyed first, so that CheckedDataSet raises instead of
// returning a dangling reference. This relies on the FreeNotification call in SetDataSet.
void TDataSetProvider::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataset_) dataset_ = nullptr;
}

TDataSet& TDataSetProvider::CheckedDataSet() const {
  if (dataset_ == nullptr) DatabaseError(dbmsg::kNoSourceDataSet, this);
  return *dataset_;
}

namespace {

// Reads one field of the current row as raw bytes, nullopt standing for null. A blob is asked for
// null first, so an empty blob stays distinct from a null one; for other fields GetData reports
// null by returning false.
TPacketValue ReadValue(TField* field) {
  if (field->IsBlob()) {
    if (field->IsNull()) return std::nullopt;
    return field->AsBytes();
  }
  std::vector<uint8_t> native(field->DataSize());
  if (!field->GetData(native.data())) return std::nullopt;
  return native;
}

}  // namespace

TDataPacket TDataSetProvider::GetRecords(const std::string& command_text, const TParams& params) {
  TDataSet& source = CheckedDataSet();
  if (!command_text.empty()) {
    if (!options_.Contains(poAllowCommandText)) DatabaseError(dbmsg::kCommandTextNotAllowed, this);
    source.PSSetCommandText(command_text);
  }
  if (params.Count() > 0) {
    TParams copy;
    copy.Assign(&params);
    source.PSSetParams(&copy);
  }
  // Command text and parameters are handed over before this point, so a source opened here runs
  // with them. A source that was already active stays open, with its cursor left at the end by the
  // loop below.
  const bool opened_here = !source.Active();
  if (opened_here) source.Open();
  TDataPacket packet;
  // Runs parallel to packet.fields: value n of a row belongs to description n, so both lists must
  // be filled together.
  std::vector<TField*> fields;
  for (TField* field : source.Fields()) {
    if (field->FieldKind() != fkData) continue;
    fields.push_back(field);
    packet.fields.push_back({field->FieldName(), field->DataType(), field->Size(),
                             field->Required(), field->ProviderFlags()});
  }
  try {
    source.DisableControls();
    try {
      source.First();
      while (!source.Eof()) {
        std::vector<TPacketValue> row;
        row.reserve(fields.size());
        for (TField* field : fields) row.push_back(ReadValue(field));
        packet.rows.push_back(std::move(row));
        source.Next();
      }
    } catch (...) {
      source.EnableControls();
      throw;
    }
    source.EnableControls();
  } catch (...) {
    if (opened_here) source.Close();
    throw;
  }
  if (opened_here) source.Close();
  return packet;
}

void TDataSetProvider::GetParams(TParams& params) {
  TParams* source_params = CheckedDataSet().PSGetParams();
  if (source_params == nullptr)
    params.Clear();
  else
    params.Assign(source_params);
}

// A false answer from PSUpdateRecord passes the change to the resolver. The refresh follows in
// both cases, and since RefreshRow swallows a failed re-read, that does not count as a failed
// change.
void TDataSetProvider::ApplyOne(TDeltaDataSet& delta) {
  TDataSet& source = CheckedDataSet();
  TSQLResolver resolver(source, update_mode_);
  if (!source.PSUpdateRecord(delta.UpdateKind(), &delta)) resolver.Apply(delta);
  if (options_.Contains(poAutoRefresh)) resolver.RefreshRow(delta);
}

// With five changes, max_errors 1 and failures at the second and fourth, the loop stops at the
// fourth with errors at 2: nothing is committed, `applied` is all false and the result is 2. A
// negative max_errors sets no limit.
int TDataSetProvider::ApplyUpdates(const std::vector<TDeltaDataSet*>& deltas, int max_errors,
                                   std::vector<bool>& applied) {
  TDataSet& source = CheckedDataSet();
  applied.assign(deltas.size(), false);
  const bool own_transaction = !source.PSInTransaction();
  if (own_transaction) source.PSStartTransaction();
  int errors = 0;
  try {
    std::unique_ptr<EUpdateError> previous;
    for (size_t i = 0; i < deltas.size(); ++i) {
      TDeltaDataSet& delta = *deltas[i];
      try {
        ApplyOne(delta);
        applied[i] = true;
        continue;
      } catch (...) {
        std::unique_ptr<EUpdateError> error =
            source.PSGetUpdateException(std::current_exception(), previous.get());
        ++errors;
        TResolverResponse response = rrSkip;
        if (OnUpdateError) OnUpdateError(this, &delta, *error, delta.UpdateKind(), response);
        // The error is kept so that the next failure can be converted with its predecessor at
        // hand. It moves only after the handler has used it.
        previous = std::move(error);
        if (response == rrAbort) break;
      }
      if (max_errors >= 0 && errors > max_errors) break;
    }
  } catch (...) {
    if (own_transaction) source.PSEndTransaction(false);
    throw;
  }
  // An rrAbort does not roll back by itself: if the count is within the limit, the changes made
  // before the abort are committed.
  const bool commit = max_errors < 0 || errors <= max_errors;
  if (own_transaction) source.PSEndTransaction(commit);
  if (!commit) applied.assign(deltas.size(), false);
  return errors;
}
