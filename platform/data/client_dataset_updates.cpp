// TClientDataSet: applying the change log through the provider, and cancelling it.
#include "platform/data/client_dataset.h"
#include "platform/data/delta_dataset.h"
#include "platform/data/provider.h"

int TClientDataSet::ApplyUpdates(int max_errors) {
  CheckActive();
  CheckBrowseMode();
  if (log_.Count() == 0) return 0;
  TDataSetProvider& provider = CheckedProvider();
  std::vector<TProviderFlags> flags;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    TField* field = FieldByNumber(i + 1);
    flags.push_back(field != nullptr ? field->ProviderFlags() : TProviderFlags{});
  }
  // The log is copied: the deltas are made from it and it changes once they come back.
  const std::vector<TChange> changes = log_.Changes();
  std::vector<std::unique_ptr<TDeltaDataSet>> deltas;
  // These pointers are borrowed from deltas, which must live past the provider call because the
  // applied images are read from it afterwards.
  std::vector<TDeltaDataSet*> handed;
  for (const TChange& change : changes) {
    const Row* row = FindRow(change.row_id);
    // A deletion carries the fetched image, not the row's later edits, and so does a change whose
    // row can no longer be found.
    std::vector<uint8_t> image =
        change.kind == ukDelete || row == nullptr ? change.original : row->image;
    deltas.push_back(std::make_unique<TDeltaDataSet>(
        FieldDefs(), flags, SharedBlobPool(), change.kind, std::move(image), change.original));
    handed.push_back(deltas.back().get());
  }
  std::vector<bool> applied;
  const int errors = provider.ApplyUpdates(handed, max_errors, applied);

  // Brings the cursor to the current record before its row ID is read; an empty dataset has no
  // record to go to.
  if (!IsEmpty()) UpdateCursorPos();
  const int32_t keep = CursorRowId();
  for (size_t i = 0; i < changes.size(); ++i) {
    // applied, deltas and changes run in parallel by index. A change that was not applied keeps
    // its log entry and its row, so the next call sends it again.
    if (!applied[i]) continue;
    const int32_t id = changes[i].row_id;
    log_.Remove(id);
    if (changes[i].kind == ukDelete) {
      // The deleted row stayed in the store until now so that a failed deletion could be tried
      // again or cancelled.
      EraseRow(id);
    } else if (Row* row = FindRow(id)) {
      row->image = deltas[i]->Image();  // with the values re-read after applying
    }
  }
  RebuildView(keep);
  Resync({});
  return errors;
}

void TClientDataSet::CancelUpdates() {
  CheckActive();
  // The edit in progress is cancelled before the log is looked at, so it is dropped even when no
  // change is logged.
  Cancel();
  if (log_.Count() == 0) return;
  if (!IsEmpty()) UpdateCursorPos();
  const int32_t keep = CursorRowId();
  for (const TChange& change : log_.Changes()) {
    Row* row = FindRow(change.row_id);
    if (row == nullptr) continue;
    if (change.kind == ukInsert) {
      EraseRow(change.row_id);
      continue;
    }
    row->image = change.original;
    row->deleted = false;
  }
  // The log is emptied only after the loop, which reads its entries in place.
  log_.Clear();
  RebuildView(keep);
  Resync({});
}
